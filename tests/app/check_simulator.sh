#!/bin/sh
# The simulator program as a user runs it: outputs, console line, trace, exit statuses.
# usage: check_simulator.sh SIMULATOR SCRATCH_DIR
set -u
sim=$1
work=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"

for board in f103 f407; do
  out="$work/$board"
  "$sim" --board "$board" --ms 600 --out "$out" --trace "$out.trace" >"$out.log" 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "$board: exit status $status for a run to the time limit"
  [ "$(cat "$out/console.txt" 2>/dev/null)" = "id is 80" ] || fail "$board: console.txt is not 'id is 80'"
  grep -q '^[0-9]* UART "id is 80"$' "$out.trace" || fail "$board: no console line in the trace"
  grep -q '^[0-9]* R RAM 0x0080$' "$out.trace" || fail "$board: no identification read in the trace"
  grep -q '^[0-9]* W RAM 0xFFFF x384000$' "$out.trace" || fail "$board: no folded white clear in the trace"
  ls "$out"/0001-t*.png >/dev/null 2>&1 || fail "$board: no picture"
  ls "$out"/contact-cycle-1.png >/dev/null 2>&1 || fail "$board: no contact sheet"
  grep -q "\"board\": \"$board\"" "$out/summary.json" || fail "$board: summary.json does not name the board"
  grep -q "^\[$board\] cycle 1 (cut short by the time limit): " "$out.log" ||
    fail "$board: the cycle line does not say the time limit cut it short"
done
if grep -q 'PIN PB13' "$work/f407.trace"; then fail "touch clock traced without --trace-pins"; fi

# Wrong arguments: one line on standard error, status 2, nothing run.
for args in "--bogus" "--board f100" "--cycles 0" "--ms x" "--panel-id zz"; do
  # shellcheck disable=SC2086
  "$sim" $args >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  [ "$status" -eq 2 ] || fail "'$args': exit status $status, want 2"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "'$args': not one line of error"
done

# A scenario with a mistake is refused before anything runs, naming file and line.
printf 'wait 10ms\npress 10\n' >"$work/bad.txt"
"$sim" --scenario "$work/bad.txt" --out "$work/bad" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 2 ] || fail "bad scenario: exit status $status, want 2"
grep -q "bad.txt:2:" "$work/err.txt" || fail "bad scenario: error does not name line 2"
[ ! -e "$work/bad/summary.json" ] || fail "bad scenario: the simulation ran"

# A trap the firmware never leaves ends the run with status 1, naming the handler.
"$sim" --board f407 --no-crystal --out "$work/nc" >"$work/nc.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "f407 without crystal: exit status $status, want 1"
grep -q "halted in Error_Handler with interrupts masked" "$work/nc.log" || fail "f407 without crystal: no halt message"
grep -q "^\[f407\] cycle 1 (cut short by a halt): " "$work/nc.log" || fail "f407 without crystal: the cycle line does not say a halt cut it short"

[ "$failures" -eq 0 ] && echo "simulator checks passed"
exit "$failures"
