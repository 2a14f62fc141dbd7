#!/bin/sh
# What an auto-reply costs a check on a big database: it should cost what is new. A check of one
# form post against Dovecot, whose auto-reply then answers the new record through smtp-sink, on a
# database of R records (default 1000000) the auto-reply has all reached already, against the
# same on an empty database. Prints times, peak memory (/usr/bin/time -v) and their ratios; the
# median of K checks each (default 3).
#   bench/transport/autoreply_cost.sh [BUILD_DIR] [R] [K]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
records=${2:-1000000}
runs=${3:-3}
servers=$src/scripts/testservers
cli=$build/src/app/ostrivane-cli
helper=$build/bench/transport/bench_transport
work=$(mktemp -d /tmp/ostrivane-autoreply.XXXXXX)
cleanup() {
    "$servers/smtp_stop.sh" "$work/sink" >/dev/null 2>&1 || true
    "$servers/pop3_stop.sh" "$work/pop3" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$servers/pop3_start.sh" "$work/pop3"
"$servers/sink_start.sh" "$work/sink"
. "$work/pop3/ports.env"
. "$work/sink/ports.env"

"$helper" prepare-autoreply "$work/big" "$records" "$POP3_PORT" "$SMTP_PORT"
"$helper" prepare-autoreply "$work/empty" 0 "$POP3_PORT" "$SMTP_PORT"

# check DIR N: put the N-th post into the mailbox, check it; prints "seconds kilobytes"
check() {
    /usr/bin/python3 - "$work/pop3/maildir/new" "$2" <<'PY'
import os, sys
folder, i = sys.argv[1], int(sys.argv[2])
path = os.path.join(folder, "post%08d.bench" % i)
with open(path, "w", newline="") as f:
    f.write("From: www@example.net\r\nSubject: WWW Form Submission\r\n\r\n"
            "Name: Newcomer %d\r\nEmail: new%d@example.org\r\nCity: Town\r\n" % (i, i))
os.chown(path, 65534, 65534)
PY
    # A first look lets Dovecot see the mail, so the check does not pay for it.
    curl -s "pop3://127.0.0.1:$POP3_PORT/" -u test:secret >/dev/null
    /usr/bin/time -v -o "$work/time.txt" "$cli" --data-dir "$1" check >"$work/out.txt" 2>&1 \
        || { cat "$work/out.txt" >&2; exit 1; }
    /usr/bin/python3 - "$work/time.txt" <<'PY'
import sys
wall = rss = None
for line in open(sys.argv[1]):
    line = line.strip()
    if line.startswith("Elapsed (wall clock) time"):
        parts = line.rsplit(" ", 1)[1].split(":")
        wall = sum(float(p) * 60 ** k for k, p in enumerate(reversed(parts)))
    elif line.startswith("Maximum resident set size"):
        rss = int(line.rsplit(" ", 1)[1])
print("%.3f %d" % (wall, rss))
PY
}

n=0
big="" empty=""
for run in $(seq "$runs"); do
    n=$((n + 1)); empty="$empty $(check "$work/empty" "$n")"
    n=$((n + 1)); big="$big $(check "$work/big" "$n")"
done
left=$(find "$work/pop3/maildir" -type f -name 'post*' | wc -l)
said=$(tail -n 1 "$work/out.txt")

/usr/bin/python3 - "$records" "$left" "$empty" "$big" "$said" <<'PY'
import statistics, sys
records, left, said = int(sys.argv[1]), sys.argv[2], sys.argv[5]
def parse(text):
    values = text.split()
    return [float(v) for v in values[0::2]], [int(v) for v in values[1::2]]
et, em = parse(sys.argv[3])
bt, bm = parse(sys.argv[4])
med = statistics.median
print("check of one post whose auto-reply answers it (left on the server: %s):" % left)
print("  the last check said: %s" % said)
print("  empty database               %6.2f s  %7.1f MB peak" % (med(et), med(em) / 1024))
print("  %d records, all reached  %6.2f s  %7.1f MB peak" % (records, med(bt), med(bm) / 1024))
print("  big / empty: time = %.2f, memory = %.2f (target <= 1.20)" % (med(bt) / med(et), med(bm) / med(em)))
PY
