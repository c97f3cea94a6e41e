#!/usr/bin/env bash
# The Debian package, built and tried as a user gets it: cpack -G DEB in a build
# configured for the prefix /usr (build-package/), installed with dpkg -i, then,
# from a folder outside the source tree, the installed mkdeck converts the
# installed example, the installed binp checks it, man finds both pages and
# /usr/bin/python3 imports the installed binp module and loads the example.
# The package is removed again at the end, unless it was installed before the
# run or KEEP_PACKAGE=1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_deps.sh json python package
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

build=build-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DMKDECK_TESTS=OFF
cmake --build "$build" -j2
rm -f "$build"/mkdeck_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/mkdeck_*.deb)
echo "package: $deb"

fail() {
  echo "package_check: $*" >&2
  exit 1
}

# What the package holds.
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/mkdeck ./usr/bin/binp ./usr/share/man/man1/mkdeck.1 ./usr/share/man/man1/binp.1 \
            ./usr/share/doc/mkdeck/examples/EXEC.BINP ./usr/share/doc/mkdeck/examples/v1/EXEC.BINP \
            ./usr/lib/python3/dist-packages/binp/__init__.py ./usr/lib/python3/dist-packages/binp/_version.py; do
  grep -q " $path\$" <<<"$contents" || fail "$path is not in the package"
done
grep -q " ./usr/lib/python3/dist-packages/binp/_binp\..*\.so\$" <<<"$contents" || fail "the module _binp is not in the package"
dpkg-deb --field "$deb" Depends

installed_before=0
dpkg-query -W mkdeck >/dev/null 2>&1 && installed_before=1
$SUDO dpkg -i "$deb"
remove() {
  if [ "$installed_before" -eq 0 ] && [ "${KEEP_PACKAGE:-0}" != 1 ]; then
    $SUDO dpkg -r mkdeck >/dev/null
  fi
}
trap remove EXIT

work=$(mktemp -d)
trap 'remove; rm -rf "$work"' EXIT
cp /usr/share/doc/mkdeck/examples/EXEC.BINP "$work/"
cd "$work"
[ "$(command -v mkdeck)" = /usr/bin/mkdeck ] || fail "mkdeck is not /usr/bin/mkdeck"
/usr/bin/mkdeck || fail "the installed mkdeck failed on the example (exit $?)"
cmp -s <(tail -c 7 EXEC.INP) <(printf 'END  \r\n') || fail "the deck does not end with its END card"
/usr/bin/mkdeck --version
/usr/bin/binp check EXEC.BINP || fail "the installed binp check failed (exit $?)"
man -w mkdeck >/dev/null || fail "man does not find mkdeck(1)"
man -w binp >/dev/null || fail "man does not find binp(1)"
env -u PYTHONPATH /usr/bin/python3 -c '
import binp
assert binp.__file__.startswith("/usr/lib/python3/dist-packages/binp/"), binp.__file__
m = binp.load("EXEC.BINP")
assert m.nSolid > 0 and binp.check("EXEC.BINP").status == 0
print("binp", binp.__version__, "from", binp.__file__)
' || fail "/usr/bin/python3 cannot use the installed binp module"
echo "package_check: $(basename "$deb") installs and works"
