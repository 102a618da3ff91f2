#!/bin/sh
# Runs a command on a display of its own: starts Xvfb, runs COMMAND with DISPLAY set to
# it (and no Wayland), stops Xvfb afterwards. Fails, naming the package, when Xvfb is
# missing.
# usage: with_xvfb.sh COMMAND [ARGS...]
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "FAIL: Xvfb is not installed (scripts/setup.sh installs xvfb)"
  exit 1
fi
tmp=$(mktemp -d)
# -displayfd: the server picks a free display and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$tmp/display" ] && [ "$tries" -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if [ ! -s "$tmp/display" ]; then
  echo "FAIL: Xvfb did not start:"
  cat "$tmp/xvfb.log"
  kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
  exit 1
fi
DISPLAY=":$(head -n 1 "$tmp/display")"
export DISPLAY
unset WAYLAND_DISPLAY
XDG_RUNTIME_DIR="$tmp"
export XDG_RUNTIME_DIR
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$tmp"
exit "$status"
