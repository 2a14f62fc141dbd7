#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for the given number of seconds (default 60):
#   scripts/fuzz.sh [SECONDS]
# Findings are written as build-fuzz/crash-<target>-*; the grown corpus stays in build-fuzz.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
./scripts/setup.sh >/dev/null
# clang with libFuzzer's runtime; not needed by the normal build.
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DOSTRIVANE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_form_reader fuzz_field_editor -j2
# A smaller quarantine than the default keeps long runs within a modest machine's memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=64}"
status=0
for target in form_reader field_editor; do
    corpus="build-fuzz/corpus/$target"
    mkdir -p "$corpus"
    echo "== fuzz_$target for $seconds s"
    build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/crash-$target-" \
        "$corpus" "fuzz/corpus/$target" || status=1
done
exit $status
