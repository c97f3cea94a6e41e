#!/usr/bin/env bash
# Builds mkdeck and binp and converts the bundled example models with the
# default file names: examples/EXEC.BINP (V2) and examples/v1/EXEC.BINP (V1),
# each giving EXEC.INP and mkdeck.log beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/ensure_deps.sh json
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target mkdeck binp
status=0
for dir in examples examples/v1; do
  if (cd "$dir" && "$root/build/mkdeck"); then
    echo "$dir: EXEC.BINP -> EXEC.INP ($(wc -l < "$dir/EXEC.INP") cards), log in $dir/mkdeck.log"
  else
    status=$?
    echo "$dir: conversion failed (exit $status), see $dir/mkdeck.log"
  fi
done
echo "The programs: $root/build/mkdeck and $root/build/tools/binp/binp"
echo "(cmake --install build --prefix DIR installs them in DIR/bin; see docs/binp.md)"
echo "A model of any size to try them on: $root/build/tools/binp/binp box N FILE (binp box --help)"
exit $status
