#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each of them for SECONDS seconds
# (default 60): bash fuzz/run.sh [SECONDS]
#
# Seeds: model files of both dialects written by seed_writer, plus the kept
# inputs of tests/reliability/inputs. The corpus grows in
# $MKDECK_FUZZ_BUILD/fuzz-corpus/<target> (default build dir: build-fuzz) and
# is reused by later runs; an input that makes a target fail is saved in
# $MKDECK_FUZZ_BUILD/fuzz-artifacts/<target>/. Exits non-zero when any target
# found a failure.
set -uo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MKDECK_FUZZ_BUILD:-build-fuzz}
targets=${MKDECK_FUZZ_TARGETS:-"fuzz_load_model fuzz_convert_v1 fuzz_convert_v2 fuzz_deck_reader"}

set -e
bash tools/ensure_deps.sh fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 \
  -DMKDECK_FUZZ=ON -DMKDECK_TESTS=OFF >/dev/null
cmake --build "$build" --target seed_writer mkdeck $targets -- -j2
rm -rf "$build/fuzz-seeds"
"$build/fuzz/seed_writer" "$build/fuzz-seeds"
# The deck reader's seeds: the decks of the model seeds.
mkdir -p "$build/fuzz-seeds/decks"
for model in "$build"/fuzz-seeds/v1/* "$build"/fuzz-seeds/v2/*; do
  deck="$build/fuzz-seeds/decks/$(basename "$(dirname "$model")")-$(basename "$model").inp"
  ASAN_OPTIONS=detect_leaks=0 "$build/mkdeck" "$model" "$deck" "$build/fuzz-seeds/decks/log" >/dev/null 2>&1 ||
    rm -f "$deck"
done
rm -f "$build/fuzz-seeds/decks/log"
set +e

failed=0
for target in $targets; do
  case $target in
    fuzz_convert_v1) seeds=("$build/fuzz-seeds/v1") ;;
    fuzz_convert_v2) seeds=("$build/fuzz-seeds/v2") ;;
    fuzz_deck_reader) seeds=("$build/fuzz-seeds/decks") ;;
    *) seeds=("$build/fuzz-seeds/v1" "$build/fuzz-seeds/v2") ;;
  esac
  if [ "$target" = fuzz_deck_reader ]; then
    [ -d tests/reader/inputs ] && seeds+=("tests/reader/inputs")
  elif [ -d tests/reliability/inputs ]; then
    seeds+=("tests/reliability/inputs")
  fi
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  log="$build/fuzz-$target.log"
  echo "== $target: ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix="$root/$artifacts/" \
    "$corpus" "${seeds[@]}" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus_size=$(ls "$corpus" | wc -l)
  if [ $status -ne 0 ]; then
    failed=1
    echo "!! $target FAILED (exit $status); its output ($log) ends with:"
    tail -n 40 "$log"
  else
    echo "   ok: ${runs:-?} runs, corpus $corpus_size inputs"
  fi
done
exit $failed
