#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
"""A small http server that misbehaves on purpose, for the http fetch tests.

usage: http_fault_server.py ROOT PORT_FILE LOG_FILE

Serves the files in ROOT on 127.0.0.1 (a free port, written to PORT_FILE once
listening) and appends one line per request to LOG_FILE: the path and the
Range header ("-" when none). Paths:

  /range/NAME        honours Range (206), keeps the connection
  /norange/NAME      ignores Range: always 200 with the whole file
  /nototal/NAME      honours Range but never tells the size ("bytes S-E/*")
  /cut/NAME          honours Range but ends every body halfway and closes
  /cutonce/NAME      as /cut for the first request that starts past 0, then as /range
  /cutlater/NAME     as /cut for requests that start past 0, as /range otherwise
  /hang              reads the request and never answers
  /trickle           answers, then sends the body a byte every 0.3 s
  /hanglater/NAME    as /range for a request at 0, never answers the others
  /hangafter/N/NAME  as /range for the first N requests of NAME, then never answers
  /changing/NAME     as /range with ETag "v1" for its first request, then with
                     ETag "v2" (and If-Range honoured: a mismatch gets 200)
  /weak/HOW/NAME     as /range with a weak ETag, If-Range not looked at: W/"v1"
                     for the first request, then W/"v2" (HOW "changing"), W/"v1"
                     ("stable") or "v1" ("mixed")
  /shrinking/NAME    as /range for the first request, then serves the first
                     half of NAME only
  /reply/HOW         a reply that is no http answer: "http09" (a body without a
                     status line), "garbage" (binary bytes), "badstatus" (a status
                     line without a number), "longheaderN" (a header line of N MiB)
  /ifrange200/HOW/NAME  as /range with ETag "v1" (HOW "etag", "new") or a
                     Last-Modified date ("date"), then answers every request with
                     If-Range with 200 and the whole file (HOW "etag": still "v1";
                     "cut": the headers only, then the connection closes)
  /badrange/NAME     answers 206 without a Content-Range
  /flaky/N/K/HOW/NAME  as /range for the first N requests of NAME, then fails K
                     (HOW: "503" answers 503, "reset" closes without an answer,
                     "stall" closes after 3 s, "slow" sends the body a byte
                     every 0.3 s, "416" refuses the range inside the
                     size it names), then as /range again; with
                     "+nototal" after HOW, never telling the size
  /redirect/N/NAME   N redirects (302), then /range/NAME
  /loop              redirects to itself
  /tofile            redirects to a file:// URL
  /tohttps           redirects to an https:// URL
  /touser[/relative] redirects to http://u:secret@.../range/small.bin?touser
                     (with "relative", to //u:secret@...)
  anything else      404
"""
import http.server
import os
import re
import socketserver
import sys
import threading
import time

ROOT, PORT_FILE, LOG_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
log_lock = threading.Lock()
cut_once_done = set()
request_counts = {}


