#!/usr/bin/env bash
# summary_test.sh PROBE: runs the harness probe with TOVREL_BENCH_RESULTS set, checks the
# rows it recorded, then the table and the chart that scripts/bench_summary.py makes.
set -uo pipefail
probe="$1"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rows="$work/results.tsv"
: >"$rows"
TOVREL_BENCH_RESULTS="$("$repo/scripts/wine-run" winepath -w "$rows" </dev/null 2>/dev/null | tr -d '\r')"
export TOVREL_BENCH_RESULTS
if ! timeout 120 "$repo/scripts/wine-run" "$probe" </dev/null >"$work/out" 2>"$work/err"; then
  cat "$work/out" "$work/err"
  fail "the probe failed"
fi

# Program, case, peer, ratio, goal, state; the ratio only as met or missed implies it.
actual="$(awk -F'\t' '{ print NF "|" $1 "|" $2 "|" $3 "|" $5 "|" $6 }' "$rows")"
expected='6|harness_probe|fast|a peer|2|met
6|harness_probe|slow|a peer|2|missed
6|harness_probe|tab here|pipe|peer <&>  |0|none'
[ "$actual" = "$expected" ] || fail "the recorded rows:
$actual
expected:
$expected"

if ! python3 "$repo/scripts/bench_summary.py" "$rows" "$work/results.md" "$work/results.svg" >"$work/summary" 2>&1; then
  cat "$work/summary"
  fail "the summary script failed"
fi
for line in '^| harness_probe | fast  *| a peer  *| *[0-9.]* | *>= 2 | met  *|$' \
            '^| harness_probe | slow  *| a peer  *| *0\.[0-9]* | *>= 2 | missed  *|$' \
            '^| harness_probe | tab here\\|pipe | peer <&>  *| *0\.50 | *- | no goal *|$' \
            '^1 of 2 goals met, 1 missed; 1 row without a goal\.$'; do
  grep -q -- "$line" "$work/results.md" || fail "results.md has no line matching '$line'"
  grep -q -- "$line" "$work/summary" || fail "the printed summary has no line matching '$line'"
done
grep -q '(results.svg)' "$work/results.md" || fail "results.md does not show the chart"
# The chart is well-formed XML with one bar for each row and one goal mark for each goal.
if ! python3 - "$work/results.svg" <<'PY'
import sys
import xml.etree.ElementTree as tree
svg = "{http://www.w3.org/2000/svg}"
root = tree.parse(sys.argv[1]).getroot()
bars = [r.get("class") for r in root.iter(svg + "rect") if (r.get("class") or "").startswith("bar ")]
goals = [l for l in root.iter(svg + "line") if l.get("class") == "goal"]
text = "".join(root.itertext())
assert bars == ["bar met", "bar missed", "bar none"], bars
assert len(goals) == 2, f"{len(goals)} goal marks"
assert "peer <&>" in text and "tab here|pipe" in text, text
PY
then
  fail "the chart"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
