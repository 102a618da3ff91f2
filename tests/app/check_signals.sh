#!/bin/sh
# Signals in every state of a run: once, twice at once (a process group through
# timeout), a SIGINT and a SIGTERM together, in the first milliseconds, while the
# debugger is awaited; each leaves a valid summary that says interrupted, the closing
# lines, and no temporary file (a second Ctrl-C typed later: tests/board/test_signals.cpp).
# A runaway image ends with its outputs too.
# usage: check_signals.sh PANELDEMO-SIM SCRATCH-DIR [F407-IMAGE [RUNAWAY-IMAGE]]
set -u
sim="$1"
work="$2"
image="${3:-}"
runaway="${4:-}"
rm -rf "$work" && mkdir -p "$work"
failures=0
ok() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
command -v python3 >/dev/null || { echo "FAIL: python3 is missing (bash scripts/setup.sh installs it)"; exit 1; }

# check NAME DIR STATUS EXPECTED-STATUS RESULT: the summary parses and says RESULT, and its
# "stop" agrees (interrupted with interrupted, never a system reset with interrupted).
check() {
  name=$1 dir=$2 status=$3 expected=$4 result=$5
  said=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
agree = (d["result"] == "interrupted") == (d["stop"] == "interrupted")
print(d["result"], d["exit_status"]) if agree else print("stop", d["stop"], "with", d["result"])' \
    "$dir/summary.json" 2>&1)
  temporaries=$(find "$dir" -name '.*.tmp.*' | wc -l)
  if [ "$status" -ne "$expected" ] || [ "$said" != "$result $expected" ] || [ "$temporaries" -ne 0 ]; then
    fail "$name: status $status (want $expected), summary '$said', $temporaries temporary files"
  else
    ok "$name: status $status, summary '$said'"
  fi
}

# start NAME ARGS...: the simulator in the background, $pid, once it has said its banner.
start() {
  name=$1
  shift
  "$sim" "$@" --out "$work/$name" >"$work/$name.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 200); do
    grep -q "writing to" "$work/$name.log" 2>/dev/null && return 0
    sleep 0.02
  done
}

start once --cycles 1000
kill -TERM "$pid"; wait "$pid"; check once "$work/once" $? 143 interrupted
grep -q '^ended: interrupted (SIGTERM)' "$work/once.log" || fail "once: no closing lines"

# timeout sends SIGTERM to the child and again to its process group.
i=0
for delay in 0.3 0.5 0.7 0.9; do
  i=$((i + 1))
  timeout -s TERM "$delay" "$sim" --cycles 1000 --out "$work/timeout-$i" >"$work/timeout-$i.log" 2>&1
  status=$?
  [ "$status" -eq 124 ] && status=143 # timeout's own status for a child it stopped
  check "through timeout after $delay s" "$work/timeout-$i" "$status" 143 interrupted
  grep -q '^ended: interrupted' "$work/timeout-$i.log" || fail "timeout $delay: no closing lines"
done

start both --cycles 1000
kill -INT "$pid"; kill -TERM "$pid"; kill -INT "$pid"; wait "$pid"
status=$? # whichever the process took first
check "SIGINT, SIGTERM and SIGINT together" "$work/both" $status $([ $status -eq 130 ] && echo 130 || echo 143) interrupted

# So early that the program may not have begun (the loader's first milliseconds): then
# nothing at all is written, never a part.
for delay in 0.005 0.02 0.05; do
  "$sim" --cycles 1000 --out "$work/early-$delay" >"$work/early-$delay.log" 2>&1 &
  pid=$!
  sleep "$delay"; kill -TERM "$pid"; wait "$pid"
  status=$?
  if [ ! -e "$work/early-$delay" ] && [ "$status" -eq 143 ]; then ok "SIGTERM after $delay s: before the program began"
  else check "SIGTERM after $delay s" "$work/early-$delay" $status 143 interrupted; fi
done

if [ -f "$image" ]; then
  start gdb-wait --image "$image" --gdb 0 --ms 600000
  kill -TERM "$pid"; wait "$pid"; check "while the debugger is awaited" "$work/gdb-wait" $? 143 interrupted
else
  echo "skip the debugger's wait: $image is not built"
fi
if [ -f "$runaway" ]; then
  "$sim" --image "$runaway" --out "$work/runaway" >"$work/runaway.log" 2>&1
  check "a branch into the peripheral region" "$work/runaway" $? 1 failed
else
  echo "skip the runaway image: $runaway is not built"
fi
[ "$failures" -eq 0 ]
