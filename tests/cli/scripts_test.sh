#!/usr/bin/env bash
# First use: scripts/run.sh builds (saying what it does, a line per stage) and tours the
# tool, showing each command without shell trace lines; TOVREL_JOBS sets the number of
# parallel build jobs. Run on the build folder of the program under test, which is up
# to date, so that the build step only checks.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: scripts_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_dir="$(dirname "$(dirname "$program")")"

TOVREL_JOBS=abc TOVREL_BUILD_DIR="$build_dir" timeout 60 bash "$repo/scripts/build.sh" >"$work/out" 2>"$work/err"
status=$?
expect_error "TOVREL_JOBS=abc" 2 "TOVREL_JOBS must be a number of jobs, not 'abc'"

TOVREL_JOBS=2 TOVREL_BUILD_DIR="$build_dir" timeout 280 bash "$repo/scripts/run.sh" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "run.sh: exit $status"
for stage in "build: checking the machine's packages" "build: configuring" "build: compiling with 2 parallel jobs" \
             "build: done in"; do
  grep -qF "$stage" "$work/err" || fail "run.sh: the build does not say '$stage'"
done
grep -q '^+' "$work/out" "$work/err" && fail "run.sh: shell trace lines: $(grep '^+' "$work/out" "$work/err" | head -n 3)"
grep -qF '$ tovrel convert --from gbk --to utf8 "$sample"' "$work/out" || fail "run.sh: the tour does not show its commands"
grep -qF '你好，世界！' "$work/out" || fail "run.sh: the tour does not show the sample in UTF-8"
grep -qF 'a b c中' "$work/out" || fail "run.sh: url decode --utf8 in the tour"

finish
