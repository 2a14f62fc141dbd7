#!/usr/bin/python3
"""inject.py MAILDIR LOG RATE: put form posts (each with its own visitor and serial number) and,
every tenth mail, an ordinary mail into a Dovecot maildir at RATE mails per second until killed.
Each mail is written under tmp/ and renamed into new/, so the server never sees half of one.
LOG gets one line per mail: "post SERIAL ADDRESS" or "ordinary SERIAL ADDRESS"."""
import os
import sys
import time

maildir, log_path, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
serial = 0
with open(log_path, "a", buffering=1) as log:
    while True:
        serial += 1
        if serial % 10 == 0:
            kind, address = "ordinary", "friend%06d@ordinary.example" % serial
            body = ("From: %s\r\nTo: forms@example.com\r\nSubject: Lunch %d\r\nX-Soak: O%06d\r\n\r\n"
                    "See you at noon on day %d.\r\n" % (address, serial, serial, serial))
        else:
            kind, address = "post", "v%06d@visitors.example" % serial
            body = ("From: visitor@example.net\r\nTo: forms@example.com\r\nSubject: Form posted from Mozilla\r\n"
                    "X-Soak: S%06d\r\n\r\n"
                    "Name=Visitor+%d&Email=v%06d%%40visitors.example&Serial=S%06d&Message=Hello+from+%d"
                    "&Note=note+%d\r\n" % (serial, serial, serial, serial, serial, serial))
        name = "%d.%06d.soak" % (int(time.time()), serial)
        tmp = os.path.join(maildir, "tmp", name)
        with open(tmp, "w", newline="") as mail:
            mail.write(body)
        os.chown(tmp, 65534, 65534)
        os.rename(tmp, os.path.join(maildir, "new", name))
        log.write("%s %s%06d %s\n" % (kind, "S" if kind == "post" else "O", serial, address))
        time.sleep(1.0 / rate)
