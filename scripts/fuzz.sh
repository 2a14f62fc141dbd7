#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for the given number of seconds (default 60), two at a time:
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (targets: the names in fuzz/corpus/, default all)
# Each starts from its seeds in fuzz/corpus/<target>/ and grows its own corpus in
# build-fuzz/corpus/<target>/. A crash or a property that does not hold is written as
# build-fuzz/crash-<target>-*, and the script fails; add such an input to fuzz/corpus/<target>/
# with the fix, and the test suite replays it from then on.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets="${*:-$(ls fuzz/corpus)}"
./scripts/setup.sh --no-build >/dev/null
# clang with libFuzzer's runtime; not needed by the normal build.
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi
launcher=""
if command -v ccache >/dev/null; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; fi
# shellcheck disable=SC2086
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DOSTRIVANE_FUZZ=ON $launcher >/dev/null
build_targets=""
for target in $targets; do build_targets="$build_targets fuzz_$target"; done
# shellcheck disable=SC2086
cmake --build build-fuzz --target $build_targets -j2
# A smaller quarantine than the default keeps long runs within a modest machine's memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

run() {
    target="$1"
    corpus="build-fuzz/corpus/$target"
    mkdir -p "$corpus"
    build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/crash-$target-" \
        "$corpus" "fuzz/corpus/$target" >"build-fuzz/fuzz-$target.log" 2>&1
}

# Two at a time: the machine's two cores.
status=0
set -- $targets
while [ $# -gt 0 ]; do
    first="$1"; shift
    second=""
    if [ $# -gt 0 ]; then second="$1"; shift; fi
    echo "== fuzz_$first${second:+ and fuzz_$second} for $seconds s"
    run "$first" & first_pid=$!
    if [ -n "$second" ]; then run "$second" & second_pid=$!; fi
    for pair in "$first:$first_pid" ${second:+"$second:$second_pid"}; do
        name="${pair%%:*}"
        if wait "${pair##*:}"; then
            echo "   $name: clean ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/fuzz-$name.log" | grep -o '[0-9]*$') runs)"
        else
            echo "   $name: FAILED, see build-fuzz/fuzz-$name.log and build-fuzz/crash-$name-*"
            status=1
        fi
    done
done
exit $status
