#!/bin/sh
# Link launcher of the web modules: runs the link with wasm-ld's map on stdout into MAP,
# then checks that the firmware's globals lie between their markers.
# usage: web_link.sh MAP FIRMWARE_TARGET LINK_COMMAND...
set -e
map=$1
firmware=$2
shift 2
"$@" -Wl,--print-map >"$map"
exec python3 "$(dirname "$0")/check_web_layout.py" "$map" "$firmware"
