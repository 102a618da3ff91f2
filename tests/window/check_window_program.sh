#!/bin/sh
# The simulator's window as a person uses it, on the display of with_xvfb.sh: the window
# paused and dumped with xwd against the picture S takes at that moment, the mouse through
# xdotool as the stylus, R as the reset button, Q ending the run with its outputs.
# usage: check_window_program.sh SIMULATOR XWD_MATCHES_PNG SCRATCH_DIR
set -u
sim=$1
compare=$2
work=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in xdotool xwd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is not installed (scripts/setup.sh installs xdotool and x11-apps)"
    exit 1
  fi
done
rm -rf "$work" && mkdir -p "$work"

"$sim" --board f103 --window --scale 1 --speed 1 --cycles 3 --out "$work/w" >"$work/w.log" 2>&1 &
pid=$!
win=$(timeout 10 xdotool search --sync --name 'paneldemo f103' | head -n 1)
if [ -z "$win" ]; then
  fail "no window appeared"
  kill "$pid" 2>/dev/null
  cat "$work/w.log"
  exit 1
fi
xdotool windowfocus --sync "$win" 2>/dev/null
sleep 2.2 # the identification and read-back screen is up
xdotool key space
sleep 0.5
xwd -silent -id "$win" -out "$work/shot.xwd" || fail "xwd could not dump the window"
xdotool key s
sleep 0.3
xdotool key space
xdotool mousemove --window "$win" 240 400 mousedown 1
sleep 0.2
xdotool mousemove --window "$win" 250 410
sleep 0.2
xdotool mouseup 1
xdotool key r
sleep 0.6 # the firmware starts again and says who it is
xdotool key q
status=0
wait "$pid" || status=$?

[ "$status" -eq 0 ] || fail "quitting the window: exit status $status, want 0"
snapshot=$(sed -n 's/.*"file": "\([^"]*\)", "time_s": [0-9.e+-]*, "reason": "snapshot".*/\1/p' "$work/w/summary.json" | head -n 1)
if [ -z "$snapshot" ]; then
  fail "S took no picture"
else
  "$compare" "$work/shot.xwd" "$work/w/$snapshot" || fail "the window differs from the picture S took"
fi
grep -q '"stop": "interrupted"' "$work/w/summary.json" || fail "the summary does not say the run was interrupted"
grep -q '"reason": "reset"' "$work/w/summary.json" || fail "R did not reset the firmware"
grep -q 'press 240 400' "$work/w/stylus.txt" || fail "the mouse press is not in stylus.txt"
grep -q 'lift' "$work/w/stylus.txt" || fail "the mouse release is not in stylus.txt"
[ "$(grep -c 'console: id is 80' "$work/w.log")" -ge 3 ] || fail "the console's lines are not on the terminal"

[ "$failures" -eq 0 ] && echo "window program checks passed"
exit "$failures"
