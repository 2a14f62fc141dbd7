#!/bin/sh
# smtp_start.sh DIR MODE [USER PASSWORD]: start the keeping test SMTP server (smtp_server.py) on
# a free port of 127.0.0.1; MODE plain, starttls or tls (a certificate is made in DIR).
# Writes DIR/ports.env with SMTP_PORT; received mail lands in DIR/mail.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
mode=$2
shift 2
[ -f "$dir/cert.pem" ] || "$here/make_cert.sh" "$dir"
port=$("$here/free_ports.py" 1)
rm -f "$dir/ready"
/usr/bin/python3 "$here/smtp_server.py" "$dir" "$port" "$mode" "$@" >"$dir/smtp.log" 2>&1 &
echo $! > "$dir/smtp.pid"
printf 'SMTP_PORT=%s\n' "$port" > "$dir/ports.env"
i=0
while [ $i -lt 200 ]; do
    [ -f "$dir/ready" ] && exit 0
    kill -0 "$(cat "$dir/smtp.pid")" 2>/dev/null || break
    i=$((i+1)); sleep 0.05
done
echo "the SMTP server did not start:" >&2
cat "$dir/smtp.log" >&2
"$here/smtp_stop.sh" "$dir"
exit 1
