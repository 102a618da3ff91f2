#!/usr/bin/env bash
# Writes a firmware image to a board through an ST-LINK probe, with Debian's OpenOCD
# (package openocd, the default) or stlink tools (package stlink-tools).
#
#   scripts/flash.sh [--dry-run] [--tool openocd|st-flash] f103|f407 [IMAGE]
#
# IMAGE defaults to build-<board>/paneldemo_<board>.elf (OpenOCD) or the .bin next to it
# (st-flash, which writes it at the start of the flash, 0x08000000). --dry-run prints
# the command instead of running it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

dry_run=0
tool=openocd
while [ $# -gt 0 ]; do
  case $1 in
  --dry-run) dry_run=1 ;;
  --tool) tool=${2:?--tool needs openocd or st-flash}; shift ;;
  -h | --help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
  -*) echo "flash: unknown option $1" >&2; exit 2 ;;
  *) break ;;
  esac
  shift
done
board=${1:?usage: scripts/flash.sh [--dry-run] [--tool openocd|st-flash] f103|f407 [IMAGE]}
case $board in
f103) target=target/stm32f1x.cfg ;;
f407) target=target/stm32f4x.cfg ;;
*) echo "flash: unknown board $board (f103 or f407)" >&2; exit 2 ;;
esac
elf=${2:-build-$board/paneldemo_$board.elf}

case $tool in
openocd)
  image=$elf package=openocd
  cmd=(openocd -f interface/stlink.cfg -f "$target" -c "program ${image} verify reset exit") ;;
st-flash)
  image=${elf%.elf}.bin package=stlink-tools
  cmd=(st-flash --reset write "$image" 0x08000000) ;;
*) echo "flash: unknown tool $tool (openocd or st-flash)" >&2; exit 2 ;;
esac

if [ "$dry_run" -eq 1 ]; then
  printf '%q ' "${cmd[@]}"
  echo
  exit 0
fi
if [ ! -f "$image" ]; then
  echo "flash: no image $image; build it first (cmake --preset $board && cmake --build --preset $board)" >&2
  exit 1
fi
command -v "${cmd[0]}" >/dev/null || {
  echo "flash: ${cmd[0]} not found; install it with apt-get install --no-install-recommends $package" >&2
  exit 1
}
exec "${cmd[@]}"
