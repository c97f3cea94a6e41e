#!/usr/bin/env bash
# binp.load, to_meshio and save on the benchmark's box models, and four
# conversions side by side in four Python threads (bench_threads.py, n = 50).
#
#   bash python/bench/run.sh [n ...]     boxes of n x n x n cubes (default: 100)
#
# Builds binp (its `box` command writes the models) and the Python module Release in $MKDECK_BENCH_BUILD
# (default build-bench), writes each model to a scratch folder under $TMPDIR
# (removed at the end) and runs bench_load.py on it with /usr/bin/python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
sizes=("$@")
(( ${#sizes[@]} > 0 )) || sizes=(100)
bash tools/ensure_deps.sh json bench python
build=${MKDECK_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMKDECK_BENCH=ON >/dev/null
cmake --build "$build" --target binp binp_python -- -j2 >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/binp-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p')"
for n in "${sizes[@]}"; do
  "$build/tools/binp/binp" box "$n" "$work/box$n.binp" >/dev/null
  PYTHONPATH="$build/python" /usr/bin/python3 "$root/python/bench/bench_load.py" "$work/box$n.binp" --save
  rm -f "$work/box$n.binp"
done
"$build/tools/binp/binp" box 50 "$work/box50.binp" >/dev/null
PYTHONPATH="$build/python" /usr/bin/python3 "$root/python/bench/bench_threads.py" "$work/box50.binp"
