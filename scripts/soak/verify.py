#!/usr/bin/python3
"""verify.py WORK: the soak trial's verdict over the folder run.sh filled. Prints a summary and
every violation; exits 1 when there is any.

- every injected form post is in exactly one record across the record file and the backups the
  desktop side kept aside, unless the desktop side deleted it (then in none), and every record
  is whole (its values belong to one post);
- every post's mail is kept once as a form-post log;
- the ordinary mails are still on the server once each, and no post is;
- every visitor whose record stood in the file through a successful check was mailed exactly
  once, any other visitor at most once, and nobody else at all;
- the settings file holds the last value each side set."""
import glob
import os
import re
import struct
import sys
from collections import Counter, defaultdict

work = sys.argv[1]
violations = []


def violation(text):
    violations.append(text)


def slots(path):
    data = open(path, "rb").read()
    out = []
    for start in range(0, len(data), 128):
        chunk = data[start:start + 128]
        if len(chunk) < 4:
            out.append(None)
            continue
        tag, length = struct.unpack("<HH", chunk[:4])
        text = chunk[4:4 + length]
        out.append(text.decode("utf-8", "replace") if tag == 8 and length <= 124 and len(text) == length else None)
    return out


def records(path, fields):
    """The file's records as dicts of field name (lower case) to value."""
    if not os.path.exists(path):
        return []
    values = slots(path)
    p = len(fields)
    out = []
    for start in range(0, len(values), p):
        group = values[start:start + p] + [""] * (p - len(values[start:start + p]))
        out.append({name.lower(): value for name, value in zip(fields, group)})
    return out


# What was injected.
posts, ordinary = {}, {}
for line in open(os.path.join(work, "injected.log")):
    kind, serial, address = line.split()
    (posts if kind == "post" else ordinary)[serial] = address

# What the desktop side did.
deleted, removed_at, archives, errors, refusals = Counter(), {}, [], [], Counter()
live_fields, sender_name, counts = None, None, Counter()
for line in open(os.path.join(work, "driver.log")):
    parts = line.rstrip("\n").split(" ", 2)
    when, what, rest = float(parts[0]), parts[1], parts[2] if len(parts) > 2 else ""
    counts[what] += 1
    if what == "deleted":
        deleted[rest] += 1
        removed_at.setdefault(rest, when)
    elif what == "fields":
        live_fields = rest.split(" ")[0].split(",")
    elif what == "structure":
        info = dict(item.split("=", 1) for item in rest.split(" "))
        live_fields = info["after"].split(",")
        if info["archive"] != "-":
            archives.append((when, info["archive"], info["before"].split(",")))
    elif what == "settings":
        sender_name = rest.split("=", 1)[1]
    elif what == "error":
        errors.append(rest)
    elif what == "refused":
        refusals[re.sub(r"\d+", "N", rest)[:120]] += 1
for serial, times in deleted.items():
    if times > 1:
        violation("%s was deleted %d times" % (serial, times))
for text in errors:
    violation("desktop side: " + text)

# The checks.
checks = []
for line in open(os.path.join(work, "checks.log")):
    start, end, rc = line.split()
    checks.append((float(start), float(end), int(rc)))
rcs = Counter(rc for _, _, rc in checks)
for rc in rcs:
    if rc not in (0, 1):
        violation("%d checks ended with exit status %d (see %s/checks/)" % (rcs[rc], rc, work))

# Records: the file now and every backup kept aside.
data = os.path.join(work, "data")
found = defaultdict(list)  # serial -> where


def take(path, fields, where, removed_when):
    for number, record in enumerate(records(path, fields), 1):
        serial = record.get("serial", "")
        m = re.fullmatch(r"S(\d{6})", serial or "")
        if not m or serial not in posts:
            violation("%s record %d is no post of the trial: %r" % (where, number, record))
            continue
        n = int(m.group(1))
        expected = {"name": "Visitor %d" % n, "email": "v%06d@visitors.example" % n, "note": "note %d" % n}
        torn = [k for k, v in expected.items() if k in record and record[k] != v]
        if torn:
            violation("%s record %d is torn (%s): %r" % (where, number, ",".join(torn), record))
        found[serial].append(where)
        if removed_when is not None:
            removed_at.setdefault(serial, removed_when)


record_files = glob.glob(os.path.join(data, "db", "*.dbe"))
for path in record_files:
    take(path, live_fields, "record file", None)
for when, name, fields in archives:
    take(os.path.join(work, "archive", name), fields, "backup " + name, when)
for serial in posts:
    n = len(found[serial])
    if serial in deleted:
        if n:
            violation("%s was deleted but is in %s" % (serial, ", ".join(found[serial])))
    elif n == 0:
        violation("%s is in no record" % serial)
    elif n > 1:
        violation("%s is in %d records (%s)" % (serial, n, ", ".join(found[serial])))

