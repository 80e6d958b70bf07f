#!/usr/bin/env python3
"""A loopback HTTP server with faults on demand, for the engine's I/O tests.

    fault_server.py ROOT [--lifetime SECONDS] [--port PORT]

Binds 127.0.0.1 on a free port (or PORT) and prints the port as its first
stdout line.
Exits after --lifetime seconds (default 120), or as soon as its parent dies.

Paths:
  /PATH                    the file ROOT/PATH, with Range support
  /_404, /_500             that status
  /_status/N               status N with a short body
  /_status/N/PATH          the same under a name (a segment's, with its
                           extension)
  /_redirect/N             302 to /_redirect/N+1, forever
  /_redirect_to/PATH       302 to /PATH
  /_redirect_self          302 to itself
  /_redirect_chain/N/PATH  N redirects, then /PATH
  /_stall                  reads the request, never answers
  /_garbage                answers a line that is no status line, then closes
  /_garbage_then/PATH      no status line, then the headers and body of PATH
  /_huge_headers/K/PATH    PATH after K KiB of header lines
  /_trickle_headers/MS     a status line and endless headers, a byte per MS ms
                           (0: as fast as it goes)
  /_trickle/MS/PATH        headers for PATH, then its body a byte per MS ms
  /_drop_each/N/PATH       every answer (ranges too) closed after N body bytes
  /_short/N/PATH           claims PATH's length, but its bytes end at N
  /_long/N/PATH            PATH's length, then N bytes more than it claimed
  /_cookie/PATH            PATH with a cookie; a range request that does not
                           send it back is refused (403)
  /_cookie_redirect/HOST/PATH
                           302 to /PATH on HOST (this server's port), setting
                           the cookie kxsid without a Domain: only this host
                           may get it back
  /_cookie_then_move/N/HOST/PATH
                           PATH setting the cookie kxm (Path=/), the first body
                           request closed after N bytes; every request after
                           it is redirected (302) to
                           /_refuse_cookie/kxm/PATH on HOST (this port)
  /_moves_after/N/PATH     PATH, the first body request closed after N bytes;
                           every request after it is redirected (302) to
                           /_cookie_redirect/localhost/_refuse_cookie/kxsid/PATH
  /_refuse_cookie/NAME/PATH
                           PATH, but 403 for a request carrying cookie NAME
  /_need_cookie/NAME/PATH  PATH, but 403 for a request without cookie NAME
  /_norange/PATH           says "Accept-Ranges: bytes" but answers every
                           request with the whole of PATH (200)
  /_stall_after/N/PATH     PATH (ranges too) up to byte N, then silence
  /_rate/B/PATH            PATH (ranges too), its body at B bytes a second
                           (a slow link)
  /_link/NAME/PATH         PATH (ranges too) through the link NAME: every
                           body sent through one link shares its rate
                           (unlimited until set)
  /_set_link/NAME/B        sets link NAME to B bytes a second (0: unlimited),
                           for the bodies on their way too; answers "ok"
  /_drop/N/PATH            the first request: headers and N bytes of PATH, then
                           the connection is closed; later ones are served whole
                           (a request for bytes 0-0 alone does not count)
  /_drop_then_status/N/S/PATH
                           as /_drop, but every request after the drop (the
                           0-0 look too) is answered with status S
  /_nolength/PATH          PATH in chunked encoding, without a length;
                           "bytes=N-" ranges only
  /_noframing/PATH         PATH without a length or chunks: it ends when the
                           connection closes (an HTTP/1.0 server)
  /_chunk_bad/N/PATH       as /_nolength, but at byte N of PATH (in every
                           answer, ranges too) a chunk size that is not
                           hexadecimal; then the connection closes
  /_chunk_huge/N/PATH      as /_nolength, but at byte N of PATH (in every
                           answer) a chunk of 2^63 bytes is announced and the
                           connection closes after its first bytes
                           (both without "Connection: close", as a server that
                           keeps connections alive)
  /_validators/KIND/PATH   PATH with validators: KIND is etag, modified or both
                           (an ETag from the file's inode, mtime and size; its
                           mtime as Last-Modified)
  /_headers                the recorded requests (oldest first) as JSON:
                           [{"method", "path", "headers": {name: value}}]
  /_count                  how many requests each path had, as JSON
                           {path: n}; /_headers and /_count are not counted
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


class Link:
    """One link that bodies share: each chunk waits for its slot at the rate."""

    def __init__(self):
        self.lock = threading.Lock()
        self.rate = 0  # bytes a second; 0: unlimited
        self.free_at = 0.0

    def chunk_size(self):
        return 65536 if self.rate <= 0 else max(1024, min(65536, self.rate // 20))

    def pace(self, n):
        with self.lock:
            if self.rate <= 0:
                return
            now = time.monotonic()
            self.free_at = max(now, self.free_at) + n / self.rate
            wait = self.free_at - now
        time.sleep(wait)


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
        self.counts = {}
        self.links = {}

    def link(self, name):
        with self.lock:
            return self.links.setdefault(name, Link())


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
        if path not in ("/_headers", "/_count"):
            with self.server.lock:
                self.server.counts[path] = self.server.counts.get(path, 0) + 1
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
        if path == "/_count":
            with self.server.lock:
                body = json.dumps(self.server.counts).encode()
            return self.send_body(200, body, "application/json", head)
        m = re.fullmatch(r"/_status/(\d{3})(/.+)?", path)
        if m:
            return self.send_body(int(m.group(1)), b"status %s\n" % m.group(1).encode(), "text/plain", head)
        if path == "/_redirect_self":
            return self.redirect(path)
        m = re.fullmatch(r"/_redirect_chain/(\d+)/(.+)", path)
        if m:
            n = int(m.group(1))
            return self.redirect("/_redirect_chain/%d/%s" % (n - 1, m.group(2)) if n > 0 else "/" + m.group(2))
        if path == "/_garbage":
            self.wfile.write(b"GARBAGE 123 nothing at all\r\n\r\n")
            return
        m = re.fullmatch(r"/_garbage_then/(.+)", path)
        if m:
            return self.serve_file(m.group(1), head, status_line=b"GARBAGE\r\n")
        m = re.fullmatch(r"/_huge_headers/(\d+)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, padding=int(m.group(1)) * 1024)
        m = re.fullmatch(r"/_trickle_headers/(\d+)", path)
        if m:
            return self.trickle(b"HTTP/1.1 200 OK\r\n", int(m.group(1)), header=True)
        m = re.fullmatch(r"/_trickle/(\d+)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, trickle=int(m.group(1)))
        m = re.fullmatch(r"/_drop_each/(\d+)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, cut=int(m.group(1)), then="close")
        m = re.fullmatch(r"/_short/(\d+)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, end_at=int(m.group(1)))
        m = re.fullmatch(r"/_long/(\d+)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, extra=int(m.group(1)))
        m = re.fullmatch(r"/_cookie/(.+)", path)
        if m:
            rng = re.fullmatch(r"bytes=(\d+)-.*", (self.headers.get("Range") or "").strip())
            if rng and int(rng.group(1)) > 0 and "session=7" not in (self.headers.get("Cookie") or ""):
                return self.send_body(403, b"no session\n", "text/plain", head)
            return self.serve_file(m.group(1), head, cookie="session=7; path=/")
        m = re.fullmatch(r"/_cookie_redirect/([A-Za-z0-9.-]+)/(.+)", path)
        if m:
            where = "http://%s:%d/%s" % (m.group(1), self.server.server_address[1], m.group(2))
            return self.redirect(where, cookie="kxsid=41; Path=/")
        m = re.fullmatch(r"/_moves_after/(\d+)/(.+)", path)
        if m:
            probe, moved = self.probe_or_moved(path)
            if moved:
                return self.redirect("/_cookie_redirect/localhost/_refuse_cookie/kxsid/" + m.group(2))
            if probe:
                return self.serve_file(m.group(2), head)
            return self.serve_file(m.group(2), head, cut=int(m.group(1)), then="close")
        m = re.fullmatch(r"/_cookie_then_move/(\d+)/([A-Za-z0-9.-]+)/(.+)", path)
        if m:
            probe, moved = self.probe_or_moved(path)
            if moved:
                port = self.server.server_address[1]
                return self.redirect("http://%s:%d/_refuse_cookie/kxm/%s" % (m.group(2), port, m.group(3)))
            if probe:
                return self.serve_file(m.group(3), head, cookie="kxm=1; Path=/")
            return self.serve_file(m.group(3), head, cut=int(m.group(1)), then="close", cookie="kxm=1; Path=/")
        m = re.fullmatch(r"/_(refuse|need)_cookie/([A-Za-z0-9_]+)/(.+)", path)
        if m:
            sent = [c.split("=", 1)[0].strip() for c in (self.headers.get("Cookie") or "").split(";")]
            if (m.group(2) in sent) == (m.group(1) == "refuse"):
                return self.send_body(403, b"cookie refused or missing\n", "text/plain", head)
            return self.serve_file(m.group(3), head)
        m = re.fullmatch(r"/_norange/(.+)", path)
        if m:
            return self.serve_file(m.group(1), head, ranges=False)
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
            return self.serve_file(m.group(2), head, end_at=int(m.group(1)), then="stall")
        m = re.fullmatch(r"/_nolength/(.+)", path)
        if m:
            return self.serve_unsized(m.group(1), head, chunked=True)
        m = re.fullmatch(r"/_noframing/(.+)", path)
        if m:
            return self.serve_unsized(m.group(1), head, chunked=False)
        m = re.fullmatch(r"/_chunk_(bad|huge)/(\d+)/(.+)", path)
        if m:
            return self.serve_unsized(m.group(3), head, chunked=True, fault=(m.group(1), int(m.group(2))))
        m = re.fullmatch(r"/_validators/(etag|modified|both)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, validators=m.group(1))
        m = re.fullmatch(r"/_drop_then_status/(\d+)/(\d{3})/(.+)", path)
        if m:
            probe = (self.headers.get("Range") or "").strip() == "bytes=0-0"
            with self.server.lock:
                dropped = path in self.server.dropped
                if not probe:
                    self.server.dropped.add(path)
            if dropped:
                return self.send_body(int(m.group(2)), b"status %s\n" % m.group(2).encode(), "text/plain", head)
            if not probe:
                return self.serve_file(m.group(3), head, cut=int(m.group(1)), then="close")
            return self.serve_file(m.group(3), head)
        m = re.fullmatch(r"/_set_link/([A-Za-z0-9_]+)/(\d+)", path)
        if m:
            self.server.link(m.group(1)).rate = int(m.group(2))
            return self.send_body(200, b"ok\n", "text/plain", head)
        m = re.fullmatch(r"/_link/([A-Za-z0-9_]+)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, link=self.server.link(m.group(1)))
        m = re.fullmatch(r"/_rate/(\d+)/(.+)", path)
        if m:
            return self.serve_file(m.group(2), head, rate=max(1, int(m.group(1))))
        m = re.fullmatch(r"/_drop/(\d+)/(.+)", path)
        if m:
            # A one-byte look at the headers is no connection for the body.
            probe = (self.headers.get("Range") or "").strip() == "bytes=0-0"
            with self.server.lock:
                first = not probe and path not in self.server.dropped
                if not probe:
                    self.server.dropped.add(path)
            if first:
                return self.serve_file(m.group(2), head, cut=int(m.group(1)), then="close")
            return self.serve_file(m.group(2), head)
        return self.serve_file(path.lstrip("/"), head)

    def stall(self):
        time.sleep(self.server.lifetime + 5)

    def trickle(self, first, ms, header=False):
        """Writes `first` a byte every `ms` ms; with `header`, goes on with a
        header line that never ends (0 ms: as fast as the socket takes it)."""
        step = 1 if ms else 65536
        try:
            for i in range(0, len(first), step):
                self.wfile.write(first[i:i + step])
                self.wfile.flush()
                if ms:
                    time.sleep(ms / 1000.0)
            if not header:
                return
            self.wfile.write(b"X-Slow: ")
            deadline = time.monotonic() + self.server.lifetime
            while time.monotonic() < deadline:
                self.wfile.write(b"a" * step)
                self.wfile.flush()
                if ms:
                    time.sleep(ms / 1000.0)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def probe_or_moved(self, path):
        """(whether this asks for byte 0 alone, whether the path has moved):
        the first real request for the path is served, every later one moves."""
        probe = (self.headers.get("Range") or "").strip() == "bytes=0-0"
        with self.server.lock:
            moved = path in self.server.dropped
            if not probe:
                self.server.dropped.add(path)
        return probe, moved

    def redirect(self, location, cookie=None):
        self.send_response(302)
        self.send_header("Location", location)
        if cookie:
            self.send_header("Set-Cookie", cookie)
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

    def serve_unsized(self, rel, head, chunked, fault=None):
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
        if not fault:
            self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        stop = fault[1] if fault else size
        try:
            with open(full, "rb") as f:
                f.seek(start)
                pos = start
                while pos < stop:
                    chunk = f.read(min(65536, stop - pos))
                    if not chunk:
                        break
                    pos += len(chunk)
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk) if chunked else chunk)
                if not fault:
                    if chunked:
                        self.wfile.write(b"0\r\n\r\n")
                elif fault[0] == "bad":
                    self.wfile.write(b"zz\r\n" + f.read(1000))
                else:
                    self.wfile.write(b"8000000000000000\r\n" + f.read(1000))
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def send_validators(self, full, kind):
        st = os.stat(full)
        if kind in ("etag", "both"):
            self.send_header("ETag", '"%x-%x-%x"' % (st.st_ino, st.st_mtime_ns, st.st_size))
        if kind in ("modified", "both"):
            self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))

    def serve_file(self, rel, head, cut=None, then=None, padding=0, trickle=None, end_at=None, extra=0,
                   ranges=True, status_line=None, cookie=None, validators=None, rate=None, link=None):
        full = self.resolve(rel)
        if full is None:
            return self.send_body(404, b"not found\n", "text/plain", head)
        size = os.path.getsize(full)
        start, end = 0, size - 1
        status = 200
        rng = self.headers.get("Range") if ranges else None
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
        if status_line:
            self.wfile.write(status_line)
        else:
            self.send_response(status)
        ctype = "application/vnd.apple.mpegurl" if full.endswith(".m3u8") else "application/octet-stream"
        self.send_header("Content-Type", ctype)
        self.send_header("Accept-Ranges", "bytes")
        if validators:
            self.send_validators(full, validators)
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        if cookie:
            self.send_header("Set-Cookie", cookie)
        for i in range(padding // 64):
            self.send_header("X-Padding-%d" % i, "p" * 48)
        self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        remaining = end - start + 1
        if cut is not None:
            remaining = min(remaining, cut)
        if end_at is not None:
            remaining = min(remaining, max(0, end_at - start))
        try:
            with open(full, "rb") as f:
                f.seek(start)
                if trickle is not None:
                    return self.trickle(f.read(remaining), trickle)
                began, sent = time.monotonic(), 0
                while remaining > 0:
                    size = link.chunk_size() if link else 65536 if rate is None else max(1, rate // 20)
                    chunk = f.read(min(size, remaining))
                    if not chunk:
                        break
                    if link:
                        link.pace(len(chunk))
                    self.wfile.write(chunk)
                    remaining -= len(chunk)
                    sent += len(chunk)
                    if rate is not None:
                        self.wfile.flush()
                        ahead = began + sent / rate - time.monotonic()
                        if ahead > 0:
                            time.sleep(ahead)
            if extra:
                self.wfile.write(bytes((i * 131 + 7) & 0xff for i in range(extra)))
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
