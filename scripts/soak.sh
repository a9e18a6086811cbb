#!/usr/bin/env bash
# Soak run of fourinarow-server on loopback: starts the server on a temporary database and a free
# port, runs fourinarow-http-load against it for a set time and prints, every interval, the
# requests, latency percentiles and the server's resident memory. Bounded: at most 600 s.
#
#   scripts/soak.sh                          # 60 s, 16 clients, 20 % writes, a line every 5 s
#   SECONDS_TO_RUN=300 CLIENTS=32 scripts/soak.sh --idle 500 --slow 500
#   BIN_DIR=build/bin scripts/soak.sh        # extra arguments go to fourinarow-http-load
set -euo pipefail

bin_dir=${BIN_DIR:-build/bin}
seconds=${SECONDS_TO_RUN:-60}
clients=${CLIENTS:-16}
write_percent=${WRITE_PERCENT:-20}
every=${REPORT_EVERY:-5}
[ "$seconds" -le 600 ] || { echo "soak.sh: at most 600 seconds" >&2; exit 2; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin_dir/fourinarow-server" --http 127.0.0.1:0 --db "$work/server.db" --log-level warning \
  >"$work/stdout" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/stdout" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/stdout")
[ -n "$port" ] || { echo "soak.sh: the server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
echo "server pid $server_pid on port $port; $clients clients, $write_percent % writes, $seconds s"

"$bin_dir/fourinarow-http-load" --port "$port" --pid "$server_pid" --clients "$clients" \
  --write-percent "$write_percent" --seconds "$seconds" --report-every "$every" "$@"
echo "server log (warnings and errors): $(wc -l <"$work/server.log") lines"
tail -5 "$work/server.log"
