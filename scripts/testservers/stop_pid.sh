#!/bin/sh
# stop_pid.sh PIDFILE...: end each process named by a pid file, wait until it is gone (up to
# 5 s, then kill it), and remove the pid file. Missing pid files are skipped.
set -u
for file in "$@"; do
    [ -f "$file" ] || continue
    pid=$(cat "$file")
    kill "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do i=$((i+1)); sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$file"
done
