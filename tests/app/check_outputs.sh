#!/bin/sh
# The outputs of a run are never lost or stale: foreign files in the output directory are
# kept, nothing is removed before the inputs and outputs are checked, a failed write is a
# clear error with status 2, an interrupted run still writes a valid summary, and the
# summary and the JUnit file parse.
# usage: check_outputs.sh SIMULATOR SCRATCH_DIR
set -u
sim=$1
work=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v python3 >/dev/null || { echo "FAIL: python3 is missing (bash scripts/setup.sh installs it)"; exit 1; }
json() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$@"; }

rm -rf "$work" && mkdir -p "$work"
out="$work/out"

# Foreign files are kept; the program's own files of an earlier run are removed.
mkdir -p "$out"
echo ref >"$out/golden.png"
echo logo >"$out/logo.png"
echo note >"$out/notes.txt"
echo old >"$out/001-t00000.268s.png"
echo old >"$out/0099-t00099.000s.png"
echo old >"$out/contact-cycle-7.png"
printf 'wait 300ms\nscreenshot title\n' >"$work/shot.txt"
"$sim" --scenario "$work/shot.txt" --ms 400 --out "$out" >"$work/log" 2>&1 || fail "screenshot run: status $?"
for f in golden.png logo.png notes.txt title.png; do
  [ -s "$out/$f" ] || fail "$f is gone after a run"
done
for f in 001-t00000.268s.png 0099-t00099.000s.png contact-cycle-7.png; do
  [ ! -e "$out/$f" ] || fail "$f of an earlier run is still there"
done
ls "$out"/0001-t?????.???s.png >/dev/null 2>&1 || fail "no 4-digit picture name"
# The next run removes by names only: a summary there that lists other files (anyone may
# have written it) removes none of them, the earlier screenshot included.
printf '{"files": ["notes.txt", "logo.png", "title.png"]}\n' >"$out/summary.json"
"$sim" --ms 300 --out "$out" >"$work/log" 2>&1 || fail "second run: status $?"
[ "$(cat "$out/notes.txt")" = note ] || fail "a file a foreign summary listed was removed"
[ -s "$out/title.png" ] || fail "the earlier run's screenshot was removed"
[ -s "$out/golden.png" ] && [ -s "$out/logo.png" ] || fail "foreign pictures removed by the second run"
ls -A "$out" | grep -q '\.tmp\.' && fail "temporary files left in the output directory"

# A mistake found before the run removes nothing.
before=$(ls "$out" | sort | tr '\n' ' ')
cp "$out/summary.json" "$work/summary.before"
"$sim" --ms 300 --out "$out" --trace /no/such/dir/t.txt >"$work/log" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "--trace in a missing directory: status $status, want 2"
grep -qF "/no/such/dir/t.txt: cannot write the trace (--trace) (No such file or directory)" "$work/err" ||
  fail "--trace in a missing directory: no reason with its errno text: $(cat "$work/err")"
[ "$(ls "$out" | sort | tr '\n' ' ')" = "$before" ] || fail "files changed by a run refused at the start"
cmp -s "$out/summary.json" "$work/summary.before" || fail "summary.json changed by a run refused at the start"

# An output over an input is refused, and the input is left alone.
cp "$work/shot.txt" "$work/shot.keep"
"$sim" --scenario "$work/shot.txt" --trace "$work/shot.txt" --out "$out" >"$work/log" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "--trace over --scenario: status $status, want 2"
grep -q "over its input (--scenario)" "$work/err" || fail "--trace over --scenario: $(cat "$work/err")"
cmp -s "$work/shot.txt" "$work/shot.keep" || fail "the scenario was overwritten"
"$sim" --scenario "$work/shot.txt" --junit "$work/shot.txt" --out "$out" >"$work/log" 2>&1
[ $? -eq 2 ] || fail "--junit over --scenario is not refused"

