#!/usr/bin/python3
"""A scripted SMTP server for the failure paths a well-behaved server never takes.

    smtp_fault_peer.py --script JSON --log FILE [--cert PEM --key KEY]

The script is a JSON object:
    "tls":      "implicit" (TLS from the first byte), "starttls" (offers STARTTLS) or
                "plain" (never offers it)
    "auth":     mechanisms listed in EHLO, e.g. ["PLAIN", "LOGIN"]; [] leaves AUTH out
    "log_content": true writes each message's content as received (dots unstuffed, CRLF line
                ends) to FILE.content, the last one replacing any before it
    "replies":  per step, what to answer: "GREETING", "EHLO", "STARTTLS", "AUTH", "MAIL", "RCPT",
                "DATA", "END" (after the content's final dot), "RSET", "QUIT"
A reply is a text (several lines separated by "\\n", sent in one write) or a list of texts and
the actions "!close" (drop the connection), "!stall" (say nothing until the client leaves),
"!pause N" (say nothing for N seconds, then go on with the next entry), "!hold" (say nothing and
read nothing more, so the client's writes fill up the connection) and "!trickle S" (the texts
after it go out one byte every S seconds).

Binds 127.0.0.1 on an ephemeral port and prints {"port": N} once it listens. FILE gets one line
per event: "connect", "sni NAME" at each TLS handshake (None without SNI), every command line
received, "content N" with the number of content
lines, and at the end "eof" when the client closed or "closed" when the script did.
"""

import argparse
import asyncio
import json
import os
import ssl
import sys
import threading

DEFAULTS = {
    "GREETING": "220 fault.test ESMTP",
    "STARTTLS": "220 2.0.0 Ready to start TLS",
    "AUTH": "235 2.7.0 Authentication successful",
    "MAIL": "250 2.1.0 Ok",
    "RCPT": "250 2.1.5 Ok",
    "DATA": "354 End data with <CR><LF>.<CR><LF>",
    "END": "250 2.0.0 Ok: queued",
    "RSET": "250 2.0.0 Ok",
    "QUIT": "221 2.0.0 Bye",
}


class Closed(Exception):
    pass


class Session:
    def __init__(self, script, context, log, reader, writer):
        self.script, self.context, self.log = script, context, log
        self.reader, self.writer = reader, writer
        self.secure = script.get("tls") == "implicit"

    def event(self, text):
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(text + "\n")

    def ehlo_reply(self):
        lines = ["fault.test"]
        if self.script.get("tls") == "starttls" and not self.secure:
            lines.append("STARTTLS")
        if self.script.get("auth"):
            lines.append("AUTH " + " ".join(self.script["auth"]))
        lines.append("8BITMIME")
        return "\n".join(("250-" if i < len(lines) - 1 else "250 ") + line
                         for i, line in enumerate(lines))

    async def answer(self, step):
        if step == "EHLO" and "EHLO" not in self.script.get("replies", {}):
            reply = self.ehlo_reply()
        else:
            reply = self.script.get("replies", {}).get(step, DEFAULTS.get(step))
        trickle = 0.0
        for action in reply if isinstance(reply, list) else [reply]:
            if action.startswith("!trickle "):
                trickle = float(action.split(" ", 1)[1])
                continue
            if action == "!hold":
                await asyncio.sleep(3600)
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
            data = ("\r\n".join(action.split("\n")) + "\r\n").encode()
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

    async def content(self):
        count = 0
        received = bytearray()
        while True:
            data = await self.reader.readline()
            if not data:
                self.event("eof")
                raise Closed()
            if data.rstrip(b"\r\n") == b".":
                break
            count += 1
            received += data[1:] if data.startswith(b".") else data
        if self.script.get("log_content"):
            with open(self.log + ".content", "wb") as out:
                out.write(received)
        self.event(f"content {count}")

    async def run(self):
        self.event("connect")
        await self.answer("GREETING")
        while True:
            command = await self.line()
            self.event(command)
            verb = command.split(" ", 1)[0].split(":", 1)[0].upper()
            if verb == "EHLO":
                await self.answer("EHLO")
            elif verb == "STARTTLS":
                await self.answer("STARTTLS")
                await self.writer.start_tls(self.context)
                self.secure = True
            elif verb == "AUTH" and command.upper().startswith("AUTH LOGIN"):
                for challenge in ("334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6"):
                    self.writer.write((challenge + "\r\n").encode())
                    self.event(await self.line())
                await self.answer("AUTH")
            elif verb in ("AUTH", "MAIL", "RCPT", "RSET", "QUIT"):
                await self.answer(verb)
            elif verb == "DATA":
                await self.answer("DATA")
                await self.content()
                await self.answer("END")
            else:
                self.writer.write(b"502 5.5.2 Command not recognized\r\n")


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

        def record_sni(ssl_object, name, ctx):
            with open(args.log, "a", encoding="utf-8") as out:
                out.write(f"sni {name}\n")

        context.sni_callback = record_sni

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
