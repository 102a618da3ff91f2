#!/bin/sh
# One run at a time in an output directory, and what a run writes there is its own: a
# second run into a directory in use is refused at once, naming the first, whose files stay
# as they were; a screenshot cannot take a name the run gives its own pictures; and the
# summary is written last, so that whichever late write fails, it and the exit status say
# the same.
# usage: check_output_dir.sh SIMULATOR SCRATCH_DIR
set -u
sim=$1
work=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v python3 >/dev/null || { echo "FAIL: python3 is missing (bash scripts/setup.sh installs it)"; exit 1; }
json() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$@"; }
# Every file the summary lists is there as a regular file.
listed_files_there() {
  for f in $(json "$1/summary.json" '" ".join(d["files"])'); do
    [ -f "$1/$f" ] && [ ! -L "$1/$f" ] || { echo "$f"; return 1; }
  done
}

rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1

# A second run while the first is writing: refused at once with the first one's pid, the
# first one's files untouched, byte for byte; once the first has ended, its lock is none.
mkdir busy
echo mine >busy/notes.txt
"$sim" --cycles 40 --out busy >first.log 2>&1 &
first=$!
i=0
while [ "$(ls busy | grep -c -- '-t.*s\.png$')" -lt 2 ] && [ $i -lt 300 ]; do
  sleep 0.05
  i=$((i + 1))
done
mkdir before
cp busy/*-t*s.png before/
"$sim" --ms 300 --out busy >second.log 2>second.err
status=$?
[ "$status" -eq 2 ] || fail "a second run into a directory in use: status $status, want 2"
want="paneldemo-sim: busy: another run (pid $first) is writing in this output directory (--out): wait for it to end, or give another --out"
[ "$(cat second.err)" = "$want" ] || fail "a second run into a directory in use said '$(cat second.err)'"
for f in before/*; do
  cmp -s "$f" "busy/${f#before/}" || fail "the first run's ${f#before/} changed under the second run"
done
kill -TERM $first
wait $first
status=$?
[ "$status" -eq 143 ] || fail "the first run, ended by SIGTERM: status $status, want 143"
[ "$(json busy/summary.json 'd["result"]')" = interrupted ] || fail "the first run's summary does not say interrupted"
missing=$(listed_files_there busy) || fail "the first run lists $missing, not there"
"$sim" --ms 300 --out busy >third.log 2>&1 || fail "a run after the first ended: status $? (a stale lock?)"
[ "$(cat busy/notes.txt)" = mine ] || fail "a foreign file changed"
json busy/summary.json 'd["files"]' | grep -q lock && fail "the lock is listed as a file of the run"
[ -f busy/.paneldemo-sim.lock ] || fail "the lock file went (a lock that is removed can be taken twice)"
# A lock name that is not a regular file is not written through.
mkdir linked
echo keep >kept.txt
ln -s ../kept.txt linked/.paneldemo-sim.lock
"$sim" --ms 300 --out linked >linked.log 2>linked.err
status=$?
[ "$status" -eq 2 ] && grep -q "cannot lock the output directory (--out): it is not a regular file" linked.err ||
  fail "a lock name that is a link: status $status, '$(cat linked.err)'"
[ "$(cat kept.txt)" = keep ] || fail "the file a linked lock name points at was written"

# Screenshots named as the run names its own pictures: refused as the scenario is read,
# with the line and the reason; the directory's files untouched.
mkdir shots
echo old >shots/0001-t00000.268s.png
cp "$(ls busy/*-t*s.png | head -n 1)" ref.png # a picture of the glass, so that all else would run
while IFS='|' read -r name reason; do
  printf 'compare-screen ref.png\nscreenshot %s\n' "$name" >shot.txt
  "$sim" --scenario shot.txt --ms 400 --out shots >shot.log 2>shot.err
  status=$?
  [ "$status" -eq 2 ] || fail "screenshot $name: status $status, want 2"
  grep -qF "paneldemo-sim: shot.txt:2: screenshot $name.png: $reason" shot.err ||
    fail "screenshot $name: said '$(cat shot.err)'"
  [ "$(cat shots/0001-t00000.268s.png)" = old ] || fail "screenshot $name: the directory was touched"
done <<'EOF'
0001-t00000.268s|the run names its own pictures so
123456-t00001.000s|the run names its own pictures so
contact-cycle-1|the run names its own pictures so
line-7-glass|the run names the picture of a failed check so
ref-diff|the run gives that name to a picture of the check at line 1
ref-expected|the run gives that name to a picture of the check at line 1
EOF

# A write that fails late (a private device that is always full, through a link of the
# output's name where the output is in the directory): status 2, and the summary, written
# after it, says so, listing only what is there; the link and the device stay.
if [ "$(id -u)" -eq 0 ] && mknod full c 1 7 2>/dev/null; then
  while IFS='|' read -r label name option what; do
    dir="late-$label"
    mkdir "$dir"
    [ -n "$name" ] && ln -s ../full "$dir/$name"
    # shellcheck disable=SC2086
    "$sim" --ms 300 --out "$dir" $option >"$label.log" 2>"$label.err"
    status=$?
    [ "$status" -eq 2 ] || fail "$label: status $status, want 2"
    grep -qF "cannot write $what" "$label.err" || fail "$label: said '$(cat "$label.err")'"
    [ -c full ] || fail "$label: the device was replaced"
    [ -z "$name" ] || [ -L "$dir/$name" ] || fail "$label: the link $name was replaced"
    [ "$name" = summary.json ] && continue
    [ "$(json "$dir/summary.json" 'd["result"], d["exit_status"]')" = "('error', 2)" ] ||
      fail "$label: the summary says $(json "$dir/summary.json" 'd["result"], d["exit_status"]')"
    json "$dir/summary.json" 'd["verdict"]' | grep -qF "cannot write $what (No space left on device)" ||
      fail "$label: the summary's verdict is '$(json "$dir/summary.json" 'd["verdict"]')'"
    missing=$(listed_files_there "$dir") || fail "$label: the summary lists $missing, not written"
  done <<'EOF'
report|report.html||the report page
console|console.txt||the console text
stylus|stylus.txt||the stylus log
sheet|contact-cycle-1.png||the picture
summary|summary.json||the summary
junit||--junit full|the JUnit file (--junit)
vcd||--vcd full|the waveform file (--vcd)
trace||--trace full|the trace (--trace)
EOF
else
  echo "note: not root, or no device nodes here; the late write failures are left out"
fi

[ "$failures" -eq 0 ] && echo "output directory checks passed"
exit "$failures"
