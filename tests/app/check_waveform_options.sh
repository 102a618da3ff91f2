#!/bin/sh
# The waveform and window options as a user gives them: the dump in place and nothing
# left behind, mistakes refused with one line and status 2.
# usage: check_waveform_options.sh SIMULATOR SCRATCH_DIR
set -u
sim=$1
work=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"

"$sim" --board f103 --ms 300 --out "$work/run" --vcd "$work/run.vcd" --vcd-from 100ms --vcd-to 0.2s \
  --vcd-signals uart,pins >"$work/run.log" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "a run with --vcd: exit status $status"
grep -q '^\$var wire 1 . TX \$end$' "$work/run.vcd" || fail "no TX wire in the dump"
grep -q '^\$var wire 1 . PB1 \$end$' "$work/run.vcd" || fail "no PB1 wire in the dump"
if grep -q 'NE4' "$work/run.vcd"; then fail "the bus in a dump without the bus group"; fi
grep -q '^#100000000$' "$work/run.vcd" || fail "the dump does not start at 100 ms"
[ "$(tail -n 1 "$work/run.vcd")" = "#200000000" ] || fail "the dump does not end at 200 ms"
ls -A "$work" | grep -q "^\.run\.vcd\.tmp\." && fail "a partial dump was left behind"

# A dump that cannot be written: status 2, one line naming the file.
"$sim" --board f103 --ms 50 --out "$work/bad" --vcd "$work/missing/dir/x.vcd" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 2 ] || fail "unwritable dump: exit status $status, want 2"
grep -q 'missing/dir/x.vcd' "$work/err.txt" || fail "unwritable dump: the error does not name the file"

for args in "--vcd-from 1s" "--vcd x.vcd --vcd-from 2s --vcd-to 1s" "--vcd x.vcd --vcd-signals wires" \
  "--vcd x.vcd --vcd-to soon" "--vcd x.vcd --vcd-from 5" "--vcd x.vcd --vcd-to 100" "--speed 2" "--window --speed fast" "--window --scale 3" "--virtual-user"; do
  # shellcheck disable=SC2086
  "$sim" $args >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  [ "$status" -eq 2 ] || fail "'$args': exit status $status, want 2"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "'$args': not one line of error"
done

# A display that does not answer: the window cannot open, status 2 and one line naming it
# (never a run drawn nowhere that passes).
display=917
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
DISPLAY=":$display" WAYLAND_DISPLAY='' SDL_VIDEODRIVER='' "$sim" --window --ms 100 --out "$work/no-display" \
  >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 2 ] || fail "--window on a display nobody serves: exit status $status, want 2"
grep -q "^paneldemo-sim: --window: cannot open the display :$display" "$work/err.txt" ||
  fail "--window on a display nobody serves: $(cat "$work/err.txt")"
[ -e "$work/no-display" ] && fail "--window on a display nobody serves: the output directory was made"

[ "$failures" -eq 0 ] && echo "waveform and window option checks passed"
exit "$failures"
