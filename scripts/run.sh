#!/bin/sh
# Sets up, builds and starts the desktop program. Arguments go to it (e.g. --data-dir DIR).
# ostrivane-cli, the same core without a window, lies beside it: build/src/app/ostrivane-cli.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec build/src/app/ostrivane "$@"
