#!/bin/sh
# pop3_stop.sh DIR: stop the Dovecot started by pop3_start.sh DIR and wait until it is gone.
exec "$(dirname "$0")/stop_pid.sh" "$1/dovecot.pid"
