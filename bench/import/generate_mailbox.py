#!/usr/bin/python3
"""Write a mailbox of form posts and ordinary mails, and the databases they belong to.

Half of the messages are form posts of the four shapes (browser mailto, FormMail, its variant
with a space before the separator, Geocities) spread over the databases; the other half are
ordinary mails. Lines end in CR LF as in Outlook Express and Eudora mailboxes; each message is
preceded by an mbox "From " line so that Python's mailbox module can read the same file.
"""
import argparse
import random
import urllib.parse

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november "
         "oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu meeting "
         "tomorrow report budget office invoice project schedule please review attached thanks").split()
FIELD_POOL = ("name surname email city country phone company title street zip state age "
              "comments subscribe product quantity colour size website referrer budget "
              "department position message rating visit interest language newsletter "
              "contact_time fax mobile gender occupation income hobby source feedback").split()
FIELD_TYPES = ("ordinary text", "email address", "number", "day", "month (string)", "year")


def databases(count, rng):
    dbs = []
    for d in range(count):
        fields = rng.sample(FIELD_POOL, rng.randint(5, 10))
        if "email" not in fields:
            fields[0] = "email"
        # A field of its own keeps each database's posts from matching another database.
        fields.append("form%02d" % d)
        dbs.append(("Bench %02d" % d, fields))
    return dbs


def value_for(field, rng):
    if field == "email":
        return "%s.%s@example.org" % (rng.choice(WORDS), rng.choice(WORDS))
    if field in ("age", "quantity", "zip", "rating"):
        return str(rng.randint(1, 99999))
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 6)))


def headers(rng, n, subject, to):
    return ("Received: from mail%d.example.net (mail%d.example.net [192.0.2.%d])\r\n"
            "\tby mx.example.com with ESMTP id %08X\r\n"
            "Message-ID: <%d.%d@example.net>\r\n"
            "Date: Mon, 14 Dec 2026 10:%02d:%02d +0000\r\n"
            "From: %s <%s@example.net>\r\n"
            "To: %s\r\n"
            "Subject: %s\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\n"
            "\r\n") % (n % 50, n % 50, n % 250, rng.getrandbits(32), n, rng.getrandbits(24),
                       (n // 60) % 60, n % 60, rng.choice(WORDS).title(), rng.choice(WORDS), to, subject)


def form_post(n, db, shape, rng):
    name, fields = db
    values = [(f, value_for(f, rng)) for f in fields]
    if shape == 0:
        body = "&".join("%s=%s" % (f, urllib.parse.quote_plus(v)) for f, v in values) + "\r\n"
    elif shape == 1:
        body = "Below is the result of your feedback form.\r\n\r\n" + "".join("%s: %s\r\n" % fv for fv in values)
    elif shape == 2:
        body = "".join("%s : %s\r\n" % fv for fv in values)
    else:
        body = "Form results:\r\n" + "".join("(%s) %s\r\n" % fv for fv in values)
    body += "\r\n-- \r\nsent by the web form of %s\r\n" % name
    return headers(rng, n, "Form posted from " + name, "forms@example.com") + body


def ordinary_mail(n, rng):
    lines = []
    for _ in range(rng.randint(35, 65)):
        lines.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 12))).capitalize() + ".")
    return headers(rng, n, " ".join(rng.choice(WORDS) for _ in range(4)), "me@example.com") + "\r\n".join(lines) + "\r\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=100000)
    parser.add_argument("--databases", type=int, default=20)
    parser.add_argument("--seed", type=int, default=3)
    parser.add_argument("--mailbox", required=True)
    parser.add_argument("--schema", required=True, help="one database per line: name TAB field:type ...")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    dbs = databases(args.databases, rng)
    with open(args.schema, "w") as out:
        for name, fields in dbs:
            out.write(name + "\t" + "\t".join("%s:%s" % (f, 1 if f == "email" else 0) for f in fields) + "\n")
    with open(args.mailbox, "wb") as out:
        for n in range(args.messages):
            text = form_post(n, dbs[n // 2 % len(dbs)], n // 2 % 4, rng) if n % 2 == 0 else ordinary_mail(n, rng)
            out.write(("From sender%d@example.net Mon Dec 14 10:00:00 2026\r\n" % n).encode())
            out.write(text.encode())
            out.write(b"\r\n")


if __name__ == "__main__":
    main()
