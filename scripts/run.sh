#!/bin/sh
# Sets up, builds and starts Ostrivane. Until the desktop window lands this runs ostrivane-cli,
# which lists its commands; pass a command to run it (e.g. scripts/run.sh settings show).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [ -x build/src/app/ostrivane ]; then
    exec build/src/app/ostrivane "$@"
fi
if [ "$#" -eq 0 ]; then set -- help; fi
exec build/src/app/ostrivane-cli "$@"
