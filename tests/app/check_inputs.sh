#!/bin/sh
# What a run reads whole before it starts (the scenario, its reference pictures, a
# --serial-in file) is bounded: a device, a FIFO, a directory or a file far larger than any
# such input is refused at once with one line naming it and the reason, status 2, and
# nothing written; standard input that never ends is taken as the port takes it, not
# swallowed; a host that runs out of memory is told so in words.
# usage: check_inputs.sh SIMULATOR SCRATCH_DIR
set -u
sim=$1
work=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
mkfifo fifo
mkdir folder
# Exactly 4 MB is still a scenario, one byte more is not.
{ head -c $((4194304 - 9)) /dev/zero | tr '\0' '#' && printf '\nwait 1ms'; } >largest.txt
{ cat largest.txt && echo; } >big.txt
head -c 8388609 /dev/zero >big.bin
head -c 16777217 /dev/zero >big.png
printf 'compare-screen /dev/zero\n' >ref-device.txt
printf 'compare-screen fifo\n' >ref-fifo.txt
printf 'compare-screen big.png\n' >ref-big.txt

# label | arguments | standard input | the one line expected on standard error
while IFS='|' read -r label args input want; do
  out="$work/out-$label"
  # shellcheck disable=SC2086
  timeout 20 "$sim" $args --ms 300 --out "$out" <"$input" >"$label.log" 2>"$label.err"
  status=$?
  [ "$status" -eq 2 ] || fail "$label: status $status, want 2 (124: it hung)"
  [ "$(cat "$label.err")" = "paneldemo-sim: $want" ] || fail "$label: said '$(cat "$label.err")', want '$want'"
  [ ! -e "$out" ] || fail "$label: a refused run created its output directory"
done <<'EOF'
scenario-device|--scenario /dev/zero|/dev/null|/dev/zero: a device, not a file (- reads a scenario from standard input)
scenario-fifo|--scenario fifo|/dev/null|fifo: a FIFO, not a file (- reads a scenario from standard input)
scenario-folder|--scenario folder|/dev/null|folder: a directory, not a file (- reads a scenario from standard input)
scenario-large|--scenario big.txt|/dev/null|big.txt: a file of 4194305 bytes: a scenario has at most 4 MB
scenario-stdin|--scenario -|/dev/zero|(standard input): a scenario has at most 4 MB, and more came
reference-device|--scenario ref-device.txt|/dev/null|ref-device.txt:1: compare-screen /dev/zero: a device, not a file
reference-fifo|--scenario ref-fifo.txt|/dev/null|ref-fifo.txt:1: compare-screen ./fifo: a FIFO, not a file
reference-large|--scenario ref-big.txt|/dev/null|ref-big.txt:1: compare-screen ./big.png: a file of 16777217 bytes: a reference picture has at most 16 MB
serial-device|--serial-in /dev/zero|/dev/null|--serial-in /dev/zero: a device, not a file (--serial-in - takes standard input as it comes)
serial-fifo|--serial-in fifo|/dev/null|--serial-in fifo: a FIFO, not a file (--serial-in - takes standard input as it comes)
serial-large|--serial-in big.bin|/dev/null|--serial-in big.bin: a file of 8388609 bytes: serial input from a file has at most 8 MB
EOF

# The limit itself is a scenario.
timeout 20 "$sim" --scenario largest.txt --ms 300 --out largest >largest.log 2>&1 ||
  fail "a scenario of exactly 4 MB and one action: status $?"

# The summaries paneldemo-sim-compare reads: the same bounds, and a field that is not
# what this simulator writes is one line and status 2, not an abort.
compare="$(dirname "$sim")/paneldemo-sim-compare"
mkdir -p zero piped broken
"$sim" --ms 300 --out good >good.log 2>&1 || fail "a run to compare: status $?"
ln -s /dev/zero zero/summary.json
mkfifo piped/summary.json
sed 's/"since_previous_s": [0-9.]*/"since_previous_s": soon/' good/summary.json >broken/summary.json
line=$(grep -n '"since_previous_s"' good/summary.json | head -n 1 | cut -d: -f1)
while IFS='|' read -r dir want; do
  timeout 20 "$compare" good "$dir" >compare.log 2>compare.err
  status=$?
  [ "$status" -eq 2 ] || fail "compare with $dir: status $status, want 2 (124: it hung)"
  [ "$(cat compare.err)" = "paneldemo-sim-compare: $dir/summary.json$want" ] ||
    fail "compare with $dir: said '$(cat compare.err)'"
done <<EOF
zero|: a device, not a file
piped|: a FIFO, not a file
broken|:$line: 'soon' is not a number: not a summary of this simulator
EOF

# Standard input without end, as the serial input: read as the port takes it (a few
# kilobytes ahead), so the run ends at its time limit as any other.
timeout 20 "$sim" --serial-in - --ms 300 --out endless </dev/zero >endless.log 2>&1
status=$?
[ "$status" -eq 0 ] || fail "--serial-in - from /dev/zero: status $status, want 0 (124: it hung)"

# Short of memory (address-space limits the run cannot live with, each failing somewhere
# else): one line saying so and status 2, or a run with fewer encoders; never an abort or
# a bare exception name. Not under the address sanitizer, which needs terabytes of it.
if ldd "$sim" 2>/dev/null | grep -q libasan; then
  echo "note: an address-sanitizer build; the memory cases are left out"
else
  for limit in 20000 26000 32000 38000 44000 50000 56000 62000; do
    (
      ulimit -v $limit 2>/dev/null || exit 77
      exec "$sim" --board f103 --ms 300 --out "memory-$limit" >"memory-$limit.log" 2>"memory-$limit.err"
    )
    status=$?
    [ "$status" -eq 77 ] && { echo "note: no address-space limit here; the memory cases are left out"; break; }
    said=$(tail -n 1 "memory-$limit.err")
    case "$status" in
    0) ;;
    2) echo "$said" | grep -q "memory ran out" || fail "out of memory at $limit kB: '$said'" ;;
    127) echo "$said" | grep -q "error while loading shared libraries" || fail "at $limit kB: status 127: '$said'" ;;
    *) fail "out of memory at $limit kB: status $status: '$said'" ;;
    esac
    if grep -q "bad_alloc\|terminate called" "memory-$limit.err"; then fail "out of memory at $limit kB: a bare exception"; fi
  done
fi

[ "$failures" -eq 0 ] && echo "input checks passed"
exit "$failures"
