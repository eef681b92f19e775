#!/usr/bin/env bash
# The include checker on a small temporary tree: a tree whose includes point down passes, and each
# kind of wrong include fails with its file and line.
set -euo pipefail
checker="$(cd "$(dirname "$0")" && pwd)/check-layers.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

put() {  # put FILE LINE...: writes the file, one argument a line
  mkdir -p "$tree/$(dirname "$1")"
  local file=$1
  shift
  printf '%s\n' "$@" >"$tree/$file"
}

expect_pass() {
  if ! out=$(python3 "$checker" "$tree"); then
    echo "FAIL: $1: the checker refused a good tree:"; echo "$out"; failures=$((failures + 1))
  fi
}

expect_fault() {  # expect_fault WHAT FILE:LINE: the checker fails and names the file and line
  if out=$(python3 "$checker" "$tree"); then
    echo "FAIL: $1: the checker passed"; failures=$((failures + 1))
  elif ! grep -q "^$2: " <<<"$out"; then
    echo "FAIL: $1: no fault at $2:"; echo "$out"; failures=$((failures + 1))
  fi
}

# A tree whose includes point down, with the cases that look near a fault but are not one.
put platform/clock.h '#pragma once'
put settings/settings.h '#include "platform/clock.h"'
put app/trnmain.h '#include "settings/settings.h"' '#include "app/traymenu.h"'
put app/traymenu.h '#pragma once'
put judge/rulematch.cpp '#include "rulematch.h"' '#include "app/trnmain.h"' '#include <check/seen.h>'
put judge/rulematch.h '#pragma once'
put judge/judge_testkit.h '#include "tests/support/tempdir.h"'
put check/test_seen.cpp '#include "tests/support/tempdir.h"' '// #include "tray/x.h" only in a comment'
put tray/core/scheduler.cpp '#include "check/seen.h"' '#include "tray/core/scheduler.h"'
put tray/main.cpp '#include "tray/core/scheduler.h"'
put tests/support/tempdir.h '#include "platform/clock.h"'
put tests/fuzz/fuzz.cpp '#include "pop3/mime.h"'
mkdir -p "$tree/build/check" && touch "$tree/build/CMakeCache.txt"
put build/check/moc.cpp '#include "tray/main.h"'  # a build tree is not read
expect_pass "includes pointing down"

put judge/rulematch.cpp '#include "app/trnmain.h"' '#include "check/seen.h"'
expect_fault "a folder above" judge/rulematch.cpp:2
put judge/rulematch.cpp '#include "app/trnmain.h"'

put tray/core/scheduler.cpp '#include "tray/popup.h"'
expect_fault "tray/core above tray" tray/core/scheduler.cpp:1
put tray/core/scheduler.cpp '#include "check/seen.h"'

put settings/settings.h '#include "../check/seen.h"'
expect_fault "a relative path above" settings/settings.h:1
put settings/settings.h '#include "platform/clock.h"'

put pop3/engine.cpp '' '#include "extra/thing.h"'
expect_fault "a folder not in the order" pop3/engine.cpp:2
put pop3/engine.cpp '#include "platform/clock.h"'

put extra/thing.cpp '#include "platform/clock.h"'
expect_fault "a file in a folder not in the order" extra/thing.cpp:1
rm -r "$tree/extra"

put check/seen.cpp '#include "tests/support/tempdir.h"'
expect_fault "test support in a program file" check/seen.cpp:1
put check/seen.cpp '#include "check/seen.h"'

put tools/htox/htmltext.cpp '#include "platform/clock.h"' '#include "settings/settings.h"'
expect_fault "the converter using more than platform" tools/htox/htmltext.cpp:2
put tools/htox/htmltext.cpp '#include "platform/clock.h"'

put setup/setupwindows.cpp '#include "tray/main.h"' '#include "manager/viewer.h"'
expect_fault "setup using the management screen" setup/setupwindows.cpp:2
put setup/setupwindows.cpp '#include "tray/main.h"'

put tests/support/tempdir.h '#include "pop3/mime.h"'
expect_fault "test support using more than platform" tests/support/tempdir.h:1
put tests/support/tempdir.h '#include "platform/clock.h"'

expect_pass "the tree mended again"
[ "$failures" -eq 0 ] && echo "check-layers: all cases passed"
exit $((failures > 0))
