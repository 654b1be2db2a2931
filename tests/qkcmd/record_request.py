#!/usr/bin/env python3
"""A loopback server that records the raw bytes of the requests it gets.

record_request.py serve OUT_DIR
    Prints "listening 127.0.0.1:PORT" once it listens. Every request (head
    and the body its Content-Length announces) goes to OUT_DIR/<n>.bin, n
    from 1, and is answered with a bare 404, so that the client ends its
    run at once.
record_request.py hold OUT_DIR
    As serve, but answers nothing: the connection stays open and silent
    until the client closes it.
record_request.py show FILE
    Prints a recorded request in a form two clients can be compared in: the
    request line; the header lines sorted, since each WinInet orders the
    ones it adds itself differently, with the Host's port as PORT; then the
    body with CR and NUL shown as \\r and \\0, and the task's token and ETag
    time (which differ from run to run and with the time zone) as TOKEN and
    ETAG.
"""
import os
import re
import socketserver
import sys


def serve(out_dir, answer=True):
    count = [0]

    class Recorder(socketserver.StreamRequestHandler):
        def handle(self):
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = self.request.recv(65536)
                if not chunk:
                    return
                data += chunk
            header_end = data.index(b"\r\n\r\n") + 4
            length = 0
            for line in data[:header_end].split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            while len(data) < header_end + length:
                chunk = self.request.recv(65536)
                if not chunk:
                    break
                data += chunk
            count[0] += 1
            with open(os.path.join(out_dir, "%d.bin" % count[0]), "wb") as f:
                f.write(data)
            if not answer:
                while self.request.recv(65536):
                    pass
                return
            self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                 b"Connection: close\r\n\r\n")

    with socketserver.TCPServer(("127.0.0.1", 0), Recorder) as server:
        print("listening 127.0.0.1:%d" % server.server_address[1], flush=True)
        server.serve_forever()


def show(path):
    with open(path, "rb") as f:
        data = f.read()
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = [re.sub(r"^(Host: 127\.0\.0\.1):\d+$", r"\1:PORT", h, flags=re.I)
               for h in lines[1:]]
    text = body.decode("latin-1")
    text = re.sub(r"X-Token:[0-9a-f-]{36}", "X-Token:TOKEN", text)
    text = re.sub(r"X-ETag:\d{8}-\d{6}", "X-ETag:ETAG", text)
    print(lines[0])
    print("\n".join(sorted(headers)))
    print()
    print(text.replace("\r", "\\r").replace("\0", "\\0"))


if __name__ == "__main__":
    if sys.argv[1] in ("serve", "hold"):
        serve(sys.argv[2], sys.argv[1] == "serve")
    else:
        show(sys.argv[2])
