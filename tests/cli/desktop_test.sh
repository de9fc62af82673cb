#!/usr/bin/env bash
# The desktop commands: time, date, version and ip.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: desktop_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The Windows form of a path under Wine (drive Z: is the root of the file system).
windows_path() { local p; p="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; printf 'Z:%s' "${p//\//\\}"; }
bin="$(dirname "$program")"

# time: the local strings agree with the clock around the run.
before_date=$(date +%Y%m%d) before=$(date +%s)
run time </dev/null
after_date=$(date +%Y%m%d) after=$(date +%s)
day=$(sed -n 's/^Date: *//p' "$work/out" | tr -d '\r')
clock=$(sed -n 's/^Time: *//p' "$work/out" | tr -d '\r')
milli=$(sed -n 's/^Time, milliseconds: *//p' "$work/out" | tr -d '\r')
seconds=$(sed -n 's/^Seconds since 1970: *//p' "$work/out" | tr -d '\r')
if [ "$status" -ne 0 ] || { [ "$day" != "$before_date" ] && [ "$day" != "$after_date" ]; } ||
   ! [[ "$clock" =~ ^[0-9]{6}$ ]] || ! [[ "$milli" =~ ^[0-9]{6}0[0-9]{3}$ ]] ||
   ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt $((before - 5)) ] || [ "$seconds" -gt $((after + 5)) ]; then
  fail "time: exit $status, output '$(tr '\n' ';' <"$work/out")'"
fi

# date: name | time zone | text | seconds.
dates=(
  "date and time at UTC+8|CST-8|2021-03-04 09:05:07|1614819907"
  "date alone at UTC+8|CST-8|2021-03-04|1614787200"
  "the epoch at UTC+8|CST-8|1970-01-01 08:00:00|0"
  "date and time in UTC|UTC0|2021-03-04 09:05:07|1614848707"
  "before 1900|CST-8|1899-12-31|0"
)
for entry in "${dates[@]}"; do
  IFS='|' read -r name zone text seconds <<<"$entry"
  TZ="$zone" run date "$text" </dev/null
  expect_bytes "date: $name" "$(printf '%s\n' "$seconds" | hex)"
done
for text in abc "" "2021-13-45"; do
  run date "$text" </dev/null
  expect_error "date: '$text'" 1 "tovrel date: '$text' is not a date"
done
TZ=CST-8 run date 1950-06-01 </dev/null
expect_error "date: before 1970" 1 "outside the range"

# version: the library's product version; a program without a version resource.
run version "$(windows_path "$bin/tovrel.dll")" </dev/null
expect_bytes "version: library" "$(printf '0.1.0.0\n' | hex)"
run version "$(windows_path "$program")" </dev/null
expect_error "version: no resource" 1 "has no product version"
run version "$(windows_path "$work/missing.dll")" </dev/null
expect_error "version: missing file" 1 "missing.dll' not found"

# ip: a dotted IPv4 address, or a clear message when the host name has none.
run ip </dev/null
if [ "$status" -eq 0 ]; then
  if ! grep -qE '^([0-9]{1,3}\.){3}[0-9]{1,3}$' <(tr -d '\r' <"$work/out"); then
    fail "ip: output '$(cat "$work/out")'"
  fi
else
  expect_error "ip: no address" 1 "no IPv4 address"
fi

# Bad usage: exit code 2 and the usage line.
for arguments in "time now" "date" "date a b" "version" "version a b" "ip 1"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel ${arguments%% *}: .* (see 'tovrel help ${arguments%% *}')$"
done

finish
