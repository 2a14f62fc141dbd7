#!/bin/sh
# sink_start.sh DIR: start Postfix's smtp-sink (a fast SMTP sink that keeps nothing) on a free
# port of 127.0.0.1 for benchmarks. Writes DIR/ports.env with SMTP_PORT; stop with smtp_stop.sh.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
port=$("$here/free_ports.py" 1)
user=""
[ "$(id -u)" = 0 ] && user="-u nobody"
/usr/sbin/smtp-sink $user 127.0.0.1:"$port" 256 >"$dir/sink.log" 2>&1 &
echo $! > "$dir/sink.pid"
printf 'SMTP_PORT=%s\n' "$port" > "$dir/ports.env"
"$here/wait_port.py" "$port" && exit 0
echo "smtp-sink did not start" >&2
cat "$dir/sink.log" >&2
"$here/smtp_stop.sh" "$dir"
exit 1
