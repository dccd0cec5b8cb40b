#!/usr/bin/env bash
# The whole process, as a user starts it: tessra-drive opening a database of
# N records to its ListView (the Catalogue, the action key, the first screen
# printed) against the sqlite3 shell printing every name in name order
# through its index. Each side runs --runs times, taking turns; printed are
# the median wall time and the median peak resident memory of each, from
# /usr/bin/time, and their ratios.
#
#   scripts/bench-process.sh                       # 100,000 and 1,000,000 records
#   scripts/bench-process.sh --sizes 100000 --runs 9
#
# The databases are made once by tessra-bench (the same contacts, sorted by
# name, with the sqlite3 index on the name) and kept in --folder.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes="100000,1000000"
runs=5
folder="${TMPDIR:-/tmp}/tessra-bench-process"
build=1
bin=build/dev/bin

usage() {
  cat <<'EOF'
usage: scripts/bench-process.sh [--sizes N,N,...] [--runs R] [--folder DIR] [--bin DIR] [--no-build]
  --sizes     record counts (default 100000,1000000)
  --runs      runs of each side; medians are printed (default 5)
  --folder    where the databases are made and kept (default $TMPDIR/tessra-bench-process)
  --bin       where tessra-drive and tessra-bench are (default build/dev/bin)
  --no-build  use the programs in --bin as they are
prints: RECORDS tessra_ms sqlite3_ms ratio tessra_MB sqlite3_MB ratio
EOF
}

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --folder) folder="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

for tool in /usr/bin/time sqlite3; do
  command -v "$tool" >/dev/null || { echo "bench-process: $tool is needed" >&2; exit 2; }
done
if [ "$build" = 1 ]; then
  cmake --preset dev >/dev/null
  cmake --build build/dev --target tessra-drive tessra-bench >/dev/null
fi
drive="$(cd "$bin" && pwd)/tessra-drive"
benchtool="$(cd "$bin" && pwd)/tessra-bench"
mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command, its output thrown away, and appends "seconds kilobytes"
# to the file $1: the wall time from the clock around it (/usr/bin/time's
# own counts in hundredths), the peak resident memory from /usr/bin/time.
timed() {
  local into="$1"
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$into.one" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }') $(tail -n 1 "$into.one")" >>"$into"
}

echo "RECORDS tessra_ms sqlite3_ms ratio tessra_MB sqlite3_MB ratio"
for n in ${sizes//,/ }; do
  tsq="$folder/pristine/contacts-$n.tsq"
  db="$folder/pristine/contacts-$n.sqlite"
  if [ ! -f "$tsq" ] || [ ! -f "$db" ]; then
    "$benchtool" --sizes "$n" --only open-list --repeat 1 --folder "$folder" >/dev/null
  fi
  # The program folder holds the one database; opening it writes nothing.
  home="$folder/home-$n"
  mkdir -p "$home"
  [ -f "$home/contacts-$n.tsq" ] || cp "$tsq" "$home/"
  ours="$folder/ours-$n.times"
  theirs="$folder/theirs-$n.times"
  : >"$ours"
  : >"$theirs"
  # One run of each first, not counted: the files come into the page cache.
  timed "$folder/warm.times" "$drive" --home "$home" --keys Action
  timed "$folder/warm.times" sqlite3 "$db" "SELECT name FROM contacts ORDER BY name;"
  for ((r = 0; r < runs; r++)); do
    if ((r % 2 == 0)); then
      timed "$ours" "$drive" --home "$home" --keys Action
      timed "$theirs" sqlite3 "$db" "SELECT name FROM contacts ORDER BY name;"
    else
      timed "$theirs" sqlite3 "$db" "SELECT name FROM contacts ORDER BY name;"
      timed "$ours" "$drive" --home "$home" --keys Action
    fi
  done
  tessraS=$(cut -d' ' -f1 "$ours" | median)
  sqliteS=$(cut -d' ' -f1 "$theirs" | median)
  tessraKB=$(cut -d' ' -f2 "$ours" | median)
  sqliteKB=$(cut -d' ' -f2 "$theirs" | median)
  awk -v n="$n" -v a="$tessraS" -v b="$sqliteS" -v c="$tessraKB" -v d="$sqliteKB" 'BEGIN {
    printf "%d %.0f %.0f %.2f %.1f %.1f %.2f\n", n, a * 1000, b * 1000, (b > 0 ? a / b : 0), c / 1024, d / 1024, (d > 0 ? c / d : 0)
  }'
done
