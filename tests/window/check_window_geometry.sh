#!/bin/sh
# The window's shape and words, on the display of with_xvfb.sh (1280 x 1024): a scale that
# does not fit is brought down with one line; resized, the glass keeps its shape between
# black bars and the mouse lands where the glass is under it; the title names the screen
# as the glass numbers it and starts counting again at a reset; the console comes a whole
# line at a time; the first line tells the keys.
# usage: check_window_geometry.sh SIMULATOR XWD_MATCHES_PNG SCRATCH_DIR
set -u
sim=$1
compare=$2
work=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in xdotool xwd; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/setup.sh)"; exit 1; }
done
rm -rf "$work" && mkdir -p "$work"

wait_for() {
  n=0
  while ! eval "$1"; do
    sleep 0.1
    n=$((n + 1))
    [ "$n" -lt 100 ] || { fail "waited in vain for: $2"; return 1; }
  done
}
# click X Y: a press and a release at window pixel (X, Y).
click() {
  xdotool mousemove --window "$win" "$1" "$2" mousedown 1
  sleep 0.2
  xdotool mouseup 1
  sleep 0.2
}

"$sim" --board f407 --window --scale 2 --speed 1 --out "$work/w" >"$work/w.log" 2>"$work/w.err" &
pid=$!
win=$(timeout 10 xdotool search --sync --name 'paneldemo f407' | head -n 1)
if [ -z "$win" ]; then
  fail "no window appeared"
  kill "$pid" 2>/dev/null
  cat "$work/w.err"
  exit 1
fi
xdotool getwindowgeometry "$win" | grep -q 'Geometry: 480x800' || fail "not at scale 1: $(xdotool getwindowgeometry "$win")"

# The first screen the glass does not name, as the title counts it from power-on; then the
# read-back screen, test 2 on its title bar, under the title's same name.
wait_for 'xdotool getwindowname "$win" | grep -q "| screen [0-9]* |"' "the title to count a screen"
first=$(xdotool getwindowname "$win" | sed -n 's/.*| \(screen [0-9]*\) |.*/\1/p')
wait_for 'xdotool getwindowname "$win" | grep -q "| test 2 |"' "the title to name test 2"
xdotool getwindowname "$win" | grep -q 'R reset, Space pause, S picture, Q quit' || fail "the title has no keys"

# Twice as wide: the glass at scale 1 between two bars of 240 pixels (all of it on the
# screen, for xwd).
xdotool windowmove "$win" 0 0
xdotool windowsize "$win" 960 800
xdotool key space
wait_for 'xdotool getwindowname "$win" | grep -q paused' "the title to say paused"
sleep 0.3
xwd -silent -id "$win" -out "$work/wide.xwd" || fail "xwd could not dump the window"
xdotool key s
wait_for 'grep -q "snapshot" "$work/w.log"' "the picture S takes"
xdotool key space
click 340 300 # glass (100, 300)
# Half as large and twice as wide as that: scale 0.5, bars of 120 pixels.
xdotool windowsize "$win" 480 400
sleep 0.3
click 170 100 # glass (100, 200)
xdotool windowsize "$win" 480 800

# A reset: the count of the screens the glass does not name starts again.
xdotool key r
wait_for 'xdotool getwindowname "$win" | grep -q "| $first |"' "the title to count from '$first' again after R"
wait_for '[ "$(grep -c "console: id is 80" "$work/w.log")" -ge 3 ]' "the console's line after the reset"
xdotool key q
wait_for '! kill -0 "$pid" 2>/dev/null' "the program to end after Q" || kill "$pid" 2>/dev/null
wait "$pid"

snapshot=$(sed -n 's/.*"file": "\([^"]*\)", "time_s": [0-9.e+-]*, "reason": "snapshot".*/\1/p' "$work/w/summary.json" | head -n 1)
if [ -n "$snapshot" ]; then
  "$compare" "$work/wide.xwd" "$work/w/$snapshot" || fail "the wide window is not the picture between black bars"
else
  fail "S took no picture"
fi
grep -q 'press 100 300$' "$work/w/stylus.txt" || fail "a click in the wide window: $(grep press "$work/w/stylus.txt")"
grep -q 'press 100 200$' "$work/w/stylus.txt" || fail "a click at scale 0.5: $(grep press "$work/w/stylus.txt")"
grep -qx 'paneldemo-sim: --window: --scale 2 does not fit the screen (1280 x 1024 usable): scale 1' "$work/w.err" ||
  fail "the scale brought down is not told: $(cat "$work/w.err")"
head -n 1 "$work/w.log" | grep -q 'keys: R reset button, Space pause, S picture, Q or Esc quit' ||
  fail "the first line does not tell the keys: $(head -n 1 "$work/w.log")"
# Whole console lines, and picture names a live session needs.
[ "$(grep -c '\[f407\] console:' "$work/w.log")" -eq "$(grep -cx '\[f407\] console: id is 80' "$work/w.log")" ] ||
  fail "console lines mixed with others: $(grep '\[f407\] console:' "$work/w.log" | grep -vx '\[f407\] console: id is 80' | head -n 2)"
grep -q '^\[f407\] 0001-t00000\.[0-9]*s\.png' "$work/w.log" || fail "picture names not of 4 digits: $(grep -m 1 '\.png' "$work/w.log")"
sed -n '/^\[f407\] console/,/^$/p' "$work/w.log" | sed '$d' | grep -q '^$' && fail "a blank line among the run's lines"

[ "$failures" -eq 0 ] && echo "window geometry checks passed"
exit "$failures"
