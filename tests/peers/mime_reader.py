#!/usr/bin/env python3
"""Reads one Internet message from stdin with Python's own email package and prints what a mail
client would see, as JSON: the headers decoded to Unicode, in order, the content types and
charsets, each text part's decoded content, and each attachment's name, type, size and SHA-256
of its decoded bytes. Any defect the parser noticed is listed."""
import email
import email.policy
import hashlib
import json
import sys


def main():
    msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
    defects = [repr(d) for d in msg.defects]
    headers = []
    for name, value in msg.items():
        headers.append([name, str(value)])
        defects += [name + ": " + repr(d) for d in getattr(value, "defects", ())]
    parts = []
    attachments = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        defects += [repr(d) for d in part.defects]
        if part.get_content_disposition() == "attachment":
            content = part.get_payload(decode=True)
            attachments.append({
                "content_type": part.get_content_type(),
                "filename": part.get_filename(),
                "size": len(content),
                "sha256": hashlib.sha256(content).hexdigest(),
            })
            continue
        parts.append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "transfer_encoding": part.get("Content-Transfer-Encoding", ""),
            "content": part.get_content(),
        })
    from_header = msg["From"]
    mailboxes = [[a.display_name, a.addr_spec] for a in from_header.addresses] if from_header else []
    json.dump({
        "content_type": msg.get_content_type(),
        "headers": headers,
        "from": mailboxes,
        "parts": parts,
        "attachments": attachments,
        "defects": defects,
    }, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
