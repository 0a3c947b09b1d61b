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
A reply is a text or a list of texts and actions, as fault_peer_common.py describes; "{tag}"
in a text stands for the command's tag.

Binds 127.0.0.1 on an ephemeral port and prints {"port": N} once it listens. FILE gets one line
per event: "connect", every command line received, and at the end "eof" when the client closed
or "closed" when the script did.
"""

import fault_peer_common

MESSAGE = ("From: MAILER-DAEMON@fault.test\r\nTo: nadawca@firma.test\r\n"
           "Subject: Undelivered Mail Returned to Sender\r\n"
           "Message-ID: <dsn.1@fault.test>\r\n\r\nThe message could not be delivered.\r\n")


class Session(fault_peer_common.Session):
    def __init__(self, *args):
        super().__init__(*args)
        self.message = self.script.get("message", MESSAGE).encode()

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
        await self.play(reply, lambda text: [line.rstrip("\r")
                                             for line in text.replace("{tag}", tag).split("\n")])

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
                raise fault_peer_common.Closed()


if __name__ == "__main__":
    fault_peer_common.serve(Session)
