#!/usr/bin/env python3
"""A loopback WebSocket echo server (RFC 6455, binary frames) for the WebSocketLink checks.

Serves the checks' pages from a folder on the same port, so a page's origin is this server:
  GET /v1/realtime/ws   upgraded; echoes every binary message; "close" gets a close frame (1000),
                        "silent" makes it read on and answer nothing (not even pings)
  GET /other paths      files of the folder (any other upgrade is refused with 404)
  POST /result/NAME     a page's report, written to REPORT_DIR/NAME

  ws_echo_server.py FOLDER REPORT_DIR PORT_FILE    # binds 127.0.0.1 on a free port, writes it
"""
import base64
import hashlib
import http.server
import os
import struct
import sys

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_exactly(stream, count):
    data = b""
    while len(data) < count:
        chunk = stream.read(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_frame(stream):
    head = read_exactly(stream, 2)
    opcode = head[0] & 0x0F
    length = head[1] & 0x7F
    if length == 126:
        length = struct.unpack(">H", read_exactly(stream, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", read_exactly(stream, 8))[0]
    mask = read_exactly(stream, 4) if head[1] & 0x80 else b"\0\0\0\0"
    payload = bytearray(read_exactly(stream, length))
    for i in range(length):
        payload[i] ^= mask[i % 4]
    return opcode, bytes(payload)


def frame(opcode, payload):
    length = len(payload)
    if length < 126:
        head = struct.pack(">BB", 0x80 | opcode, length)
    elif length < 65536:
        head = struct.pack(">BBH", 0x80 | opcode, 126, length)
    else:
        head = struct.pack(">BBQ", 0x80 | opcode, 127, length)
    return head + payload


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        name = self.path[len("/result/"):]
        if self.path.startswith("/result/") and name.isalnum():
            report = os.path.join(self.server.report_dir, name)
            with open(report + ".part", "wb") as out:
                out.write(body)
            os.replace(report + ".part", report)
        self.send_response(204)
        self.end_headers()

    def do_GET(self):
        if self.headers.get("Upgrade", "").lower() != "websocket":
            return super().do_GET()
        if self.path != "/v1/realtime/ws":
            self.send_error(404)
            return
        key = self.headers["Sec-WebSocket-Key"].encode()
        accept = base64.b64encode(hashlib.sha1(key + GUID).digest()).decode()
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        silent = False
        try:
            while True:
                opcode, payload = read_frame(self.rfile)
                if silent:
                    continue
                if opcode == 8:
                    self.wfile.write(frame(8, payload[:2]))
                    return
                if opcode == 9:
                    self.wfile.write(frame(10, payload))
                elif opcode == 2 and payload == b"close":
                    self.wfile.write(frame(8, struct.pack(">H", 1000)))
                    self.wfile.flush()
                    return
                elif opcode == 2 and payload == b"silent":
                    silent = True
                elif opcode in (1, 2):
                    self.wfile.write(frame(opcode, payload))
                self.wfile.flush()
        except (EOFError, ConnectionError):
            return


def main():
    folder, report_dir, port_file = (os.path.abspath(arg) for arg in sys.argv[1:4])
    os.chdir(folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.report_dir = report_dir
    with open(port_file + ".part", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
