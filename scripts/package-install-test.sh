#!/bin/sh
# Installs the package as a user would, on a fresh Debian 12: a debootstrap minbase, then
# `apt-get install ./ostrivane_*.deb` with its dependencies from Debian. Checks that
# ostrivane-cli answers, that ostrivane starts under Xvfb with a new home folder (first-run
# settings dialog), and that `apt-get remove` leaves no file of the package behind.
# Needs root (debootstrap, chroot) and Debian's mirror.
#   scripts/package-install-test.sh [dist/ostrivane_VERSION_ARCH.deb]
set -eu
cd "$(dirname "$0")/.."
deb="${1:-$(ls dist/ostrivane_*.deb | tail -n 1)}"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
if ! command -v debootstrap >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

root=$(mktemp -d /var/tmp/ostrivane-debian12.XXXXXX)
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    umount "$root/dev/pts" 2>/dev/null || true
    umount "$root/dev" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT INT TERM

debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || { tail -n 20 "$root.log"; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }

cp "$deb" "$root/tmp/"
in_root apt-get update -q
in_root apt-get install -y -q "/tmp/$(basename "$deb")"
echo "installed: $(in_root ostrivane-cli --version)"
in_root man -w ostrivane-cli >/dev/null 2>&1 || test -f "$root/usr/share/man/man1/ostrivane-cli.1.gz"

# The desktop program with a home folder it has never seen: the first-run settings dialog.
in_root apt-get install -y -q --no-install-recommends xvfb xauth x11-utils
in_root mkdir -p /tmp/newhome
title="Please enter and check these Settings"
in_root env HOME=/tmp/newhome xvfb-run -a sh -c '
    ostrivane & program=$!
    for i in $(seq 1 30); do
        if xwininfo -root -tree | grep -q "$1"; then kill $program; exit 0; fi
        sleep 1
    done
    kill $program; echo "no window titled \"$1\" within 30 s" >&2; exit 1' sh "$title"
echo "started: the first-run dialog \"$title\" showed"

in_root dpkg -L ostrivane > "$root/tmp/files"
in_root apt-get remove -y -q ostrivane
left=""
while read -r path; do
    if [ -f "$root$path" ] || [ -L "$root$path" ]; then left="$left $path"; fi
done < "$root/tmp/files"
if [ -n "$left" ]; then echo "left behind after apt-get remove:$left" >&2; exit 1; fi
echo "removed: no file of the package left"
