#!/usr/bin/python3
"""A test SMTP server (aiosmtpd) that keeps every message it receives.

smtp_server.py DIR PORT MODE [USER PASSWORD]
  MODE: plain (no TLS), starttls (STARTTLS offered, certificate DIR/cert.pem), tls (implicit TLS).
  USER PASSWORD: require AUTH PLAIN/LOGIN with these credentials.
Each message goes to DIR/mail/NNNNNN.eml (the data as received) and DIR/mail/NNNNNN.env
(a "MAIL FROM:" line and one "RCPT TO:" line per recipient), written through a rename so a
reader never sees half a file. Runs until killed.
"""
import asyncio
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class KeepingHandler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%06d" % self.count)
        env = "MAIL FROM:%s\n" % envelope.mail_from
        env += "".join("RCPT TO:%s\n" % r for r in envelope.rcpt_tos)
        for suffix, data in ((".eml", envelope.original_content or envelope.content), (".env", env.encode())):
            with open(name + suffix + ".tmp", "wb") as f:
                f.write(data if isinstance(data, bytes) else data.encode())
            os.rename(name + suffix + ".tmp", name + suffix)
        return "250 Message accepted"


def main():
    folder, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    user = sys.argv[4].encode() if len(sys.argv) > 5 else None
    password = sys.argv[5].encode() if len(sys.argv) > 5 else None
    mail = os.path.join(folder, "mail")
    os.makedirs(mail, exist_ok=True)

    context = None
    if mode in ("starttls", "tls"):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
        return AuthResult(success=ok, handled=False)

    kwargs = dict(hostname="127.0.0.1", port=port, data_size_limit=64 * 1024 * 1024)
    if mode == "starttls":
        kwargs.update(tls_context=context, require_starttls=False)
    if mode == "tls":
        kwargs.update(ssl_context=context)
    if user is not None:
        kwargs.update(authenticator=authenticate, auth_required=True,
                      auth_require_tls=(mode == "starttls"))
    controller = Controller(KeepingHandler(mail), **kwargs)
    controller.start()
    with open(os.path.join(folder, "ready"), "w") as f:
        f.write(str(port))
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    controller.stop()


if __name__ == "__main__":
    main()
