#!/usr/bin/env bash
# The Debian package, built and tried as a user gets it: cpack -G DEB in a build
# configured for the prefix /usr without the tests (build-package/), checked
# by lintian (no error; each warning one that docs/packaging.md lists),
# installed with dpkg -i, then, from a folder outside the source tree, the
# installed mkdeck converts the installed example, the installed binp checks
# it, man finds both pages and /usr/bin/python3, as root and allowed to write
# byte-compiled files, imports the installed binp module and loads the
# example. Removed with dpkg -r at the end, the package must leave no file or
# folder of its own behind (the byte-compiled files included). The package is
# left installed when it was installed before the run or KEEP_PACKAGE=1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/ensure_deps.sh json python package lintian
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
for path in ./usr/bin/mkdeck ./usr/bin/binp ./usr/share/man/man1/mkdeck.1.gz ./usr/share/man/man1/binp.1.gz \
            ./usr/share/doc/mkdeck/copyright ./usr/share/doc/mkdeck/changelog.gz \
            ./usr/share/doc/mkdeck/examples/EXEC.BINP ./usr/share/doc/mkdeck/examples/v1/EXEC.BINP \
            ./usr/lib/python3/dist-packages/binp/__init__.py ./usr/lib/python3/dist-packages/binp/_version.py; do
  grep -q " $path\$" <<<"$contents" || fail "$path is not in the package"
done
grep -q " ./usr/lib/python3/dist-packages/binp/_binp\..*\.so\$" <<<"$contents" || fail "the module _binp is not in the package"
! grep -q "__pycache__\|\.pyc\$" <<<"$contents" || fail "the package holds byte-compiled files"
dpkg-deb --field "$deb" Depends

# lintian: no error, and no warning that docs/packaging.md does not list
# (as "W: tag" there, with its reason).
lintian_out=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || echo "$lintian_out"
! grep -q '^E: ' <<<"$lintian_out" || fail "lintian reports errors"
while read -r tag; do
  [ -n "$tag" ] || continue
  grep -qF "W: $tag" docs/packaging.md || fail "lintian warns $tag, which docs/packaging.md does not list"
done < <(sed -n 's/^W: [^ ]* \([^ ]*\).*/\1/p' <<<"$lintian_out" | sort -u)
echo "package_check: lintian finds no error$(grep -q '^W: ' <<<"$lintian_out" && echo ', only the warnings docs/packaging.md lists')"

installed_before=0
dpkg-query -W -f='${Status}' mkdeck 2>/dev/null | grep -q 'install ok installed' && installed_before=1
# Every path a package of this name may own, and which of them exist before
# the install (folders such as /usr/bin that other packages share).
owned=$(dpkg-deb --contents "$deb" | awk '{ print substr($6, 2) }' | sed 's,/$,,' | grep -v '^$')
before=$(while read -r path; do if [ -e "$path" ]; then echo "$path"; fi; done <<<"$owned")
$SUDO dpkg -i "$deb"
remove() {
  if [ "$installed_before" -eq 0 ] && [ "${KEEP_PACKAGE:-0}" != 1 ]; then
    $SUDO dpkg -r mkdeck >/dev/null
  fi
}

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
# As root and with byte-compilation allowed, as a user who never heard of
# PYTHONDONTWRITEBYTECODE runs it.
env -u PYTHONPATH -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX /usr/bin/python3 -c '
import binp
assert binp.__file__.startswith("/usr/lib/python3/dist-packages/binp/"), binp.__file__
m = binp.load("EXEC.BINP")
assert m.nSolid > 0 and binp.check("EXEC.BINP").status == 0
print("binp", binp.__version__, "from", binp.__file__)
' || fail "/usr/bin/python3 cannot use the installed binp module"
env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -O -c 'import binp' || fail "python3 -O cannot import binp"
[ -d /usr/lib/python3/dist-packages/binp/__pycache__ ] \
  || fail "the installed package is not byte-compiled (postinst: py3compile)"
echo "package_check: $(basename "$deb") installs and works"

# Removed, it leaves nothing of its own: no file of the package, no file
# written beside them (__pycache__) and no folder that was not there before.
if [ "$installed_before" -eq 0 ] && [ "${KEEP_PACKAGE:-0}" != 1 ]; then
  trap 'rm -rf "$work"' EXIT
  $SUDO dpkg -r mkdeck >/dev/null
  left=$(while read -r path; do
           if [ -e "$path" ] && ! grep -qxF "$path" <<<"$before"; then echo "$path"; fi
         done <<<"$owned")
  [ -z "$left" ] || fail "dpkg -r mkdeck leaves behind: $(echo $left)"
  [ ! -e /usr/lib/python3/dist-packages/binp ] || fail "dpkg -r mkdeck leaves /usr/lib/python3/dist-packages/binp: $(find /usr/lib/python3/dist-packages/binp | head -5 | tr '\n' ' ')"
  [ ! -e /usr/share/doc/mkdeck ] || fail "dpkg -r mkdeck leaves /usr/share/doc/mkdeck"
  echo "package_check: dpkg -r mkdeck leaves no file behind"
else
  echo "package_check: the package stays installed (installed before the run, or KEEP_PACKAGE=1)"
fi
cd "$root"
