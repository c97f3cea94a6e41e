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
# memory); bench_read_deck also says how many bytes its arrays take.
#
# mkdeck and the read are each timed twice a round, as the memory the
# machine hands them may be cheap or dear to touch for the first time:
#  - "after a pause": the command starts $MKDECK_BENCH_PAUSE seconds (default
#    5) after the one before ended. A virtual machine that reports its free
#    memory to its host (Linux's free page reporting) has by then given back
#    what the commands before freed, and taking it again costs the host's
#    work for every page: on the 2-core AMD machine of docs/deck-reader.md,
#    about a second of CPU time for the 672 MiB of arrays the read returns.
#  - "right after its own run": the same command has just run (untimed) and
#    freed its memory (mkdeck: its deck, removed, whose pages the new deck
#    takes), so the timed one finds memory the machine has just touched.
# A machine that keeps its free memory shows the same figures both ways.
#
# Builds Release into $MKDECK_BENCH_BUILD (default build-bench). Files go to a
# scratch directory under $TMPDIR, removed at the end.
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
  printf '%-19s %6.2f s wall  %5.2f user  %5.2f system  peak %5d MiB  exit %d\n' "$label" "$wall" "$user" "$sys" \
    $((rss / 1024)) "$status"
  echo "$label|$wall" >>"$work/walls"
}
pause=${MKDECK_BENCH_PAUSE:-5}
# mkdeck writing a new deck (label, build).
write() {
  rm -f "$work/c.inp"
  sync
  measure "$1" "$2/mkdeck" "$work/model.binp" "$work/c.inp" "$work/log"
}
# One version's turn: mkdeck writing a new deck and the deck read back, each
# after a pause and right after its own run; binp diff.
turn() {  # build suffix
  local from=$1 suffix=$2
  sleep "$pause"
  write "mkdeck paused$suffix" "$from"
  sleep "$pause"
  measure "read paused$suffix" "$from/reader/bench_read_deck" "$work/c.inp"
  sed 's/^/                /' "$work/out"
  "$from/mkdeck" "$work/model.binp" "$work/c.inp" "$work/log"
  write "mkdeck again$suffix" "$from"
  "$from/reader/bench_read_deck" "$work/c.inp" >/dev/null
  measure "read again$suffix" "$from/reader/bench_read_deck" "$work/c.inp"
  measure "diff$suffix" "$from/tools/binp/binp" diff "$work/a.inp" "$work/b.inp"
  grep -E "^  node $node:|decks (differ|agree)" "$work/out" | sed 's/^/                /'
}
for rep in $(seq 1 "$reps"); do
  echo "-- round $rep"
  turn "$build" ""
  if [ -n "$before" ]; then turn "$before" " before"; fi
done
# The median and the best wall time of each command over the rounds.
echo "-- wall times over $reps rounds: median, best"
sort -t'|' -k1,1 -k2,2n "$work/walls" | awk -F'|' '
  function report() { if (n) printf "%-19s %6.2f s, %.2f s\n", label, (n % 2 ? w[(n + 1) / 2] : (w[n / 2] + w[n / 2 + 1]) / 2), w[1] }
  $1 != label { report(); label = $1; n = 0 }
  { w[++n] = $2 }
  END { report() }'
