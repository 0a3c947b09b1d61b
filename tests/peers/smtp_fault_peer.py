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
A reply is a text or a list of texts and actions, as fault_peer_common.py describes.

Binds 127.0.0.1 on an ephemeral port and prints {"port": N} once it listens. FILE gets one line
per event: "connect", "sni NAME" at each TLS handshake (None without SNI), every command line
received, "content N" with the number of content
lines, and at the end "eof" when the client closed or "closed" when the script did.
"""

import fault_peer_common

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


class Session(fault_peer_common.Session):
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
        await self.play(reply)

    async def content(self):
        count = 0
        received = bytearray()
        while True:
            data = await self.reader.readline()
            if not data:
                self.event("eof")
                raise fault_peer_common.Closed()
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


if __name__ == "__main__":
    fault_peer_common.serve(Session, log_sni=True)
