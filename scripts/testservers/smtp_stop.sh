#!/bin/sh
# smtp_stop.sh DIR: stop the server started by smtp_start.sh DIR or sink_start.sh DIR.
exec "$(dirname "$0")/stop_pid.sh" "$1/smtp.pid" "$1/sink.pid"
