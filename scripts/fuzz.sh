#!/usr/bin/env bash
# Builds the libFuzzer harnesses (CMake preset "fuzz", clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its seed corpus in fuzz/corpus/<name>.
#   scripts/fuzz.sh [SECONDS]            every harness for SECONDS (default 60) in turn
#   ZUB_FUZZ_ONLY="wav profile" scripts/fuzz.sh 600     only the harnesses named
# Exits non-zero when any harness reports a crash, a leak, a time-out (10 s for one input), a
# memory blow-up or a sanitizer finding; the input that did it is kept in build/fuzz/findings/
# (add it to fuzz/corpus/<name> as a regression case once fixed). Prints each harness's
# executions and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$PWD

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers -j "${ZUB_FUZZ_JOBS:-$(nproc)}" >/dev/null

# Harnesses write their files in a scratch folder; on a memory file system the atomic writes'
# flushes cost nothing.
scratch=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/zub-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
findings=$root/build/fuzz/findings
mkdir -p "$findings"
names=${ZUB_FUZZ_ONLY:-$(cd build/fuzz/bin && ls fuzz_* | sed 's/^fuzz_//')}
status=0
for name in $names; do
  harness=$root/build/fuzz/bin/fuzz_$name
  corpus=$work/corpus-$name
  mkdir -p "$corpus"
  log=$work/$name.log
  # The new inputs go to a scratch corpus; the seeds stay as they are.
  if (cd "$work" && TMPDIR=$work LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp "$harness" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
        "$corpus" "$root/fuzz/corpus/$name") >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    echo "fuzz: $name: ${runs:-?} executions in ${seconds} s, $cov"
  else
    echo "fuzz: $name: FAILED"
    grep -E 'ERROR|SUMMARY|Test unit written|deadly signal|timeout' "$log" | head -20 || true
    tail -40 "$log"
    status=1
  fi
done
exit $status
