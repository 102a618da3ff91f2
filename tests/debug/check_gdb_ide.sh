#!/bin/sh
# gdb-multiarch against the simulated board the way IDEs and probe-server scripts drive it:
# a -x script that begins with `monitor reset halt` loads another program (a test image)
# into the running simulator, compare-sections after loading it and after loading another
# over it, the program run to its semihosting exit (the simulator's status is the image's); the system registers on
# the process stack; extended-remote `run` twice, `kill` and `detach` in one session; a
# dropped connection ending the run it was started for. Every wait is bounded.
# Usage: check_gdb_ide.sh SIMULATOR IMAGE.elf TEST_IMAGES_DIR f103|f407 SCRATCH_DIR
set -u
sim=$1
image=$2
images=$3
board=$4
work=$5
if ! command -v gdb-multiarch >/dev/null 2>&1; then
  echo "SKIP: gdb-multiarch is not installed (scripts/setup.sh installs it)"
  exit 77
fi
for f in "$image" "$images/semihosting.elf" "$images/process_stack.elf"; do
  if [ ! -f "$f" ]; then
    echo "SKIP: no image $f (build it with: cmake --preset $board && cmake --build --preset $board)"
    exit 77
  fi
done
rm -rf "$work" && mkdir -p "$work"
failures=0
ok() { echo "ok: $1"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check NAME FILE ERE
  if grep -Eq -- "$3" "$2"; then ok "$1"; else fail "$1: no match for /$3/ in $2"; fi
}
count() { # count NAME FILE ERE N
  n=$(grep -Ec -- "$3" "$2")
  [ "$n" -eq "$4" ] && ok "$1" || fail "$1: /$3/ $n times in $2, not $4"
}

start_sim() { # start_sim NAME IMAGE ARGS...: sets $port and $sim_pid
  name=$1
  shift
  timeout 60 "$sim" --image "$@" --gdb 0 --out "$work/$name" >"$work/$name.log" 2>&1 &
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
finish_sim() { # finish_sim NAME: waits for the simulator, its status in $work/NAME.status
  wait "$sim_pid"
  echo $? >"$work/$1.status"
}

# 1. Load another program into the simulator running the firmware, from a script.
start_sim load "$image" --semihosting --ms 60000 --no-gdb-wait # the firmware runs first
cat >"$work/load.gdb" <<SCRIPT
target extended-remote 127.0.0.1:$port
monitor reset halt
load
compare-sections -r
load $image
compare-sections -r
load
compare-sections -r
monitor reset halt
break main
continue
set var greeting_count = 2
continue
SCRIPT
timeout 30 gdb-multiarch -batch -nx -ex 'set pagination off' -ex 'set confirm off' \
  -ex "file $images/semihosting.elf" -x "$work/load.gdb" >"$work/load.gdb.out" 2>&1
finish_sim load
out=$work/load.gdb.out
check "monitor reset halt in a script" "$out" '^system reset; the core is at the reset entry'
check "load into flash" "$out" '^Transfer rate: '
# The test image, the firmware over it, then the test image again.
count "compare-sections: the loaded program matches" "$out" '^Section \.text, range 0x[0-9a-f]+ -- 0x[0-9a-f]+: matched\.' 2
check "compare-sections: the firmware loaded over it differs" "$out" '^Section \.text, range .*: MIS-MATCHED!'
check "the loaded program stops at its main" "$out" '^Breakpoint 1, main \(\) at .*semihosting\.c'
check "the debugger saw the exit" "$out" 'exited with code 03'
[ "$(cat "$work/load.status")" = 3 ] && ok "the simulator's status is the image's" ||
  fail "status $(cat "$work/load.status"), not 3"
check "the loaded program's console" "$work/load/console.txt" 'semihosting: hello from the image$'
count "its loop saw the write" "$work/load/console.txt" '^greeting$' 2
check "summary: stopped by the exit" "$work/load/summary.json" '"stop": "exit"'
check "closing line" "$work/load.log" '^ended: the image exited with status 3 '
if grep -q 'Load failed\|Protocol error\|Error\|error' "$out"; then fail "errors in the session: $(grep 'Load failed\|Protocol error\|Error' "$out")"; fi

# 2. System registers on the process stack; extended-remote run, run, kill, run, detach.
start_sim regs "$images/process_stack.elf" --ms 2000
timeout 30 gdb-multiarch -batch -nx -ex 'set pagination off' -ex 'set confirm off' \
  -ex "file $images/process_stack.elf" -ex "target extended-remote 127.0.0.1:$port" \
  -ex 'break checkpoint' -ex 'run' -ex 'info registers' \
  -ex 'printf "primask %d control %d basepri %#x\n", $primask, $control, $basepri' \
  -ex 'printf "psp at the stack top %d, sp is psp %d, msp %d\n", $psp == (unsigned)&process_stack[64], $sp == $psp, $msp != $psp' \
  -ex 'set $basepri = 0x80' -ex 'printf "basepri written %#x\n", $basepri' \
  -ex 'run' -ex 'printf "after run again: primask %d control %d basepri %#x\n", $primask, $control, $basepri' \
  -ex 'kill' -ex 'run' -ex 'printf "after kill and run: control %d\n", $control' \
  -ex 'delete' -ex 'detach' >"$work/regs.gdb" 2>&1
finish_sim regs
out=$work/regs.gdb
check "info registers shows msp" "$out" '^msp +0x2'
check "info registers shows control" "$out" '^control +0x2'
check "masks and CONTROL at the checkpoint" "$out" '^primask 1 control 2 basepri 0x40$'
check "on the process stack" "$out" '^psp at the stack top 1, sp is psp 1, msp 1$'
check "basepri written" "$out" '^basepri written 0x80$'
count "run stops at the checkpoint each time" "$out" '^Breakpoint 1, .*checkpoint' 3
check "run again starts from reset" "$out" '^after run again: primask 1 control 2 basepri 0x40$'
check "kill keeps the server" "$out" '^after kill and run: control 2$'
check "detached: the program ran to its end" "$work/regs.log" '^ended: the core halted in done'
check "the server said the detach" "$work/regs.log" '^gdb: debugger detached; the board runs on'

# 3. A connection dropped without a word ends the run it was started for.
start_sim dropped "$image" --ms 5000
python3 - "$port" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
s.sendall(b"$?#3f")
s.recv(64)
s.close()
PY
finish_sim dropped
check "summary: ended by the debugger" "$work/dropped/summary.json" '"stop": "debugger"'
check "closing line: connection lost" "$work/dropped.log" '^ended: by the debugger \(connection lost\) at 0\.000 s'
check "not a pass" "$work/dropped.log" '^ENDED: the debugger ended the run \(connection lost\) \(exit status 0\)'
[ "$(cat "$work/dropped.status")" = 0 ] && ok "status 0" || fail "dropped: status $(cat "$work/dropped.status")"

[ "$failures" -eq 0 ] || echo "outputs in $work"
exit "$failures"