def parse_range(header, size):
    """(start, end) inclusive, or None when absent or unusable."""
    if not header:
        return None
    m = re.fullmatch(r"bytes=(\d+)-(\d*)", header.strip())
    if not m:
        return None
    start = int(m.group(1))
    end = int(m.group(2)) if m.group(2) else size - 1
    end = min(end, size - 1)
    if start > end:
        return (start, None)
    return (start, end)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self):
        with log_lock:
            with open(LOG_FILE, "a") as f:
                f.write("%s %s\n" % (self.path, self.headers.get("Range") or "-"))

    def send_small(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def file_bytes(self, name):
        path = os.path.join(ROOT, os.path.basename(name))
        if not name or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def serve(self, name, honour_range=True, cut=False, total=True, etag=None, tell_range=True, slow=False,
              if_range=True, keep=None, last_modified=None, stop_after=None):
        data = self.file_bytes(name)
        if data is None:
            self.send_small(404, b"not found")
            return
        if keep is not None:
            data = data[:int(len(data) * keep)]
        if if_range and etag is not None and self.headers.get("If-Range") not in (None, etag):
            honour_range = False  # the validator does not match: the whole resource
        rng = parse_range(self.headers.get("Range"), len(data)) if honour_range else None
        if rng is not None and rng[1] is None:
            self.send_small(416, b"", [("Content-Range", "bytes */%d" % len(data))] if total else [])
            return
        if rng is None:
            start, end, code = 0, len(data) - 1, 200
        else:
            start, end, code = rng[0], rng[1], 206
        body = data[start:end + 1]
        self.send_response(code)
        if code == 206 and tell_range:
            self.send_header("Content-Range", "bytes %d-%d/%s" % (start, end, len(data) if total else "*"))
        if etag is not None:
            self.send_header("ETag", etag)
        if last_modified is not None:
            self.send_header("Last-Modified", last_modified)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if slow:
            self.close_connection = True
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(0.3)
            return
        if stop_after is not None and len(body) > stop_after[0]:
            self.wfile.write(body[:stop_after[0]])
            self.wfile.flush()
            if stop_after[1] == "hang":
                self.hang()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if cut:
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)

    def bad_reply(self, how):
        """Replies that are no http answer, written to the socket as they are."""
        self.close_connection = True
        if how == "http09":
            self.wfile.write(b"RIFF\x00\x00\x00\x00AVI LIST" + b"\x00" * 1000)
        elif how == "garbage":
            self.wfile.write(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n")
        elif how == "badstatus":
            self.wfile.write(b"HTTP/1.1 abc Broken\r\nContent-Length: 0\r\n\r\n")
        elif how.startswith("longheader"):
            n = int(how[len("longheader"):] or "1")
            self.wfile.write(b"HTTP/1.1 206 Partial Content\r\nX-Long: " + b"a" * (n << 20) + b"\r\n\r\n")
        self.wfile.flush()

    def range_start(self):
        m = re.match(r"bytes=(\d+)-", self.headers.get("Range") or "")
        return int(m.group(1)) if m else 0

    def hang(self):
        self.close_connection = True
        while True:
            time.sleep(3600)

    def do_GET(self):
        self.log_request_line()
        parts = self.path.split("/", 2)  # "", route, rest
        route = parts[1] if len(parts) > 1 else ""
        rest = parts[2] if len(parts) > 2 else ""
        if route == "range":
            self.serve(rest)
        elif route == "norange":
            self.serve(rest, honour_range=False)
        elif route == "nototal":
            self.serve(rest, total=False)
        elif route == "cut":
            self.serve(rest, cut=True)
        elif route == "cutonce":
            first = self.range_start() > 0 and rest not in cut_once_done
            if first:
                cut_once_done.add(rest)
            self.serve(rest, cut=first)
        elif route == "cutlater":
            self.serve(rest, cut=self.range_start() > 0)
        elif route == "midbody":
            # "midbody/hang|reset/N/name": the first body longer than N bytes
            # stops after N, silent for ever or closed; the others are whole.
            how, n, name = (rest.split("/", 2) + ["", "", ""])[:3]
            key = "midbody/" + rest
            with log_lock:
                first = key not in cut_once_done
            stop = None
            if first and int(n) > 0:
                rng = parse_range(self.headers.get("Range"), len(self.file_bytes(name) or b""))
                if rng is not None and rng[1] is not None and rng[1] - rng[0] + 1 > int(n):
                    with log_lock:
                        cut_once_done.add(key)
                    stop = (int(n), how)
            self.serve(name, stop_after=stop)
        elif route == "hang":
            self.hang()
        elif route == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "65536")
            self.end_headers()
            self.close_connection = True
            for _ in range(65536):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.3)
        elif route == "hanglater":
            if self.range_start() > 0:
                self.hang()
            self.serve(rest)
        elif route == "hangafter":
            n, _, name = rest.partition("/")
            with log_lock:
                seen = request_counts.get(self.path, 0)
                request_counts[self.path] = seen + 1
            if seen >= int(n):
                self.hang()
            self.serve(name)
        elif route == "flaky":
            n, k, how, name = (rest.split("/", 3) + ["", "", "", ""])[:4]
            key = self.path
            with log_lock:
                seen = request_counts.get(key, 0)
                request_counts[key] = seen + 1
            if int(n) <= seen < int(n) + int(k):
                if how.startswith("reset"):
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                if how.startswith("416"):
                    data = self.file_bytes(name) or b""
                    self.send_small(416, b"", [("Content-Range", "bytes */%d" % len(data))])
                    return
                if how.startswith("slow"):
                    self.serve(name, slow=True)
                    return
                if how.startswith("stall"):
                    self.close_connection = True
                    time.sleep(3)
                    return
                self.send_small(503, b"busy")
                return
            self.serve(name, total=not how.endswith("+nototal"))
        elif route == "badrange":
            self.serve(rest, tell_range=False)
        elif route == "changing":
            with log_lock:
                seen = request_counts.get(self.path, 0)
                request_counts[self.path] = seen + 1
            self.serve(rest, etag='"v1"' if seen == 0 else '"v2"')
        elif route == "weak":
            how, _, name = rest.partition("/")
            with log_lock:
                seen = request_counts.get(self.path, 0)
                request_counts[self.path] = seen + 1
            tags = {"changing": ('W/"v1"', 'W/"v2"'), "stable": ('W/"v1"', 'W/"v1"'),
                    "mixed": ('W/"v1"', '"v1"')}[how]
            self.serve(name, etag=tags[0] if seen == 0 else tags[1], if_range=False)
        elif route == "shrinking":
            with log_lock:
                seen = request_counts.get(self.path, 0)
                request_counts[self.path] = seen + 1
            self.serve(rest, keep=None if seen == 0 else 0.5)
        elif route == "reply":
            self.bad_reply(rest)
        elif route == "ifrange200":
            how, _, name = rest.partition("/")
            data = self.file_bytes(name)
            if self.headers.get("If-Range") is None:
                if how == "date":
                    self.serve(name, last_modified="Wed, 21 Oct 2026 07:28:00 GMT")
                else:
                    self.serve(name, etag='"v1"')
                return
            self.send_response(200)
            if how == "etag":
                self.send_header("ETag", '"v1"')
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if how == "cut":
                self.close_connection = True
                return
            self.wfile.write(data)
        elif route == "redirect":
            n, _, name = rest.partition("/")
            if n.isdigit() and int(n) > 0:
                target = "/redirect/%d/%s" % (int(n) - 1, name)
            else:
                target = "/range/" + name
            self.send_small(302, b"", [("Location", target)])
        elif route == "loop":
            self.send_small(302, b"", [("Location", "/loop")])
        elif route == "tofile":
            self.send_small(302, b"", [("Location", "file://" + os.path.join(ROOT, "small.bin"))])
        elif route == "touser":
            # user information in the Location, absolute or scheme-relative
            port = self.server.server_address[1]
            target = "//u:secret@127.0.0.1:%d/range/small.bin?touser" % port
            self.send_small(302, b"", [("Location", ("http:" if rest != "relative" else "") + target)])
        elif route == "tohttps":
            port = self.server.server_address[1]
            self.send_small(302, b"", [("Location", "https://127.0.0.1:%d/range/small.bin" % port)])
        else:
            self.send_small(404, b"not found")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients drop connections on purpose here


def main():
    server = Server(("127.0.0.1", 0), Handler)
    tmp = PORT_FILE + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, PORT_FILE)
    server.serve_forever()


if __name__ == "__main__":
    main()
