# Shared by the command-line test scripts: each runs the tovrel program under Wine on
# small inputs it makes and checks the bytes written and the exit codes. A script
# sets `program` (the path of tovrel.exe) and sources this file, then calls `finish`.
set -uo pipefail
shopt -s lastpipe  # `printf ... | run ...` sets $status in this shell
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ -d "$program" ] && program="$program/bin/tovrel.exe"
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"  # runs from any folder

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
status=0
# tovrel ARGS... with the caller's standard input; output in $work/out, messages in
# $work/err, exit code in $status.
run() {
  timeout 120 "$repo/scripts/wine-run" "$program" "$@" >"$work/out" 2>"$work/err"
  status=$?
}
hex() { od -An -v -tx1 | tr -d ' \n'; }
fail() {
  echo "FAIL: $*"
  sed 's/^/  stderr: /' "$work/err"
  failures=$((failures + 1))
}

# expect_bytes NAME HEX: the last run succeeded and wrote exactly these bytes.
expect_bytes() {
  local actual
  actual="$(hex <"$work/out")"
  if [ "$status" -ne 0 ] || [ "$actual" != "$2" ]; then
    fail "$1: exit $status, output '$actual', expected '$2'"
  fi
}

# expect_error NAME CODE PATTERN: the last run exited with CODE and said PATTERN on stderr.
expect_error() {
  if [ "$status" -ne "$2" ] || ! grep -q -- "$3" "$work/err"; then
    fail "$1: exit $status (expected $2), stderr should match '$3'"
  fi
}

# Ends the script: exit code 1 when any check failed.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
