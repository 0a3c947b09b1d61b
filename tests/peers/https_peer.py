#!/usr/bin/env python3
"""A scriptable HTTPS server on 127.0.0.1 that plays a web API for the tests.

    https_peer.py --routes ROUTES.json --log REQUESTS.jsonl --cert server.pem --key server.key

It binds an ephemeral port, prints {"port": N} on one line once it listens, and serves until
killed. Every request is appended to the log as one JSON line, before it is answered:

    {"method": "POST", "path": "/token?x=1", "headers": [["Host", "..."], ...],
     "body": "..."}            (or "body_base64" when the body is not UTF-8)

ROUTES.json scripts the answers:

    {"routes": [
      {"method": "POST",       optional; any method when absent
       "path": "/token",       matched against the path without its query
       "status": 200,          default 200
       "headers": {"X-Message-Id": "abc"},
       "json": {...},          the body as compact JSON, with Content-Type application/json
       "body": "text",         or a body as it is (UTF-8)
       "body_bytes": 2097152,  or a valid JSON document of exactly that many bytes
       "times": 1,             answers that many requests; later ones go to the next match
       "delay": 1.5,           seconds to wait before answering
       "trickle": 0.5,         seconds between the body's bytes, sent one at a time
       "drop": true}           close the connection without any answer
    ]}

"{port}" in header values and in "body" becomes the server's own port, so a route can
redirect to another route of the same server. "{query:NAME}" in header values becomes the
first value of the request's query parameter NAME, decoded (empty when absent), so an
authorization endpoint can send the browser back to the redirect URI it was given. A request
that matches no route gets 404.
"""

import argparse
import base64
import http.server
import json
import re
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse


class Script:
    def __init__(self, routes):
        self.routes = routes
        self.used = [0] * len(routes)
        self.lock = threading.Lock()

    def match(self, method, path):
        with self.lock:
            for i, route in enumerate(self.routes):
                if route.get("method", method) != method or route.get("path") != path:
                    continue
                times = route.get("times")
                if times is not None and self.used[i] >= times:
                    continue
                self.used[i] += 1
                return route
        return None


def padded_json(size):
    # {"pad":"xxx"} grown to exactly `size` bytes.
    overhead = len('{"pad":""}')
    return ('{"pad":"' + "x" * max(0, size - overhead) + '"}').encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, OSError):
            self.close_connection = True

    def record(self, body):
        entry = {"method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()]}
        try:
            entry["body"] = body.decode("utf-8")
        except UnicodeDecodeError:
            entry["body_base64"] = base64.b64encode(body).decode()
        with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        route = self.server.script.match(self.command, self.path.split("?", 1)[0])
        port = str(self.server.server_address[1])
        if route is None:
            route = {"status": 404, "json": {"error": "no route"}}
        time.sleep(route.get("delay", 0))
        if route.get("drop"):
            self.close_connection = True
            self.connection.close()
            return
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)

        def fill(value):
            value = str(value).replace("{port}", port)
            return re.sub(r"\{query:([^}]*)\}", lambda m: query.get(m.group(1), [""])[0], value)

        headers = {k: fill(v) for k, v in route.get("headers", {}).items()}
        if "json" in route:
            payload = json.dumps(route["json"], separators=(",", ":")).encode()
            headers.setdefault("Content-Type", "application/json")
        elif "body_bytes" in route:
            payload = padded_json(route["body_bytes"])
            headers.setdefault("Content-Type", "application/json")
        else:
            payload = route.get("body", "").replace("{port}", port).encode()
        self.send_response(route.get("status", 200))
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        if route.get("trickle"):
            for i in range(len(payload)):
                self.wfile.write(payload[i:i + 1])
                self.wfile.flush()
                time.sleep(route["trickle"])
        else:
            self.wfile.write(payload)
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = answer


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, context, *args):
        self.context = context
        super().__init__(*args)

    def get_request(self):
        # The handshake runs in the request's own thread, so a client that stalls or rejects
        # our certificate never holds up the next one.
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def finish_request(self, request, client_address):
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f).get("routes", [])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    server = Server(context, ("127.0.0.1", 0), Handler)
    server.script = Script(routes)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    open(args.log, "w").close()
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
