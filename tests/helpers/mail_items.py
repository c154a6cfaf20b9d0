#!/usr/bin/python3
"""Reads message files with Python's email package and prints, as JSON, what
a reader finds in each, in a form two writers of the same item agree on: the
subject, the date (seconds since 1970), the sender's and recipients'
addresses, the text and HTML bodies (line ends and trailing blanks evened
out), each attachment's name and SHA-256, and attached messages the same way.
Arguments: files, or folders whose files are all read (as readpst writes)."""
import email
import email.policy
import email.utils
import hashlib
import json
import os
import sys


def addresses(msg, name):
    found = []
    for value in msg.get_all(name, []):
        for _, addr in email.utils.getaddresses([str(value)]):
            if addr and "@" in addr and addr != "MAILER-DAEMON":
                found.append(addr.lower())
    return sorted(found)


def even(text):
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    return "\n".join(line.rstrip() for line in lines).strip()


def summary(msg):
    out = {
        "subject": str(msg["Subject"] or ""),
        "date": None,
        "from": addresses(msg, "From"),
        "to": addresses(msg, "To"),
        "text": [],
        "html": [],
        "attachments": [],
        "messages": [],
    }
    if msg["Date"]:
        try:
            out["date"] = int(email.utils.parsedate_to_datetime(str(msg["Date"])).timestamp())
        except (TypeError, ValueError):
            out["date"] = "unreadable"
    walk(msg, out)
    out["attachments"].sort()
    out["messages"].sort(key=lambda m: json.dumps(m, sort_keys=True))
    return out


def walk(part, out):
    ctype = part.get_content_type()
    if part.is_multipart() and ctype != "message/rfc822":
        for sub in part.get_payload():
            walk(sub, out)
        return
    if ctype == "message/rfc822":
        inner = part.get_payload()
        inner = inner[0] if isinstance(inner, list) else inner
        # readpst puts an mbox "From " line (quoted as ">From ") at the head
        # of an attached message, which then reads as one without a header.
        if not inner.keys():
            raw = inner.get_payload(decode=True) or b""
            if raw.startswith(b">From ") or raw.startswith(b"From "):
                inner = email.message_from_bytes(raw.split(b"\n", 1)[1] if b"\n" in raw else b"",
                                                 policy=email.policy.default)
        out["messages"].append(summary(inner))
        return
    name = part.get_filename()
    if name is None and ctype in ("text/plain", "text/html") and part.get_content_disposition() != "attachment":
        out["text" if ctype == "text/plain" else "html"].append(even(part.get_content()))
        return
    data = part.get_payload(decode=True) or b""
    out["attachments"].append([name or "", hashlib.sha256(data).hexdigest()])


def files(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, names in sorted(os.walk(p)):
                for n in sorted(names):
                    yield os.path.join(root, n)
        else:
            yield p


def read(path):
    with open(path, "rb") as f:
        return summary(email.message_from_bytes(f.read(), policy=email.policy.default))


print(json.dumps([read(p) for p in files(sys.argv[1:])], ensure_ascii=False, sort_keys=True))
