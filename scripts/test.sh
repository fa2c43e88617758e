#!/usr/bin/env bash
# Sets up the machine, builds zub and runs every test with CTest.
#   scripts/test.sh            the default preset, then the sanitizer presets
#   ZUB_PRESETS="default" scripts/test.sh   only the presets named
#   ZUB_FUZZ_SECONDS=0 scripts/test.sh      without the short fuzzing run at the end
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== setup: packages"
bash scripts/setup.sh

jobs=$(nproc)
presets=${ZUB_PRESETS:-"default asan tsan"}
# What CTest reports as not run (a test that skips names what this machine cannot have, such as
# a real CD drive), listed once every preset has run.
skipped=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in $presets; do
  echo "== $preset: configure"
  cmake --preset "$preset" >/dev/null
  echo "== $preset: build ($jobs jobs)"
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  # The sanitizer presets build the test programs and what they run, nothing else; ThreadSanitizer
  # checks the pieces that run on several threads (the tsan preset builds and runs the tests
  # labelled "threads").
  ctest --preset "$preset" -j "$jobs" | tee "$log"
  while IFS= read -r line; do
    skipped+=("$preset: $line")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*(Skipped)\)$/\1/p' "$log")
done
# A short run of every fuzzing harness on its seeds (scripts/fuzz.sh runs them longer).
fuzz_seconds=${ZUB_FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzz: ${fuzz_seconds} s per harness"
  bash scripts/fuzz.sh "$fuzz_seconds"
fi
if [ ${#skipped[@]} -eq 0 ]; then
  echo "== nothing was skipped"
else
  echo "== skipped (${#skipped[@]}):"
  printf '  %s\n' "${skipped[@]}"
fi
echo "== all tests passed"
