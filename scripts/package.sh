#!/bin/sh
# Builds dist/ostrivane_VERSION_ARCH.deb: a Release build of the two programs with Debian's
# hardening flags, packaged by CPack from the project's install rules (dependencies computed by
# dpkg-shlibdeps), then judged by lintian and the desktop-entry and AppStream validators.
#   scripts/package.sh
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh --package --no-build

BUILD_DIR="${PACKAGE_BUILD_DIR:-build-package}"
launcher=""
if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; fi
# Only the programs are built: the install rules need nothing else, so the package build
# does not wait for the tests.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $launcher
cmake --build "$BUILD_DIR" --target ostrivane ostrivane-cli ostrivane_dist_files
rm -rf "$BUILD_DIR/package"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/package"
mkdir -p dist
deb=$(ls "$BUILD_DIR"/package/ostrivane_*.deb)
cp "$deb" dist/
deb="dist/$(basename "$deb")"

tree="$BUILD_DIR/package/tree"
rm -rf "$tree" && dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
# An error or a warning fails the build; --allow-root only quietens its note about root.
lintian --allow-root --fail-on error,warning "$deb"
echo "built $deb"
