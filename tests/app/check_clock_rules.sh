#!/bin/sh
# Images that break the manuals' clock rules, one rule (or a pair that comes together) each,
# on both boards: each rule broken is a warning in the closing lines and an entry of the
# summary, once, with its values and first time; with --strict the run fails with status
# 43 and says why. An image that breaks none, and the demo images, have no warning.
# usage: check_clock_rules.sh PANELDEMO-SIM SCRATCH-DIR F103-BUILD F407-BUILD
set -u
sim="$1"
dir="$2"
f103="$3"
f407="$4"
rm -rf "$dir"
mkdir -p "$dir"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run BOARD-BUILD CASE [OPTIONS]: the run's output in $dir/<board>-<case>.txt, its files in
# $dir/<board>-<case>/, its exit status in $status.
run() {
  build=$1
  case=$2
  shift 2
  name=$(basename "$build")-$case
  out="$dir/$name"
  "$sim" --image "$build/tests/images/rules_$case.elf" --ms 20 --no-touch --out "$out" "$@" \
    >"$out.txt" 2>"$out.err"
  status=$?
}

# expect BUILD CASE "RULE: TEXT" ...: the warnings, in order, and nothing else; the summary's
# entries the same rules with the same first times.
expect() {
  build=$1
  case=$2
  shift 2
  run "$build" "$case"
  [ "$status" -eq 0 ] || fail "$name: exit status $status without --strict"
  grep '^warning: ' "$out.txt" | sed 's/ at [0-9.]* s: /: /' >"$out.found"
  : >"$out.want"
  for w in "$@"; do echo "warning: $w" >>"$out.want"; done
  if ! cmp -s "$out.want" "$out.found"; then
    fail "$name: the warnings differ (< wanted, > found):"
    diff "$out.want" "$out.found" | grep '^[<>]'
  fi
  # The summary: the same rules in the same order, with the closing lines' first times.
  grep '^    {"rule": ' "$out/summary.json" | sed 's/^    {"rule": "\([^"]*\)", "first_s": \([0-9.]*\),.*/\1 \2/' \
    >"$out.summary"
  grep '^warning: ' "$out.txt" | sed 's/^warning: \([^ ]*\) at \([0-9.]*\) s: .*/\1 \2/' >"$out.closing"
  cmp -s "$out.summary" "$out.closing" || fail "$name: the summary's rules_broken differ from the closing lines"
}

for build in "$f103" "$f407"; do
  if [ ! -f "$build/tests/images/rules_good.elf" ]; then
    echo "skip: $build/tests/images/rules_good.elf is not built (cmake --preset f103 / f407 and build)"
    exit 0
  fi
done

F1=$f103
F4=$f407
off='while the %s clock is off (its RCC enable bit is 0: a read gives 0, a write is lost)'
usart_off="clock-off: USART2.CR1 written $(printf "$off" USART2)"
tim6_off="clock-off: TIM6.CNT read $(printf "$off" TIM6)"

expect "$F1" fast \
  "pll-output: PLL output 128 MHz (PLLMUL 16) above the maximum of 72 MHz" \
  "sysclk-max: SYSCLK 128 MHz (HCLK 128 MHz) above the maximum of 72 MHz" \
  "flash-wait-states: HCLK 128 MHz with 2 flash wait states (FLASH_ACR LATENCY), 5 needed (one per 24 MHz)"
expect "$F4" fast \
  "pll-output: PLL output 200 MHz (PLLP 2) above the maximum of 168 MHz" \
  "sysclk-max: SYSCLK 200 MHz (HCLK 200 MHz) above the maximum of 168 MHz"
expect "$F1" late_ws \
  "flash-wait-states: HCLK 72 MHz with 0 flash wait states (FLASH_ACR LATENCY), 2 needed (one per 24 MHz)"
expect "$F4" late_ws \
  "flash-wait-states: HCLK 168 MHz with 0 flash wait states (FLASH_ACR LATENCY), 5 needed (one per 30 MHz at a supply of 2.7 to 3.6 V)"
expect "$F1" apb \
  "apb1-max: PCLK1 72 MHz above the APB1 maximum of 36 MHz (HCLK 72 MHz divided by 1)"
expect "$F4" apb \
  "apb1-max: PCLK1 84 MHz above the APB1 maximum of 42 MHz (HCLK 168 MHz divided by 2)" \
  "apb2-max: PCLK2 168 MHz above the APB2 maximum of 84 MHz (HCLK 168 MHz divided by 1)"
expect "$F1" pll_range \
  "pll-output: PLL output 128 MHz (PLLMUL 16) above the maximum of 72 MHz"
expect "$F4" pll_range \
  "pll-input: PLL VCO input 0.5 MHz (8 MHz / PLLM 16) outside 1 to 2 MHz" \
  "pll-vco: PLL VCO output 50 MHz (PLLN 100) outside 100 to 432 MHz"
# Each peripheral once, though the image touches each twice.
expect "$F1" clock_off "$usart_off" "$tim6_off"
expect "$F4" clock_off "$usart_off" "$tim6_off"
expect "$F1" good
expect "$F4" good

# The values found, for a program reading the summary.
grep -q '{"rule": "flash-wait-states", "first_s": [0-9.]*, "values": {"hclk_hz": 168000000, "latency": 0, "needed": 5}' \
  "$dir/$(basename "$F4")-late_ws/summary.json" || fail "the summary's values of flash-wait-states"
grep -q '"values": {"register": "TIM6.CNT", "access": "read"}' "$dir/$(basename "$F1")-clock_off/summary.json" ||
  fail "the summary's values of clock-off"
grep -q '"rules_broken": \[\],' "$dir/$(basename "$F1")-good/summary.json" || fail "an empty rules_broken"

# --strict: the first rule broken fails the run, at the next millisecond, with status 43.
run "$F1" late_ws --strict
[ "$status" -eq 43 ] || fail "--strict: exit status $status, not 43"
grep -q '^error: flash-wait-states at ' "$out.txt" || fail "--strict: the closing line is not an error"
tail -n 1 "$out.txt" | grep -q '^FAILED: flash-wait-states: HCLK 72 MHz with 0 flash wait states .*(--strict) (exit status 43)$' ||
  fail "--strict: the verdict line is $(tail -n 1 "$out.txt")"
grep -q '"stop": "rule broken"' "$out/summary.json" || fail "--strict: the summary's stop"
grep -q '"exit_status": 43' "$out/summary.json" || fail "--strict: the summary's exit status"
grep -q '"virtual_time_s": 0.001000000' "$out/summary.json" || fail "--strict: the run did not stop at the next millisecond"
run "$F4" good --strict
[ "$status" -eq 0 ] || fail "--strict: an image that breaks no rule ends with $status"

# The demo images and the native build: no rule broken.
for b in f103 f407; do
  build=$f103
  [ "$b" = f407 ] && build=$f407
  "$sim" --image "$build/paneldemo_$b.elf" --strict --out "$dir/demo-image-$b" >"$dir/demo-image-$b.txt" 2>&1 ||
    fail "the $b demo image under --strict: $(tail -n 1 "$dir/demo-image-$b.txt")"
  "$sim" --board "$b" --strict --out "$dir/demo-native-$b" >"$dir/demo-native-$b.txt" 2>&1 ||
    fail "the $b native build under --strict: $(tail -n 1 "$dir/demo-native-$b.txt")"
done

[ "$failures" -eq 0 ] && echo "ok: each clock rule reported once, --strict fails with 43"
[ "$failures" -eq 0 ]
