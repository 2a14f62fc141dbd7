#!/usr/bin/python3
"""The Python peer of the send benchmark: COUNT mails like ours over one smtplib connection.

smtplib_loop.py PORT COUNT  -> prints the seconds it took
"""
import smtplib
import sys
import time


def mail(i):
    n = str(i)
    # The headers, their order and their lengths as the program writes them.
    return ("From: Shop <shop@example.com>\r\nTo: p" + n + "@example.org\r\nSubject: Thank you Person" + n +
            "\r\nX-Mailer: Brumel Ostrivane Mailer\r\nX-Priority: 3\r\nMIME-Version: 1.0\r\n"
            "Date: Wed, 16 Dec 2026 10:00:00 +0000\r\nMessage-Id: <2026121610000_BrumelOSTVN.4242.1bench1." + n +
            "@example.com>\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
            "Dear Person" + n + ",\r\nthank you for your order from Town" + n + ".\r\n")


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    start = time.perf_counter()
    with smtplib.SMTP("127.0.0.1", port) as smtp:
        for i in range(1, count + 1):
            # Merging is part of the work on every side: the text is built per mail.
            smtp.sendmail("shop@example.com", ["p%d@example.org" % i], mail(i).encode())
    print("%.3f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
