#!/usr/bin/python3
"""What the inbox tests do to a mailbox from outside the program, over IMAP with TLS (Python's
imaplib, trusting the CA given):

    imap_tool.py snapshot --port N --ca PEM --user U --password P
        prints one JSON object: for every folder, each message's UID, its flags (the session's
        \\Recent left out: it is not the message's) and the SHA-256 of its bytes, read with
        EXAMINE and BODY.PEEK so the snapshot itself changes nothing
    imap_tool.py append --port N --ca PEM --user U --password P --folder F [--count K] --file FILE...
        appends each FILE (K times over) to folder F, as received mail, with no flags set
"""

import argparse
import hashlib
import imaplib
import json
import re
import ssl
import sys


def connect(args):
    context = ssl.create_default_context(cafile=args.ca)
    client = imaplib.IMAP4_SSL("localhost", args.port, ssl_context=context)
    # PLAIN carries any password; LOGIN in imaplib only an ASCII one.
    credentials = b"\0" + args.user.encode() + b"\0" + args.password.encode()
    client.authenticate("PLAIN", lambda _: credentials)
    return client


def folders(client):
    status, lines = client.list()
    names = []
    for line in lines:
        match = re.match(rb'\((.*?)\) "(.*?)" (.*)', line)
        name = match.group(3).decode()
        names.append(name.strip('"'))
    return sorted(names)


def snapshot(args):
    client = connect(args)
    out = {}
    for name in folders(client):
        status, _ = client.select(f'"{name}"', readonly=True)
        assert status == "OK", name
        status, data = client.uid("FETCH", "1:*", "(UID FLAGS BODY.PEEK[])")
        messages = []
        for item in data:
            if not isinstance(item, tuple):
                continue
            head, body = item
            uid = int(re.search(rb"UID (\d+)", head).group(1))
            flags = re.search(rb"FLAGS \((.*?)\)", head).group(1).decode().split()
            flags = sorted(f for f in flags if f != "\\Recent")
            messages.append([uid, flags, hashlib.sha256(body).hexdigest()])
        out[name] = sorted(messages)
    client.logout()
    print(json.dumps(out, sort_keys=True))


def append(args):
    client = connect(args)
    for path in args.files:
        with open(path, "rb") as source:
            message = source.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        for _ in range(args.count):
            status, detail = client.append(f'"{args.folder}"', None, None, message)
            if status != "OK":
                raise SystemExit(f"APPEND refused: {detail}")
    client.logout()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=("snapshot", "append"))
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--folder", default="INBOX")
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--file", action="append", dest="files", default=[])
    args = parser.parse_args()
    (snapshot if args.command == "snapshot" else append)(args)


if __name__ == "__main__":
    sys.exit(main())
