#!/usr/bin/env bash
# Builds the simulator in build/ and runs one demo cycle of each board's firmware on it,
# writing the pictures of the panel to sim-out/f103 and sim-out/f407. A virtual user taps
# the calibration crosses and draws; the cycle ends in the firmware's system reset.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

cmake --preset host
cmake --build --preset host --parallel "$(nproc)" --target paneldemo-sim

for board in f103 f407; do
  echo
  build/sim/app/paneldemo-sim --board "$board" --out "$root/sim-out/$board"
done

echo
echo "pictures of the panel, a contact sheet of the cycle, console.txt and summary.json:"
echo "  $root/sim-out/f103"
echo "  $root/sim-out/f407"
