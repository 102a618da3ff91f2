#!/bin/sh
# The board-time figures of each picture, native and image: the busy part of a screen's
# time (not waiting), the bus cycles' share of it, and paneldemo-sim-compare putting two
# runs side by side.
# usage: check_board_time.sh SIMULATOR COMPARE SCRATCH_DIR F407-IMAGE
set -u
sim=$1
compare=$2
work=$3
image=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$work" && mkdir -p "$work"

# Each picture's figures must be consistent, and the test pages, which wait about a second
# after drawing, must be mostly waiting.
check_summary() { # LABEL SUMMARY
  python3 - "$1" "$2" <<'PY' || fail "$1: board-time figures wrong"
import json, sys
label, path = sys.argv[1], sys.argv[2]
pictures = json.load(open(path))["pictures"]
bad = 0
for i, p in enumerate(pictures):
    busy, bus, since = p["busy_s"], p["bus_s"], p["since_previous_s"]
    if not (0 <= bus <= busy * 1.000001 + 1e-9 and busy <= since + 0.006):
        print(f"{label}: picture {i + 1}: bus {bus} s, busy {busy} s, since {since} s")
        bad += 1
    if p["bus_writes"] > 0 and p["cycles_per_write"] <= 0:
        print(f"{label}: picture {i + 1}: {p['cycles_per_write']} cycles a write")
        bad += 1
pages = [p for p in pictures[1:] if p["reason"] == "settled" and p["since_previous_s"] > 1.0]
if len(pages) < 2:
    print(f"{label}: only {len(pages)} test pages")
    bad += 1
for p in pages:
    if p["busy_s"] > p["since_previous_s"] / 4:
        print(f"{label}: {p['file']}: busy {p['busy_s']} s of {p['since_previous_s']} s: the waits were not taken out")
        bad += 1
sys.exit(1 if bad else 0)
PY
}

"$sim" --board f407 --ms 5000 --out "$work/native" >"$work/native.log" 2>&1 || fail "native run: exit status $?"
check_summary native "$work/native/summary.json"
grep -q ' busy ms .* cyc/write$' "$work/native.log" || fail "the closing table has no board-time columns"

if [ -f "$image" ]; then
  "$sim" --image "$image" --ms 5000 --out "$work/image" >"$work/image.log" 2>&1 || fail "image run: exit status $?"
  check_summary image "$work/image/summary.json"
  "$compare" "$work/native" "$work/image" >"$work/compare.txt" 2>&1 || fail "compare: exit status $?"
  grep -q 'busy ms' "$work/compare.txt" || fail "compare: no busy column"
  grep -Eq '^  2  0002-t[0-9.]+s\.png +[0-9.]+ s +[0-9.]+ s +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9]+% +[0-9]+% +[0-9.]+ +[0-9.]+$' \
    "$work/compare.txt" || fail "compare: the second screen's row is not complete: $(sed -n 3p "$work/compare.txt")"
else
  echo "skip the image half: $image is not built"
fi

# A summary from before these figures: shown as "-", not as zeros.
mkdir -p "$work/old"
sed -e 's/, "busy_s": [^,}]*//' -e 's/, "bus_s": [^,}]*//' -e 's/, "cycles_per_write": [^,}]*//' \
  "$work/native/summary.json" >"$work/old/summary.json"
"$compare" "$work/old" "$work/native" >"$work/compare-old.txt" 2>&1 || fail "compare with an old summary: exit status $?"
grep -Eq '^  2  .* - +[0-9.]+ +- +[0-9]+% +- +[0-9.]+$' "$work/compare-old.txt" ||
  fail "compare with an old summary: $(sed -n 3p "$work/compare-old.txt")"
"$compare" "$work/native" "$work/nowhere" >/dev/null 2>"$work/err.txt"
[ $? -eq 2 ] || fail "compare with a missing run: want exit status 2"
grep -q 'nowhere/summary.json' "$work/err.txt" || fail "compare with a missing run: the message does not name the file"

[ "$failures" -eq 0 ] && echo "board-time checks passed"
exit "$failures"
