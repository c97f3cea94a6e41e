#!/usr/bin/env bash
# Builds mkdeck and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_deps.sh json python
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j2
