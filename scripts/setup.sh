#!/bin/sh
# Installs the Debian packages the build and the program need, then builds. With --tests it also
# installs what the tests and benchmarks use (the test servers, Xvfb, fetchmail...), with --package
# what scripts/package.sh needs; --no-build only installs.
# Safe to run again: apt-get skips what is installed, the build is incremental.
#   scripts/setup.sh [--tests] [--package] [--no-build]
set -eu
cd "$(dirname "$0")/.."

# Building and running (GoogleTest and Google Benchmark are headers and static libraries the
# build configures against). The windows' icons come from the Breeze theme (scalable SVG) where the
# desktop's theme has none; libqt6svg6 carries the SVG icon engine Qt needs to draw them.
PACKAGES="g++ cmake ninja-build pkg-config qt6-base-dev libcurl4-openssl-dev libgmime-3.0-dev
libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core breeze-icon-theme libqt6svg6"
TEST_PACKAGES="xvfb xauth imagemagick x11-apps xdotool dovecot-core dovecot-pop3d python3-aiosmtpd postfix
openssl sqlite3 fetchmail python3 time python3-html5lib dpkg-dev
desktop-file-utils appstream"
# The suite builds the package and validates it; scripts/package.sh also runs lintian.
PACKAGE_PACKAGES="dpkg-dev desktop-file-utils appstream lintian"
build=yes
for option in "$@"; do
    case "$option" in
        --tests) PACKAGES="$PACKAGES $TEST_PACKAGES" ;;
        --package) PACKAGES="$PACKAGES $PACKAGE_PACKAGES" ;;
        --no-build) build=no ;;
        *) echo "usage: scripts/setup.sh [--tests] [--package] [--no-build]" >&2; exit 2 ;;
    esac
done

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
    # Package scripts must not start daemons (Dovecot, Postfix) on this machine; a blocker made
    # here is taken away again, so later packages start their services as usual.
    made_policy=""
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
        $SUDO chmod +x /usr/sbin/policy-rc.d
        made_policy=yes
        trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT INT TERM
    fi
    echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
    if [ -n "$made_policy" ]; then
        $SUDO rm -f /usr/sbin/policy-rc.d
        trap - EXIT INT TERM
    fi
fi

[ "$build" = yes ] || exit 0
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$BUILD_DIR"
