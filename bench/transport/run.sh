#!/bin/sh
# Transport benchmark. Send: the send run of N merged mails (default 10000) through smtp-sink
# over one connection, against a Python smtplib loop and a bare libcurl loop sending the same
# mails. Receive: one check over M messages (default 2000) in Dovecot, against fetchmail
# fetching the same mailbox into a file. Each is also run through the desktop program's windows on
# the offscreen platform (same work, a fresh data folder), against the command line. Prints rates
# and ratios.
#   bench/transport/run.sh [BUILD_DIR] [N] [M]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
count=${2:-10000}
mails=${3:-2000}
servers=$src/scripts/testservers
cli=$build/src/app/ostrivane-cli
helper=$build/bench/transport/bench_transport
desktop=$build/bench/transport/bench_transport_desktop
work=$(mktemp -d /tmp/ostrivane-bench.XXXXXX)
cleanup() {
    "$servers/smtp_stop.sh" "$work/sink" >/dev/null 2>&1 || true
    "$servers/pop3_stop.sh" "$work/pop3" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

seconds() { /usr/bin/python3 -c 'import sys,subprocess,time
t=time.perf_counter(); r=subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print("%.3f" % (time.perf_counter()-t)) if r.returncode == 0 else sys.exit("failed: %s" % sys.argv[1:])' "$@"; }

# --- send ---
"$servers/sink_start.sh" "$work/sink"
. "$work/sink/ports.env"
"$helper" prepare-send "$work/send" "$count" "$SMTP_PORT"
ours=$(seconds "$cli" --data-dir "$work/send" test-events)
"$helper" prepare-send "$work/send-desktop" "$count" "$SMTP_PORT"
# The desktop helper times its run itself, from the command to the end (not its start-up).
window=$(QT_QPA_PLATFORM=offscreen "$desktop" send "$work/send-desktop" 2>/dev/null)
python=$(/usr/bin/python3 "$src/bench/transport/smtplib_loop.py" "$SMTP_PORT" "$count")
floor=$("$helper" curl-loop "$SMTP_PORT" "$count")
"$servers/smtp_stop.sh" "$work/sink"

# --- receive ---
"$servers/pop3_start.sh" "$work/pop3"
. "$work/pop3/ports.env"
/usr/bin/python3 - "$work/pop3/maildir/new" "$mails" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(1, count + 1):
    body = "".join("Line %d of an ordinary mail that is no form post.\r\n" % k for k in range(12))
    with open(os.path.join(folder, "%08d.bench" % i), "w", newline="") as f:
        f.write("From: friend%d@example.com\r\nTo: shop@example.com\r\nSubject: Note %d\r\n\r\n%s" % (i, i, body))
    os.chown(os.path.join(folder, "%08d.bench" % i), 65534, 65534)
PY
"$helper" prepare-receive "$work/recv" "$POP3_PORT"
# A first look lets Dovecot build its index, so neither side pays for it.
curl -s "pop3://127.0.0.1:$POP3_PORT/" -u test:secret >/dev/null
check=$(seconds "$cli" --data-dir "$work/recv" check)
"$helper" prepare-receive "$work/recv-desktop" "$POP3_PORT"
wcheck=$(QT_QPA_PLATFORM=offscreen "$desktop" check "$work/recv-desktop" 2>/dev/null)
cat > "$work/fetchmailrc" <<RC
poll 127.0.0.1 service $POP3_PORT protocol pop3 user "test" password "secret" is "$(id -un)" here keep fetchall sslproto ''
RC
chmod 600 "$work/fetchmailrc"
fetch=$(HOME=$work seconds fetchmail -f "$work/fetchmailrc" --nosyslog -s --bsmtp "$work/fetched.bsmtp" --pidfile "$work/fetchmail.pid")
left=$(find "$work/pop3/maildir" -type f -name '*.bench*' | wc -l)

/usr/bin/python3 - "$count" "$ours" "$python" "$floor" "$mails" "$check" "$fetch" "$left" "$window" "$wcheck" <<'PY'
import sys
n, ours, python, floor, m, check, fetch, left, window, wcheck = sys.argv[1:]
n, m = int(n), int(m)
ours, python, floor, check, fetch, window, wcheck = map(float, (ours, python, floor, check, fetch, window, wcheck))
r = lambda count, s: count / s
print("send %d mails over one connection to smtp-sink:" % n)
print("  ostrivane send run   %8.0f mails/s  (%.2f s)" % (r(n, ours), ours))
print("  python smtplib loop  %8.0f mails/s  (%.2f s)" % (r(n, python), python))
print("  bare libcurl loop    %8.0f mails/s  (%.2f s)" % (r(n, floor), floor))
print("  ours / python = %.2f (target >= 1.00);  ours / libcurl = %.2f (target >= 0.85)" % (python / ours, floor / ours))
print("receive %d messages from Dovecot (left on the server: %s):" % (m, left))
print("  ostrivane check      %8.0f msgs/s   (%.2f s)" % (r(m, check), check))
print("  fetchmail            %8.0f msgs/s   (%.2f s)" % (r(m, fetch), fetch))
print("  ours / fetchmail = %.2f (target >= 1.00)" % (fetch / check))
print("the same through the desktop windows (offscreen):")
print("  desktop send run     %8.0f mails/s  (%.2f s)" % (r(n, window), window))
print("  desktop check        %8.0f msgs/s   (%.2f s)" % (r(m, wcheck), wcheck))
print("  desktop / command line: send = %.2f, check = %.2f (target >= 0.80)" % (ours / window, check / wcheck))
PY

# --- filing: a check that files M form posts against a check of M ordinary mails of the same
# size, in the same Dovecot, each into a fresh data folder with the database Orders ---
mailbox() {
    find "$work/pop3/maildir/new" "$work/pop3/maildir/cur" -type f -delete
    /usr/bin/python3 - "$work/pop3/maildir/new" "$1" "$mails" <<'PY'
import os, sys
folder, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(1, count + 1):
    if kind == "posts":
        text = ("From: www@example.net\r\nSubject: WWW Form Submission\r\n\r\n"
                "Name: Person %d\r\nEmail: p%d@example.org\r\nCity: Town\r\n" % (i, i))
    else:
        text = ("From: friend%d@example.com\r\nSubject: Note %d\r\n\r\n"
                "See you at noon, %d.\r\nCome by: Town\r\n" % (i, i, i))
    path = os.path.join(folder, "%s%08d.filing" % (kind, i))
    with open(path, "w", newline="") as f:
        f.write(text)
    os.chown(path, 65534, 65534)
PY
    curl -s "pop3://127.0.0.1:$POP3_PORT/" -u test:secret >/dev/null
}
orders() {
    "$helper" prepare-send "$1" 0 1 >/dev/null
    rm -f "$1/events/"*.evt
    "$helper" prepare-receive "$1" "$POP3_PORT"
}
mailbox mails
orders "$work/plain"
plain=$(seconds "$cli" --data-dir "$work/plain" check)
mailbox posts
orders "$work/filing"
filing=$(seconds "$cli" --data-dir "$work/filing" check)
filed=$(find "$work/filing/email/old" -name '*.msg' | wc -l)
kept=$(find "$work/pop3/maildir" -type f -name '*.filing*' | wc -l)
/usr/bin/python3 - "$mails" "$plain" "$filing" "$filed" "$kept" <<'PY'
import sys
m, plain, filing, filed, kept = sys.argv[1:]
plain, filing = float(plain), float(filing)
print("check that files %s form posts (logs written: %s, left on the server: %s):" % (m, filed, kept))
print("  %s ordinary mails   %.2f s" % (m, plain))
print("  %s form posts       %.2f s" % (m, filing))
print("  posts / ordinary = %.2f (target <= 3.00)" % (filing / plain))
PY
