#!/usr/bin/env bash
# The conversion benchmark: mkdeck on synthetic box models against `cp` of the
# deck it writes, then surface extraction and face selection alone.
#
#   bash bench/run.sh [--reps R] [n ...]   boxes of n x n x n cubes, 6 n^3 solids
#                                          (default: 50 100 150; R default 5)
#   bash bench/run.sh --ci                 n = 4, one repetition: checks that it works
#
# Every conversion runs on one thread and on all of them (MKDECK_THREADS: 1,
# then the CPUs this process may use, or $MKDECK_BENCH_THREADS), taking turns.
# With MKDECK_BASELINE=/path/to/another/mkdeck, each model is also converted
# into /dev/null by that build in turns with this one, to compare the two.
#
# Builds Release with -DMKDECK_BENCH=ON in $MKDECK_BENCH_BUILD (default
# build-bench), writes the model files (binp box) and decks to a scratch
# directory under $TMPDIR (default /tmp; kept only with --keep) and removes
# them at the end. Needs Google Benchmark and nlohmann-json (binp):
# bash tools/ensure_deps.sh json bench.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

reps=5
keep=0
ci=0
sizes=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --ci) ci=1; shift ;;
    --reps) reps="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *)
      if [[ ! "$1" =~ ^[0-9]+$ ]] || (( $1 < 1 || $1 > 700 )); then
        echo "run.sh: a size is a whole number 1..700, not '$1'" >&2; exit 2
      fi
      sizes+=("$1"); shift ;;
  esac
done
if (( ci )); then
  sizes=(4); reps=1
fi
(( ${#sizes[@]} > 0 )) || sizes=(50 100 150)
threads=${MKDECK_BENCH_THREADS:-$(nproc)}

build=${MKDECK_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMKDECK_BENCH=ON >/dev/null
cmake --build "$build" --target mkdeck bench_convert bench_surface -- -j2 >/dev/null
# The models: binp box, built when nlohmann-json is installed.
if ! cmake --build "$build" --target binp -- -j2 >/dev/null 2>&1; then
  echo "run.sh: binp (which writes the models) is not built: bash tools/ensure_deps.sh json installs what it needs" >&2
  exit 1
fi
binp="$build/tools/binp/binp"

work=$(mktemp -d "${TMPDIR:-/tmp}/mkdeck-bench.XXXXXX")
if (( keep )); then
  echo "files kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

# Room for the largest size: one model file and two decks at a time (about 80
# and 190 bytes per solid).
largest=0
for n in "${sizes[@]}"; do (( n > largest )) && largest=$n; done
need=$(( 6 * largest * largest * largest * 470 ))
avail=$(( $(df -Pk "$work" | awk 'NR == 2 { print $4 }') * 1024 ))
if (( need > avail )); then
  echo "run.sh: n = $largest needs about $(( need >> 20 )) MB in $work, only $(( avail >> 20 )) MB free" >&2
  exit 1
fi

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "mkdeck MODEL DECK as a child process (MKDECK_THREADS t = 1 and $threads), then cp DECK COPY; best of $reps each; inputs in the page cache"
echo "new: DECK and COPY removed (after a sync) just before each run; rewrite: both rewrite their old file"
"$build/bench/bench_convert" --header
for n in "${sizes[@]}"; do
  solids=$(( 6 * n * n * n ))
  for dialect in v1 v2; do
    model="$work/box$n.$dialect.binp"
    "$binp" box "$n" "$model" $([[ $dialect == v1 ]] && echo --v1) >/dev/null
    "$build/bench/bench_convert" "$build/mkdeck" "$model" "$work/box$n.$dialect.inp" \
      "$work/copy.inp" "$reps" "$dialect n=$n" "$solids" "$threads"
    "$build/bench/bench_convert" --devnull "$build/mkdeck" "${MKDECK_BASELINE:--}" "$model" \
      "$reps" "$dialect n=$n" "$solids" "$threads" >> "$work/devnull.txt"
    rm -f "$model" "$work/box$n.$dialect.inp" "$work/box$n.$dialect.inp.log"
  done
done | tee "$work/table.txt"

echo
echo "the same conversions into /dev/null, t = 1 and t = $threads taking turns${MKDECK_BASELINE:+, and with $MKDECK_BASELINE}:"
cat "$work/devnull.txt"

# Time per solid of V2 at the largest size against the smallest, for each
# output and thread count.
awk '$1 == "v2" { o = $3 " " $4; k = ++count[o]; ns[o, k] = $11; label[o, k] = $2 }
     END { for (o in count) if (count[o] >= 2)
             printf "V2 time per solid (%s), %s against %s: %.2f x\n", o, label[o, count[o]], label[o, 1],
                    ns[o, count[o]] / ns[o, 1] }' \
  "$work/table.txt"

# Surface extraction and face selection alone, in process, at two sizes; then
# many one-face pressure steps over box surfaces of 12 m^2 faces.
if (( ci )); then
  surface_sizes=(4 8)
  pressure_sizes=(8 26)
else
  surface_sizes=(50 100)
  pressure_sizes=(26 82 258 816)
fi
echo
echo "surface extraction (best of 5) and face selection, in process:"
"$build/bench/bench_surface" "${surface_sizes[@]}" --pressure "${pressure_sizes[@]}" | tee "$work/surface.txt"
awk '
  /^extract_surface .* tets .*best/ {
    for (i = 1; i <= NF; ++i) { if ($i == "tets") tets = $(i - 1); if ($i == "best") t = $(i + 1) }
    k++; faces[k] = 4 * tets; secs[k] = t
    printf "  %d element faces: %.1f ns per face\n", faces[k], t / faces[k] * 1e9
  }
  /^select_pressure_faces / && $2 ~ /^[0-9]+$/ && $3 == "faces," {
    j++; sel[j] = $2 + $4; st[j] = $6
    printf "  selection over %d faces + items: %.1f ns per face or item\n", sel[j], st[j] / sel[j] * 1e9
  }
  /^pressure_steps / {
    n = 0
    for (i = 1; i <= NF; ++i) {
      if ($i == "faces") f = $(i - 1)
      if ($i == "items") it = $(i - 1)
      if ($i == "steps" && $(i - 1) ~ /^[0-9]+$/) stp = $(i - 1)
      if ($i == "ns") per[++n] = $(i - 1)
    }
    p++; pf[p] = f + it; pnew[p] = per[1]; pold[p] = n >= 2 ? per[2] : ""
    printf "  %d pressure steps, %d faces + items: index and steps %.1f ns per face or item", stp, pf[p], pnew[p]
    if (pold[p] != "") printf ", one scan per step %.1f ns (%.0f x)", pold[p], pold[p] / pnew[p]
    printf "\n"
  }
  END {
    if (p >= 2 && pnew[1] > 0) printf "  pressure steps with the index: time per face or item %.2f x from %d to %d\n", pnew[p] / pnew[1], pf[1], pf[p]
    for (q = p; q >= 1 && pold[q] == ""; --q) {}
    if (q >= 2 && pold[1] > 0) printf "  pressure steps, one scan per step: time per face or item %.2f x from %d to %d\n", pold[q] / pold[1], pf[1], pf[q]
    if (k >= 2 && secs[1] > 0) printf "  extraction: time per face %.2f x from %d to %d faces\n", (secs[2] / faces[2]) / (secs[1] / faces[1]), faces[1], faces[2]
    if (j >= 2 && st[1] > 0) printf "  selection: time per face or item %.2f x from %d to %d\n", (st[2] / sel[2]) / (st[1] / sel[1]), sel[1], sel[2]
  }' "$work/surface.txt"
