#!/bin/sh
# Prints what a chip image takes of the chip's flash and RAM, and how much of the flash
# the picture and the fonts take.
# usage: size_report.sh READELF NM IMAGE.elf CHIP FLASH_BYTES RAM_BYTES CCM_BYTES
# Flash counts everything loaded from the flash image (with alignment gaps), the initial
# values of .data included; RAM everything placed in the SRAM: stack, .data and .bss.
set -eu
readelf=$1 nm=$2 elf=$3 chip=$4 flash=$5 ram=$6 ccm=$7
name=$(basename "$elf" .elf)

hex='function hex(s,   i, v) { v = 0; s = tolower(s); sub(/^0x/, "", s); for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }'

# Program headers: LOAD Offset VirtAddr PhysAddr FileSiz MemSiz ...
extent=$("$readelf" -l -W "$elf" | awk -v flash="$flash" -v ram="$ram" -v ccm="$ccm" "$hex"'
  function in_range(a, base, len) { return len > 0 && a >= base && a < base + len }
  $1 == "LOAD" {
    virt = hex($3); phys = hex($4); filesz = hex($5); memsz = hex($6)
    if (filesz > 0 && in_range(phys, 134217728, flash) && phys + filesz - 134217728 > f) f = phys + filesz - 134217728
    if (in_range(virt, 536870912, ram) && virt + memsz - 536870912 > r) r = virt + memsz - 536870912
    if (in_range(virt, 268435456, ccm) && virt + memsz - 268435456 > c) c = virt + memsz - 268435456
  }
  END { print f + 0, r + 0, c + 0 }')
set -- $extent
used_flash=$1 used_ram=$2 used_ccm=$3

sections=$("$readelf" -S -W "$elf" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk "$hex"'
  $1 == ".stack" { s = hex($5) } $1 == ".data" { d = hex($5) } $1 == ".bss" { b = hex($5) }
  END { printf "stack %d, data %d, bss %d", s, d, b }')

blobs=$("$nm" -S "$elf" | awk -v used="$used_flash" "$hex"'
  NF == 4 && $4 ~ /^gImage_/ { p += hex($2) }
  NF == 4 && ($4 ~ /^asc2_/ || $4 ~ /^tfont/) { t += hex($2) }
  END { printf "picture %d bytes (%.1f %% of the flash used), fonts %d bytes (%.1f %%)", p, 100 * p / used, t, 100 * t / used }')

awk -v name="$name" -v chip="$chip" -v f="$used_flash" -v flash="$flash" -v r="$used_ram" -v ram="$ram" \
    -v c="$used_ccm" -v ccm="$ccm" -v sections="$sections" -v blobs="$blobs" 'BEGIN {
  printf "%s on the %s:\n", name, chip
  printf "  flash %7d of %7d bytes (%5.1f %%)\n", f, flash, 100 * f / flash
  printf "  RAM   %7d of %7d bytes (%5.1f %%): %s\n", r, ram, 100 * r / ram, sections
  if (ccm > 0) printf "  CCM   %7d of %7d bytes\n", c, ccm
  printf "  %s\n", blobs
  if (f > flash || r > ram || c > ccm) { print "  the image does not fit the chip"; exit 1 }
}'
