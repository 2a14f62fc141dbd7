#!/bin/sh
# Loading 100,000 records: into the record model, into the database view's table (offscreen, laid
# out and painted), one scroll step of that table, and the command line reading the same record
# file as CSV (`ostrivane-cli records --csv`); then 10,000 form-post logs and 1,000 events listed.
# usage: bench/records/run.sh [RECORDS]   (BUILD_DIR overrides the Release build folder)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench-records}
RECORDS=${1:-100000}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target bench_records ostrivane-cli >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

"$BUILD/bench/records/bench_records" "$WORK" "$RECORDS" >"$WORK/ours.txt"

# The command line, median of three runs.
for run in 1 2 3; do
    start=$(date +%s%N)
    "$BUILD/src/app/ostrivane-cli" --data-dir "$WORK" records Bench --csv >"$WORK/records.csv"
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
