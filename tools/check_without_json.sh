#!/usr/bin/env bash
# The Python module without nlohmann-json: a fresh build folder configured as
# if the JSON package were not installed, the module (and mkdeck, and the
# model files the tests are made of) built in it, and the module's tests run.
# The binp program needs the JSON package and is not built there; the tests
# that run it (marked needs_binp in python/tests) are skipped and listed at the
# end. Fails when the configure finds the package all the same or when a test
# fails.
#
#   bash tools/check_without_json.sh [BUILD_FOLDER]    (default build-nojson)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-nojson}"

rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON
# No JSON, no binp program: the configure must not have made its target.
if cmake --build "$build" --target help | grep -E '^(binp|binp_json):' >/dev/null; then
  echo "check_without_json: the configure found nlohmann-json (binp is a target)" >&2
  exit 1
fi
cmake --build "$build" --target mkdeck binp_python binp_python_sources binp_python_fixtures
# The Python tests as ctest runs them (their environment), each skipped one
# told with its reason.
log="$build/python_tests.log"
PYTEST_ADDOPTS=-rs ctest --test-dir "$build" --output-on-failure -V -j2 -R '^python_' >"$log" 2>&1 || {
  cat "$log"
  exit 1
}
grep -E 'tests (passed|failed), ' "$log"
echo "Left out (they run the binp program):"
grep -E '^[0-9]+: SKIPPED' "$log" | sed 's/^[0-9]*: //'
