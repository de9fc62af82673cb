#!/usr/bin/env bash
# The process commands (ps, kill, run) against the tests' child program, run under
# names of their own.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: process_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

child="$(dirname "$program")/process_child.exe"
[ -f "$child" ] || { echo "FAIL: $child not built"; exit 1; }
# Windows form of a path under Wine's drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
unique="tvr-cli-$$"

# expect_text NAME TEXT: the last run succeeded and wrote exactly TEXT (printf format).
expect_text() {
  expect_bytes "$1" "$(printf "$2" | hex)"
}

# run: output, errors, exit codes and the time limit.
# The program's output on standard output; tovrel exits with the program's exit code
# (and says it on standard error), 124 at the time limit, as timeout does.
# expect_run NAME CODE OUTPUT STDERR-PATTERN
expect_run() {
  if [ "$status" -ne "$2" ] || [ "$(hex <"$work/out")" != "$(printf "$3" | hex)" ] || ! grep -q -- "$4" "$work/err"; then
    fail "$1: exit $status (expected $2), output '$(cat "$work/out")'"
  fi
}
run run "$(winpath "$child")" out "hello " err world exit 3
expect_run "run: output and exit code" 3 'hello world\n' '^tovrel run: exit code 3$'
run run "$(winpath "$child")" exit 0
{ [ "$status" -eq 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ]; } || fail "run: exit code 0: exit $status"
run run "$(winpath "$child")" hex e4b8ad0a
expect_text "run: UTF-8 output" '\xe4\xb8\xad\n'
run run --timeout 800 "$(winpath "$child")" out partial sleep 20000
expect_run "run: time limit" 124 'partial\n' '^tovrel run: ended by the time limit of 800 ms$'
run run --timeout=0 "$(winpath "$child")" exit 0
expect_run "run: no wait" 0 '' '^tovrel run: started, not waited for$'
run run --show -- "$(winpath "$child")" out "a \"quoted\" word\\" exit 0
expect_text "run: words keep their quotes" 'a "quoted" word\\\n'
# Output that is not UTF-8 is read in the console's code page: cmd writes GBK.
run run cmd /c echo $'\xe4\xbd\xa0\xe5\xa5\xbd'
expect_text "run: cmd's GBK output" '\xe4\xbd\xa0\xe5\xa5\xbd\r\n'
# At the limit the whole tree ends: cmd and the program it started.
cp "$child" "$work/$unique-tree.exe"
run run --timeout 1500 cmd /c "$(winpath "$work/$unique-tree.exe")" sleep 60000
expect_run "run: time limit over a tree" 124 '' 'ended by the time limit'
sleep 1
run ps
grep -q "$unique-tree" "$work/out" && fail "run: time limit over a tree: the grandchild still runs"
run run --timeout abc "$(winpath "$child")"
expect_error "run: --timeout abc" 2 "^tovrel run: --timeout needs a number, not 'abc'"

run run "$(winpath "$work")\\no-such-program.exe" </dev/null
expect_error "run: program that does not start" 1 "tovrel run: cannot start "

# Children under a name and in a folder of this script's own, left running.
mkdir -p "$work/app"
cp "$child" "$work/app/$unique-main.exe"
cp "$child" "$work/app/$unique-keep.exe"
start_child() {  # start_child PROGRAM: runs it for a minute; its shell job id in $child_pid
  "$repo/scripts/wine-run" "$1" sleep 60000 </dev/null >/dev/null 2>&1 &
  child_pid=$!
  local name; name="$(basename "$1")"
  for _ in $(seq 100); do
    run ps </dev/null
    grep -q "	$name	.*$name" "$work/out" && return 0
    sleep 0.1
  done
  fail "$name did not start"
}
# ended SHELL_PID: the child's Wine loader ends within 20 seconds.
ended() {
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# ps: id, name and path of each process, this one included.
run ps </dev/null
if [ "$status" -ne 0 ] || ! grep -qE '^[0-9]+	tovrel\.exe	.*\\tovrel\.exe$' "$work/out"; then
  fail "ps lists tovrel.exe with its path"
fi

# kill --name
start_child "$work/app/$unique-main.exe"; main=$child_pid
run kill --name "$unique-MAIN.exe" </dev/null
[ "$status" -eq 0 ] || fail "kill --name: exit $status"
ended "$main" || fail "kill --name: the child still runs"

# kill --pid
start_child "$work/app/$unique-main.exe"; main=$child_pid
id="$(grep "	$unique-main.exe	" "$work/out" | cut -f1)"
run kill --pid="$id" </dev/null  # --opt=value
[ "$status" -eq 0 ] || fail "kill --pid: exit $status"
ended "$main" || fail "kill --pid: the child still runs"

# kill --path with kept suffixes
start_child "$work/app/$unique-main.exe"; main=$child_pid
start_child "$work/app/$unique-keep.exe"; keep=$child_pid
run kill --path "$(winpath "$work/APP/")" --keep "-KEEP.exe|other.exe" </dev/null
[ "$status" -eq 0 ] || fail "kill --path: exit $status"
ended "$main" || fail "kill --path: the child still runs"
kill -0 "$keep" 2>/dev/null || fail "kill --path: the kept child was terminated"
run kill --path "$(winpath "$work/app/")" --keep "|" </dev/null
expect_error "kill --path: an empty suffix keeps all" 1 "no process was terminated"
kill -0 "$keep" 2>/dev/null || fail "kill --path: the kept child was terminated by an empty suffix"
run kill --path "$(winpath "$work/app/")" </dev/null
ended "$keep" || fail "kill --path: the child still runs"

run kill --name "$unique-none.exe" </dev/null
expect_error "kill: nothing to terminate" 1 "no process was terminated"

# Bad usage: exit code 2 and the usage line.
usages=(
  "kill"
  "kill --pid"
  "kill --pid x1"
  "kill --pid 1 --name a.exe"
  "kill --name a.exe --keep b.exe"
  "kill --name"
  "kill --frobnicate"
  "run"
  "run --timeout"
  "run --timeout soon a.exe"
)
for arguments in "${usages[@]}"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel ${arguments%% *}: .* (see 'tovrel help ${arguments%% *}')$"
done
run kill --name "" </dev/null
expect_error "usage: kill --name ''" 2 "^tovrel kill: .* (see 'tovrel help kill')$"
run ps extra </dev/null
expect_error "usage: ps extra" 2 "^tovrel ps: .* (see 'tovrel help ps')$"

finish
