#!/usr/bin/env bash
# cmake --install BUILD --prefix P with a fresh P: every file goes under P, and
# from another folder the installed mkdeck converts the installed example, the
# installed binp checks it and /usr/bin/python3 imports the installed binp
# module with PYTHONPATH naming P's Python directory. The Python directory
# follows the prefix given when installing, whatever the build was configured
# for: lib/python3.X/dist-packages under P, lib/python3/dist-packages under
# /usr (installed into a staging folder, DESTDIR, as a package build does).
#
#   install_test.sh BUILD PYTHON_MODULE(0|1)
set -euo pipefail
build=$1
python_module=$2
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
while IFS= read -r path; do
  case "$path" in
    "$prefix"/*) ;;
    *) fail "installed outside the prefix: $path" ;;
  esac
done <"$build/install_manifest.txt"
for file in bin/mkdeck bin/binp share/man/man1/mkdeck.1.gz share/man/man1/binp.1.gz share/doc/mkdeck/copyright \
            share/doc/mkdeck/examples/EXEC.BINP share/doc/mkdeck/examples/v1/EXEC.BINP; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# The man pages, compressed, are the pages of the source tree.
for page in mkdeck binp; do
  cmp -s <(gzip -dc "$prefix/share/man/man1/$page.1.gz") "$(dirname "$0")/../../docs/man/$page.1" \
    || fail "share/man/man1/$page.1.gz is not docs/man/$page.1"
done

cp "$prefix/share/doc/mkdeck/examples/EXEC.BINP" "$work/"
cd "$work"
"$prefix/bin/mkdeck" || fail "the installed mkdeck failed (exit $?)"
cmp -s <(tail -c 7 EXEC.INP) <(printf 'END  \r\n') || fail "the deck does not end with its END card"
"$prefix/bin/binp" check EXEC.BINP >/dev/null || fail "the installed binp check failed (exit $?)"

if [ "$python_module" = 1 ]; then
  version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  site="$prefix/lib/python$version/dist-packages"
  [ -f "$site/binp/__init__.py" ] || fail "the Python package is not in $site"
  [ ! -e "$prefix/lib/python3/dist-packages" ] || fail "lib/python3/dist-packages is not for $prefix"
  PYTHONPATH="$site" /usr/bin/python3 -c '
import sys
import binp
assert binp.__file__.startswith(sys.argv[1]), binp.__file__
assert binp.load("EXEC.BINP").nSolid > 0
' "$prefix" || fail "/usr/bin/python3 cannot import the installed binp"
  # The prefix /usr: Debian's own directory, decided when installing.
  stage="$work/stage"
  DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install-usr.log"
  [ -f "$stage/usr/lib/python3/dist-packages/binp/__init__.py" ] || fail "under /usr the package is not in lib/python3/dist-packages"
  [ ! -e "$stage/usr/lib/python$version" ] || fail "under /usr something went to lib/python$version"
  outside=$(cd "$stage" && find . -type f ! -path './usr/*')
  [ -z "$outside" ] || fail "installed outside /usr: $outside"
fi
echo "install_test: all under $prefix, and the installed tools work"
