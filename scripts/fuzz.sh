#!/usr/bin/env bash
# Builds the mail-decoder fuzz target with clang and libFuzzer (tests/fuzz) and runs it for a
# bounded time on a copy of the checked-in seeds and the mail corpus. Exits non-zero on a finding
# (crash, sanitizer report, time-out of one input, memory blow-up); the reproducer is left in the
# work folder and named in the output.
#   scripts/fuzz.sh [seconds]     (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}

command -v clang++ >/dev/null || { echo "fuzz: clang++ not found (scripts/deps.sh installs it)" >&2; exit 1; }
CXX=clang++ cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_decode_mail

work=$(mktemp -d)
trap 'rm -rf "$work/corpus"' EXIT
mkdir -p "$work/corpus"
cp tests/fuzz/seeds/* tests/fixtures/mail/*.eml "$work/corpus/"

echo "== fuzz_decode_mail for ${seconds} s =="
# -timeout: one input taking longer than 10 s counts as a finding (the decoder must stay about
# linear); -max_len keeps inputs near real mail headers and parts.
if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$OLDPWD/$build/fuzz_decode_mail" corpus -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 2>&1 | tail -n 40); then
  echo "fuzz: finding; reproducer in $work" >&2
  exit 1
fi
rm -rf "$work"
echo "fuzz: no findings"
