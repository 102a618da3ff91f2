#!/bin/sh
# The JUnit file as a CI server reads it: valid against the common schema, one case per
# check (a failed check counted once), each case's time its own duration, names that
# survive edits of the scenario elsewhere.
# usage: check_junit.sh SIMULATOR SCRATCH_DIR SCHEMA
set -u
sim=$1
work=$2
schema=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$work" && mkdir -p "$work"

# run NAME OPTIONS...: the scenario NAME.txt with a JUnit file NAME.xml, checked against the schema.
run() {
  name=$1
  shift
  "$sim" --board f103 --scenario "$work/$name.txt" --out "$work/$name" --junit "$work/$name.xml" "$@" \
    >"$work/$name.log" 2>&1
  status=$?
  xmllint --noout --schema "$schema" "$work/$name.xml" >"$work/$name.lint" 2>&1 ||
    fail "$name: not valid JUnit: $(cat "$work/$name.lint")"
  return "$status"
}

# facts FILE: the suite's counts and time, then each case as time|outcome|name.
facts() {
  python3 - "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
print("tests=%s failures=%s skipped=%s time=%s" % (suite.get("tests"), suite.get("failures"),
                                                   suite.get("skipped"), suite.get("time")))
for c in suite.findall("testcase"):
    outcome = "failed" if c.find("failure") is not None else "skipped" if c.find("skipped") is not None else "passed"
    print("%s|%s|%s" % (c.get("time"), outcome, c.get("name")))
PY
}

# One check fails after four passed ones (one of them waits): it is the only failure.
cat >"$work/one.txt" <<'S'
wait-serial "id is 80" within 1s
expect-pin PB0 1
wait 200ms
expect-pin PB0 1
expect-serial "id is 80"
expect-screen drawing-page
S
run one --ms 2000
[ $? -eq 1 ] || fail "one failed check: exit status not 1"
facts "$work/one.xml" >"$work/one.facts"
head -n 1 "$work/one.facts" | grep -q '^tests=6 failures=1 skipped=0 ' || fail "one failed check: $(head -n 1 "$work/one.facts")"
grep -qx '[0-9.]*|failed|expect-screen drawing-page' "$work/one.facts" || fail "one failed check: not the failed case"
grep -qx '[0-9.]*|passed|expect-pin PB0 1 #2' "$work/one.facts" || fail "a repeated check is not numbered"
grep -qx '[0-9.]*|passed|expect-pin PB0 1' "$work/one.facts" || fail "the first of a repeated check is numbered"
# Durations: each its own, all together no more than the run's virtual time.
python3 - "$work/one.facts" "$work/one/summary.json" <<'PY' || fail "one failed check: times wrong"
import sys, json
lines = open(sys.argv[1]).read().split("\n")
suite_time = float(lines[0].split("time=")[1])
times = {l.split("|", 2)[2]: float(l.split("|")[0]) for l in lines[1:] if l}
end = json.load(open(sys.argv[2]))["virtual_time_s"]
assert abs(suite_time - end) < 1e-9, (suite_time, end)
assert sum(times.values()) <= suite_time + 1e-9, (sum(times.values()), suite_time)
wait = times['wait-serial "id is 80" within 1s']
assert 0 < wait < 1, wait                      # as long as the console took to say it
assert times["expect-pin PB0 1"] == 0, times   # a look at a pin takes no time
PY

# The same checks with lines added above them: the same names.
{ printf '# a comment\n\nwait 1ms\n'; cat "$work/one.txt"; } >"$work/edited.txt"
run edited --ms 2000
facts "$work/edited.xml" | tail -n +2 | cut -d'|' -f2- >"$work/edited.names"
tail -n +2 "$work/one.facts" | cut -d'|' -f2- >"$work/one.names"
cmp -s "$work/one.names" "$work/edited.names" || fail "names change with the lines above: $(diff "$work/one.names" "$work/edited.names")"

# A scenario cut short by the time limit: the run is the one failure, the checks not
# reached are skipped.
printf 'wait-serial "id is 80"\nwait 10s\nexpect-pin PB0 1\n' >"$work/cut.txt"
run cut --ms 500
[ $? -eq 42 ] || fail "cut short: exit status not 42"
facts "$work/cut.xml" >"$work/cut.facts"
head -n 1 "$work/cut.facts" | grep -q '^tests=3 failures=1 skipped=1 ' || fail "cut short: $(head -n 1 "$work/cut.facts")"
grep -qx '[0-9.]*|failed|run' "$work/cut.facts" || fail "cut short: the run is not the failure"

[ "$failures" -eq 0 ] && echo "JUnit checks passed"
[ "$failures" -eq 0 ]
