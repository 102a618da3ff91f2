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
# Waits up to 10 s for a condition, a tenth of a second at a time.
wait_for() {
  n=0
  while ! eval "$1"; do
    sleep 0.1
    n=$((n + 1))
    [ "$n" -lt 100 ] || { fail "waited in vain for: $2"; return 1; }
  done
}
wait_for 'grep -q "002-t" "$work/w.log"' "the read-back screen's picture"
xdotool key space
wait_for 'xdotool getwindowname "$win" | grep -q paused' "the title to say paused"
xwd -silent -id "$win" -out "$work/shot.xwd" || fail "xwd could not dump the window"
xdotool key s
wait_for 'grep -q "snapshot" "$work/w.log"' "the picture S takes"
xdotool key space
xdotool mousemove --window "$win" 240 400 mousedown 1
sleep 0.2
xdotool mousemove --window "$win" 250 410
sleep 0.2
xdotool mouseup 1
xdotool key r
# The firmware starts again and says who it is.
wait_for '[ "$(grep -c "console: id is 80" "$work/w.log")" -ge 3 ]' "the console's line after the reset"
xdotool key q
if ! wait_for '! kill -0 "$pid" 2>/dev/null' "the program to end after Q"; then
  kill "$pid" 2>/dev/null
fi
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

[ "$failures" -eq 0 ] && echo "window program checks passed"
exit "$failures"