# Form-post logs: each post kept once; their times are when the posts were filed.
filed_at, kept = {}, Counter()
for path in glob.glob(os.path.join(data, "email", "old", "*.msg")):
    text = open(path, "rb").read().decode("utf-8", "replace")
    for serial in re.findall(r"Serial=(S\d{6})&", text):
        kept[serial] += 1
        filed_at[serial] = min(filed_at.get(serial, 1e18), os.path.getmtime(path))
for serial in posts:
    if kept[serial] != 1:
        violation("%s is kept in %d form-post logs" % (serial, kept[serial]))

# The mailbox.
left = Counter()
for path in glob.glob(os.path.join(work, "pop3", "maildir", "*", "*")):
    m = re.search(rb"X-Soak: ([SO]\d{6})", open(path, "rb").read())
    left[m.group(1).decode() if m else os.path.basename(path)] += 1
for serial in ordinary:
    if left[serial] != 1:
        violation("ordinary mail %s is %d times on the server" % (serial, left[serial]))
for serial, n in left.items():
    if serial not in ordinary:
        violation("%s is still on the server (%d)" % (serial, n))

# Mails sent.
mailed = Counter()
for path in glob.glob(os.path.join(work, "smtp", "mail", "*.env")):
    for line in open(path):
        if line.startswith("RCPT TO:"):
            mailed[line[8:].strip().strip("<>").lower()] += 1
visitors = {address: serial for serial, address in posts.items()}
for address, n in mailed.items():
    if address not in visitors:
        violation("%s was mailed %d times and sent no post" % (address, n))
never, twice = [], []
for serial, address in posts.items():
    n = mailed[address]
    removed = removed_at.get(serial)
    filed = filed_at.get(serial)
    # Mailed for sure when a successful check ended while the record stood in the file.
    due = removed is None or (filed is not None and any(rc == 0 and filed < end < removed for _, end, rc in checks))
    if n > 1:
        twice.append("%s (%s) was mailed %d times" % (serial, address, n))
    elif due and n == 0:
        later = "" if removed is None else " (deleted later)" if serial in deleted else " (set aside by a structure save later)"
        never.append("%s (%s) was never mailed%s" % (serial, address, later))
for text in never + twice:
    violation(text)

# Settings: neither side undid the other.
settings = dict(line.rstrip("\n").split("=", 1) for line in open(os.path.join(work, "settings.txt")) if "=" in line)
if sender_name is not None and settings.get("SenderName") != sender_name:
    violation("SenderName is %r, the desktop side set %r last" % (settings.get("SenderName"), sender_name))
cli_timeouts = open(os.path.join(work, "cli_settings.log")).read().split()
if cli_timeouts and settings.get("SmtpTimeout") != cli_timeouts[-1]:
    violation("SmtpTimeout is %r, the command line set %r last" % (settings.get("SmtpTimeout"), cli_timeouts[-1]))

print("soak summary:")
print("  injected: %d form posts, %d ordinary mails" % (len(posts), len(ordinary)))
print("  checks: %d (%s)" % (len(checks), ", ".join("exit %d: %d" % kv for kv in sorted(rcs.items()))))
said = Counter()
for path in glob.glob(os.path.join(work, "checks", "*.out")):
    for line in set(open(path, errors="replace").read().splitlines()):
        said[re.sub(r"\d+", "N", line)[:160]] += 1
for text, n in said.most_common(12):
    print("    %d checks said: %s" % (n, text))
print("  desktop side: %s" % ", ".join("%s %d" % kv for kv in sorted(counts.items())))
for text, n in refusals.most_common():
    print("    refused %dx: %s" % (n, text))
print("  records: %d in the file, %d in %d backups, %d deleted" % (
    sum(1 for w in found.values() for x in w if x == "record file"),
    sum(1 for w in found.values() for x in w if x != "record file"), len(archives), len(deleted)))
print("  mails sent: %d to %d addresses; never mailed %d, mailed more than once %d" % (
    sum(mailed.values()), len(mailed), len(never), len(twice)))
print("  mailbox now: %d mails" % sum(left.values()))
if violations:
    # Grouped by kind (the text with its numbers and addresses blanked), a few of each shown.
    kinds = defaultdict(list)
    for text in violations:
        kinds[re.sub(r"\([^)]*@[^)]*\)|\d+", "N", text)].append(text)
    print("VIOLATIONS (%d):" % len(violations))
    for kind, texts in sorted(kinds.items(), key=lambda item: -len(item[1])):
        print("  %dx %s" % (len(texts), kind))
        for text in texts[:5]:
            print("      " + text)
    sys.exit(1)
print("no violations")