# An earlier trace under the --trace name goes once the run is under way (freeing its
# blocks overlaps the run); a file that is not a trace stays as it was until the new trace
# replaces it at the end, even when the run is killed before.
tr="$work/tr"
"$sim" --ms 300 --out "$tr" --trace "$tr.first" >"$work/log" 2>&1 || fail "traced run: status $?"
for kind in trace notes; do
  t="$tr-$kind.txt"
  if [ $kind = trace ]; then cp "$tr.first" "$t"; else echo "my notes" >"$t"; fi
  "$sim" --cycles 40 --out "$tr-$kind" --trace "$t" >"$work/log" 2>&1 &
  pid=$!
  i=0
  while ! ls "$tr-$kind"/*-t00001.*s.png >/dev/null 2>&1 && [ $i -lt 300 ]; do
    sleep 0.05
    i=$((i + 1))
  done
  if [ $kind = trace ]; then
    i=0
    while [ -e "$t" ] && [ $i -lt 40 ]; do
      sleep 0.05
      i=$((i + 1))
    done
    [ ! -e "$t" ] || fail "the earlier trace is still there during the run"
  else
    [ "$(cat "$t")" = "my notes" ] || fail "a file that is not a trace was touched during the run"
  fi
  kill -KILL $pid
  wait $pid 2>/dev/null
  [ $kind = notes ] && { [ "$(cat "$t")" = "my notes" ] || fail "a killed run lost the file that is not a trace"; }
  rm -f "$work"/.tr-$kind.txt.tmp.*
done
# Either way the run's own trace is what ends up there.
cp "$tr.first" "$tr-trace.txt"
for kind in trace notes; do
  "$sim" --ms 300 --out "$tr" --trace "$tr-$kind.txt" >"$work/log" 2>&1 || fail "run over a $kind: status $?"
  cmp -s "$tr-$kind.txt" "$tr.first" || fail "the trace that replaced a $kind is not the run's"
done
ls -A "$work" | grep -q '^\.tr.*\.tmp\.' && fail "temporary trace files left"

# A write that fails: status 2 with the path and the errno text; the summary says so.
if [ -w /dev/full ]; then
  "$sim" --ms 300 --out "$work/full" --trace /dev/full >"$work/log" 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "--trace /dev/full: status $status, want 2"
  grep -qF "/dev/full: cannot write the trace (--trace) (No space left on device)" "$work/err" ||
    fail "--trace /dev/full: $(cat "$work/err")"
  [ "$(json "$work/full/summary.json" 'd["result"], d["exit_status"]')" = "('error', 2)" ] ||
    fail "--trace /dev/full: the summary does not say error"
  # A broken output outranks a failed expectation: the run's files cannot be trusted.
  "$sim" --ms 300 --out "$work/full" --trace /dev/full --expect-text never >"$work/log" 2>&1
  [ $? -eq 2 ] || fail "--trace /dev/full with an expectation not met: not status 2"
  "$sim" --ms 300 --out "$work/full" --junit /dev/full >"$work/log" 2>"$work/err"
  [ $? -eq 2 ] && grep -q "/dev/full: cannot write the JUnit file" "$work/err" || fail "--junit /dev/full not reported"
else
  echo "note: no writable /dev/full here; the failing-write cases are left out"
fi

# Interrupted: stopped at the next event, a valid summary saying so, every listed picture
# there, no temporary file, the trace ending with a whole line.
for sig in INT TERM; do
  dir="$work/int-$sig"
  "$sim" --cycles 40 --out "$dir" --trace "$dir.trace" >"$work/int.log" 2>&1 &
  pid=$!
  i=0
  while ! ls "$dir"/*-t00001.*s.png >/dev/null 2>&1 && [ $i -lt 300 ]; do
    sleep 0.05
    i=$((i + 1))
  done
  kill -$sig $pid
  wait $pid
  status=$?
  want=130
  [ $sig = TERM ] && want=143
  [ "$status" -eq "$want" ] || fail "SIG$sig: status $status, want $want"
  [ "$(json "$dir/summary.json" 'd["stop"], d["result"], d["exit_status"]')" = "('interrupted', 'interrupted', $want)" ] ||
    fail "SIG$sig: the summary does not say interrupted"
  for f in $(json "$dir/summary.json" '" ".join(p["file"] for p in d["pictures"])'); do
    [ -s "$dir/$f" ] || fail "SIG$sig: $f listed but not there"
  done
  [ -s "$dir/stylus.txt" ] || fail "SIG$sig: stylus.txt is empty"
  [ "$(tail -c 1 "$dir.trace" | od -An -c | tr -d ' ')" = '\n' ] || fail "SIG$sig: the trace ends mid-line"
  ls -A "$dir" | grep -q '\.tmp\.' && fail "SIG$sig: temporary files left"
  grep -q "INTERRUPTED: SIG$sig received" "$work/int.log" || fail "SIG$sig: no closing line"
done

# The summary: schema, times to the nanosecond, options, progress, expectations.
printf 'wait-serial "id is 80" within 1s\nwait 10s\n' >"$work/part.txt"
"$sim" --board f103 --scenario "$work/part.txt" --ms 500 --out "$work/sum" --junit "$work/sum.xml" \
  --expect-text "id is 80" --fail-text panic >"$work/log" 2>&1
status=$?
[ "$status" -eq 42 ] || fail "unfinished scenario: status $status, want 42"
s="$work/sum/summary.json"
[ "$(json "$s" 'd["schema"], d["exit_status"], d["result"], d["options"]["board"], d["options"]["ms"]')" = \
  "(2, 42, 'timeout', 'f103', 500)" ] || fail "summary: schema, status or options wrong"
[ "$(json "$s" 'd["scenario"]["done"], d["scenario"]["actions"], d["scenario"]["stopped_at"]["line"]')" = "(1, 2, 2)" ] ||
  fail "summary: scenario progress wrong"
[ "$(json "$s" '[e["result"] for e in d["expectations"]]')" = "['passed', 'passed', 'passed']" ] ||
  fail "summary: expectations wrong: $(json "$s" 'd["expectations"]')"
grep -Eq '"time_s": [0-9]+\.[0-9]{9},' "$s" || fail "summary: times not to the nanosecond"
python3 - "$work/sum.xml" <<'PY' || fail "JUnit XML"
import sys, xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
cases = {c.get("name"): c for c in suite.findall("testcase")}
assert suite.get("tests") == str(len(cases)) == "4", suite.attrib
assert cases["run"].find("failure") is not None
assert cases['expect-text "id is 80"'].find("failure") is None
assert suite.get("failures") == "1", suite.attrib
PY

# Where a named output goes: through a link to the file it names (the link stays), into a
# device in place (never replaced by a file), never into a FIFO (refused at once).
ln -s real.vcd "$work/link.vcd"
"$sim" --ms 300 --out "$work/o-link" --vcd "$work/link.vcd" --vcd-signals pins >"$work/log" 2>&1 ||
  fail "--vcd through a link: status $?"
[ -L "$work/link.vcd" ] || fail "--vcd replaced the link it was given"
grep -q timescale "$work/real.vcd" || fail "--vcd through a link: the file it names has no dump"
if [ "$(id -u)" -eq 0 ] && mknod "$work/null" c 1 3 2>/dev/null && mknod "$work/null2" c 1 3; then
  "$sim" --ms 300 --out "$work/o-dev" --vcd "$work/null" --vcd-signals pins --trace "$work/null2" \
    >"$work/log" 2>&1 || fail "outputs into a device: status $?"
  [ -c "$work/null" ] && [ -c "$work/null2" ] || fail "an output replaced the device it was given"
  ls -A "$work" | grep -q 'null2*\.' && fail "temporary files left beside the device"
fi
mkfifo "$work/pipe"
for option in --vcd --trace --junit; do
  timeout 20 "$sim" --ms 300 --out "$work/o-fifo" "$option" "$work/pipe" >"$work/log" 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] && grep -q FIFO "$work/err" || fail "$option into a FIFO: status $status, $(cat "$work/err")"
done

[ "$failures" -eq 0 ] && echo "output checks passed"
exit "$failures"
