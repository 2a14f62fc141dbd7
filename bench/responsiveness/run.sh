#!/bin/sh
# Responsiveness benchmark: the longest time the main window does not answer during a check of
# M messages (default 2000), a send run of N mails (10000), an import of I messages (100000) and
# a scheduler pass over R records (100000), the deletion of half of 50,000 shown records and a
# check that files 200 posts while R records are shown, a check that files 50 posts while the
# form-posts list shows 20,000 logs, and the end of an import of I messages into a shown database
# of R records, each run in the desktop program's objects offscreen against Dovecot and smtp-sink.
# Every scenario runs twice: on its own, then beside busy programs (one busy loop per core, the
# names end in "+busy"). BENCH_BUSY=no runs only the first, BENCH_BUSY=only only the second;
# BENCH_ONLY="pass posts" picks scenarios. Target: every gap under 100 ms (longer ones are
# marked "!!!").
#   bench/responsiveness/run.sh [BUILD_DIR] [M] [N] [I] [R]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
mails=${2:-2000}
sends=${3:-10000}
imports=${4:-100000}
records=${5:-100000}
servers=$src/scripts/testservers
work=$(mktemp -d /tmp/ostrivane-responsive.XXXXXX)
busy_pids=""
stop_busy() {
    for pid in $busy_pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $busy_pids; do wait "$pid" 2>/dev/null || true; done
    busy_pids=""
}
cleanup() {
    stop_busy
    "$servers/smtp_stop.sh" "$work/sink" >/dev/null 2>&1 || true
    "$servers/pop3_stop.sh" "$work/pop3" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$servers/sink_start.sh" "$work/sink"
. "$work/sink/ports.env"
"$servers/pop3_start.sh" "$work/pop3"
. "$work/pop3/ports.env"
# Ordinary mails: the check reads them all and leaves them on the server.
/usr/bin/python3 - "$work/pop3/maildir/new" "$mails" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(1, count + 1):
    body = "".join("Line %d of an ordinary mail that is no form post.\r\n" % k for k in range(12))
    path = os.path.join(folder, "%08d.bench" % i)
    with open(path, "w", newline="") as f:
        f.write("From: friend%d@example.com\r\nTo: shop@example.com\r\nSubject: Note %d\r\n\r\n%s" % (i, i, body))
    os.chown(path, 65534, 65534)
PY
# A first look lets Dovecot build its index before the measured check.
curl -s "pop3://127.0.0.1:$POP3_PORT/" -u test:secret >/dev/null
run_bench() {
    rm -rf "$work/data"
    mkdir -p "$work/data"
    BENCH_MAILDIR="$work/pop3/maildir/new" BENCH_CHECK_MESSAGES=$mails "$build/bench/responsiveness/bench_responsiveness" "$work/data" "$POP3_PORT" "$SMTP_PORT" \
        "$sends" "$imports" "$records"
}
busy=${BENCH_BUSY:-yes}
if [ "$busy" != only ]; then
    run_bench
fi
if [ "$busy" != no ]; then
    # Another program that wants every core: the window thread gets its turns from the kernel.
    for _ in $(seq "$(nproc)"); do
        sh -c 'while :; do :; done' &
        busy_pids="$busy_pids $!"
    done
    BENCH_BESIDE=busy run_bench
    stop_busy
fi
