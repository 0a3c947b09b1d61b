"""What the scripted fault peers (smtp_fault_peer.py, imap_fault_peer.py) share: the command
line, the server on 127.0.0.1, the event log and the playing of a scripted reply.

A reply is a text (several lines separated by "\\n", sent in one write, each ended by CR LF) or
a list of texts and the actions "!close" (drop the connection), "!stall" (say nothing until the
client leaves), "!pause N" (say nothing for N seconds, then go on with the next entry), "!hold"
(say nothing and read nothing more, so the client's writes fill up the connection) and
"!trickle S" (the texts after it go out one byte every S seconds).
"""

import argparse
import asyncio
import json
import os
import ssl
import sys
import threading


class Closed(Exception):
    pass


class Session:
    """One client's connection; a peer's own class adds its protocol's run()."""

    def __init__(self, script, context, log, reader, writer):
        self.script, self.context, self.log = script, context, log
        self.reader, self.writer = reader, writer
        self.secure = script.get("tls") == "implicit"

    def event(self, text):
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(text + "\n")

    async def line(self):
        data = await self.reader.readline()
        if not data:
            self.event("eof")
            raise Closed()
        return data.decode("utf-8", "replace").rstrip("\r\n")

    async def play(self, reply, lines=lambda text: text.split("\n")):
        """Plays `reply`; `lines` splits each of its texts into the lines that go out."""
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
            data = ("\r\n".join(lines(action)) + "\r\n").encode()
            for piece in [data[i:i + 1] for i in range(len(data))] if trickle else [data]:
                self.writer.write(piece)
                await self.writer.drain()
                if trickle:
                    await asyncio.sleep(trickle)


def exit_with_parent():
    # The test holds our stdin open; should it die without stopping us, we go too.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()


def serve(session_class, log_sni=False):
    """Runs the peer: --script JSON --log FILE [--cert PEM --key KEY]; prints {"port": N} once
    it listens. `log_sni` logs "sni NAME" at each TLS handshake."""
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
        if log_sni:
            def record_sni(ssl_object, name, ctx):
                with open(args.log, "a", encoding="utf-8") as out:
                    out.write(f"sni {name}\n")

            context.sni_callback = record_sni

    async def connected(reader, writer):
        try:
            await session_class(script, context, args.log, reader, writer).run()
        except (Closed, ConnectionError, ssl.SSLError):
            pass
        finally:
            writer.transport.abort()

    async def start():
        server = await asyncio.start_server(
            connected, host="127.0.0.1", port=0,
            ssl=context if script.get("tls") == "implicit" else None)
        print(json.dumps({"port": server.sockets[0].getsockname()[1]}), flush=True)
        await server.serve_forever()

    asyncio.run(start())
