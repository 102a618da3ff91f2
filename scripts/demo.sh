#!/usr/bin/env bash
# Builds the simulator in build/ and the two chip images (build-f103/, build-f407/) and
# runs one demo cycle of each board on it: the native build of the firmware, writing the
# pictures of the panel to sim-out/f103 and sim-out/f407, then the chip image itself on
# the emulated core, to sim-out/f103-image and sim-out/f407-image, with the virtual time
# of each screen side by side. A virtual user taps the calibration crosses and draws; the
# cycle ends in the firmware's system reset.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

for image in f103 f407; do
  cmake --preset "$image"
  cmake --build --preset "$image" --parallel "$(nproc)" --target "paneldemo_$image"
done

cmake --preset host
cmake --build --preset host --parallel "$(nproc)" --target paneldemo-sim paneldemo-sim-compare

for board in f103 f407; do
  echo
  build/sim/app/paneldemo-sim --board "$board" --out "$root/sim-out/$board"
done
for board in f103 f407; do
  echo
  build/sim/app/paneldemo-sim --image "build-$board/paneldemo_$board.elf" --out "$root/sim-out/$board-image"
  echo
  build/sim/app/paneldemo-sim-compare "$root/sim-out/$board" "$root/sim-out/$board-image"
done

echo
echo "pictures of the panel, a contact sheet of the cycle, console.txt, summary.json and report.html:"
for dir in f103 f407 f103-image f407-image; do
  echo "  $root/sim-out/$dir"
done
