#!/bin/sh
# The installed gdb-multiarch against the stub and a fake core (fake_board_stub): the
# target description as the debugger reads it (registers, FPU on the M4 only), memory,
# stepi, breakpoints, a watchpoint stepped over the debugger's way, the monitor commands,
# a reset and a run to its end. Every wait is bounded.
# Usage: check_gdb_fake.sh FAKE_BOARD_STUB SCRATCH_DIR
set -u
stub=$1
scratch=$2
if ! command -v gdb-multiarch >/dev/null 2>&1; then
  echo "SKIP: gdb-multiarch is not installed (scripts/setup.sh installs it)"
  exit 77
fi
mkdir -p "$scratch"
fail=0
check() { # check NAME FILE PATTERN: the extended regular expression is in the file
  if grep -Eq -- "$3" "$2"; then
    echo "ok: $1"
  else
    echo "FAIL: $1: no match for /$3/ in $2"
    fail=1
  fi
}

# Starts the stub for CORE, sets $port; the stub ends by itself after 60 s at most.
start_stub() {
  : >"$scratch/$1.stub"
  timeout 60 "$stub" "$1" >"$scratch/$1.stub" 2>"$scratch/$1.stub-log" &
  stub_pid=$!
  port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^port //p' "$scratch/$1.stub")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the stub for $1 never said its port"
  cat "$scratch/$1.stub-log"
  exit 1
}

run_gdb() { # run_gdb CORE COMMAND...: one batch session against a fresh stub
  core=$1
  shift
  start_stub "$core"
  set -- -ex "target remote 127.0.0.1:$port" "$@"
  timeout 60 gdb-multiarch -batch -nx -ex 'set pagination off' "$@" >"$scratch/$core.gdb" 2>&1
  wait "$stub_pid"
}

run_gdb m4 \
  -ex 'info registers' -ex 'info registers s0 d0 fpscr' \
  -ex 'x/4xb 0x08000000' -ex 'x/1xw 0x40013800' \
  -ex 'stepi' -ex 'printf "pc after stepi %#x\n", $pc' \
  -ex 'monitor time' \
  -ex 'break *0x08000100' -ex 'continue' -ex 'delete' \
  -ex 'monitor time' \
  -ex 'watch *(int *)0x20000010' -ex 'continue' -ex 'continue' -ex 'delete' \
  -ex 'monitor bus 2' -ex 'monitor reset' -ex 'maintenance flush register-cache' -ex 'printf "pc after reset %#x\n", $pc' \
  -ex 'continue'
out=$scratch/m4.gdb
check "general registers and xPSR" "$out" '^xpsr +0x1000000'
check "FPU registers on the M4" "$out" '^s0 +0 +\(raw 0x00000000\)'
check "d0 and fpscr on the M4" "$out" '^fpscr +0x0'
check "flash read" "$out" '0x8000000:[[:space:]]+0x01[[:space:]]+0x08[[:space:]]+0x0f[[:space:]]+0x16'
check "peripheral register read" "$out" '0x40013800:[[:space:]]+0x000000c0'
check "stepi advances one instruction" "$out" '^pc after stepi 0x8000002'
check "virtual time before" "$out" '^virtual time 0\.000001000 s'
check "breakpoint hit" "$out" '^Breakpoint 1, 0x08000100'
check "virtual time grows across continue" "$out" '^virtual time 0\.000128000 s'
check "watchpoint: the store seen" "$out" '^Old value = 0$'
check "watchpoint: the value it stored" "$out" '^New value = 1$'
check "watchpoint: the next store" "$out" '^New value = 2$'
check "monitor bus" "$out" '^3000 R RAM 0x0080'
check "monitor reset" "$out" '^pc after reset 0x8000000'
check "run to its end" "$out" 'exited normally'
check "the stub saw the end" "$scratch/m4.stub" '^end run over after 100000 instructions'

run_gdb m3 -ex 'info registers' -ex 'info registers fpscr' -ex 'monitor frobnicate' -ex 'kill'
out=$scratch/m3.gdb
check "general registers on the M3" "$out" '^xpsr +0x1000000'
check "no FPU on the M3" "$out" 'Invalid register .fpscr'
check "unknown monitor command" "$out" "unknown monitor command 'frobnicate'"

[ $fail -eq 0 ] || { echo "outputs in $scratch"; exit 1; }
