#!/bin/sh
# paneldemo-sim --image as a user runs it: the launcher starts the image program, the
# board is the image's, the outputs are written and the summary names the engine, the
# image and its build id; --trace-regs puts named register accesses in the trace.
# usage: check_image_run.sh PANELDEMO-SIM SCRATCH-DIR F407-IMAGE
set -u
sim="$1"
dir="$2"
image="$3"
rm -rf "$dir"
mkdir -p "$dir"
if [ ! -f "$image" ]; then
  echo "skip: $image is not built (cmake --preset f407 && cmake --build --preset f407)"
  exit 0
fi
fail() {
  echo "FAIL: $*"
  exit 1
}

"$sim" --image "$image" --ms 400 --no-touch --out "$dir/out" --trace "$dir/trace.txt" --trace-regs \
  >"$dir/stdout" 2>"$dir/stderr" || fail "exit status $? ($(cat "$dir/stderr"))"
grep -q '^engine: image, ' "$dir/stdout" || fail "the banner does not name the engine"
grep -q '"board": "f407"' "$dir/out/summary.json" || fail "the board is not the image's"
grep -q '"engine": "image"' "$dir/out/summary.json" || fail "the summary does not name the engine"
grep -Eq '"build_id": "[0-9a-f]{40}"' "$dir/out/summary.json" || fail "the summary has no build id"
ls "$dir/out"/*-t*.png >/dev/null 2>&1 || fail "no picture"
grep -q 'id is 80' "$dir/out/console.txt" || fail "no console line"
grep -Eq '^[0-9]+ WR RCC\.CR 0x[0-9A-F]{8}$' "$dir/trace.txt" || fail "no named register write in the trace"
grep -Eq '^[0-9]+ W REG 0x' "$dir/trace.txt" || fail "no bus access in the trace"
echo "ok: $(head -2 "$dir/stdout" | tail -1)"
