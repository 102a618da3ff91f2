#!/bin/sh
# A failing report as a person opens it, in headless Chromium at 1280 x 800: the first
# screen shows why (the expected and the actual glass side by side, the difference, the
# console around the failure), the failed row links to it and each row to its picture, and
# the time line names the screens, the resets and the stylus's actions.
# usage: check_report_evidence.sh SIMULATOR SCRATCH_DIR REFERENCE_PNG
set -u
sim=$1
work=$2
ref=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

browser=$(command -v chromium || true)
[ -n "$browser" ] || { echo "FAIL: chromium is missing (bash scripts/setup.sh installs it)"; exit 1; }
rm -rf "$work" && mkdir -p "$work"

# layout DIR: the page's boxes as Chromium lays them out in a 1280 x 800 window, one
# "kind name top bottom left" line each, from a copy of the page with a measuring script.
layout() {
  sed 's#</body>#<script>\
const out = [];\
const box = (kind, name, e) => { const r = e.getBoundingClientRect();\
  out.push([kind, name, Math.round(r.top), Math.round(r.bottom), Math.round(r.left)].join(" ")); };\
const ev = document.getElementById("evidence");\
if (ev) { box("section", "evidence", ev);\
  ev.querySelectorAll("img").forEach(i => box("img", i.getAttribute("src"), i));\
  ev.querySelectorAll("pre").forEach(p => box("pre", "console", p)); }\
document.querySelectorAll("a[href^=\\"\#\\"]").forEach(a => out.push("link " + a.getAttribute("href") + " " +\
  (document.getElementById(a.getAttribute("href").slice(1)) ? "found" : "missing")));\
const p = document.createElement("pre"); p.id = "probe"; p.textContent = out.join("\\n"); document.body.appendChild(p);\
</script></body>#' "$1/report.html" >"$1/probe.html"
  profile=$(mktemp -d "$work/profile.XXXXXX")
  sandbox=""
  [ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
  # shellcheck disable=SC2086
  timeout 120 "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync $sandbox --user-data-dir="$profile" --window-size=1280,800 \
    --dump-dom "file://$(cd "$1" && pwd)/probe.html" 2>"$1/chromium.log" |
    sed -n '/<pre id="probe">/,/<\/pre>/p' | sed 's/<[^>]*>//g; /^$/d'
  rm -rf "$profile"
}

# A comparison that fails once the console has spoken.
out="$work/compare"
printf 'wait-serial "id is 80" within 1s\nwait 300ms\ncompare-screen %s\n' "$ref" >"$work/compare.txt"
"$sim" --board f103 --scenario "$work/compare.txt" --ms 600 --out "$out" >"$work/compare.log" 2>&1
[ $? -eq 1 ] || fail "the failing comparison does not fail"
layout "$out" >"$work/compare.boxes"
grep -q '^section evidence ' "$work/compare.boxes" || fail "no evidence section: $(head -c 300 "$out/chromium.log")"
# Expected, the glass and the difference, in that order left to right, whole on the first screen.
for name in first-cross-expected.png line-3-glass.png first-cross-diff.png; do
  grep -q "^img $name " "$work/compare.boxes" || fail "the evidence has no $name"
  [ -s "$out/$name" ] || fail "$name is not in the output directory"
done
awk '$1 == "img" && $4 > 800 { print "FAIL: " $2 " ends below the first screen (" $4 ")" }
     $1 == "pre" && $3 > 800 { print "FAIL: the console text starts below the first screen (" $3 ")" }' \
  "$work/compare.boxes" | tee "$work/below" | grep -q . && failures=$((failures + 1))
[ "$(awk '$1 == "img" { print $5 }' "$work/compare.boxes" | sort -n | tr '\n' ' ')" = \
  "$(awk '$1 == "img" { print $5 }' "$work/compare.boxes" | tr '\n' ' ')" ] || fail "the pictures are not side by side in order"
[ "$(awk '$1 == "img" { print $3 }' "$work/compare.boxes" | sort -u | wc -l)" -eq 1 ] || fail "the pictures are not on one row"
grep -q '<pre class="around">id is 80' "$out/report.html" || fail "the console around the failure is not shown"
grep -q '^link #failure-[0-9]* found' "$work/compare.boxes" || fail "the failed row does not link to its evidence"
grep '^link #picture-' "$work/compare.boxes" | grep -q . || fail "the rows do not link to pictures"
grep -q '^link .* missing' "$work/compare.boxes" && fail "links to nothing: $(grep '^link .* missing' "$work/compare.boxes")"

# A run cut short: its last picture and the console's end.
out="$work/cut"
printf 'wait 10s\n' >"$work/cut.txt"
"$sim" --board f103 --scenario "$work/cut.txt" --ms 400 --out "$out" >"$work/cut.log" 2>&1
layout "$out" >"$work/cut.boxes"
grep -q '^img 0.*-t.*\.png ' "$work/cut.boxes" || fail "a run cut short shows no picture of the end"
grep -q 'the glass at the end' "$out/report.html" || fail "a run cut short does not say which picture it shows"

# A passing whole cycle: no evidence; the time line names what it shows.
out="$work/cycle"
"$sim" --board f103 --out "$out" >"$work/cycle.log" 2>&1 || fail "a whole cycle does not pass"
grep -q 'id="evidence"' "$out/report.html" && fail "a passing run shows evidence of a failure"
labels=$(grep -o 'class="label">[^<]*' "$out/report.html" | sed 's/.*>//' | tr '\n' ',')
for want in "test 2," "test 10," "reset," "tap,"; do
  case "$labels" in *"$want"*) ;; *) fail "the time line has no label '$want' (it has: $labels)" ;; esac
done

[ "$failures" -eq 0 ] && echo "report evidence checks passed"
[ "$failures" -eq 0 ]
