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
# Opens the player on the demo disc and plays it. Without a display it says so and plays the
# demo disc's first track from the command line instead; where no sound server answers either,
# the track goes through the same chain into a WAV file, and its path is printed.
zub=build/default/bin/zub
zubctl=build/default/bin/zubctl
demo=build/default/demo/demo.cue
if [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ]; then
  exec "$zub" --disc "$demo" --play
fi
echo "No display: playing the demo disc's first track from the command line instead."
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
