#!/usr/bin/env bash
# Sets up the machine, builds zub and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== setup: packages"
bash scripts/setup.sh
echo "== configure"
cmake --preset default >/dev/null
echo "== build"
cmake --build --preset default -j "$(nproc)"
echo "== run"
# Plays the demo disc's first track on the sound server. Where no sound server answers, the
# track goes through the same chain into a WAV file instead, and its path is printed.
zubctl=build/default/bin/zubctl
demo=build/default/demo/demo.cue
status=0
"$zubctl" --disc "$demo" play --track 1 || status=$?
if [ "$status" -eq 3 ]; then
  wav="$(pwd)/build/default/demo/track1.wav"
  echo "No sound server answers: rendering track 1 of the demo disc to a WAV file instead."
  "$zubctl" --disc "$demo" render --track 1 --out "$wav"
  echo "$wav"
  exit 0
fi
exit "$status"
