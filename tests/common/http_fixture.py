#!/usr/bin/python3
"""A web server stand-in for HTTP client tests: records each connection's raw
request bytes and replays a canned answer.

Usage: http_fixture.py IP PORT DIR

For connection N (0-based) the plan is DIR/plan<N>, else DIR/plan. A plan is
lines, run in order after the request has been read:
  send HEX      the bytes of HEX
  pause MS      a pause of MS milliseconds
  silent        nothing more; keep the connection until the client closes
  trickle MS    one byte "x" every MS milliseconds until the client closes
                (at most for TRICKLE_SECONDS, then the connection ends)
Afterwards everything the client still sends until it closes is read, and the
whole request goes to DIR/request<N> (written whole, then renamed).
Prints "ready" once it listens. Stopped by its process id.
"""

import os
import select
import socket
import socketserver
import sys
import time

DIR = sys.argv[3]
DRAIN_SECONDS = 5
TRICKLE_SECONDS = 5


def read_request(sock):
    """The request: the head, then Content-Length bytes and the closing blank
    line, or without a length up to the next blank line."""
    data = b""
    deadline = time.monotonic() + DRAIN_SECONDS

    def more():
        nonlocal data
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            return False
        chunk = sock.recv(65536)
        if not chunk:
            return False
        data += chunk
        return True

    while b"\r\n\r\n" not in data:
        if not more():
            return data
    head, _, rest = data.partition(b"\r\n\r\n")
    length = None
    for line in head.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    if length is not None:
        # A form's body is followed by a blank line outside the length; a
        # multipart body ends with its own.
        while len(rest) < length or (not rest[:length].endswith(b"\r\n\r\n") and len(rest) < length + 4):
            if not more():
                return data
            rest = data.partition(b"\r\n\r\n")[2]
    else:
        while b"\r\n\r\n" not in rest:
            if not more():
                return data
            rest = data.partition(b"\r\n\r\n")[2]
    return data


def drain(sock, data):
    deadline = time.monotonic() + DRAIN_SECONDS
    while time.monotonic() < deadline:
        if not select.select([sock], [], [], deadline - time.monotonic())[0]:
            break
        try:
            chunk = sock.recv(65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        n = self.server.count
        self.server.count += 1
        own = os.path.join(DIR, "plan%d" % n)
        plan_file = own if os.path.exists(own) else os.path.join(DIR, "plan")
        with open(plan_file) as f:
            plan = [line.split() for line in f if line.strip()]
        sock = self.request
        data = read_request(sock)
        try:
            for step in plan:
                if step[0] == "send":
                    sock.sendall(bytes.fromhex(step[1]) if len(step) > 1 else b"")
                elif step[0] == "pause":
                    time.sleep(int(step[1]) / 1000.0)
                elif step[0] == "trickle":
                    until = time.monotonic() + TRICKLE_SECONDS
                    while time.monotonic() < until:
                        if select.select([sock], [], [], int(step[1]) / 1000.0)[0]:
                            chunk = sock.recv(65536)
                            if not chunk:
                                break
                            data += chunk
                        sock.sendall(b"x")
                    else:
                        continue
                    break
        except OSError:
            pass
        data = drain(sock, data)
        tmp = os.path.join(DIR, ".request%d" % n)
        with open(tmp, "wb") as f:
            f.write(data)
        os.rename(tmp, os.path.join(DIR, "request%d" % n))


class Server(socketserver.TCPServer):
    allow_reuse_address = True
    count = 0


def main():
    server = Server((sys.argv[1], int(sys.argv[2])), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
