#!/usr/bin/env bash
# Installs the dependencies, checks that every include points down the folders' order (README,
# Layout), builds tarnwk twice (release, and with AddressSanitizer and UndefinedBehaviorSanitizer),
# fuzzes the mail decoder for a minute and runs every test in both trees.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check-layers.py
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
# The sanitizer tree builds the Qt-free core and its tests only, to keep CI within its time.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=ON -DTARN_CORE_ONLY=ON >/dev/null
cmake --build build-asan -j "$jobs"
status=0
# The mail decoder takes hostile input: a short fuzzing run on every CI run.
scripts/fuzz.sh "${TARN_FUZZ_SECONDS:-60}" || status=1
echo "== tests (release) =="
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 || status=1
echo "== tests (address and undefined-behaviour sanitizers) =="
# The kill tests fork the program from a test with threads and a Dovecot of its own; under the
# sanitizers' slower run a few of them have failed once in several whole runs, and passed alone
# after. A test that fails here is run once more (its first failure stays in the output above).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 --repeat until-pass:2 || status=1
exit $status
