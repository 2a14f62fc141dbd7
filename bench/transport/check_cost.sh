#!/bin/sh
# What a mailbox check costs, against Dovecot: it should cost what is new, not what is kept.
#  1. P form posts (default 200) into a data folder whose form-posts folder already holds L logs
#     (default 16000), against the same posts into an empty one.
#  2. A second check over M ordinary mails (default 2000) left on the server, against the first.
#   bench/transport/check_cost.sh [BUILD_DIR] [P] [L] [M]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
posts=${2:-200}
logs=${3:-16000}
mails=${4:-2000}
servers=$src/scripts/testservers
cli=$build/src/app/ostrivane-cli
helper=$build/bench/transport/bench_transport
work=$(mktemp -d /tmp/ostrivane-check-cost.XXXXXX)
cleanup() {
    "$servers/pop3_stop.sh" "$work/pop3" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

seconds() { /usr/bin/python3 -c 'import sys,subprocess,time
t=time.perf_counter(); r=subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print("%.3f" % (time.perf_counter()-t)) if r.returncode == 0 else sys.exit("failed: %s" % sys.argv[1:])' "$@"; }

# put KIND COUNT: form posts or ordinary mails into the mailbox
put() {
    /usr/bin/python3 - "$work/pop3/maildir/new" "$1" "$2" <<'PY'
import os, sys
folder, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(1, count + 1):
    if kind == "posts":
        text = ("From: www@example.net\r\nSubject: WWW Form Submission\r\n\r\n"
                "Name: Person %d\r\nEmail: p%d@example.org\r\nCity: Town\r\n" % (i, i))
    else:
        text = "From: friend%d@example.com\r\nSubject: Note %d\r\n\r\nSee you at noon.\r\n" % (i, i)
    path = os.path.join(folder, "%s%08d.bench" % (kind, i))
    with open(path, "w", newline="") as f:
        f.write(text)
    os.chown(path, 65534, 65534)
PY
    # A first look lets Dovecot build its index, so the check does not pay for it.
    curl -s "pop3://127.0.0.1:$POP3_PORT/" -u test:secret >/dev/null
}

# folder DIR: a data folder with the database Orders (Name, Email, City) reading Dovecot
folder() {
    "$helper" prepare-send "$1" 0 1 >/dev/null
    rm -f "$1/events/"*.evt
    "$helper" prepare-receive "$1" "$POP3_PORT"
}

"$servers/pop3_start.sh" "$work/pop3"
. "$work/pop3/ports.env"

folder "$work/empty"
put posts "$posts"
empty=$(seconds "$cli" --data-dir "$work/empty" check)

folder "$work/full"
/usr/bin/python3 - "$work/full/email/old" "$logs" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(folder, "%08d.msg" % i), "w") as f:
        f.write("Database: Orders\r\nDatabaseFields: 3\r\nTimeReceived: 09:00\r\nDateReceived: 01.12.26\r\n"
                "MessageState: Normal\r\n")
PY
put posts "$posts"
full=$(seconds "$cli" --data-dir "$work/full" check)

folder "$work/kept"
put mails "$mails"
first=$(seconds "$cli" --data-dir "$work/kept" check)
second=$(seconds "$cli" --data-dir "$work/kept" check)

/usr/bin/python3 - "$posts" "$logs" "$empty" "$full" "$mails" "$first" "$second" <<'PY'
import sys
p, l, empty, full, m, first, second = sys.argv[1:]
empty, full, first, second = map(float, (empty, full, first, second))
print("check of %s form posts:" % p)
print("  into an empty form-posts folder   %.2f s" % empty)
print("  beside %s kept logs            %.2f s" % (l, full))
print("  kept / empty = %.2f (target <= 1.5)" % (full / empty))
print("check over %s ordinary mails left on the server:" % m)
print("  first check (reads them)          %.2f s" % first)
print("  second check (read before)        %.2f s" % second)
print("  second / first = %.2f (target <= 0.25)" % (second / first))
PY
