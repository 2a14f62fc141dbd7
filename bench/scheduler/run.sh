#!/bin/sh
# One scheduler pass (TestAllFlag raised) over 100,000 records and 20 active events, against
# SQLite running the equivalent WHERE query of every conditional event on the same records.
# usage: bench/scheduler/run.sh [RECORDS]   (BUILD_DIR overrides the Release build folder)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench-scheduler}
RECORDS=${1:-100000}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target bench_scheduler -j2 >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

"$BUILD/bench/scheduler/bench_scheduler" "$WORK" "$RECORDS" >"$WORK/ours.txt"

# Loading SQLite is not timed: our record file is on disk before the pass as well.
sqlite3 "$WORK/bench.sqlite" <<SQL
CREATE TABLE clients(first TEXT, last TEXT, email TEXT, day TEXT, month TEXT, year TEXT,
                     amount TEXT, visits TEXT, city TEXT, note TEXT);
CREATE TABLE sent(ev INTEGER, rec INTEGER);
.mode csv
.import $WORK/bench.csv clients
.import $WORK/sent.csv sent
CREATE INDEX sent_by_event ON sent(ev, rec);
ANALYZE;
SQL

# The queries, each returning the matching record numbers as the pass does.
{
    echo ".timer on"
    echo ".output /dev/null"
    while IFS="$(printf '\t')" read -r event where; do
        echo "SELECT rowid FROM clients WHERE $where;"
    done <"$WORK/queries.tsv"
} >"$WORK/timed.sql"

# Median of three runs, like our three passes.
for run in 1 2 3; do
    sqlite3 "$WORK/bench.sqlite" <"$WORK/timed.sql" |
        awk '/^Run Time:/ { total += $4 } END { printf "%.1f\n", total * 1000 }'
done | sort -n | sed -n 2p >"$WORK/sqlite_ms"

# The pass must find what SQLite finds.
mismatches=0
while IFS="$(printf '\t')" read -r event where; do
    theirs=$(sqlite3 "$WORK/bench.sqlite" "SELECT count(*) FROM clients WHERE $where;")
    ours=$(awk -v e="$event" '$1 == "event" && $2 == e { print $3 }' "$WORK/ours.txt")
    ours=${ours:-0}
    if [ "$ours" != "$theirs" ]; then
        echo "MISMATCH $event: ours $ours, SQLite $theirs"
        mismatches=$((mismatches + 1))
    fi
done <"$WORK/queries.tsv"

ours_ms=$(awk '$1 == "ours_ms" { print $2 }' "$WORK/ours.txt")
sqlite_ms=$(cat "$WORK/sqlite_ms")
jobs=$(grep -c '^event ' "$WORK/ours.txt" || true)
echo "records: $RECORDS, events: 20 (12 conditional, 8 send-now), jobs queued: $jobs"
echo "ours (one pass, TestAllFlag raised): ${ours_ms} ms"
echo "SQLite (12 WHERE queries):           ${sqlite_ms} ms"
awk -v a="$ours_ms" -v b="$sqlite_ms" 'BEGIN { if (b > 0) printf "ratio ours/SQLite: %.2f\n", a / b }'
[ "$mismatches" -eq 0 ] || { echo "$mismatches result(s) differ"; exit 1; }
