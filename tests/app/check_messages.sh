#!/bin/sh
# What a hostile or careless scenario file puts before a person and a CI: its control bytes
# never reach the terminal, the summary, the report or the JUnit file raw, and a 1 MB text
# is cut wherever it is shown (the full text stays in the scenario file). The JUnit file
# stays valid against its schema.
# usage: check_messages.sh SIMULATOR SCRATCH-DIR JUNIT-XSD
set -u
sim=$1
work=$2
xsd=$3
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
esc=$(printf '\033')

# An unknown action with an escape sequence in its name: one line, the bytes escaped.
printf 'wa\033[2Jit 1s\n' >"$work/escape.txt"
"$sim" --scenario "$work/escape.txt" --out "$work/escape" >"$work/escape.out" 2>"$work/escape.err"
status=$?
[ "$status" -eq 2 ] || fail "an unknown action: status $status, want 2"
grep -q "unknown action 'wa\\\\x1b\[2Jit'" "$work/escape.err" || fail "the action not shown escaped: $(cat "$work/escape.err")"
if grep -q "$esc" "$work/escape.err" "$work/escape.out"; then fail "an escape byte reached the terminal"; fi

# A wait for 1 MB of text with an escape sequence in it, which never comes.
python3 -c 'import sys; sys.stdout.write("wait-serial \"\\x1b[2J" + "x" * 1000000 + "\" within 200ms\n")' \
  >"$work/long.txt"
"$sim" --scenario "$work/long.txt" --ms 1000 --out "$work/long" --junit "$work/long.xml" \
  >"$work/long.out" 2>"$work/long.err"
status=$?
[ "$status" -eq 1 ] || fail "a wait that fails: status $status, want 1"
for f in "$work/long.out" "$work/long.err" "$work/long/summary.json" "$work/long/stylus.txt" \
  "$work/long/report.html" "$work/long.xml"; do
  size=$(wc -c <"$f")
  [ "$size" -lt 20000 ] || fail "$f: $size bytes for a 1 MB text"
  if grep -q "$esc" "$f"; then fail "$f: an escape byte written raw"; fi
done
grep -q 'wait-serial "\\x1b\[2Jxxxx*\.\.\." (1000004 characters) within 200ms' "$work/long.err" ||
  fail "the text not cut with its length: $(head -c 300 "$work/long.err")"
if command -v xmllint >/dev/null; then
  xmllint --noout --schema "$xsd" "$work/long.xml" 2>"$work/xmllint.txt" || fail "the JUnit file: $(cat "$work/xmllint.txt")"
fi

[ "$failures" -eq 0 ] && echo "message checks passed"
exit "$failures"
