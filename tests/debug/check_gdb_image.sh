#!/bin/sh
# gdb-multiarch in batch mode against a chip image on the simulated board: a breakpoint
# at lcd_init and the backtrace, lcddev after it, a watchpoint on POINT_COLOR, stepi,
# the registers (the FPU's on the M4), the monitor commands (time, bus, picture,
# break-bus, reset), and a debugged run continued to its end writing the same pictures,
# console and trace as the same run without a debugger. Every wait is bounded.
# Usage: check_gdb_image.sh SIMULATOR IMAGE.elf f103|f407 SCRATCH_DIR
set -u
sim=$1
image=$2
board=$3
work=$4
ms=1200 # the start-up, the title and part of the identification screen
if ! command -v gdb-multiarch >/dev/null 2>&1; then
  echo "SKIP: gdb-multiarch is not installed (scripts/setup.sh installs it)"
  exit 77
fi
if [ ! -f "$image" ]; then
  echo "SKIP: no image $image (build it with: cmake --preset $board && cmake --build --preset $board)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
failures=0
ok() { echo "ok: $1"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check NAME FILE ERE
  if grep -Eq -- "$3" "$2"; then ok "$1"; else fail "$1: no match for /$3/ in $2"; fi
}

# Starts the simulator with the debugger's port in the background; sets $port and $sim_pid.
start_sim() { # start_sim NAME ARGS...
  name=$1
  shift
  timeout 120 "$sim" --image "$image" --ms "$ms" --gdb 0 "$@" >"$work/$name.log" 2>&1 &
  sim_pid=$!
  port=
  for _ in $(seq 1 200); do
    port=$(sed -n 's/^gdb: .* 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/$name.log" | head -1)
    [ -n "$port" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  fail "$name: the simulator never said its port"
  cat "$work/$name.log"
  exit 1
}

run_gdb() { # run_gdb NAME COMMAND...: a batch session against the simulator started last
  name=$1
  shift
  timeout 90 gdb-multiarch -batch -nx -ex 'set pagination off' -ex 'set confirm off' \
    -ex "file $image" -ex "target remote 127.0.0.1:$port" "$@" >"$work/$name.gdb" 2>&1
  wait "$sim_pid"
  echo $? >"$work/$name.status"
}

# 1. What a user does at a breakpoint.
start_sim session --out "$work/session"
run_gdb session \
  -ex 'monitor time' \
  -ex 'break lcd_init' -ex 'continue' -ex 'bt' \
  -ex 'finish' -ex 'print lcddev' \
  -ex 'monitor time' \
  -ex 'watch POINT_COLOR' -ex 'continue' -ex 'bt 1' -ex 'delete' \
  -ex 'printf "pc before stepi %#x\n", $pc' -ex 'stepi' -ex 'printf "pc after stepi %#x\n", $pc' \
  -ex 'info registers' -ex 'info all-registers' \
  -ex 'monitor bus 3' -ex 'monitor picture at-watch' \
  -ex 'monitor break-bus REG 0x2C00' -ex 'continue' -ex 'monitor bus 1' -ex 'monitor break-bus off' \
  -ex 'monitor reset' -ex 'maintenance flush register-cache' -ex 'bt 1' \
  -ex 'kill'
out=$work/session.gdb
check "time at the first instruction" "$out" '^virtual time 0\.000000000 s'
check "breakpoint at lcd_init" "$out" '^Breakpoint 1, .*lcd_init'
check "backtrace names main" "$out" '^#1 .* main \(\)'
check "lcddev after lcd_init" "$out" 'width = 480, height = 800'
check "virtual time grew across continue" "$out" '^virtual time 0\.[0-9]*[1-9][0-9]* s'
check "watchpoint on POINT_COLOR" "$out" '^Hardware watchpoint 2: POINT_COLOR'
check "watchpoint's new value" "$out" '^New value = 65535'
check "stopped in the function that sets it" "$out" '^#0 .*drawtestpage'
check "bus accesses" "$out" '^[0-9]+ W (REG|RAM) 0x[0-9A-F]{4}$'
check "picture written" "$out" "^wrote .*at-watch\.png"
[ -s "$work/session/at-watch.png" ] || fail "no at-watch.png in the output directory"
check "bus break" "$out" 'bus break: W REG 0x2C00'
check "general registers" "$out" '^xpsr +0x'
check "reset: back at the reset entry" "$out" '^#0 .*Reset_Handler'
[ "$(cat "$work/session.status")" = 0 ] && [ -s "$work/session/summary.json" ] && ok "killed: the run ends, outputs written" ||
  fail "killed session: status $(cat "$work/session.status"), summary: $(ls "$work/session")"
check "killed: the summary's stop" "$work/session/summary.json" '"stop": "debugger"'
check "killed: the closing line" "$work/session.log" '^ended: by the debugger \(killed\) at 0\.[0-9]+ s of virtual time$'
if grep -q 'time limit\|PASSED' "$work/session.log"; then fail "killed: the run says time limit or PASSED"; else ok "killed: neither time limit nor PASSED"; fi
pc_before=$(sed -n 's/^pc before stepi //p' "$out")
pc_after=$(sed -n 's/^pc after stepi //p' "$out")
if [ -n "$pc_before" ] && [ -n "$pc_after" ] && [ "$pc_before" != "$pc_after" ]; then
  ok "stepi advanced ($pc_before -> $pc_after)"
else
  fail "stepi did not advance ($pc_before -> $pc_after)"
fi
if [ "$board" = f407 ]; then
  check "FPU registers on the M4" "$out" '^fpscr +0x'
  check "s31 on the M4" "$out" '^s31 '
  check "d15 on the M4" "$out" '^d15 '
elif grep -Eq '^(fpscr|s0|d0) ' "$out"; then
  fail "FPU registers shown on the M3"
else
  ok "no FPU registers on the M3"
fi

# 2. A debugged run continued to its end writes what the same run writes without one.
"$sim" --image "$image" --ms "$ms" --out "$work/plain" --trace "$work/plain.trace" >"$work/plain.log" 2>&1
start_sim debugged --out "$work/debugged" --trace "$work/debugged.trace"
# (A watchpoint left set runs the core counted, which may move an interrupt by a few
# cycles; breakpoints, steps and bus breaks change nothing.)
# The debugger reads registers whose reads clear flags on the chip (SysTick's COUNTFLAG,
# TIM6, the console's status and data): through their models, they change nothing.
if [ "$board" = f103 ]; then console=0x40013800; else console=0x40004800; fi
run_gdb debugged -ex 'break lcd_init' -ex 'continue' -ex 'break lcd_clear' -ex 'continue' \
  -ex 'x/4xw 0xE000E010' -ex 'x/4xw 0x40001010' -ex "x/2xw $console" \
  -ex 'monitor break-bus REG 0x2C00' -ex 'continue' -ex 'monitor break-bus off' -ex 'stepi' -ex 'stepi' \
  -ex 'continue' -ex 'continue'
check "peripheral registers read" "$work/debugged.gdb" '^0xe000e010:[[:space:]]+0x000[01]000[0-7]'
check "the debugged run stopped at lcd_clear" "$work/debugged.gdb" '^Breakpoint 2, .*lcd_clear'
check "the debugged run went to its end" "$work/debugged.gdb" 'exited normally'
[ "$(cat "$work/debugged.status")" = 0 ] || fail "debugged run: exit status $(cat "$work/debugged.status")"
cmp -s "$work/plain.trace" "$work/debugged.trace" && ok "same trace" || fail "the traces differ"
cmp -s "$work/plain/console.txt" "$work/debugged/console.txt" && ok "same console" || fail "the consoles differ"
plain_pics=$(cd "$work/plain" && ls ./*.png)
debugged_pics=$(cd "$work/debugged" && ls ./*.png)
[ -n "$plain_pics" ] || fail "no pictures"
if [ "$plain_pics" = "$debugged_pics" ]; then
  same=1
  for p in $plain_pics; do cmp -s "$work/plain/$p" "$work/debugged/$p" || same=0; done
  [ $same = 1 ] && ok "same pictures" || fail "pictures differ"
else
  fail "different pictures: $plain_pics / $debugged_pics"
fi

# 3. Without waiting: the board runs at once, and a debugger that attaches stops it.
start_sim nowait --out "$work/nowait" --no-gdb-wait --ms 60000
timeout 90 gdb-multiarch -batch -nx -ex "file $image" -ex "target remote 127.0.0.1:$port" \
  -ex 'monitor time' -ex 'kill' >"$work/nowait.gdb" 2>&1
wait "$sim_pid"
check "attached to a running board" "$work/nowait.gdb" '^virtual time [0-9]+\.[0-9]+ s'
check "the board ran before the debugger came" "$work/nowait.gdb" '^virtual time (0\.0*[1-9]|[1-9])'

# 4. Wrong debugger options: one line, status 2, nothing run.
for args in "--gdb 0.0.0.0:3333" "--gdb 70000" "--gdb-wait"; do
  # shellcheck disable=SC2086
  "$sim" --image "$image" $args --out "$work/bad" >"$work/bad.out" 2>"$work/bad.err"
  status=$?
  [ "$status" -eq 2 ] && [ "$(wc -l <"$work/bad.err")" -eq 1 ] && ok "'$args' refused" ||
    fail "'$args': status $status, $(wc -l <"$work/bad.err") lines of error"
done
"$sim" --board "$board" --gdb 3333 --out "$work/bad" >"$work/bad.out" 2>"$work/bad.err"
[ $? -eq 2 ] && grep -q 'needs --image' "$work/bad.err" && ok "--gdb without --image refused" ||
  fail "--gdb without --image: $(cat "$work/bad.err")"

[ "$failures" -eq 0 ] || echo "outputs in $work"
exit "$failures"
