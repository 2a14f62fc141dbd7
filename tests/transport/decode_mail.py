#!/usr/bin/python3
"""Decodes a received mail with Python's email package, an independent MIME reader.

decode_mail.py MAIL.eml OUTDIR
Prints JSON: the subject, the CC's mailboxes (display name and address, RFC 2047 decoded), the
decoded text of the first text/plain part, and each attachment's file name (as email.message
reports it, RFC 2231 decoded) and content type with the path where its decoded bytes were written.
"""
import email
import email.policy
import json
import os
import sys


def main():
    path, out = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    cc = message["cc"]
    result = {"subject": str(message["subject"] or ""), "text": None, "attachments": [],
              "cc": [{"name": a.display_name, "address": a.addr_spec} for a in (cc.addresses if cc else ())]}
    for index, part in enumerate(message.walk()):
        if part.is_multipart():
            continue
        filename = part.get_filename()
        if filename is None and part.get_content_type() == "text/plain" and result["text"] is None:
            result["text"] = part.get_content()
            continue
        data = part.get_payload(decode=True)
        target = os.path.join(out, "part%d" % index)
        with open(target, "wb") as f:
            f.write(data)
        result["attachments"].append({"filename": filename, "file": target,
                                      "content_type": part.get_content_type(),
                                      "encoding": part.get("Content-Transfer-Encoding", "")})
    print(json.dumps(result))


if __name__ == "__main__":
    main()
