#!/usr/bin/env bash
# The deck reader and binp diff where the system will not start a thread:
# each thread refused is one the reading goes without, the calling thread
# doing what it would have done, with the same output, the same exit status,
# and no crash. Threads are refused two ways:
#   - ulimit -v with stacks larger than it (ulimit -s): no thread's stack can
#     be mapped;
#   - ulimit -u 1 for a user with a process already (as the superuser, whom
#     the limit does not bind, the runs switch to nobody with setpriv).
# The deck is the bundled example's with 200 000 nodes more: long enough for
# the reader's threads and its read ahead, and for binp diff's two readers.
#
# usage: reader_threads.sh MKDECK BINP SOURCE_DIR [PYTHONPATH] [sanitized]
#   PYTHONPATH: where the Python module binp is (empty: no Python runs)
#   sanitized:  a sanitizer build (its runtime maps more than any ulimit -v
#               leaves: those runs are left out)
set -euo pipefail
mkdeck=$1
binp=$2
source_dir=$3
python_path=${4:-}
sanitized=${5:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The example's deck, its NODE cards followed by 200 000 more (numbered on),
# and a copy with one node moved.
"$mkdeck" "$source_dir/examples/EXEC.BINP" "$work/small.inp" "$work/run.log"
awk -v extra=200000 'BEGIN { RS = "\r\n"; ORS = "\r\n" }
  /^CNTND/ { count = substr($0, 11) + 0; printf "CNTND     %10d\r\n", count + extra; next }
  /^NODE / { print; last = substr($0, 6, 10) + 0; next }
  last > 0 && !done {
    for (k = 1; k <= extra; ++k) {
      printf "NODE %10d%15s%15s%15s\r\n", last + k, sprintf("%.8E", k / 1000), " 2.50000000E+00", "-1.00000000E+00"
    }
    done = 1
  }
  { print }' "$work/small.inp" > "$work/big.inp"
sed 's/^\(NODE     100000\).\{15\}/\1 9.99999999E+01/' "$work/big.inp" > "$work/moved.inp"
chmod 644 "$work"/*.inp

# Runs a command with its output (both streams) to the file $1; prints its
# exit status.
run_to() {
  local out=$1
  shift
  set +e
  "$@" > "$out" 2>&1
  local status=$?
  set -e
  echo "$status"
}

# What the runs give without limits.
status=$(run_to "$work/info.expected" "$binp" deck info "$work/big.inp")
[ "$status" = 0 ] || fail "deck info without limits exits $status: $(head -c 2000 "$work/info.expected")"
grep -q "  nodes           NODE                200027     200027" "$work/info.expected" ||
  fail "the big deck is not what it should be: $(head -c 2000 "$work/info.expected")"
status=$(run_to "$work/diff.expected" "$binp" diff "$work/big.inp" "$work/moved.inp")
[ "$status" = 1 ] || fail "diff without limits exits $status: $(head -c 2000 "$work/diff.expected")"
grep -q "  node 100000: x 99.973 -> 99.9999999" "$work/diff.expected" || fail "diff: $(cat "$work/diff.expected")"
python_script='
import sys, binp
deck = binp.read_deck(sys.argv[1])
print(repr(deck), deck.nodes.xyz.sum())
result = binp.diff(sys.argv[1], sys.argv[2], max=3)
print(result, result.family("nodes")["differences"])
'
if [ -n "$python_path" ]; then
  PYTHONPATH=$python_path OPENBLAS_NUM_THREADS=1 /usr/bin/python3 -c "$python_script" "$work/big.inp" \
    "$work/moved.inp" > "$work/python.expected" 2>&1 || fail "Python without limits: $(cat "$work/python.expected")"
fi

# Runs `binp ARGS` and the Python script under the limits `$1` (a shell
# prefix that sets them and execs its arguments), and compares with the runs
# without.
check_under() {
  local name=$1
  shift
  local -a limited=("$@")
  local status before=$failures
  status=$(run_to "$work/info.$name" "${limited[@]}" "$binp" deck info "$work/big.inp")
  [ "$status" = 0 ] || fail "$name: deck info exits $status: $(head -c 2000 "$work/info.$name")"
  cmp -s "$work/info.expected" "$work/info.$name" || fail "$name: deck info says otherwise"
  status=$(run_to "$work/diff.$name" "${limited[@]}" "$binp" diff "$work/big.inp" "$work/moved.inp")
  [ "$status" = 1 ] || fail "$name: diff exits $status: $(head -c 2000 "$work/diff.$name")"
  cmp -s "$work/diff.expected" "$work/diff.$name" || fail "$name: diff says otherwise"
  if [ -n "$python_path" ]; then
    status=$(run_to "$work/python.$name" "${limited[@]}" env PYTHONPATH="$python_path" OPENBLAS_NUM_THREADS=1 \
      /usr/bin/python3 -c "$python_script" "$work/big.inp" "$work/moved.inp")
    [ "$status" = 0 ] || fail "$name: Python exits $status: $(head -c 2000 "$work/python.$name")"
    cmp -s "$work/python.expected" "$work/python.$name" || fail "$name: Python says otherwise"
  fi
  [ "$failures" != "$before" ] || echo "$name: the same without threads"
}

# A shell that sets the limits and runs the command in its own place.
cat > "$work/limited.sh" <<'EOF'
#!/usr/bin/env bash
# limited.sh KIND COMMAND...: COMMAND under the limits of KIND.
kind=$1
shift
case "$kind" in
  stacks) ulimit -s 4000000 && ulimit -v 1500000 || exit 97 ;;
  # LeakSanitizer stops the program's threads at its exit from a task of its
  # own, which this limit does not let it start.
  processes) ulimit -u 1 || exit 97
             export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" ;;
esac
exec "$@"
EOF
chmod 755 "$work/limited.sh"

if [ "$sanitized" = sanitized ]; then
  echo "stacks: left out (a sanitizer's runtime maps more than ulimit -v leaves)"
else
  check_under stacks "$work/limited.sh" stacks
fi
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv > /dev/null; then
    check_under processes setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/limited.sh" processes
  else
    echo "processes: left out (the superuser is not bound by ulimit -u, and there is no setpriv)"
  fi
else
  check_under processes "$work/limited.sh" processes
fi

[ "$failures" = 0 ] || exit 1
echo "all runs the same without threads"
