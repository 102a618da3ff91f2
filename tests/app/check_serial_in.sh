#!/bin/sh
# Serial input as a user gives it, to an image that echoes what its console port
# receives up to a '.': from a file (--serial-in FILE), from standard input
# (--serial-in -), and from a scenario's "type"; a file that cannot be read is refused
# before anything is written, and standard input cannot be both the scenario and the
# serial input.
# usage: check_serial_in.sh PANELDEMO-SIM SCRATCH-DIR ECHO-IMAGE
set -u
sim="$1"
dir="$2"
image="$3"
rm -rf "$dir"
mkdir -p "$dir"
if [ ! -f "$image" ]; then
  echo "skip: $image is not built (cmake --preset f103 && cmake --build --preset f103)"
  exit 0
fi
fail() {
  echo "FAIL: $*"
  exit 1
}

printf 'from a file.AB' >"$dir/input.txt"
"$sim" --image "$image" --ms 100 --no-touch --out "$dir/file" --serial-in "$dir/input.txt" \
  >"$dir/file.stdout" 2>"$dir/file.stderr"
[ "$(cat "$dir/file/console.txt")" = "from a file." ] || fail "--serial-in FILE: console '$(cat "$dir/file/console.txt")'"
grep -q '"halted_in": "done"' "$dir/file/summary.json" || fail "--serial-in FILE: the image did not run to its end"

printf 'from a pipe.AB' | "$sim" --image "$image" --ms 100 --no-touch --out "$dir/pipe" --serial-in - \
  >"$dir/pipe.stdout" 2>"$dir/pipe.stderr"
[ "$(cat "$dir/pipe/console.txt")" = "from a pipe." ] || fail "--serial-in -: console '$(cat "$dir/pipe/console.txt")'"

cat >"$dir/typed.txt" <<'END'
type "typed "
wait 5ms
type "twice"
wait-serial "typed twice" within 10ms
type ".AB"
END
"$sim" --image "$image" --ms 100 --no-touch --out "$dir/typed" --scenario "$dir/typed.txt" \
  >"$dir/typed.stdout" 2>"$dir/typed.stderr"
[ "$(cat "$dir/typed/console.txt")" = "typed twice." ] || fail "type: console '$(cat "$dir/typed/console.txt")'"
grep -q '^scenario: 5/5 actions' "$dir/typed.stdout" || fail "type: the scenario did not finish: $(grep scenario "$dir/typed.stdout")"

"$sim" --image "$image" --ms 100 --no-touch --out "$dir/missing" --serial-in "$dir/nothing.txt" \
  >"$dir/missing.stdout" 2>"$dir/missing.stderr"
status=$?
[ "$status" = 2 ] || fail "a missing --serial-in file: exit status $status, not 2"
grep -q "nothing.txt" "$dir/missing.stderr" || fail "the refusal does not name the file: $(cat "$dir/missing.stderr")"
[ ! -e "$dir/missing" ] || fail "a refused run wrote its output directory"

echo 'wait 1ms' | "$sim" --image "$image" --ms 100 --no-touch --out "$dir/both" --scenario - --serial-in - \
  >"$dir/both.stdout" 2>"$dir/both.stderr"
status=$?
[ "$status" = 2 ] || fail "--scenario - with --serial-in -: exit status $status, not 2"
echo "ok"
