#!/usr/bin/env bash
# The registry commands (reg read|write, service start-type) on keys and a service
# made for this script and removed at the end.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: registry_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

key="Software\\tovrel-cli-test-$$"
service="tovrel-cli-test-$$"
wine_tool() { "$repo/scripts/wine-run" "$@" </dev/null >"$work/tool" 2>&1; }
cleanup() {
  wine_tool reg delete "HKCU\\$key" /f
  wine_tool reg delete "HKLM\\$key" /f /reg:64
  wine_tool reg delete "HKLM\\$key" /f /reg:32
  wine_tool sc delete "$service"
  rm -rf "$work"
}
trap cleanup EXIT

expect_text() {
  expect_bytes "$1" "$(printf "$2" | hex)"
}

# Text and numbers under HKCU, default values.
run reg write sz HKCU "$key" greeting "hello there" </dev/null
expect_text "reg write sz" ''
run reg read sz HKCU "$key" greeting </dev/null
expect_text "reg read sz" 'hello there\n'
printf '\xe4\xb8\xad' >"$work/zhong"
run reg write sz HKCU "$key" "" "$(cat "$work/zhong")" </dev/null
run reg read sz HKCU "$key" </dev/null
expect_text "reg read: default value in UTF-8" '\xe4\xb8\xad\n'
run reg write dword HKCU "$key\\sub" count 0x10 </dev/null
run reg read dword HKCU "$key\\sub" count </dev/null
expect_text "reg read dword" '16\n'
run reg read dword HKCU "$key" absent </dev/null
expect_error "reg read: missing value" 1 "cannot read HKCU.*value 'absent': error 2"

# A value of another type (made by Wine's reg) is an error naming its type; root names
# in any case.
wine_tool reg add "HKCU\\$key" /v blob /t REG_BINARY /d 0102 /f
wine_tool reg add "HKCU\\$key" /v list /t REG_MULTI_SZ /d 'a\\0b' /f
run reg read sz HKCU "$key" blob </dev/null
expect_error "reg read sz of REG_BINARY" 1 "value 'blob' is a REG_BINARY value, not sz"
run reg read sz HKCU "$key" list </dev/null
expect_error "reg read sz of REG_MULTI_SZ" 1 "is a REG_MULTI_SZ value, not sz"
run reg read dword HKCU "$key" greeting </dev/null
expect_error "reg read dword of REG_SZ" 1 "is a REG_SZ value, not dword"
for root in hkcu HKCU HKEY_CURRENT_USER hkey_current_user; do
  run reg read sz "$root" "$key" greeting </dev/null
  expect_text "reg read: root $root" 'hello there\n'
done

# The two views of HKLM\Software: a value in one is not in the other.
run reg write --view 64 dword HKLM "$key" n 64 </dev/null
expect_text "reg write --view 64" ''
run reg read --view=64 dword HKLM "$key" n </dev/null  # --opt=value
expect_text "reg read --view 64" '64\n'
run reg read dword HKLM "$key" n </dev/null
expect_error "reg read: not in the 32-bit view" 1 "error 2"
run reg write sz HKLM "$key" s thirty-two </dev/null
run reg read sz HKLM "$key" s </dev/null
expect_text "reg read: 32-bit view" 'thirty-two\n'
run reg read --view 64 sz HKLM "$key" s </dev/null
expect_error "reg read: not in the 64-bit view" 1 "error 2"

# A service start type, checked in the service's registry key.
wine_tool sc create "$service" binPath= "C:\\windows\\system32\\notepad.exe" start= demand
start_type() {
  wine_tool reg query "HKLM\\System\\CurrentControlSet\\Services\\$service" /v Start
  grep -o '0x[0-9a-f]*' "$work/tool"
}
for entry in "disabled 0x4" "auto 0x2" "demand 0x3"; do
  set -- $entry
  run service start-type "$service" "$1" </dev/null
  [ "$status" -eq 0 ] || fail "service start-type $1: exit $status"
  [ "$(start_type)" = "$2" ] || fail "service start-type $1: Start is $(start_type)"
done
run service start-type "tovrel-no-such-service-$$" auto </dev/null
expect_error "service: unknown service" 1 "cannot change the start type of service 'tovrel-no-such-service"

# Bad usage: exit code 2 and the usage line.
usages=(
  "reg"
  "reg read"
  "reg delete sz HKCU Software"
  "reg read text HKCU Software"
  "reg read sz HKCR Software"
  "reg read --view 48 sz HKCU Software"
  "reg write sz HKCU Software name"
  "reg write dword HKCU Software name -1"
  "reg write dword HKCU Software name 0x100000000"
  "service"
  "service start-type one"
  "service start-type one sometimes"
)
for arguments in "${usages[@]}"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel ${arguments%% *}: .* (see 'tovrel help ${arguments%% *}')$"
done

finish
