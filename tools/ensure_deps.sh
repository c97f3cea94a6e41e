#!/usr/bin/env bash
# Installs the build and test tools that are missing (Debian packages).
set -euo pipefail
need=()
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
for extra in "$@"; do
  case "$extra" in
    bench) [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev) ;;
    fuzz) command -v clang++-14 >/dev/null 2>&1 || need+=(clang-14)
          ls /usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev) ;;
    json) [ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev) ;;
    vtk) /usr/bin/python3 -c 'import vtk' >/dev/null 2>&1 || need+=(python3-vtk9) ;;
    # ccache: CI's Release builds (the test build, the package's) share their
    # compilations.
    ccache) command -v ccache >/dev/null 2>&1 || need+=(ccache) ;;
    # gfortran: the deck reader's tests compare its number fields with
    # gfortran's formatted READ (skipped without it).
    fortran) command -v gfortran >/dev/null 2>&1 || need+=(gfortran) ;;
    # man, to render the man pages in their test.
    man) command -v man >/dev/null 2>&1 || need+=(man-db) ;;
    # The Debian package: cpack's DEB generator finds the package's library
    # dependencies with dpkg-shlibdeps.
    package) command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev) ;;
    # The Python module: pybind11 and Debian's python3 with numpy, meshio,
    # gmsh and pytest (the module and its tests use /usr/bin/python3).
    python) [ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
            /usr/bin/python3 -c 'import os, sysconfig, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' \
              >/dev/null 2>&1 || need+=(python3-dev)
            for module in numpy meshio gmsh pytest; do
              /usr/bin/python3 -c "import $module" >/dev/null 2>&1 || need+=("python3-$module")
            done ;;
  esac
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${need[@]}"
fi
