#!/usr/bin/python3
"""A scripted IMAP server for the failure paths a well-behaved server never takes.

    imap_fault_peer.py --script JSON --log FILE [--cert PEM --key KEY]

It serves one INBOX holding one message (UID 1) to any login. The script is a JSON object:
    "tls":      "implicit" (TLS from the first byte), "starttls" (offers STARTTLS) or
                "plain" (never offers it)
    "message":  the text of that message, its lines ended by CR LF (default: a short one)
    "replies":  per step, what to answer instead of the usual: "GREETING", "CAPABILITY",
                "STARTTLS", "LOGIN" (LOGIN and AUTHENTICATE), "LIST", "STATUS", "EXAMINE",
                "SEARCH", "SIZES" (a UID FETCH of sizes and dates), "BODY" (a UID FETCH of a
                message's bytes), "LOGOUT"
A reply is a text (several lines separated by "\\n", sent in one write, each ended by CR LF;
"{tag}" stands for the command's tag) or a list of texts and the actions "!close"
(drop the connection), "!stall" (say nothing until the client leaves), "!pause N" (say nothing
for N seconds, then go on with the next entry) and "!trickle S" (the texts after it go out one
byte every S seconds).

Binds 127.0.0.1 on an ephemeral port and prints {"port": N} once it listens. FILE gets one line
per event: "connect", every command line received, and at the end "eof" when the client closed
or "closed" when the script did.
"""

import argparse
import asyncio
import json
import os
import ssl
import sys
import threading

MESSAGE = ("From: MAILER-DAEMON@fault.test\r\nTo: nadawca@firma.test\r\n"
           "Subject: Undelivered Mail Returned to Sender\r\n"
           "Message-ID: <dsn.1@fault.test>\r\n\r\nThe message could not be delivered.\r\n")


class Closed(Exception):
    pass


class Session:
    def __init__(self, script, context, log, reader, writer):
        self.script, self.context, self.log = script, context, log
        self.reader, self.writer = reader, writer
        self.secure = script.get("tls") == "implicit"
        self.message = script.get("message", MESSAGE).encode()

    def event(self, text):
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(text + "\n")

    def capabilities(self):
        words = ["IMAP4rev1", "SASL-IR", "AUTH=PLAIN"]
        if self.script.get("tls") == "starttls" and not self.secure:
            words.append("STARTTLS")
        return " ".join(words)

    def usual(self, step):
        message = self.message
        return {
            "GREETING": f"* OK [CAPABILITY {self.capabilities()}] fault.test ready",
            "CAPABILITY": f"* CAPABILITY {self.capabilities()}\n{{tag}} OK done",
            "STARTTLS": "{tag} OK begin TLS now",
            "LOGIN": f"{{tag}} OK [CAPABILITY {self.capabilities()}] logged in",
            "LIST": '* LIST (\\HasNoChildren) "/" INBOX\n{tag} OK done',
            "STATUS": "* STATUS INBOX (UIDNEXT 2 UIDVALIDITY 7 MESSAGES 1)\n{tag} OK done",
            "EXAMINE": "* 1 EXISTS\n* OK [UIDVALIDITY 7] ok\n* OK [UIDNEXT 2] ok\n"
                       "{tag} OK [READ-ONLY] done",
            "SEARCH": "* SEARCH 1\n{tag} OK done",
            "SIZES": f'* 1 FETCH (UID 1 RFC822.SIZE {len(message)} '
                     f'INTERNALDATE "01-Jan-2027 10:00:00 +0000")\n{{tag}} OK done',
            "BODY": f"* 1 FETCH (UID 1 BODY[]<0> {{{len(message)}}}\n"
                    + message.decode("utf-8", "replace") + ")\n{tag} OK done",
            "LOGOUT": "* BYE see you\n{tag} OK done",
        }.get(step, "{tag} BAD not here")

    async def answer(self, step, tag="*"):
        reply = self.script.get("replies", {}).get(step, self.usual(step))
        trickle = 0.0
        for action in reply if isinstance(reply, list) else [reply]:
            if action.startswith("!trickle "):
                trickle = float(action.split(" ", 1)[1])
                continue
            if action == "!close":
                self.event("closed")
                raise Closed()
            if action.startswith("!pause "):
                await asyncio.sleep(float(action.split()[1]))
                continue
            if action == "!stall":
                # Silent, but still listening: whatever the client sends is logged up to its EOF.
                for line in (await self.reader.read()).decode("utf-8", "replace").splitlines():
                    self.event(line)
                self.event("eof")
                raise Closed()
            text = action.replace("{tag}", tag)
            data = ("\r\n".join(line.rstrip("\r") for line in text.split("\n")) + "\r\n").encode()
            for piece in [data[i:i + 1] for i in range(len(data))] if trickle else [data]:
                self.writer.write(piece)
                await self.writer.drain()
                if trickle:
                    await asyncio.sleep(trickle)

    async def line(self):
        data = await self.reader.readline()
        if not data:
            self.event("eof")
            raise Closed()
        return data.decode("utf-8", "replace").rstrip("\r\n")

    async def run(self):
        self.event("connect")
        await self.answer("GREETING")
        while True:
            command = await self.line()
            self.event(command)
            tag, _, rest = command.partition(" ")
            words = rest.upper().split()
            verb = words[0] if words else ""
            if verb == "UID" and len(words) > 1:
                verb = words[1]
            if verb == "AUTHENTICATE":
                verb = "LOGIN"
            if verb == "FETCH":
                verb = "BODY" if "BODY.PEEK" in rest.upper() else "SIZES"
            await self.answer(verb, tag)
            if verb == "STARTTLS" and "STARTTLS" not in self.script.get("replies", {}):
                await self.writer.start_tls(self.context)
                self.secure = True
            if verb == "LOGOUT":
                self.event("closed")
                raise Closed()


def exit_with_parent():
    # The test holds our stdin open; should it die without stopping us, we go too.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    exit_with_parent()
    script = json.loads(args.script)

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    async def serve(reader, writer):
        try:
            await Session(script, context, args.log, reader, writer).run()
        except (Closed, ConnectionError, ssl.SSLError):
            pass
        finally:
            writer.transport.abort()

    async def start():
        server = await asyncio.start_server(
            serve, host="127.0.0.1", port=0,
            ssl=context if script.get("tls") == "implicit" else None)
        print(json.dumps({"port": server.sockets[0].getsockname()[1]}), flush=True)
        await server.serve_forever()

    asyncio.run(start())


if __name__ == "__main__":
    sys.exit(main())
