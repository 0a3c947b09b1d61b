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
authorization endpoint can send the browser back to the redirect URI it was given. A route
with "body_contains" matches only a request whose body holds that text.

Besides the routes, the document may hold mailboxes that the peer serves as the web APIs do,
read only (a route matching the same request answers first, so a test can put a 429 or a 401
before them). Each asks for its bearer token and answers 401 without it:

    "graph": {"token": "AT", "folders": {"inbox": [MESSAGE, ...], "junkemail": [...]}}
        MESSAGE: {"id": "m1", "received": "2027-01-02T10:00:00Z", "mime": "From: ...",
                  "headers": false}   (false: listed without internetMessageHeaders)
        GET /v1.0/me/mailFolders/{folder}/messages  $filter "receivedDateTime ge T", $orderby
            "receivedDateTime asc" (newest first without it, as Graph), $top, $skip, $select,
            $count; @odata.nextLink to the next page
        GET /v1.0/me/messages/{id}/$value           the MIME
    "gmail": {"token": "AT", "messages": [{"id": "g1", "labels": ["INBOX"],
              "internalDate": 1798000000000, "mime": "..."}]}
        GET /gmail/v1/users/me/messages             labelIds, q "after:SECONDS", maxResults,
            pageToken, includeSpamTrash (SPAM only with it); newest first
        GET /gmail/v1/users/me/messages/{id}        format=metadata (every header) or raw
    "sendgrid": {"key": "SG.k", "forbidden": false, "bounces": [ENTRY], "blocks": [...],
                 "spam_reports": [...], "unsubscribes": [...]}
        ENTRY: {"created": 1798000000, "email": "a@b.pl", "reason": "...", "status": "5.1.1"}
        GET /v3/suppression/{list}                  start_time, limit, offset; newest first;
            403 for every list when "forbidden"

POST /_peer/script with a document of the same layout changes the script while the peer runs:
its routes answer before the earlier ones, its mailboxes replace those served.

