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
exec build/default/bin/zubctl --version
