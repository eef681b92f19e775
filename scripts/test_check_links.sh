#!/usr/bin/env bash
# The library checker on two small libraries: a lower one calling into the upper one is refused with
# the symbol named, and the same calls pointing down pass.
set -euo pipefail
checker="$(cd "$(dirname "$0")" && pwd)/check-links.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
failures=0

lib() {  # lib NAME SOURCE: a static library of one object
  printf '%s\n' "$2" >"$1.cpp"
  c++ -c "$1.cpp" -o "$1.o"
  ar rcs "lib$1.a" "$1.o"
}

lib low 'int Height(); int Floor() { return 1; } int Look() { return Height(); }'
lib high 'int Floor(); int Height() { return Floor() + 1; }'
if out=$(python3 "$checker" liblow.a libhigh.a); then
  echo "FAIL: a call up the floors passed"; failures=$((failures + 1))
elif ! grep -q '^liblow.a: Height() (defined in libhigh.a)$' <<<"$out"; then
  echo "FAIL: the call up is not named:"; echo "$out"; failures=$((failures + 1))
fi

lib low 'int Floor() { return 1; }'
if ! out=$(python3 "$checker" liblow.a libhigh.a); then
  echo "FAIL: calls pointing down were refused:"; echo "$out"; failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "check-links: all cases passed"
exit $((failures > 0))
