#!/bin/sh
# A user's image touching blocks that are only present: the run goes on, and the closing
# lines and the summary name each register it used and how often.
# usage: check_image_present.sh PANELDEMO-SIM SCRATCH-DIR PRESENT-IMAGE
set -u
sim="$1"
dir="$2"
image="$3"
rm -rf "$dir"
mkdir -p "$dir"
if [ ! -f "$image" ]; then
  echo "skip: $image is not built (cmake --preset f103 && cmake --build --preset f103)"
  exit 0
fi
fail() {
  echo "FAIL: $*"
  exit 1
}

"$sim" --image "$image" --ms 50 --no-touch --out "$dir/out" >"$dir/stdout" 2>"$dir/stderr"
grep -q '^image: I2C2.CR1 written 3 times, read once, not modelled$' "$dir/stdout" ||
  fail "the closing lines do not name I2C2.CR1"
grep -q '"engine_report": \[.*"I2C2.TRISE read once, not modelled"' "$dir/out/summary.json" ||
  fail "the summary does not name I2C2.TRISE"
grep -q '"halted_in": "done"' "$dir/out/summary.json" || fail "the image did not run to its end"
echo "ok"
