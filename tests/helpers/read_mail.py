#!/usr/bin/python3
"""Reads message files with Python's email package (the default policy) and
prints, as JSON, what a reader sees: the header names of the message, the
subject, the From and To mailboxes and the attachments' file names."""
import email
import email.policy
import json
import sys


def mailboxes(header):
    if header is None:
        return []
    return [{"name": a.display_name, "address": a.addr_spec} for a in header.addresses]


def read(path):
    with open(path, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    files = []
    for part in msg.iter_attachments():
        disposition = part["Content-Disposition"]
        files.append({
            "filename": part.get_filename(),
            "param": disposition.params.get("filename") if disposition is not None else None,
        })
    return {
        "headers": list(msg.keys()),
        "subject": str(msg["Subject"]),
        "from": mailboxes(msg["From"]),
        "to": mailboxes(msg["To"]),
        "files": files,
    }


print(json.dumps([read(p) for p in sys.argv[1:]]))
