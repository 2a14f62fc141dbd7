#!/bin/sh
# Sets up (packages), builds and runs every test. Tests that need a POP3 or SMTP server start
# their own on 127.0.0.1 and stop it afterwards.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh --tests
cd "${BUILD_DIR:-build}"
ctest --output-on-failure --no-tests=error -j2 --timeout 600
