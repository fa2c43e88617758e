#!/usr/bin/env bash
# Builds the libFuzzer harnesses (CMake preset "fuzz", clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its seed corpus in fuzz/corpus/<name>.
#   scripts/fuzz.sh [SECONDS]            every harness for SECONDS (default 60) in turn
#   ZUB_FUZZ_ONLY="wav profile" scripts/fuzz.sh 600     only the harnesses named
#   ZUB_FUZZ_PARALLEL=4 scripts/fuzz.sh 600             up to 4 harnesses at a time (default 1)
# Exits non-zero when any harness reports a crash, a leak, a time-out (10 s for one input), a
# memory blow-up or a sanitizer finding; the input that did it is kept in build/fuzz/findings/
# (add it to fuzz/corpus/<name> as a regression case once fixed). Prints each harness's
# executions and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$PWD
parallel=${ZUB_FUZZ_PARALLEL:-1}
[[ $parallel =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: ZUB_FUZZ_PARALLEL must be a positive number" >&2; exit 2; }

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers -j "${ZUB_FUZZ_JOBS:-$(nproc)}" >/dev/null

# Harnesses write their files in a scratch folder; on a memory file system the atomic writes'
# flushes cost nothing.
scratch=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/zub-fuzz-run-XXXXXX")
# The harnesses running, by the process group each was started in; an interrupted run ends them.
declare -A running=()
cleanup() {
  local pid
  for pid in "${!running[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
findings=$root/build/fuzz/findings
mkdir -p "$findings"
names=${ZUB_FUZZ_ONLY:-$(cd build/fuzz/bin && ls fuzz_* | sed 's/^fuzz_//')}

# One harness: its lines go to $work/<name>.out, its status is the function's.
run_one() {
  local name=$1
  local harness=$root/build/fuzz/bin/fuzz_$name
  local corpus=$work/corpus-$name
  local log=$work/$name.log
  mkdir -p "$corpus"
  # The new inputs go to a scratch corpus; the seeds stay as they are. Each harness has its own
  # scratch folder, so harnesses running side by side never share a file.
  mkdir -p "$work/tmp-$name"
  if (cd "$work/tmp-$name" && TMPDIR=$work/tmp-$name LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp \
        "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" "$corpus" "$root/fuzz/corpus/$name") >"$log" 2>&1; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
    echo "fuzz: $name: ${runs:-?} executions in ${seconds} s, $cov" >"$work/$name.out"
    return 0
  fi
  {
    echo "fuzz: $name: FAILED"
    grep -E 'ERROR|SUMMARY|Test unit written|deadly signal|timeout' "$log" | head -20 || true
    tail -40 "$log"
  } >"$work/$name.out"
  return 1
}

# ZUB_FUZZ_PARALLEL=N runs up to N harnesses side by side; each one's lines are printed when it
# ends.
status=0
finish_one() {
  local pid
  wait -n -p pid "${!running[@]}" || status=1
  cat "$work/${running[$pid]}.out" 2>/dev/null || { echo "fuzz: ${running[$pid]}: FAILED"; status=1; }
  unset "running[$pid]"
}
for name in $names; do
  while [ ${#running[@]} -ge "$parallel" ]; do finish_one; done
  set -m  # a process group of its own
  run_one "$name" &
  set +m
  running[$!]=$name
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
exit $status
