#!/bin/sh
# No test's name is longer than LIMIT characters, so that ctest's lines stay readable in
# a terminal about 100 columns wide: ctest pads each line to the longest name of the run.
# Names every test that is longer, with its length.
# Usage: check_test_names.sh CTEST BUILD_DIR LIMIT
set -eu
ctest=$1 dir=$2 limit=$3

listing=$("$ctest" --test-dir "$dir" -N) || {
  echo "check_test_names: ctest -N failed in $dir" >&2
  exit 1
}
names=$(printf '%s\n' "$listing" | sed -n 's/^ *Test  *#[0-9]*: //p')
count=$(printf '%s\n' "$names" | grep -c . || true)
if [ "$count" -eq 0 ]; then
  echo "check_test_names: ctest -N listed no tests in $dir" >&2
  exit 1
fi
long=$(printf '%s\n' "$names" | awk -v limit="$limit" 'length($0) > limit { print "  " length($0) "  " $0 }')
if [ -n "$long" ]; then
  echo "test names longer than $limit characters (shorten the test, its suite or its parameter names):" >&2
  printf '%s\n' "$long" >&2
  exit 1
fi
echo "$count test names, none longer than $limit characters"
