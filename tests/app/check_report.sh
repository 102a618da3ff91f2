#!/bin/sh
# report.html as a person sees it: headless Chromium opens it from the output directory;
# it must load without a console error, show the pass/fail line at the top, and refer only
# to files beside it (no scripts, no addresses elsewhere).
# usage: check_report.sh SIMULATOR SCRATCH_DIR
set -u
sim=$1
work=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  echo "FAIL: chromium is missing: the report test needs it (bash scripts/setup.sh installs Debian's chromium)"
  exit 1
fi

rm -rf "$work" && mkdir -p "$work"

# Opens a page and writes its DOM and Chromium's log; a new empty profile each time.
open_page() {
  profile=$(mktemp -d "$work/profile.XXXXXX")
  sandbox=""
  [ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox" # Chromium refuses root without it
  # shellcheck disable=SC2086
  timeout 120 "$browser" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync $sandbox --user-data-dir="$profile" --enable-logging=stderr --v=0 \
    --dump-dom "file://$1" >"$2" 2>"$3"
  status=$?
  rm -rf "$profile"
  return $status
}

for verdict in passed failed; do
  out="$work/$verdict"
  if [ $verdict = passed ]; then
    printf 'wait-serial "id is 80" within 1s\nwait 300ms\nscreenshot title\n' >"$work/s.txt"
    want='PASSED (exit status 0)'
  else
    printf 'wait 300ms\nexpect-screen drawing-page\n' >"$work/s.txt"
    want='FAILED: '
  fi
  "$sim" --scenario "$work/s.txt" --ms 600 --out "$out" --expect-text "id is" >"$work/run.log" 2>&1
  page="$(cd "$out" && pwd)/report.html"
  open_page "$page" "$work/dom.html" "$work/chromium.log" || fail "$verdict: chromium failed: $(tail -3 "$work/chromium.log")"
  grep -q '<p id="verdict" class="verdict '$verdict'">'"$want" "$work/dom.html" ||
    fail "$verdict: the page does not show the verdict line '$want'"
  grep -q 'CONSOLE' "$work/chromium.log" && fail "$verdict: console messages: $(grep CONSOLE "$work/chromium.log")"
  grep -q '<svg' "$work/dom.html" || fail "$verdict: no time line"
  grep -q '<script' "$page" && fail "$verdict: the page has a script"
  grep -Eq '(src|href)="(https?:|//)' "$page" && fail "$verdict: the page refers to something elsewhere"
  # Every picture it shows is beside it.
  for f in $(grep -o 'src="[^"]*"' "$page" | sed 's/src="//; s/"$//' | sort -u); do
    [ -s "$out/$f" ] || fail "$verdict: the page shows $f, which is not in $out"
  done
  grep -q 'src="0001-t' "$page" || fail "$verdict: no thumbnail of the first picture"
done
grep -q 'src="title.png"' "$work/passed/report.html" || fail "the screenshot is not on the page"

# The check itself: a page with a script error is caught.
printf '<!DOCTYPE html><html><body><script>undefined_fn();</script></body></html>' >"$work/bad.html"
open_page "$work/bad.html" "$work/dom.html" "$work/chromium.log"
grep -q 'CONSOLE' "$work/chromium.log" || fail "a script error on a page does not show in Chromium's log"

[ "$failures" -eq 0 ] && echo "report checks passed"
exit "$failures"
