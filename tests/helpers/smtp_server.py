#!/usr/bin/python3
"""A real SMTP server for the sending tests (aiosmtpd): plain, STARTTLS
offered, or implicit TLS, with AUTH when a user is given. Every message it
takes is written to OUT/NNN.eml with OUT/NNN.json (envelope, TLS, login).
Prints READY once it listens; ends when standard input closes."""
import argparse
import asyncio
import json
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.2")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--mode", choices=["plain", "starttls", "implicit"], required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--out", required=True)
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)
    count = [0]
    logins = []

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            count[0] += 1
            base = os.path.join(a.out, "%03d" % count[0])
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            with open(base + ".json", "w") as f:
                json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                           "tls": a.mode == "implicit" or session.ssl is not None,
                           "login": session.authenticated,
                           "logins": logins}, f)
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and a.user is not None
              and auth_data.login.decode() == a.user and auth_data.password.decode() == a.password)
        logins.append({"mechanism": mechanism, "ok": ok,
                       "tls": a.mode == "implicit" or session.ssl is not None})
        return AuthResult(success=ok)

    context = None
    if a.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)
    # Under implicit TLS the session does not know it is secure: AUTH is
    # offered from the start there, elsewhere only after STARTTLS.
    kwargs = {"authenticator": authenticator, "auth_require_tls": a.mode != "implicit"}
    if a.mode == "starttls":
        kwargs["tls_context"] = context
    if a.mode == "implicit":
        kwargs["ssl_context"] = context
        kwargs["server_hostname"] = a.host
    ctl = Controller(Handler(), hostname=a.host, port=a.port, **kwargs)
    ctl.start()
    print("READY", flush=True)
    sys.stdin.read()
    ctl.stop()


if __name__ == "__main__":
    main()
