#!/usr/bin/env python3
"""A loopback HTTP server with faults on demand, for the engine's I/O tests.

    fault_server.py ROOT [--lifetime SECONDS] [--port PORT]

Binds 127.0.0.1 on a free port (or PORT) and prints the port as its first
stdout line.
Exits after --lifetime seconds (default 120), or as soon as its parent dies.

Paths:
  /PATH                    the file ROOT/PATH, with Range support
  /_404, /_500             that status
  /_redirect/N             302 to /_redirect/N+1, forever
  /_redirect_to/PATH       302 to /PATH
  /_stall                  reads the request, never answers
  /_stall_after/N/PATH     headers for PATH and its first N bytes, then silence
  /_drop/N/PATH            the first request: headers and N bytes of PATH, then
                           the connection is closed; later ones are served whole
  /_nolength/PATH          PATH in chunked encoding, without a length;
                           "bytes=N-" ranges only
  /_noframing/PATH         PATH without a length or chunks: it ends when the
                           connection closes (an HTTP/1.0 server)
  /_validators/KIND/PATH   PATH with validators: KIND is etag, modified or both
                           (an ETag from the file's inode, mtime and size; its
                           mtime as Last-Modified)
  /_headers                the recorded requests (oldest first) as JSON:
                           [{"method", "path", "headers": {name: value}}]
"""
import argparse
import email.utils
import http.server
import json
import os
import re
import socketserver
import sys
import threading
import time

RECORD_LIMIT = 64


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, root, lifetime, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.root = os.path.abspath(root)
        self.lifetime = lifetime
        self.lock = threading.Lock()
        self.records = []
        self.dropped = set()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fault_server"

    def log_message(self, fmt, *args):  # quiet: tests read stdout for the port
        pass

    def do_HEAD(self):
        self.handle_request(head=True)

    def do_GET(self):
        self.handle_request(head=False)

    def handle_request(self, head):
        self.close_connection = True
        path = self.path.split("?", 1)[0]
        if path != "/_headers":
            with self.server.lock:
                self.server.records.append({
                    "method": self.command,
                    "path": self.path,
                    "headers": {k: v for k, v in self.headers.items()},
                })
                del self.server.records[:-RECORD_LIMIT]

        if path == "/_headers":
            with self.server.lock:
                body = json.dumps(self.server.records).encode()
            return self.send_body(200, body, "application/json", head)
        if path == "/_404":
            return self.send_body(404, b"not found\n", "text/plain", head)
        if path == "/_500":
            return self.send_body(500, b"server error\n", "text/plain", head)
        m = re.fullmatch(r"/_redirect/(\d+)", path)
        if m:
            return self.redirect("/_redirect/%d" % (int(m.group(1)) + 1))
        if path.startswith("/_redirect_to/"):
            return self.redirect("/" + path[len("/_redirect_to/"):])
        if path == "/_stall":
            return self.stall()
        m = re.fullmatch(r"/_stall_after/(\d+)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, cut=int(m.group(1)), then="stall")
        m = re.fullmatch(r"/_nolength/(.+)", path)
        if m:
            return self.serve_unsized(m.group(1), head, chunked=True)
        m = re.fullmatch(r"/_noframing/(.+)", path)
        if m:
            return self.serve_unsized(m.group(1), head, chunked=False)
        m = re.fullmatch(r"/_validators/(etag|modified|both)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, validators=m.group(1))
        m = re.fullmatch(r"/_drop/(\d+)/(.+)", path)
        if m:
            with self.server.lock:
                first = path not in self.server.dropped
                self.server.dropped.add(path)
            if first:
                return self.serve_file(m.group(2), head, cut=int(m.group(1)), then="close")
            return self.serve_file(m.group(2), head)
        return self.serve_file(path.lstrip("/"), head)

    def stall(self):
        time.sleep(self.server.lifetime + 5)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()

    def send_body(self, status, body, ctype, head):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def resolve(self, rel):
        parts = [p for p in rel.split("/") if p]
        if not parts or any(p in (".", "..") or "\\" in p or "\0" in p for p in parts):
            return None
        full = os.path.join(self.server.root, *parts)
        return full if os.path.isfile(full) else None

    def serve_unsized(self, rel, head, chunked):
        full = self.resolve(rel)
        if full is None:
            return self.send_body(404, b"not found\n", "text/plain", head)
        size = os.path.getsize(full)
        start = 0
        m = re.fullmatch(r"bytes=(\d+)-", (self.headers.get("Range") or "").strip())
        if m and int(m.group(1)) == 0:
            m = None  # the whole body, as a plain 200
        if m:
            start = int(m.group(1))
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        self.send_response(206 if m else 200)
        self.send_header("Content-Type", "application/octet-stream")
        if m:
            self.send_header("Content-Range", "bytes %d-%d/*" % (start, size - 1))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        if not head:
            try:
                with open(full, "rb") as f:
                    f.seek(start)
                    while True:
                        chunk = f.read(65536)
                        if not chunk:
                            break
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk) if chunked else chunk)
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass

    def send_validators(self, full, kind):
        st = os.stat(full)
        if kind in ("etag", "both"):
            self.send_header("ETag", '"%x-%x-%x"' % (st.st_ino, st.st_mtime_ns, st.st_size))
        if kind in ("modified", "both"):
            self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))

    def serve_file(self, rel, head, cut=None, then=None, validators=None):
        full = self.resolve(rel)
        if full is None:
            return self.send_body(404, b"not found\n", "text/plain", head)
        size = os.path.getsize(full)
        start, end = 0, size - 1
        status = 200
        rng = self.headers.get("Range")
        if rng and size > 0:
            m = re.fullmatch(r"bytes=(\d*)-(\d*)", rng.strip())
            if not m or (not m.group(1) and not m.group(2)):
                return self.send_body(416, b"", "text/plain", head)
            if m.group(1):
                start = int(m.group(1))
                if m.group(2):
                    end = min(int(m.group(2)), size - 1)
            else:
                start = max(0, size - int(m.group(2)))
            if start >= size or start > end:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        self.send_response(status)
        ctype = "application/vnd.apple.mpegurl" if full.endswith(".m3u8") else "application/octet-stream"
        self.send_header("Content-Type", ctype)
        self.send_header("Accept-Ranges", "bytes")
        if validators:
            self.send_validators(full, validators)
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        remaining = end - start + 1
        if cut is not None:
            remaining = min(remaining, cut)
        try:
            with open(full, "rb") as f:
                f.seek(start)
                while remaining > 0:
                    chunk = f.read(min(65536, remaining))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    remaining -= len(chunk)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            return
        if then == "stall":
            self.stall()
        # "close": returning closes the socket mid-body (close_connection).


def watch_parent(parent, server):
    while True:
        if os.getppid() != parent:
            os._exit(0)
        time.sleep(0.2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--lifetime", type=float, default=120.0)
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    server = Server(args.root, args.lifetime, args.port)
    threading.Thread(target=watch_parent, args=(os.getppid(), server), daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    sys.exit(main())
