#!/usr/bin/python3
"""A real submission server for the SMTP transport's tests: aiosmtpd on 127.0.0.1, an ephemeral
port, TLS from the first byte or STARTTLS, AUTH required.

    smtp_peer.py --security tls|starttls --cert PEM --key KEY --user U --password P --spool DIR
                 [--mechanisms PLAIN,LOGIN] [--hold SECONDS]

Prints {"port": N} on one line once it listens. Every accepted message lands in DIR as N.eml
(the bytes as received, dots already unstuffed) and N.json (envelope plus what Python's email
package reads back from it); DIR/events.log gets one line per connection event, including any
QUIT, so a test can tell how the client ended the session, plus "content ID" when a message's
content has arrived and "queued ID" once it is kept (ID is its Message-ID).

--hold keeps the client waiting twice per message: after the 354 reply and again after the
content, before the final reply, so a test can kill the client in the middle of a
transmission. Odd-numbered contents are queued before the second wait (a client that leaves
then has still delivered), even-numbered ones after it (a client that leaves takes the message
with it, logged as "dropped ID").
"""

import argparse
import asyncio
import email
import email.policy
import hashlib
import json
import logging
import os
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class Recorder:
    def __init__(self, spool, hold=0.0):
        self.spool = spool
        self.hold = hold
        self.count = 0
        self.contents = 0

    def event(self, text):
        with open(os.path.join(self.spool, "events.log"), "a", encoding="utf-8") as log:
            log.write(text + "\n")

    async def handle_QUIT(self, server, session, envelope):
        self.event("QUIT")
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.original_content,
                                           policy=email.policy.default)
        message_id = message.get("Message-ID", "")
        self.event(f"content {message_id}")
        self.contents += 1
        queue_first = not self.hold or self.contents % 2 == 1
        if queue_first:
            self.store(server, session, envelope, message)
        if self.hold:
            try:
                # aiosmtpd cancels this when the client goes away during the wait.
                await asyncio.sleep(self.hold)
            except asyncio.CancelledError:
                if not queue_first:
                    self.event(f"dropped {message_id}")
                raise
        if not queue_first:
            self.store(server, session, envelope, message)
        return f"250 2.0.0 Ok: queued as {self.count}"

    def store(self, server, session, envelope, message):
        self.count += 1
        raw = envelope.original_content
        base = os.path.join(self.spool, str(self.count))
        with open(base + ".eml", "wb") as out:
            out.write(raw)
        parts = []
        for part in message.walk():
            if part.is_multipart():
                continue
            entry = {
                "content_type": part.get_content_type(),
                "charset": part.get_content_charset(),
                "transfer_encoding": part.get("Content-Transfer-Encoding", ""),
            }
            if part.get_content_disposition() == "attachment":
                content = part.get_payload(decode=True)
                entry.update(filename=part.get_filename(), size=len(content),
                             sha256=hashlib.sha256(content).hexdigest())
            else:
                entry["text"] = part.get_content()
            parts.append(entry)
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.auth_data.login.decode() if session.auth_data else None,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "headers": [[name, str(value)] for name, value in message.items()],
            "parts": parts,
        }
        with open(base + ".json", "w", encoding="utf-8") as out:
            json.dump(summary, out, ensure_ascii=False)
        self.event(f"message {self.count}")
        self.event(f"queued {message.get('Message-ID', '')}")


class RecordingSMTP(SMTP):
    def __init__(self, recorder, **kwargs):
        super().__init__(recorder, **kwargs)
        self.recorder = recorder

    def connection_made(self, transport):
        # Called a second time when STARTTLS puts TLS under the same session.
        self.recorder.event("starttls" if self._original_transport else "connect")
        super().connection_made(transport)

    def connection_lost(self, error):
        self.recorder.event("disconnect")
        super().connection_lost(error)

    async def push(self, status):
        await super().push(status)
        if self.recorder.hold and isinstance(status, str) and status.startswith("354"):
            await asyncio.sleep(self.recorder.hold)


def exit_with_parent():
    # The test holds our stdin open; should it die without stopping us, we go too.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--security", choices=["tls", "starttls"], required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--spool", required=True)
    parser.add_argument("--mechanisms", default="PLAIN,LOGIN")
    parser.add_argument("--hold", type=float, default=0.0)
    # The SIZE to announce; 0 announces none. Without it, aiosmtpd's own 32 MiB.
    parser.add_argument("--size-limit", type=int)
    args = parser.parse_args()
    exit_with_parent()

    # aiosmtpd warns about AUTH without its own TLS; with implicit TLS the socket is encrypted.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    recorder = Recorder(args.spool, args.hold)
    offered = set(args.mechanisms.split(","))

    def authenticate(server, session, envelope, mechanism, auth_data):
        recorder.event(f"auth {mechanism}")
        ok = (auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        # handled=False lets aiosmtpd answer a refusal with its own 535.
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    options = dict(
        hostname="peer.test",
        authenticator=authenticate,
        auth_required=True,
        # With TLS from the first byte aiosmtpd does not know the session is encrypted.
        auth_require_tls=args.security == "starttls",
        auth_exclude_mechanism=[m for m in ("PLAIN", "LOGIN") if m not in offered],
    )
    if args.security == "starttls":
        options.update(tls_context=context, require_starttls=True)
    if args.size_limit is not None:
        options.update(data_size_limit=args.size_limit)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        lambda: RecordingSMTP(recorder, loop=loop, **options),
        host="127.0.0.1", port=0,
        ssl=context if args.security == "tls" else None))
    print(json.dumps({"port": server.sockets[0].getsockname()[1]}), flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
