#!/usr/bin/env bash
# Builds the simulator in build/ and runs the firmware of both boards on it for 1.5 s of
# virtual time, writing the pictures of the panel to sim-out/f103 and sim-out/f407.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

cmake --preset host
cmake --build --preset host --parallel "$(nproc)" --target paneldemo-sim

for board in f103 f407; do
  echo
  build/sim/app/paneldemo-sim --board "$board" --ms 1500 --out "$root/sim-out/$board"
done

echo
echo "pictures of the panel, console.txt and summary.json:"
echo "  $root/sim-out/f103"
echo "  $root/sim-out/f407"
