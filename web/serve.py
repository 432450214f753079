"""Serves the page's folder on this machine only (127.0.0.1) and prints the
address once it listens. Port 0 takes any free port.

A file is sent as the build stored it (web/package_site.py): NAME.br to a
browser that takes brotli, else NAME.gz to one that takes gzip, else the
file itself, with Content-Encoding, Vary: Accept-Encoding and the type of
the file itself (application/wasm for a module, so that the browser compiles
it as it arrives). Every answer is to be revalidated (the page is rebuilt in
place under the same names); an ETag makes an unchanged file a 304 of a few
hundred bytes. Only GET and HEAD, only files inside the folder.

--log=FILE appends one JSON line per answer: path, status, encoding and the
bytes sent (headers and body), for measuring what a visit costs."""

import argparse
import email.utils
import http.server
import json
import os
import posixpath
import sys
import threading
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".webmanifest": "application/manifest+json",
    ".wasm": "application/wasm",
    ".png": "image/png",
}
# Stored encodings, best first: (the Accept-Encoding token, the suffix).
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def accepted(header):
    """The content codings an Accept-Encoding header allows (q > 0)."""
    codings = set()
    for part in (header or "").split(","):
        name, _, params = part.strip().partition(";")
        q = 1.0
        for param in params.split(";"):
            key, _, value = param.strip().partition("=")
            if key.strip() == "q":
                try:
                    q = float(value)
                except ValueError:
                    q = 0.0
        if name and q > 0:
            codings.add(name.strip().lower())
    return codings


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "demos"
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return self.server_version

    def resolve(self):
        """The file a request's path names inside the folder, or None; and
        the address to send the browser to instead, for a folder named
        without its closing slash (the page's own addresses are relative)."""
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if "\0" in path:
            return None, None
        parts = [p for p in posixpath.normpath(path).split("/") if p not in ("", ".")]
        # Nothing above the folder, and no hidden file (the build's records).
        if any(p.startswith(".") for p in parts):
            return None, None
        full = os.path.join(self.server.folder, *parts)
        if os.path.isdir(full):
            if not path.endswith("/"):
                return None, urllib.parse.quote(path) + "/"
            full = os.path.join(full, "index.html")
        # The stored compressed copies are not files of the page.
        if full.endswith((".br", ".gz")) or not os.path.isfile(full):
            return None, None
        return full, None

    def do_GET(self):
        self.answer(body=True)

    def do_HEAD(self):
        self.answer(body=False)

    def answer(self, body):
        full, elsewhere = self.resolve()
        if elsewhere is not None:
            self.send_response(301)
            self.send_header("Location", elsewhere)
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.record(301, "", 0)
            return
        if full is None:
            self.plain(404, "not found\n", body)
            return
        takes = accepted(self.headers.get("Accept-Encoding"))
        encoding, sent = "", full
        for name, suffix in ENCODINGS:
            if name in takes and os.path.isfile(full + suffix) and (
                    os.path.getmtime(full + suffix) >= os.path.getmtime(full)):
                encoding, sent = name, full + suffix
                break
        stat = os.stat(sent)
        etag = f'"{stat.st_mtime_ns:x}-{stat.st_size:x}{"-" + encoding if encoding else ""}"'
        kind = TYPES.get(os.path.splitext(full)[1], "application/octet-stream")
        match = self.headers.get("If-None-Match")
        status = 304 if match and etag in [t.strip() for t in match.split(",")] else 200
        self.send_response(status)
        self.send_header("Content-Type", kind)
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", email.utils.formatdate(stat.st_mtime, usegmt=True))
        length = stat.st_size if status == 200 else 0
        if status == 200:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if status == 200 and body:
            with open(sent, "rb") as f:
                while True:
                    block = f.read(1 << 16)
                    if not block:
                        break
                    self.wfile.write(block)
        self.record(status, encoding, length if body else 0)

    def plain(self, status, text, body):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        if body:
            self.wfile.write(data)
        self.record(status, "", len(data) if body else 0)

    def send_response(self, code, message=None):
        # The status line, and the blank line that ends the headers.
        self.header_bytes = len(f"{self.protocol_version} {code} ") + 2 + 2 + len(
            message or self.responses.get(code, ("",))[0])
        super().send_response(code, message)

    def send_header(self, keyword, value):
        self.header_bytes = getattr(self, "header_bytes", 0) + len(keyword) + len(value) + 4
        super().send_header(keyword, value)

    def record(self, status, encoding, body_bytes):
        log = self.server.log
        headers, self.header_bytes = getattr(self, "header_bytes", 0), 0
        if log is None:
            return
        line = json.dumps({"path": urllib.parse.urlsplit(self.path).path, "status": status,
                           "encoding": encoding, "bytes": headers + body_bytes})
        with self.server.log_lock:
            log.write(line + "\n")
            log.flush()

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--log", help="append a JSON line per answer to this file")
    args = parser.parse_args()
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    except OSError as e:
        print(f"web.sh: cannot listen on 127.0.0.1:{args.port}: {e.strerror}", file=sys.stderr)
        return 1
    server.folder = os.path.abspath(args.folder)
    server.verbose = args.verbose
    server.log = open(args.log, "a", encoding="utf-8") if args.log else None
    server.log_lock = threading.Lock()
    server.daemon_threads = True
    print(f"serving the demos at http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
