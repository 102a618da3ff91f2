#!/bin/sh
# The README's waveform examples, run as written in a tree of our own: the dumps they make,
# and what the decoders print from them, the bytes the README says they print.
# usage: check_waveform_examples.sh SIMULATOR SCRATCH_DIR README
set -u
sim=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$2
readme=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$work" && mkdir -p "$work/build"
ln -s "$(dirname "$sim")/../../sim" "$work/build/sim"

# The sh blocks of the section, in order: the dumps first, then the decoders.
awk '/^### Waveform files/ { on = 1; next } on && /^##/ { on = 0 }
     on && /^ *```sh/ { n++; out = sprintf("'"$work"'/block-%d.sh", n); next }
     on && /^ *```/ { out = ""; next }
     out { sub(/^  /, ""); print > out }' "$readme"
[ -s "$work/block-1.sh" ] && [ -s "$work/block-2.sh" ] || fail "no example commands in the README's waveform section"
(cd "$work" && sh -e block-1.sh) >"$work/dumps.log" 2>&1 || fail "the dumps: $(tail -n 3 "$work/dumps.log")"
grep -q 'with the vector D\[15:0\]' "$work/dumps.log" || fail "a dump with the vector is not said to hold it"
[ "$(grep -c 'with the vector' "$work/dumps.log")" -eq 1 ] || fail "a dump without the vector is said to hold it"
(cd "$work" && sh -e block-2.sh) >"$work/decoded.txt" 2>"$work/decoders.log" || fail "the decoders: $(tail -n 3 "$work/decoders.log")"

# The SPI decoder's first control bytes, and the UART's bytes as text.
[ "$(grep '^spi-1: ' "$work/decoded.txt" | head -n 3 | tr '\n' ' ')" = 'spi-1: D0 spi-1: 00 spi-1: 00 ' ] ||
  fail "SPI: $(grep '^spi-1: ' "$work/decoded.txt" | head -n 3 | tr '\n' ' ')"
grep -qx 'spi-1: 90' "$work/decoded.txt" || fail "SPI: no conversion of Y (90)"
text=$(grep '^uart-1: ' "$work/decoded.txt" | sed 's/^uart-1: //' | while read -r hex; do printf "\\$(printf '%03o' "0x$hex")"; done)
[ "$text" = "id is 80" ] || fail "UART: '$text', not 'id is 80'"
grep -q '^\$var wire 16 . D \[15:0\] \$end$' "$work/start.vcd" || fail "start.vcd has no vector"
[ "$(grep -c '^#' "$work/start.vcd")" -gt 100 ] || fail "start.vcd holds no bus traffic"

[ "$failures" -eq 0 ] && echo "waveform examples pass"
[ "$failures" -eq 0 ]
