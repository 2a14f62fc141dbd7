#!/bin/bash
# run.sh [SECONDS]: the soak trial of the desktop side and the command line on one data folder
# (default 600 s). Starts the test POP3 and SMTP servers, makes a data folder with a database from
# a form and an auto-reply to everyone on it, then for SECONDS runs side by side: an injector of
# form posts and ordinary mails, "ostrivane-cli check" every few seconds (now and then a
# "settings set" too), and soak_desktop, a workspace opened as the desktop program opens it that
# edits, deletes, re-saves the structure, saves the event and changes a setting. Then it checks
# until only the ordinary mails are left and scripts/soak/verify.py gives the verdict: exit 0
# when every post was filed once, kept once and every visitor mailed once, 1 on any violation,
# 2 when the trial could not be set up.
#
# Environment: OSTRIVANE_BUILD (the build folder, default build/), SOAK_WORK (the folder to fill,
# default a new one under /tmp; kept for reading afterwards), SOAK_RATE (mails injected per second,
# default 2), SOAK_INTERVAL (seconds between checks, default 3), SOAK_SEED (the desktop side's),
# SOAK_STRUCTURE=0 (the desktop side never re-saves the structure).
set -u
seconds=${1:-600}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${OSTRIVANE_BUILD:-$root/build}
cli=$build/src/app/ostrivane-cli
driver=$build/tests/soak/soak_desktop
servers=$root/scripts/testservers
rate=${SOAK_RATE:-2}
interval=${SOAK_INTERVAL:-3}
seed=${SOAK_SEED:-$RANDOM}
extra=()
[ "${SOAK_STRUCTURE:-1}" = 0 ] && extra+=(--no-structure)
for tool in "$cli" "$driver"; do
    [ -x "$tool" ] || { echo "run.sh: build $tool first" >&2; exit 2; }
done
work=${SOAK_WORK:-$(mktemp -d /tmp/ostrivane-soak.XXXXXX)}
mkdir -p "$work/checks" "$work/archive"
data=$work/data
: > "$work/checks.log"; : > "$work/cli_settings.log"; : > "$work/injected.log"; : > "$work/driver.log"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    "$servers/pop3_stop.sh" "$work/pop3"
    "$servers/smtp_stop.sh" "$work/smtp"
}
trap cleanup EXIT
"$servers/pop3_start.sh" "$work/pop3" || exit 2
"$servers/smtp_start.sh" "$work/smtp" plain || exit 2
. "$work/pop3/ports.env"
. "$work/smtp/ports.env"

ocli() { "$cli" --data-dir "$data" --quiet "$@"; }
{
    ocli settings set Pop3Host 127.0.0.1 &&
    ocli settings set Pop3Port "$POP3_PORT" &&
    ocli settings set Pop3Account test &&
    echo secret | ocli settings set Pop3Password - &&
    ocli settings set SmtpHost 127.0.0.1 &&
    ocli settings set SmtpPort "$SMTP_PORT" &&
    ocli settings set SenderName "The Shop" &&
    ocli settings set SenderAddress shop@example.com &&
    ocli settings set ReplyAddress orders@example.com &&
    cat > "$work/form.html" <<'HTML' &&
<form action="mailto:forms@example.com" method="post" enctype="text/plain">
Name <input type="text" name="Name"> E-mail <input type="text" name="Email">
Serial <input type="text" name="Serial"> <textarea name="Message"></textarea>
<input type="submit" value="Send">
</form>
HTML
    ocli new-database Soak --from-html "$work/form.html" --email Email &&
    ocli event new --database Soak --subject "Thank you for your message" \
        --text "Dear %Name%, thank you for writing. We answer within a day."
} >"$work/setup.log" 2>&1 || { echo "run.sh: setting up the data folder failed:" >&2; cat "$work/setup.log" >&2; exit 2; }

check_once() {
    local n=$1 start end rc
    start=$(date +%s.%N)
    ocli check >"$work/checks/$n.out" 2>&1
    rc=$?
    end=$(date +%s.%N)
    echo "$start $end $rc" >> "$work/checks.log"
    [ $rc = 0 ] && [ ! -s "$work/checks/$n.out" ] && rm -f "$work/checks/$n.out"
    return $rc
}

check_loop() {
    local n=0
    while [ ! -e "$work/stop-checks" ]; do
        n=$((n + 1))
        check_once "$(printf %05d $n)"
        # The command line changes a setting now and then, beside the desktop side's changes.
        if [ $((n % 5)) = 0 ]; then
            value=$((30 + n % 20))
            ocli settings set SmtpTimeout "$value" && echo "$value" >> "$work/cli_settings.log"
        fi
        sleep "$interval"
    done
}

echo "soak: $seconds s in $work (seed $seed)"
/usr/bin/python3 "$here/inject.py" "$work/pop3/maildir" "$work/injected.log" "$rate" &
injector=$!; pids+=($injector)
"$driver" --data-dir "$data" --database Soak --log "$work/driver.log" --archive "$work/archive" \
    --stop-file "$work/stop-desktop" --seed "$seed" "${extra[@]}" 2>"$work/driver.err" &
desktop=$!; pids+=($desktop)
check_loop &
loop=$!; pids+=($loop)

sleep "$seconds"
kill "$injector"; wait "$injector" 2>/dev/null
touch "$work/stop-desktop"; wait "$desktop"; desktop_rc=$?
touch "$work/stop-checks"; wait "$loop"
[ $desktop_rc = 0 ] || echo "soak: the desktop side ended with status $desktop_rc (see $work/driver.err)"

# Checks until only the ordinary mails are left on the server.
ordinary=$(grep -c '^ordinary' "$work/injected.log")
for i in $(seq 1 30); do
    check_once "drain$i"
    left=$(find "$work/pop3/maildir/new" "$work/pop3/maildir/cur" -type f | wc -l)
    [ "$left" -le "$ordinary" ] && break
done
ocli settings show > "$work/settings.txt"
/usr/bin/python3 "$here/verify.py" "$work"
verdict=$?
echo "soak: the trial's files are in $work"
exit $verdict
