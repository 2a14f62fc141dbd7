#!/usr/bin/python3
"""A test SMTP server (aiosmtpd) that keeps every message it receives.

smtp_server.py DIR PORT MODE [USER PASSWORD]
  MODE: plain (no TLS), starttls (STARTTLS offered, certificate DIR/cert.pem), tls (implicit TLS).
  USER PASSWORD: require AUTH PLAIN/LOGIN with these credentials.
Each message goes to DIR/mail/NNNNNN.eml (the data as received) and DIR/mail/NNNNNN.env
(an "EHLO:" line with the client's name, a "MAIL FROM:" line and one "RCPT TO:" line per
recipient), written through a rename so a reader never sees half a file. Runs until killed.

It is as strict as a careful real server, so the tests meet the refusals users meet:
  - EHLO/HELO with a name that is neither fully qualified nor an address literal is refused
    ("504 5.5.2 need fully-qualified hostname");
  - RCPT TO an address whose local part starts with "refused" is refused (550 5.1.1);
  - RCPT TO an address whose local part starts with "nobody" is refused without a reason code
    ("550 No such user here"), as older servers answer;
  - RCPT TO an address in a domain that starts with "outside." is refused as a server that
    relays only for its users answers ("554 5.7.1 ... Relay access denied");
  - DATA for a mail with a recipient whose local part starts with "spam" is refused (554 5.7.1);
  - a message with an 8-bit byte is refused unless MAIL FROM declared BODY=8BITMIME (554 5.6.1).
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

    @staticmethod
    def qualified(name):
        return "." in name or (name.startswith("[") and name.endswith("]"))

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        if not self.qualified(hostname):
            return ["504 5.5.2 <%s>: Helo command rejected: need fully-qualified hostname" % hostname]
        session.host_name = hostname
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        if not self.qualified(hostname):
            return "504 5.5.2 <%s>: Helo command rejected: need fully-qualified hostname" % hostname
        session.host_name = hostname
        return "250 %s" % server.hostname

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local, _, domain = address.partition("@")
        if local.lower().startswith("refused"):
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown in local recipient table" % address
        if local.lower().startswith("nobody"):
            return "550 No such user here"
        if domain.lower().startswith("outside."):
            return "554 5.7.1 <%s>: Relay access denied" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(r.split("@")[0].lower().startswith("spam") for r in envelope.rcpt_tos):
            return "554 5.7.1 Message refused: listed as spam trap"
        content = envelope.original_content or b""
        if "BODY=8BITMIME" not in [o.upper() for o in envelope.mail_options] and any(b > 127 for b in content):
            return "554 5.6.1 Message refused: 8-bit data without BODY=8BITMIME"
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%06d" % self.count)
        env = "EHLO:%s\n" % session.host_name
        env += "MAIL FROM:%s\n" % envelope.mail_from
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

    kwargs = dict(hostname="127.0.0.1", port=port, data_size_limit=64 * 1024 * 1024, decode_data=False)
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
