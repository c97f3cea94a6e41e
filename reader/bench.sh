#!/usr/bin/env bash
# The deck reader against the converter, in one run on one machine:
#
#   bash reader/bench.sh [N] [REPS]      (default N = 100, REPS = 3)
#
# Writes the V2 box model of N^3 cubes (binp box N), then takes
# turns, REPS times: mkdeck writing its deck (a new file each time, after a
# sync), bench_read_deck reading it back, and binp diff of that deck with a
# copy in which one coordinate of one node is changed (exit 1, naming the
# node). Each is timed with /usr/bin/time (wall, user, system, peak resident
# memory); bench_read_deck also says how many bytes its arrays take, and is
# then run to read the deck twice in one process (the second time into memory
# the process held before, which on a virtual machine can be far cheaper to
# touch than memory new to the process). Builds
# Release into $MKDECK_BENCH_BUILD (default build-bench). Files go to a scratch
# directory under $TMPDIR, removed at the end.
#
# With MKDECK_BENCH_BEFORE set to the build folder of another version (its
# mkdeck, reader/bench_read_deck and tools/binp/binp built), each round times
# that version's write, read and diff too, in turns with this one's, on the
# same deck and the same load.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-100}
reps=${2:-3}
build=${MKDECK_BENCH_BUILD:-$PWD/build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMKDECK_BENCH=ON -DMKDECK_TESTS=OFF \
  -DMKDECK_PYTHON=OFF >/dev/null
cmake --build "$build" --target mkdeck bench_read_deck binp -- -j2 >/dev/null
before=${MKDECK_BENCH_BEFORE:-}
if [ -n "$before" ]; then
  for program in mkdeck reader/bench_read_deck tools/binp/binp; do
    [ -x "$before/$program" ] || { echo "bench.sh: $before/$program is not built" >&2; exit 2; }
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mkdeck-reader-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/tools/binp/binp" box "$n" "$work/model.binp" >/dev/null
"$build/mkdeck" "$work/model.binp" "$work/a.inp" "$work/log"
cp "$work/a.inp" "$work/b.inp"
# One node near the middle gets another x (columns 16-30 of its NODE card).
node=$(( (n + 1) * (n + 1) * (n + 1) / 2 ))
card=$(printf 'NODE %10d' "$node")
offset=$(grep -b -m1 -F "$card" "$work/a.inp" | cut -d: -f1)
printf ' 1.23456789E+00' | dd of="$work/b.inp" bs=1 seek=$((offset + 15)) conv=notrunc status=none

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "deck: $(stat -c %s "$work/a.inp") bytes (V2 box, n = $n); node $node changed in the copy"
[ -z "$before" ] || echo "before: $before (its lines are marked 'before')"
measure() {  # label command...
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/out" 2>&1 && status=0 || status=$?
  # The last line: /usr/bin/time says first when the command exits non-zero.
  read -r wall user sys rss < <(tail -n 1 "$work/time")
  printf '%-15s %6.2f s wall  %5.2f user  %5.2f system  peak %5d MiB  exit %d\n' "$label" "$wall" "$user" "$sys" \
    $((rss / 1024)) "$status"
}
# One version's turn: mkdeck writing a new deck, the deck read back, binp diff.
turn() {  # build suffix
  local from=$1 suffix=$2
  sync
  rm -f "$work/c.inp"
  measure "mkdeck$suffix" "$from/mkdeck" "$work/model.binp" "$work/c.inp" "$work/log"
  measure "read$suffix" "$from/reader/bench_read_deck" "$work/c.inp"
  sed 's/^/                /' "$work/out"
  # The same read again in one process, the second into memory it held before.
  "$from/reader/bench_read_deck" "$work/c.inp" 0 2 | sed 's/^/                /'
  measure "diff$suffix" "$from/tools/binp/binp" diff "$work/a.inp" "$work/b.inp"
  grep -E "^  node $node:|decks (differ|agree)" "$work/out" | sed 's/^/                /'
}
for rep in $(seq 1 "$reps"); do
  echo "-- round $rep"
  turn "$build" ""
  if [ -n "$before" ]; then turn "$before" " before"; fi
done
