#!/bin/sh
# paneldemo-sim --image refuses what the chip would not boot: exit status 2 and one line
# on standard error, before anything is written.
# usage: check_image_refusals.sh PANELDEMO-SIM SCRATCH-DIR F103-IMAGE [F407-IMAGE]
set -u
sim="$1"
dir="$2"
f103_image="$3"
f407_image="${4:-}"
rm -rf "$dir"
mkdir -p "$dir"
failures=0

refused() { # name, then the arguments
  name="$1"
  shift
  "$sim" "$@" --out "$dir/out-$name" >"$dir/$name.out" 2>"$dir/$name.err"
  status=$?
  lines=$(wc -l <"$dir/$name.err")
  if [ "$status" -ne 2 ] || [ "$lines" -ne 1 ] || [ -e "$dir/out-$name" ]; then
    echo "FAIL $name: status $status, $lines lines on stderr, output directory $([ -e "$dir/out-$name" ] && echo written || echo absent)"
    cat "$dir/$name.err"
    failures=$((failures + 1))
  else
    echo "ok   $name: $(cat "$dir/$name.err")"
  fi
}

printf 'not an image\n' >"$dir/text.elf"
head -c 30 "$sim" >"$dir/truncated.elf"
refused text --image "$dir/text.elf"
refused truncated --image "$dir/truncated.elf"
refused host-program --image "$sim"
refused missing --image "$dir/none.elf"
refused device --image /dev/zero
mkfifo "$dir/pipe.elf"
refused fifo --image "$dir/pipe.elf"
# No output may be written over the image it runs; the image is kept byte for byte.
cp "$f103_image" "$dir/mine.elf"
for option in --trace --vcd --junit; do
  refused "output-over-image${option}" --image "$dir/mine.elf" "$option" "$dir/mine.elf"
  cmp -s "$f103_image" "$dir/mine.elf" || {
    echo "FAIL $option over the image changed it"
    failures=$((failures + 1))
  }
done
if [ -f "$f407_image" ]; then
  refused other-core --image "$f407_image" --board f103
else
  echo "skip other-core: $f407_image is not built"
fi
[ "$failures" -eq 0 ]
