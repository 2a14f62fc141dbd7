#!/bin/sh
# Loading 100,000 records: into the record model, into the database view's table (offscreen, laid
# out and painted), one scroll step of that table, and the command line reading the same record
# file as CSV (`ostrivane-cli records --csv`); then 10,000 form-post logs and 1,000 events listed.
# Last, the desktop program started offscreen on that folder (the database view shown first) until
# its main window is first painted: time and peak memory, against the same folder whose database
# holds no records.
# usage: bench/records/run.sh [RECORDS]   (BUILD_DIR overrides the Release build folder)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench-records}
RECORDS=${1:-100000}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target bench_records ostrivane-cli ostrivane >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

DATA=$WORK/data
mkdir "$DATA"
"$BUILD/bench/records/bench_records" "$DATA" "$RECORDS" >"$WORK/ours.txt"

# The command line, median of three runs.
for run in 1 2 3; do
    start=$(date +%s%N)
    "$BUILD/src/app/ostrivane-cli" --data-dir "$DATA" records Bench --csv >"$WORK/records.csv"
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
done | sort -n | sed -n 2p >"$WORK/cli_ms"

lines=$(wc -l <"$WORK/records.csv")
[ "$lines" -eq $((RECORDS + 1)) ] || { echo "the CSV holds $lines lines, not $((RECORDS + 1))"; exit 1; }

model=$(awk '$1 == "model_ms" { print $2 }' "$WORK/ours.txt")
view=$(awk '$1 == "view_ms" { print $2 }' "$WORK/ours.txt")
scroll=$(awk '$1 == "scroll_ms" { print $2 }' "$WORK/ours.txt")
logs=$(awk '$1 == "logs_ms" { print $2 }' "$WORK/ours.txt")
events=$(awk '$1 == "events_ms" { print $2 }' "$WORK/ours.txt")
echo "records: $RECORDS (10 fields)"
echo "record model load:                 ${model} ms"
echo "table view load, laid out, painted: ${view} ms"
echo "one scroll step, painted:          ${scroll} ms"
echo "ostrivane-cli records --csv:       $(cat "$WORK/cli_ms") ms"
echo "10,000 form-post logs listed:      ${logs} ms"
echo "1,000 events listed:               ${events} ms"

# The same folder without the records: the database is there, empty.
EMPTY=$WORK/empty
mkdir "$EMPTY"
tar -C "$DATA" --exclude=./db/Bench.dbe -cf - . | tar -C "$EMPTY" -xf -

# One start of the desktop program until its main window is painted (it then ends at once):
# prints the wall time in ms and the peak resident memory in kB.
desktop_start() {
    start=$(date +%s%N)
    env QT_QPA_PLATFORM=offscreen OSTRIVANE_EXIT_WHEN_SHOWN=1 /usr/bin/time -v -o "$WORK/time.txt" \
        "$BUILD/src/app/ostrivane" --data-dir "$1" >"$WORK/shown.txt" 2>/dev/null
    end=$(date +%s%N)
    grep -q '^shown$' "$WORK/shown.txt" || { echo "the desktop program showed no window on $1" >&2; return 1; }
    echo "$(( (end - start) / 1000000 )) $(awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.txt")"
}
desktop_start "$EMPTY" >/dev/null # the program's files read once, as for every later start
for folder in "$DATA" "$EMPTY"; do
    for run in 1 2 3; do
        desktop_start "$folder"
    done >"$WORK/starts"
    sort -n "$WORK/starts" | sed -n 2p | cut -d' ' -f1 >"$folder.ms"
    cut -d' ' -f2 "$WORK/starts" | sort -n | sed -n 2p >"$folder.kb"
done
with_ms=$(cat "$DATA.ms"); without_ms=$(cat "$EMPTY.ms")
with_kb=$(cat "$DATA.kb"); without_kb=$(cat "$EMPTY.kb")
echo "desktop start-up, $RECORDS records shown: ${with_ms} ms, peak $((with_kb / 1024)) MB"
echo "desktop start-up, no records:          ${without_ms} ms, peak $((without_kb / 1024)) MB"
awk -v w="$with_ms" -v n="$without_ms" -v kb="$with_kb" 'BEGIN {
    printf "  start-up with / without records = %.2f (target <= 2.00)\n", w / n
    printf "  peak memory with records / 120 MB = %.2f (target <= 1.00)\n", kb / 1024 / 120
}'
