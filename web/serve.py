#!/usr/bin/env python3
"""Serves a built web page on this machine only (127.0.0.1), with the types browsers insist on.

Usage: serve.py DIR [--port N] [--max-age SECONDS]   (port 0, the default, takes a free one)

The page runs without threads, so it needs no cross-origin isolation headers: any static host
that sends these types can serve it. As such a host does, a file with a compressed copy made at
build time beside it (name.br, name.gz) is sent as that copy to a browser that accepts it, with
Content-Encoding and Vary: Accept-Encoding; every file has an ETag, so a browser that asks again
gets "not modified" for what it has. The address is printed as the first line on stdout once the
server listens, so scripts can read it.
"""

import argparse
import email.utils
import http.server
import os
import sys

# WebAssembly compiles while it downloads only when sent as application/wasm; the system's
# mime.types differs between machines, so the types that matter are fixed here.
TYPES = {
    ".wasm": "application/wasm",
    ".js": "text/javascript",
    ".mjs": "text/javascript",
    ".html": "text/html; charset=utf-8",
    ".webmanifest": "application/manifest+json",
    ".json": "application/json",
    ".data": "application/octet-stream",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".css": "text/css",
}


# The encodings of the copies made at build time, in the order they are preferred.
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def accepted(header):
    """The encodings an Accept-Encoding header allows (q=0 refuses one)."""
    names = set()
    for part in (header or "").split(","):
        name, _, params = part.strip().partition(";")
        q = 1.0
        for p in params.split(";"):
            key, _, value = p.strip().partition("=")
            if key == "q":
                try:
                    q = float(value)
                except ValueError:
                    q = 0.0
        if name and q > 0:
            names.add(name.strip().lower())
    return names


class Handler(http.server.SimpleHTTPRequestHandler):
    # Keep-alive, as a real host: the page and its files come over one connection.
    protocol_version = "HTTP/1.1"
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    max_age = 0

    def end_headers(self):
        # By default every load asks again, so a new build shows at once (the service worker
        # keeps the copy that works offline); --max-age plays a host that lets browsers keep
        # files for a while.
        if self.max_age > 0:
            self.send_header("Cache-Control", f"max-age={self.max_age}")
        else:
            self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?", 1)[0].endswith("/"):
                return super().send_head()  # the redirect to the folder's own address
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path) or path.endswith((".br", ".gz")):
            return super().send_head()
        variants = [(name, path + ext) for name, ext in ENCODINGS if os.path.isfile(path + ext)]
        if not variants:
            return super().send_head()
        wanted = accepted(self.headers.get("Accept-Encoding"))
        encoding, chosen = next(((n, p) for n, p in variants if n in wanted), (None, path))
        try:
            f = open(chosen, "rb")
        except OSError:
            self.send_error(404, "File not found")
            return None
        try:
            st = os.fstat(f.fileno())
            original = os.stat(path)
            # Each copy its own tag: a cache keeps them apart, as Vary tells it to.
            tag = f'"{original.st_mtime_ns:x}-{original.st_size:x}-{encoding or "identity"}"'
            match = self.headers.get("If-None-Match")
            since = self.headers.get("If-Modified-Since")
            fresh = False
            if match is not None:
                fresh = tag in [t.strip() for t in match.split(",")] or match.strip() == "*"
            elif since:
                try:
                    fresh = int(original.st_mtime) <= email.utils.parsedate_to_datetime(
                        since).timestamp()
                except (TypeError, ValueError, OverflowError, IndexError):
                    fresh = False
            self.send_response(304 if fresh else 200)
            self.send_header("Content-Type", self.guess_type(path))
            if encoding:
                self.send_header("Content-Encoding", encoding)
            self.send_header("Vary", "Accept-Encoding")
            self.send_header("ETag", tag)
            self.send_header("Last-Modified", self.date_time_string(original.st_mtime))
            if fresh:
                self.end_headers()
                f.close()
                return None
            self.send_header("Content-Length", str(st.st_size))
            self.end_headers()
            return f
        except Exception:
            f.close()
            raise

    def log_message(self, format, *args):
        if os.environ.get("TINTARO_SERVE_QUIET") != "1":
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir", help="the folder of the built page")
    parser.add_argument("--port", type=int, default=0, help="0 takes a free port")
    parser.add_argument("--max-age", type=int, default=0,
                        help="seconds browsers may keep a file (0: they ask each time)")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.dir, "index.html")):
        print(f"error: no index.html in {args.dir}: build the page first", file=sys.stderr)
        return 2
    if args.max_age < 0:
        print(f"error: --max-age {args.max_age} is negative", file=sys.stderr)
        return 2
    Handler.max_age = args.max_age
    if not 0 <= args.port <= 65535:
        print(f"error: port {args.port} is out of range", file=sys.stderr)
        return 2

    def handler(*a, **kw):
        return Handler(*a, directory=args.dir, **kw)

    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    except OSError as e:
        print(f"error: cannot listen on 127.0.0.1:{args.port}: {e.strerror}", file=sys.stderr)
        return 2
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    print(f"serving {args.dir} there; Ctrl-C stops it", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
