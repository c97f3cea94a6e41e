#!/usr/bin/env bash
# Builds mkdeck and runs the whole test suite (installing what the suite needs:
# nlohmann-json for binp, VTK's Python module for its read-back tests,
# gfortran for the deck reader's comparison with the solver's READ, and
# pybind11, numpy, meshio, gmsh, gmsh's documentation geometries and pytest
# for the Python module).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_deps.sh json vtk fortran python
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j2
