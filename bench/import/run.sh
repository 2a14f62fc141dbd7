#!/bin/sh
# Mailbox import benchmark, one command: bench/import/run.sh [--messages N] [--work DIR]
# Builds ostrivane-cli in BUILD_DIR (default: build-bench, Release) and times the import with
# Auto and with a fixed method against grep and Python's mailbox module on the same file.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target ostrivane-cli -j2 >/dev/null
exec /usr/bin/python3 "$here/run_bench.py" --cli "$build/src/app/ostrivane-cli" "$@"
