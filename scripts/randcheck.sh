#!/usr/bin/env bash
# Runs the randomized checker of deletion records (tests/test_randomchecks.cpp) over a range of seeds,
# in parallel, and sums up the failing seeds by the kind of fault.
#
# Usage: scripts/randcheck.sh FIRST LAST [scripted|dovecot] [JOBS]
#   FIRST LAST  the seeds (inclusive)
#   server      the scripted server (default) or Dovecot
#   JOBS        processes at once (default: the number of CPUs)
# Environment: BUILD (default build), OUT (default /tmp/randcheck-FIRST-LAST: each chunk's output,
# failures.txt with every failing seed's faults and steps, summary.txt).
#
# One seed alone, with its steps:
#   TARN_RANDCHECK_SEEDS=1234 build/tests/test_randomchecks --gtest_filter='Seeds/RandomChecks.*/Scripted0'
set -euo pipefail

first=${1:?first seed}
last=${2:?last seed}
server=${3:-scripted}
jobs=${4:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${BUILD:-$root/build}/tests/test_randomchecks
out=${OUT:-/tmp/randcheck-$first-$last}
case $server in
  scripted) filter='Seeds/RandomChecks.*/Scripted0' ;;
  dovecot) filter='Seeds/RandomChecks.*/Dovecot0' ;;
  *) echo "server: scripted or dovecot" >&2; exit 2 ;;
esac
[ -x "$binary" ] || { echo "build tests/test_randomchecks first ($binary)" >&2; exit 2; }
mkdir -p "$out"
rm -f "$out"/chunk-*.log

chunk=25
start=$(date +%s)
seq "$first" "$chunk" "$last" | xargs -P "$jobs" -I{} bash -c '
  from={}; to=$((from + '"$chunk"' - 1)); [ $to -gt '"$last"' ] && to='"$last"'
  TARN_RANDCHECK_SEEDS=$from-$to "'"$binary"'" --gtest_filter="'"$filter"'" > "'"$out"'/chunk-$from.log" 2>&1 || true'
took=$(( $(date +%s) - start ))

# Each failure as its block: from "seed N fails:" to the line that says how to run it alone.
cat "$out"/chunk-*.log | awk '/^seed [0-9]+ fails:/{on=1} on{print} /^alone:/{on=0; print ""}' > "$out/failures.txt"
failed=$(grep -c '^seed [0-9]* fails:' "$out/failures.txt" || true)
{
  echo "seeds $first-$last on the $server server: $failed of $((last - first + 1)) fail ($took s, $jobs jobs)"
  echo "faults by kind (numbers made N; the seeds that show each):"
  awk '/^seed [0-9]+ fails:/{seed=$2; next} /^its steps:/{seed=""} seed!="" {
         kind=$0; gsub(/u[0-9]+\.m[0-9]+/, "UIDL", kind); gsub(/[0-9A-F]+-[0-9A-F]+: <m[0-9]+@example.jp>/, "PSEUDOUIDL", kind);
         gsub(/\/tmp\/[^ ]*/, "PATH", kind); sub(/ records:.*/, " records", kind); gsub(/[0-9]+/, "N", kind);
         n[kind]++; if (!(kind SUBSEP seed in seen)) { seen[kind SUBSEP seed]=1; if (length(s[kind]) < 60) s[kind]=s[kind] " " seed } }
       END { for (k in n) printf "%6d  %s\t(seeds:%s)\n", n[k], k, s[k] }' "$out/failures.txt" | sort -rn -k1,1 | tr '\t' '\n' 
} | tee "$out/summary.txt"