A request that matches no route and no mailbox gets 404. Every request is logged with the
time it came ("at", seconds since the epoch).
"""

import argparse
import base64
import datetime
import email.parser
import email.policy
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

    def put_first(self, routes):
        with self.lock:
            self.routes = routes + self.routes
            self.used = [0] * len(routes) + self.used

    def match(self, method, path, body):
        with self.lock:
            for i, route in enumerate(self.routes):
                if route.get("method", method) != method or route.get("path") != path:
                    continue
                if "body_contains" in route and route["body_contains"] not in body:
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


def iso_seconds(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()


def header_fields(mime):
    message = email.parser.BytesParser(policy=email.policy.compat32).parsebytes(
        mime.encode(), headersonly=True)
    return [{"name": k, "value": re.sub(r"\r?\n[ \t]", " ", str(v))} for k, v in message.items()]


def b64url(data):
    return base64.urlsafe_b64encode(data).decode()


class Mailboxes:
    """The web APIs' read-only mail endpoints over the mailboxes of the routes document."""

    def __init__(self, document):
        self.graph = document.get("graph")
        self.gmail = document.get("gmail")
        self.sendgrid = document.get("sendgrid")

    @staticmethod
    def refused(handler, token, status=401):
        if handler.headers.get("Authorization") != "Bearer " + token:
            return {"status": status, "json": {"error": {"code": "InvalidAuthenticationToken",
                                                         "message": "Access token is invalid."}}}
        return None

    def answer(self, handler, path, port):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(handler.path).query)
        first = lambda name, default=None: query.get(name, [default])[0]
        if self.graph is not None and path.startswith("/v1.0/me/"):
            return self.refused(handler, self.graph["token"]) or self.graph_answer(path, first, port)
        if self.gmail is not None and path.startswith("/gmail/v1/users/me/messages"):
            return self.refused(handler, self.gmail["token"]) or self.gmail_answer(path, first)
        if self.sendgrid is not None and path.startswith("/v3/suppression/"):
            return (self.refused(handler, self.sendgrid["key"])
                    or self.sendgrid_answer(path, first))
        return None

    def graph_answer(self, path, first, port):
        folder = re.fullmatch(r"/v1\.0/me/mailFolders/([^/]+)/messages", path)
        if folder:
            messages = list(self.graph["folders"].get(folder.group(1), []))
            since = re.fullmatch(r"receivedDateTime ge (\S+)", first("$filter", "") or "")
            if since:
                messages = [m for m in messages
                            if iso_seconds(m["received"]) >= iso_seconds(since.group(1))]
            ascending = first("$orderby") == "receivedDateTime asc"
            messages.sort(key=lambda m: iso_seconds(m["received"]), reverse=not ascending)
            top, skip = int(first("$top", "10")), int(first("$skip", "0"))
            select = (first("$select", "") or "").split(",")
            value = []
            for m in messages[skip:skip + top]:
                item = {"id": m["id"], "receivedDateTime": m["received"]}
                if "internetMessageHeaders" in select and m.get("headers", True):
                    item["internetMessageHeaders"] = header_fields(m["mime"])
                value.append(item)
            answer = {"value": value}
            if first("$count") == "true":
                answer["@odata.count"] = len(messages)
            if skip + top < len(messages):
                answer["@odata.nextLink"] = (
                    "https://127.0.0.1:" + port + path + "?" + urllib.parse.urlencode(
                        {**{k: first(k) for k in ("$select", "$filter", "$orderby", "$top")
                            if first(k) is not None}, "$skip": str(skip + top)},
                        safe="$,", quote_via=urllib.parse.quote))
            return {"json": answer}
        content = re.fullmatch(r"/v1\.0/me/messages/([^/]+)/\$value", path)
        if content:
            wanted = urllib.parse.unquote(content.group(1))
            for messages in self.graph["folders"].values():
                for m in messages:
                    if m["id"] == wanted:
                        return {"body_raw": m["mime"].encode(),
                                "headers": {"Content-Type": "text/plain"}}
        return {"status": 404, "json": {"error": {"code": "ErrorItemNotFound"}}}

    def gmail_answer(self, path, first):
        messages = self.gmail["messages"]
        if path == "/gmail/v1/users/me/messages":
            label = first("labelIds")
            listed = [m for m in messages if label is None or label in m["labels"]]
            if label != "SPAM" and first("includeSpamTrash") != "true":
                listed = [m for m in listed if "SPAM" not in m["labels"]]
            if label == "SPAM" and first("includeSpamTrash") != "true":
                listed = []
            after = re.fullmatch(r"after:(\d+)", first("q", "") or "")
            if after:
                listed = [m for m in listed if m["internalDate"] > int(after.group(1)) * 1000]
            listed.sort(key=lambda m: m["internalDate"], reverse=True)
            size, start = int(first("maxResults", "100")), int(first("pageToken", "0"))
            answer = {"resultSizeEstimate": len(listed)}
            if listed[start:start + size]:
                answer["messages"] = [{"id": m["id"], "threadId": m["id"]}
                                      for m in listed[start:start + size]]
            if start + size < len(listed):
                answer["nextPageToken"] = str(start + size)
            return {"json": answer}
        wanted = path.rsplit("/", 1)[1]
        for m in messages:
            if m["id"] != wanted:
                continue
            mime = m["mime"].encode()
            answer = {"id": m["id"], "threadId": m["id"], "labelIds": m["labels"],
                      "sizeEstimate": m.get("size", len(mime)),
                      "internalDate": str(m["internalDate"])}
            if first("format") == "raw":
                answer["raw"] = b64url(mime)
            else:
                answer["payload"] = {"headers": header_fields(m["mime"])}
            return {"json": answer}
        return {"status": 404, "json": {"error": {"code": 404, "message": "Not Found"}}}

    def sendgrid_answer(self, path, first):
        name = path[len("/v3/suppression/"):]
        if name not in ("bounces", "blocks", "spam_reports", "unsubscribes"):
            return {"status": 404, "json": {"errors": [{"message": "not found"}]}}
        if self.sendgrid.get("forbidden"):
            return {"status": 403, "json": {"errors": [{"field": None,
                                                        "message": "access forbidden"}]}}
        entries = [e for e in self.sendgrid.get(name, [])
                   if e["created"] >= int(first("start_time", "0"))]
        entries.sort(key=lambda e: e["created"], reverse=True)
        limit, offset = int(first("limit", "500")), int(first("offset", "0"))
        return {"json": entries[offset:offset + limit]}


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
        entry = {"method": self.command, "path": self.path, "at": time.time(),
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
        path = self.path.split("?", 1)[0]
        route = self.server.script.match(self.command, path,
                                         body.decode("utf-8", "replace"))
        port = str(self.server.server_address[1])
        if route is None and self.command == "POST" and path == "/_peer/script":
            more = json.loads(body)
            self.server.script.put_first(more.get("routes", []))
            if any(name in more for name in ("graph", "gmail", "sendgrid")):
                self.server.mailboxes = Mailboxes(more)
            route = {"json": {}}
        if route is None and self.command == "GET":
            route = self.server.mailboxes.answer(self, path, port)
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
        elif "body_raw" in route:
            payload = route["body_raw"]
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
        document = json.load(f)
    routes = document.get("routes", [])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    server = Server(context, ("127.0.0.1", 0), Handler)
    server.script = Script(routes)
    server.mailboxes = Mailboxes(document)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    open(args.log, "w").close()
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
