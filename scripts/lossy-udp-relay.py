#!/usr/bin/env python3
"""A datagram relay on loopback that loses a share of the datagrams each way, for measuring the
realtime service and its clients on a bad network (the load generator through it, say).

  scripts/lossy-udp-relay.py --listen 17351 --target 7351 --ports 40 --loss 0.2 [--seed 1]
  fourinarow-server --realtime 127.0.0.1:7351 --realtime-public 127.0.0.1:17351 ...

Ports LISTEN..LISTEN+PORTS-1 forward to TARGET..TARGET+PORTS-1 (the service's ENet hosts). Each
client address gets its own socket towards the server, so the server sees one peer per client.
Prints the datagrams relayed and lost when stopped (SIGINT or SIGTERM)."""
import argparse
import random
import selectors
import signal
import socket
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", type=int, required=True)
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--ports", type=int, default=1)
    parser.add_argument("--loss", type=float, default=0.2)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    sel = selectors.DefaultSelector()
    listens = []
    for i in range(args.ports):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", args.listen + i))
        s.setblocking(False)
        listens.append(s)
        sel.register(s, selectors.EVENT_READ, ("in", i))
    upstreams = {}  # (listen index, client address) -> socket
    counts = {"relayed": 0, "lost": 0}
    running = [True]

    def stop(*_):
        running[0] = False

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    print(f"relaying 127.0.0.1:{args.listen}+{args.ports} -> :{args.target}, loss {args.loss}", flush=True)
    while running[0]:
        for key, _ in sel.select(timeout=0.2):
            kind, data = key.data
            sock = key.fileobj
            while True:
                try:
                    payload, sender = sock.recvfrom(65536)
                except BlockingIOError:
                    break
                if kind == "in":
                    up = upstreams.get((data, sender))
                    if up is None:
                        up = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        up.bind(("127.0.0.1", 0))
                        up.setblocking(False)
                        upstreams[(data, sender)] = up
                        sel.register(up, selectors.EVENT_READ, ("out", (data, sender)))
                    if rng.random() < args.loss:
                        counts["lost"] += 1
                    else:
                        up.sendto(payload, ("127.0.0.1", args.target + data))
                        counts["relayed"] += 1
                else:
                    index, client = data
                    if rng.random() < args.loss:
                        counts["lost"] += 1
                    else:
                        listens[index].sendto(payload, client)
                        counts["relayed"] += 1
    print(f"relayed {counts['relayed']}, lost {counts['lost']}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
