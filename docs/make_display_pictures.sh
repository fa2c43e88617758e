#!/bin/bash
# Makes the display pictures under docs/: a few seconds of synthesized music (sox), rendered by
# zubctl with the main window's settings. Run from the repository root after a default build.
set -euo pipefail
zubctl=${ZUBCTL:-build/default/bin/zubctl}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A bass saw, a chord that swells, a bed of soft noise, a hi-hat and a rising whistle; the mix
# peaks a few dB below full scale and falls off towards the highs as recorded music does.
sox -R -n -r 44100 -b 16 -c 1 "$tmp/bass.wav" synth 4 sawtooth 55 vol 0.45 lowpass 1500
sox -R -n -r 44100 -b 16 -c 1 "$tmp/chord.wav" synth 4 square 220 square 277 square 330 \
  remix 1 vol 0.25 lowpass 3000 fade q 0.5 4 1
sox -R -n -r 44100 -b 16 -c 1 "$tmp/bed.wav" synth 4 pinknoise vol 0.12 lowpass 6000
sox -R -n -r 44100 -b 16 -c 1 "$tmp/hat.wav" synth 4 whitenoise vol 0.03 highpass 8000 tremolo 6 100
sox -R -n -r 44100 -b 16 -c 1 "$tmp/whistle.wav" synth 4 sine 800-5000 vol 0.06
sox -R -m -v 1 "$tmp/bass.wav" -v 1 "$tmp/chord.wav" -v 1 "$tmp/bed.wav" -v 1 "$tmp/hat.wav" \
  -v 1 "$tmp/whistle.wav" "$tmp/mono.wav"
sox -R "$tmp/mono.wav" -c 2 "$tmp/music.wav" remix 1 1v0.7
for kind in bars dots lines vlines peaks scroll; do
  "$zubctl" spectrum --wav "$tmp/music.wav" --at 2500 --kind "$kind" --zoom 2 \
    --out "docs/spectrum-$kind.png"
done
"$zubctl" spectrum --wav "$tmp/music.wav" --at 2500 --kind bars --linear --zoom 2 \
  --out docs/spectrum-bars-linear.png
"$zubctl" level --wav "$tmp/music.wav" --at 2500 --zoom 4 --out docs/level.png
