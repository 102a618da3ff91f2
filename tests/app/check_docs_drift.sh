#!/bin/sh
# The README against what it describes: its list of options against the program's --help,
# its list of Debian packages against the ones scripts/setup.sh installs, the files it says
# demo.sh leaves against the ones demo.sh names.
# usage: check_docs_drift.sh SIMULATOR SOURCE_DIR SCRATCH_DIR
set -u
sim=$1
src=$2
work=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$work" && mkdir -p "$work"
readme="$src/README.md"

# Options: each line of the README's block under "## The simulator" and of --help that
# starts with two spaces and an option.
awk '/^## The simulator/ { on = 1 } on && /^```$/ { n++; if (n == 2) exit; next } on && n == 1' "$readme" |
  sed -n 's/^  \(--[a-z0-9-]*\).*/\1/p' | sort -u >"$work/readme-options"
"$sim" --help | sed -n 's/^  \(--[a-z0-9-]*\).*/\1/p' | sort -u >"$work/help-options"
[ -s "$work/help-options" ] || fail "--help lists no options"
if ! cmp -s "$work/readme-options" "$work/help-options"; then
  fail "the README's options and --help differ (< README only, > --help only):"
  diff "$work/readme-options" "$work/help-options" | grep '^[<>]'
fi

# Packages: the words of setup.sh's list (comments aside), the README's in backquotes in
# the paragraph that names setup.sh.
sed -n '/^packages=(/,/^)/p' "$src/scripts/setup.sh" | sed '1d; $d; s/#.*//' | tr ' ' '\n' | sed '/^$/d' |
  sort -u >"$work/setup-packages"
awk '/Each first checks the Debian packages/ { on = 1 } on && /^$/ { exit } on' "$readme" | tr '\n' ' ' |
  grep -o '`[^` ]*`' | tr -d '`' | grep -v '/' | sort -u >"$work/readme-packages"
[ -s "$work/setup-packages" ] || fail "no packages found in setup.sh"
if ! cmp -s "$work/readme-packages" "$work/setup-packages"; then
  fail "the README's packages and setup.sh's differ (< README only, > setup.sh only):"
  diff "$work/readme-packages" "$work/setup-packages" | grep '^[<>]'
fi

# demo.sh: the files the README says each run leaves are among those its closing lines name.
closing=$(grep '^echo "pictures of the panel' "$src/scripts/demo.sh")
for f in contact-cycle-1.png report.html; do
  awk '/^`demo.sh`/ { on = 1 } on && /^$/ { exit } on' "$readme" | grep -q "$f" || fail "the README's demo.sh lines do not name $f"
done
for f in console.txt summary.json report.html; do
  case "$closing" in *"$f"*) ;; *) fail "demo.sh's closing lines do not name $f" ;; esac
done
# The order the README tells is the script's: the chip images, then the simulator.
images=$(grep -n 'cmake --build --preset "$image"' "$src/scripts/demo.sh" | head -n 1 | cut -d: -f1)
host=$(grep -n 'cmake --build --preset host' "$src/scripts/demo.sh" | head -n 1 | cut -d: -f1)
[ -n "$images" ] && [ -n "$host" ] && [ "$images" -lt "$host" ] || fail "demo.sh does not build the chip images first"
awk '/^`demo.sh`/ { on = 1 } on && /^$/ { exit } on' "$readme" | tr '\n' ' ' |
  grep -q 'builds the two chip images, then the simulator' || fail "the README does not say demo.sh builds the chip images first"

[ "$failures" -eq 0 ] && echo "the README agrees with --help, setup.sh and demo.sh"
[ "$failures" -eq 0 ]
