#!/usr/bin/env bash
# Installs the build and test tools that are missing (Debian packages), and
# says which. When another apt-get or dpkg holds the package system's locks,
# it waits for them, at most MKDECK_APT_WAIT seconds (default 600), saying so,
# instead of failing.
#
#   bash tools/ensure_deps.sh [EXTRA ...]
#
# EXTRA: bench fuzz json vtk ccache fortran man package lintian python (below).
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
    # dependencies with dpkg-shlibdeps; the package's scripts byte-compile the
    # Python package with py3compile (python3-minimal has it).
    package) command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev) ;;
    # Debian's package checker, run on the package CI builds.
    lintian) command -v lintian >/dev/null 2>&1 || need+=(lintian) ;;
    # The Python module: pybind11 and Debian's python3 with numpy, meshio,
    # gmsh, pytest and mypy (the module and its tests use /usr/bin/python3).
    python) [ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
            /usr/bin/python3 -c 'import os, sysconfig, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' \
              >/dev/null 2>&1 || need+=(python3-dev)
            for module in numpy meshio gmsh pytest; do
              /usr/bin/python3 -c "import $module" >/dev/null 2>&1 || need+=("python3-$module")
            done
            # gmsh's documentation geometries, which the mesh import is tried on.
            [ -d /usr/share/doc/gmsh-doc/doc/gmsh/tutorial ] || need+=(gmsh-doc)
            # mypy, which checks the package's types and the examples'.
            [ -x /usr/bin/mypy ] || need+=(mypy) ;;
    *) echo "ensure_deps: unknown extra '$extra'" >&2; exit 2 ;;
  esac
done
[ ${#need[@]} -gt 0 ] || exit 0

wait_limit=${MKDECK_APT_WAIT:-600}
# The locks apt-get and dpkg take (fcntl locks, which flock(1) does not see).
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# The process that holds one of the locks, as "PID (NAME)"; nothing when none
# is held. /proc/locks names a lock's file by device and inode.
lock_holder() {
  local lock dev id pid
  for lock in "${locks[@]}"; do
    [ -e "$lock" ] || continue
    dev=$(stat -c %d "$lock")
    id=$(printf '%02x:%02x:%s' $(( (dev >> 8) & 0xfff )) $(( (dev & 0xff) | ((dev >> 12) & 0xfff00) )) \
         "$(stat -c %i "$lock")")
    pid=$(awk -v id="$id" '$2 != "->" && $6 == id { print $5; exit }
                           $2 == "->" && $7 == id { print $6; exit }' /proc/locks)
    if [ -n "$pid" ]; then
      echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo '?'))"
      return
    fi
  done
}

wait_for_apt() {
  local holder waited=0
  holder=$(lock_holder)
  [ -n "$holder" ] || return 0
  echo "ensure_deps: the package system is busy (process $holder holds its lock); waiting up to ${wait_limit} s"
  while [ -n "$holder" ] && [ "$waited" -lt "$wait_limit" ]; do
    sleep 2
    waited=$((waited + 2))
    holder=$(lock_holder)
  done
  if [ -n "$holder" ]; then
    echo "ensure_deps: process $holder still holds the lock after ${wait_limit} s; apt-get waits for it once more" >&2
  else
    echo "ensure_deps: the lock is free after ${waited} s"
  fi
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# apt-get itself also waits for the dpkg lock (DPkg::Lock::Timeout), for a
# lock taken between the wait above and its start.
apt=($SUDO apt-get -o "DPkg::Lock::Timeout=$wait_limit")
echo "ensure_deps: installing ${need[*]}"
wait_for_apt
"${apt[@]}" update
wait_for_apt
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y "${need[@]}"
echo "ensure_deps: installed ${need[*]}"
