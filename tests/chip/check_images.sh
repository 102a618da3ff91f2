#!/bin/sh
# Checks a built chip image with the toolchain's own tools.
#
#   check_images.sh image BOARD ELF IRQS FPU   vector table, stack, no heap, floating
#                                              point (FPU yes or no), memory figures
#   check_images.sh sources SRCDIR CORE_SOURCES ELF...
#                                              every image links exactly the application
#                                              sources of the list, and Core's
#                                              preprocessor conditions test only Core's
#                                              own macros
#
# The tools are arm-none-eabi-* unless CROSS_PREFIX says otherwise.
set -eu
prefix=${CROSS_PREFIX:-arm-none-eabi-}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
sym() { "${prefix}nm" "$1" | awk -v s="$2" '$3 == s { print $1; exit }'; }
dec() { printf '%d' "0x$1"; }

check_image() {
  board=$1 elf=$2 irqs=$3 fpu=$4
  [ -f "$elf" ] || { echo "FAIL: no image $elf"; exit 1; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT

  # -- vector table: first in flash, 16 + IRQS words ------------------------------------
  "${prefix}readelf" -S -W "$elf" | sed -n 's/^ *\[ *[0-9]*\] *//p' >"$tmp/sections"
  vt=$(awk '$1 == ".isr_vector" { print $3, $5 }' "$tmp/sections")
  set -- $vt
  if [ "${1:-}" != 08000000 ]; then
    fail "$board: .isr_vector is not at the start of the flash (at ${1:-nowhere})"
  fi
  words=$((16 + irqs))
  if [ "$(dec "${2:-0}")" -ne $((words * 4)) ]; then
    fail "$board: vector table of $(dec "${2:-0}") bytes, expected $((words * 4)) (16 core + $irqs peripheral slots)"
  else
    ok "$board: vector table of $words words at 0x08000000"
  fi
  first=$(awk '$3 ~ /^0800/ && $2 != "NOBITS" { print $1 " " $3 }' "$tmp/sections" | sort -k2 | head -1 | cut -d' ' -f1)
  [ "$first" = .isr_vector ] || fail "$board: the image starts with $first, not the vector table"
  "${prefix}objcopy" -O binary -j .isr_vector "$elf" "$tmp/vt.bin"
  # Little-endian words, one per line, as lowercase hex.
  od -An -v -tx1 "$tmp/vt.bin" | tr -s ' \n' '\n\n' | sed '/^$/d' |
    awk '{ b[n++] = $1 } END { for (i = 0; i + 3 < n; i += 4) print b[i+3] b[i+2] b[i+1] b[i] }' >"$tmp/vt.words"
  head -c "$((words * 4))" "$(dirname "$elf")/$(basename "$elf" .elf).bin" 2>/dev/null | cmp -s - "$tmp/vt.bin" ||
    fail "$board: the .bin image does not begin with the vector table"

  word() { sed -n "$(($1 + 1))p" "$tmp/vt.words"; }
  thumb() { printf '%08x' $(($(dec "$(sym "$elf" "$1")") | 1)); }

  [ "$(word 0)" = "$(sym "$elf" _estack)" ] || fail "$board: initial stack pointer $(word 0) is not _estack"
  [ "$(word 1)" = "$(thumb Reset_Handler)" ] || fail "$board: reset entry $(word 1) is not Reset_Handler | 1"
  i=2
  for h in NMI_Handler HardFault_Handler MemManage_Handler BusFault_Handler UsageFault_Handler \
    0 0 0 0 SVC_Handler DebugMon_Handler 0 PendSV_Handler SysTick_Handler; do
    if [ "$h" = 0 ]; then
      [ "$(word $i)" = 00000000 ] || fail "$board: reserved core slot $i holds $(word $i)"
    else
      [ "$(word $i)" = "$(thumb $h)" ] || fail "$board: core slot $i holds $(word $i), not $h | 1"
    fi
    i=$((i + 1))
  done
  default=$(thumb Default_Handler)
  bad=$(awk -v d="$default" 'NR > 16 && $1 != d' "$tmp/vt.words" | wc -l)
  [ "$bad" -eq 0 ] || fail "$board: $bad peripheral slots do not lead to Default_Handler"
  odd=$(awk 'NR > 1 && $1 != "00000000" && $1 !~ /[13579bdf]$/' "$tmp/vt.words" | wc -l)
  [ "$odd" -eq 0 ] || fail "$board: $odd handler addresses are not Thumb (odd)"
  # The default handler branches to itself and never returns.
  "${prefix}objdump" -d --no-show-raw-insn --disassemble=Default_Handler "$elf" >"$tmp/default.s"
  at=$(sym "$elf" Default_Handler | sed 's/^0*//')
  grep -Eq "^ *$at:[[:space:]]+b(\.n|\.w)?[[:space:]]+$at " "$tmp/default.s" ||
    fail "$board: Default_Handler is not an endless loop"
  grep -Eq "bx[[:space:]]+lr|pop.*pc" "$tmp/default.s" && fail "$board: Default_Handler returns"
  [ "$failures" -eq 0 ] && ok "$board: core slots, reserved zeros, $irqs peripheral slots to Default_Handler (an endless loop)"

  # -- stack ----------------------------------------------------------------------------
  stack=$(awk '$1 == ".stack" { print $5 }' "$tmp/sections")
  [ "$(dec "${stack:-0}")" -eq 1024 ] || fail "$board: stack of $(dec "${stack:-0}") bytes, expected 1024"
  [ $(($(dec "$(sym "$elf" _estack)") - $(dec "$(sym "$elf" _sstack)"))) -eq 1024 ] ||
    fail "$board: _estack - _sstack is not 1024"
  [ "$failures" -eq 0 ] && ok "$board: 1024-byte stack, its top in the first vector"

  # -- no heap --------------------------------------------------------------------------
  heap=$("${prefix}nm" "$elf" | awk '$3 ~ /^(malloc|_malloc_r|free|_free_r|calloc|_calloc_r|realloc|_realloc_r|_sbrk|_sbrk_r|_Znwj|_Znaj|_ZdlPv|_ZdaPv|_ZdlPvj|__sinit|__smakebuf_r)$/ { print $3 }')
  if [ -n "$heap" ]; then
    fail "$board: allocation linked: $(echo $heap)"
  else
    ok "$board: no malloc, free, _sbrk, operator new or stream buffers linked"
  fi

  # -- floating point -------------------------------------------------------------------
  "${prefix}objdump" -d --no-show-raw-insn "$elf" |
    grep -cE '^ +[0-9a-f]+:[[:space:]]+v(add|sub|mul|nmul|div|fma|fms|fnma|fnms|neg|abs|sqrt|cmp|cmpe|cvt|cvtr|mov|mrs|msr|ldr|str|ldm|ldmia|ldmdb|stm|stmia|stmdb|push|pop)(\.|[[:space:]])' \
      >"$tmp/fp.count" || true
  fp=$(cat "$tmp/fp.count")
  fparch=$("${prefix}readelf" -A "$elf" | sed -n 's/^ *Tag_FP_arch: *//p')
  if [ "$fpu" = yes ]; then
    [ "$fp" -gt 0 ] || fail "$board: no floating-point instructions in the image"
    [ "$fparch" = VFPv4-D16 ] || fail "$board: Tag_FP_arch is '${fparch}', expected VFPv4-D16"
    "${prefix}readelf" -A "$elf" | grep -q 'Tag_ABI_VFP_args: VFP registers' ||
      fail "$board: not built for the hardware floating-point calling convention"
    ok "$board: $fp floating-point instructions, $fparch"
  else
    [ "$fp" -eq 0 ] || fail "$board: $fp floating-point instructions in a software floating-point image"
    [ -z "$fparch" ] || fail "$board: Tag_FP_arch '$fparch' in a software floating-point image"
    ok "$board: no floating-point instructions"
  fi

  # -- memory figures -------------------------------------------------------------------
  case $board in
  f103) chip=STM32F103ZE flash=524288 ram=65536 ccm=0 ;;
  f407) chip=STM32F407ZE flash=524288 ram=131072 ccm=65536 ;;
  *) chip=unknown flash=0 ram=0 ccm=0 ;;
  esac
  report=$(dirname "$0")/../../platform/chip/size_report.sh
  if sh "$report" "${prefix}readelf" "${prefix}nm" "$elf" "$chip" "$flash" "$ram" "$ccm"; then
    ok "$board: within the chip's flash and RAM"
  else
    fail "$board: does not fit the $chip"
  fi
}

