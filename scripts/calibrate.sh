#!/bin/bash
# Measures the native build's table of the firmware's own work around each bus access from a
# whole cycle of each chip image, and writes platform/host/src/bus_work_BOARD.inc. Run it
# after a change of the firmware or of the image engine's time model, then rebuild the host
# side: the engine tests check that both engines' screens agree.
# usage: scripts/calibrate.sh   (after the images and the host side are built)
set -euo pipefail
cd "$(dirname "$0")/.."
for board in f103 f407; do
  image="build-$board/paneldemo_$board.elf"
  tool="build/sim/app/paneldemo-calibrate-$board"
  [ -f "$image" ] || { echo "calibrate: $image is not built (cmake --preset $board && cmake --build --preset $board)" >&2; exit 2; }
  [ -x "$tool" ] || { echo "calibrate: $tool is not built (cmake --build --preset host)" >&2; exit 2; }
  out="platform/host/src/bus_work_$board.inc"
  "$tool" "$image" >"$out.tmp"
  mv "$out.tmp" "$out"
  echo "calibrate: $out: $(tail -1 "$out")"
done
