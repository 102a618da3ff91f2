#!/bin/sh
# The examples of the scenario guide, run as written: each plain block is a scenario and
# passes on both boards with no warning, each sh block runs in a copy of the tree's
# layout, and the closing lines shown are the ones the first example prints.
# usage: check_docs_examples.sh SIMULATOR SCRATCH_DIR SOURCE_DIR
set -u
sim=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$2
src=$(cd "$3" && pwd)
doc="$src/docs/stylus-scenarios.md"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"
# Splits the guide into its fenced blocks: block-N.KIND, KIND "plain", "sh" or "text".
awk -v dir="$work" '
  /^```/ { if (out) { close(out); out = "" } else { n++; kind = substr($0, 4); if (kind == "") kind = "plain";
           out = dir "/block-" n "." kind } next }
  out { print > out }' "$doc"
[ -n "$(ls "$work"/block-*.plain 2>/dev/null)" ] || fail "no scenario in $doc"

first=""
for block in "$work"/block-*.plain; do
  [ -n "$first" ] || first=$block
  for board in f103 f407; do
    out="$block-$board"
    "$sim" --board "$board" --scenario "$block" --out "$out" >"$out.log" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "$(basename "$block") on $board: exit status $status (see $out.log)"
    ! grep -q '^warning:' "$out.log" || fail "$(basename "$block") on $board: $(grep '^warning:' "$out.log")"
  done
done

# The drawing recipe's picture shows the stroke: red pen pixels between its two ends.
shot=$(grep -l '^screenshot stroke' "$work"/block-*.plain | head -n 1)
if [ -n "$shot" ]; then
  for board in f103 f407; do
    python3 - "$shot-$board/stroke.png" <<'PY' || fail "the drawing recipe on $board: no stroke in the picture"
import sys, zlib, struct
data = open(sys.argv[1], "rb").read()
pos, idat, w = 8, b"", 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IHDR":
        w = struct.unpack(">I", data[pos + 8:pos + 12])[0]
    if kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + n]
    pos += 12 + n
raw, stride, rows, prev = zlib.decompress(idat), 3 * w + 1, [], bytearray(3 * w)
for y in range(len(raw) // stride):
    f, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
    for i in range(len(line)):
        a = line[i - 3] if i >= 3 else 0
        b, c = prev[i], prev[i - 3] if i >= 3 else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
red = sum(1 for y in range(290, 340) for x in range(90, 170)
          if rows[y][3 * x] > 200 and rows[y][3 * x + 1] < 60 and rows[y][3 * x + 2] < 60)
sys.exit(0 if red >= 20 else 1)
PY
  done
else
  fail "no drawing recipe (screenshot stroke) in $doc"
fi

# The closing lines shown: the first example run whole, then cut short.
lines=$(grep -l '^scenario: ' "$work"/block-*.text | head -n 1)
if [ -n "$lines" ] && [ -n "$first" ]; then
  whole=$(sed -n 1p "$lines")
  cut=$(sed -n 2p "$lines")
  grep -qxF "$whole" "$first-f103.log" || fail "the first example does not print: $whole"
  "$sim" --scenario "$first" --ms 34500 --out "$work/cut" >"$work/cut.log" 2>&1
  grep -qxF "$cut" "$work/cut.log" || fail "the first example with --ms 34500 does not print: $cut"
else
  fail "no closing lines of a scenario shown in $doc"
fi

# The warning shown is the one a stroke before any scan gets.
warning=$(grep -h '^warning: ' "$work"/block-*.text | head -n 1)
printf 'press 100 300\nwait 100ms\nlift\n' >"$work/unseen.txt"
"$sim" --scenario "$work/unseen.txt" --ms 400 --out "$work/unseen" >"$work/unseen.log" 2>&1 ||
  fail "a stroke no scan saw: exit status $? (it passes, with a warning)"
[ -n "$warning" ] && grep -qxF "$warning" "$work/unseen.log" || fail "a stroke no scan saw: no line: $warning"

# The sh blocks, in a tree of our own: the build linked, the scenarios copied.
tree="$work/tree"
mkdir -p "$tree"
ln -s "$(cd "$(dirname "$sim")/../.." && pwd)" "$tree/build"
cp -R "$src/scenarios" "$tree/scenarios"
rm "$tree/scenarios/reference/first-cross.png"
for block in "$work"/block-*.sh; do
  [ -e "$block" ] || continue
  (cd "$tree" && sh -e "$block") >"$block.log" 2>&1 || fail "$(basename "$block"): exit status $? (see $block.log)"
done
# The reference picture taken so is the one the example scenario compares with.
(cd "$tree" && build/sim/app/paneldemo-sim --scenario scenarios/calibrate-and-draw.txt --out "$work/again" \
  >"$work/again.log" 2>&1) || fail "calibrate-and-draw.txt against the picture just taken: see $work/again.log"

[ "$failures" -eq 0 ] && echo "all docs examples pass"
[ "$failures" -eq 0 ]
