#!/bin/sh
# The pictures, contact sheet and summary of a whole cycle are byte for byte the same
# whether one encoder thread writes them or several.
# usage: check_encoders.sh SIMULATOR SCRATCH_DIR
set -u
sim=$1
work=$2
rm -rf "$work" && mkdir -p "$work"

# Same --out both times, so that the files naming it agree too.
"$sim" --board f407 --encoders 1 --out "$work/run" >"$work/one.log" 2>&1 || {
  echo "FAIL: the run with one encoder exited with $?"
  exit 1
}
mv "$work/run" "$work/one"
"$sim" --board f407 --encoders 3 --out "$work/run" >"$work/three.log" 2>&1 || {
  echo "FAIL: the run with three encoders exited with $?"
  exit 1
}
pictures=$(ls "$work/one" | grep -c '\.png$')
[ "$pictures" -ge 20 ] || {
  echo "FAIL: only $pictures pictures in a whole cycle"
  exit 1
}
if ! diff -r "$work/one" "$work/run"; then
  echo "FAIL: the outputs differ between one and three encoders"
  exit 1
fi
echo "ok: $pictures pictures, the contact sheet and the summary are the same with 1 and 3 encoders"