check_sources() {
  srcdir=$1 list=$2
  shift 2
  # The application sources of the list, relative to the tree.
  expected=$(echo "$list" | tr ';' '\n' | sed -n "s|^$srcdir/||p" | grep '^Core/' | sort)
  [ -n "$expected" ] || fail "no application sources in the list"
  for elf in "$@"; do
    map=$(dirname "$elf")/$(basename "$elf" .elf).map
    linked=$(sed -n 's|^LOAD .*\.dir/\(Core/.*\)\.obj$|\1|p' "$map" | sort)
    if [ "$linked" = "$expected" ]; then
      ok "$(basename "$elf" .elf): links the $(echo "$expected" | wc -l) application sources of the list"
    else
      fail "$(basename "$elf" .elf): application objects differ from the list: $(echo "$linked" | tr '\n' ' ') / $(echo "$expected" | tr '\n' ' ')"
    fi
  done
  # Every preprocessor condition in Core may test only macros Core defines itself (its
  # header guards and settings): a macro of a board, the platform, the chip or the compiler
  # there would make the application differ between the images.
  own=$(grep -rhoE '^[[:space:]]*#[[:space:]]*define[[:space:]]+[A-Za-z_][A-Za-z0-9_]*' "$srcdir/Core" |
    awk '{ print $NF }' | sort -u | tr '\n' ' ')
  conditions=$(find "$srcdir/Core" -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) | sort |
    xargs awk -v own="$own" -v root="$srcdir/" '
      BEGIN { n = split(own, o, " "); for (i = 1; i <= n; i++) ok[o[i]] = 1; ok["defined"] = 1; ok["__cplusplus"] = 1 }
      FNR == 1 { cont = 0 }
      {
        if (cont) text = text " " $0
        else if ($0 ~ /^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)([^a-z]|$)/) { text = $0; at = FNR }
        else next
        if (text ~ /\\$/) { cont = 1; sub(/\\$/, "", text); next }
        cont = 0
        count++
        gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, " ", text)
        sub(/\/\/.*/, "", text)
        sub(/^[ \t]*#[ \t]*[a-z]+/, " ", text)
        gsub(/[^A-Za-z0-9_][0-9][A-Za-z0-9_]*/, " ", text)
        while (match(text, /[A-Za-z_][A-Za-z0-9_]*/)) {
          name = substr(text, RSTART, RLENGTH)
          text = substr(text, RSTART + RLENGTH)
          if (!(name in ok)) {
            f = FILENAME
            if (index(f, root) == 1) f = substr(f, length(root) + 1)
            print f ":" at ": " name
          }
        }
      }
      END { print "conditions", count + 0 }')
  count=$(echo "$conditions" | awk '$1 == "conditions" { n += $2 } END { print n + 0 }')
  hits=$(echo "$conditions" | grep -v '^conditions ' || true)
  if [ -n "$hits" ]; then
    fail "Core's preprocessor conditions test macros Core does not define (a board, the platform or the compiler would choose):"
    echo "$hits"
  else
    ok "Core's $count preprocessor conditions test only macros Core defines itself: none of a board, the platform, the chip or the compiler"
  fi
}

mode=${1:-}
shift || true
case $mode in
image) check_image "$@" ;;
sources) check_sources "$@" ;;
*)
  echo "usage: $0 image BOARD ELF IRQS yes|no | sources SRCDIR CORE_SOURCES ELF..." >&2
  exit 2
  ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
