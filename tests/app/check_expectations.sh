#!/bin/sh
# Expectations of a run as a user writes them, in scenario files and on the command line:
# each case is a scenario (or none), the options, the exit status and a line the program
# must print.
# usage: check_expectations.sh SIMULATOR SCRATCH_DIR SCENARIOS_DIR
set -u
sim=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$2
scenarios=$(cd "$3" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"
ref="$scenarios/reference/first-cross.png"

# name|scenario (\n between lines, empty: none)|options|status|text in the output
cases='wait-serial|wait-serial "id is 80" within 1s|--ms 400|0|scenario: 1/1 actions
wait-serial late|wait-serial "no such text" within 200ms|--ms 1000|1|case.txt:1: wait-serial "no such text" within 200ms: not over after 200ms
wait-serial twice|wait-serial "id is 80"\nwait-serial "id is 80" within 3s|--ms 3000|0|scenario: 2/2 actions
expect-serial|wait 100ms\nexpect-serial "id is"|--ms 400|0|PASSED
expect-serial too early|expect-serial "id is 80"|--ms 400|1|case.txt:1: expect-serial "id is 80": not on the console
expect-pin|wait 300ms\nexpect-pin PB0 1|--ms 400|0|passed:     case.txt:2: expect-pin PB0 1
expect-pin wrong|wait 300ms\nexpect-pin PB0 0|--ms 400|1|case.txt:2: expect-pin PB0 0: PB0 is 1
expect-screen wrong|wait 300ms\nexpect-screen drawing-page|--ms 400|1|case.txt:2: expect-screen drawing-page: the glass does not show it
wait-for late|wait-for drawing-page within 100ms|--ms 1000|1|case.txt:1: wait-for drawing-page within 100ms: not over after 100ms
wait-while late|wait 300ms\nwait-while change|--ms 400|2|for wait-for only
tap cross late|tap cross within 1s|--ms 3000|1|case.txt:1: tap cross 0 0 for 80ms within 1s: not over after 1s
compare-screen differs|wait 300ms\ncompare-screen REF|--ms 400|1|pixels differ (tolerance 0), first (0, 0) #
compare-screen missing|compare-screen /no/such/ref.png|--ms 400|2|case.txt:1: compare-screen /no/such/ref.png: cannot read it (No such file or directory)
compare-screen not png|compare-screen case.txt|--ms 400|2|not a PNG file
within on a wait|wait 10ms within 1s|--ms 400|2|'"'"'within'"'"' is for the waits
unfinished|wait 10s|--ms 500|42|TIMEOUT: scenario: stopped at line 1 (wait 10s): the run reached its time limit, 0/1 actions
unfinished, own code|wait 10s|--ms 500 --timeout-exit-code 7|7|TIMEOUT: scenario: stopped at line 1
screenshot bad name|screenshot ../up|--ms 400|2|is not a plain file name
quote open|wait-serial "id is|--ms 400|2|no closing
expect-text||--ms 400 --expect-text "id is 80"|0|passed:     expect-text "id is 80"
expect-text never||--ms 400 --expect-text "never shown"|42|TIMEOUT: expect-text "never shown" not met by the end of the run (the virtual-time limit of 400 ms)
fail-text||--ms 3000 --fail-text "is 80"|1|FAILED: fail-text "is 80": the console showed "is 80"
fail-text absent||--ms 400 --fail-text "panic"|0|passed:     fail-text "panic": never on the console
halt||--ms 3000 --no-crystal|1|FAILED: the core halted in Error_Handler'

n=0
printf '%s\n' "$cases" | while IFS='|' read -r name text opts want message; do
  n=$((n + 1))
  dir="$work/case$n"
  mkdir -p "$dir"
  args=""
  if [ -n "$text" ]; then
    printf '%b\n' "$text" | sed "s#REF#$ref#" >"$dir/case.txt"
    args="--scenario case.txt"
  fi
  # shellcheck disable=SC2086
  (cd "$dir" && eval "\"$sim\" $args $opts --out out" >log.txt 2>&1)
  status=$?
  [ "$status" -eq "$want" ] || echo "FAIL: $name: exit status $status, want $want" >>"$work/failures"
  grep -qF -- "$message" "$dir/log.txt" || echo "FAIL: $name: no line with: $message" >>"$work/failures"
done

# The difference picture of a failed comparison is written; a screenshot is taken.
ls "$work"/case*/out/first-cross-diff.png >/dev/null 2>&1 || fail "compare-screen: no first-cross-diff.png"

# The scenario file refused as a whole: status 2, one clear line, nothing run.
mkdir -p "$work/files/dir"
printf 'wait 1ms\rlift\r' >"$work/files/cr.txt"
: >"$work/files/empty.txt"
printf '# only a comment\n\n' >"$work/files/comments.txt"
printf '\357\273\277wait 1ms\n' >"$work/files/bom.txt"
head -c 3000000 /dev/zero | tr '\0' 'x' >"$work/files/long.txt"
for f in dir:"a directory, not a file" cr.txt:"a line ends in CR alone" empty.txt:"is empty" comments.txt:"has no actions" \
  bom.txt:"byte-order mark" long.txt:"... (3000000 characters)"; do
  file=${f%%:*}
  want=${f#*:}
  "$sim" --scenario "$work/files/$file" --out "$work/files/out" >"$work/files/log" 2>&1
  status=$?
  [ "$status" -eq 2 ] || fail "$file: exit status $status, want 2"
  grep -qF -- "$want" "$work/files/log" || fail "$file: no line with: $want"
  [ "$(wc -c <"$work/files/log")" -lt 400 ] || fail "$file: the message is not cut short"
  [ ! -e "$work/files/out/summary.json" ] || fail "$file: the simulation ran"
done

# A scenario from standard input.
printf 'wait-serial "id is 80" within 1s\n' | "$sim" --scenario - --ms 400 --out "$work/stdin" >"$work/stdin.log" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "scenario from standard input: exit status $status"

# The shipped scenarios pass on both boards, with every check.
for board in f103 f407; do
  for s in "$scenarios"/*.txt; do
    name=$(basename "$s" .txt)
    "$sim" --board "$board" --scenario "$s" --out "$work/shipped-$board-$name" >"$work/shipped.log" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "$board: shipped $name: exit status $status: $(tail -1 "$work/shipped.log")"
  done
done

if [ -s "$work/failures" ]; then
  cat "$work/failures"
  failures=$((failures + $(wc -l <"$work/failures")))
fi
[ "$failures" -eq 0 ] && echo "expectation checks passed"
exit "$failures"
