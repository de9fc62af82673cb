#!/usr/bin/env bash
# The sys command: facts, WMI properties, prerequisite checks and the machine code.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: sys_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# expect_line NAME REGEX: the last run succeeded and wrote a line matching REGEX.
expect_line() {
  if [ "$status" -ne 0 ] || ! grep -Eq -- "$2" "$work/out"; then
    fail "$1: exit $status, output: $(tr '\r\n' '~;' <"$work/out")"
  fi
}

# expect_check NAME: the last `sys check` exited 1 exactly when a check said no, and
# then named each such check in one line on standard error.
expect_check() {
  local said_no
  said_no="$(tr -d '\r' <"$work/out" | sed -n 's/^\(.*\): *no$/\1/p')"
  if [ -z "$said_no" ]; then
    [ "$status" -eq 0 ] || fail "$1: every check says yes, yet exit $status"
    return
  fi
  [ "$status" -eq 1 ] || fail "$1: a check says no, yet exit $status"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$1: stderr is not one line"
  while IFS= read -r label; do
    grep -qF -- "$label" "$work/err" || fail "$1: stderr does not name '$label'"
  done <<<"$said_no"
}
# The check lines, whatever the exit code.
check_line() {
  grep -Eq -- "$2" "$work/out" || fail "$1: output: $(tr '\r\n' '~;' <"$work/out")"
}

run sys info </dev/null
expect_line "info: Windows line" '^Windows: +Microsoft .*\(build [0-9]+\), (32|64)-bit'
expect_line "info: bitness" '^Bitness: +32-bit process on 64-bit Windows'
expect_line "info: memory" '^Physical memory: +[1-9][0-9]* bytes'
expect_line "info: free memory" '^Free memory: +[0-9]+ bytes'
expect_line "info: disk" '^System drive free: +[1-9][0-9]* bytes'
expect_line "info: screen" '^Screen: +1280x1024, 32 bits per pixel'
expect_line "info: OpenGL" '^OpenGL: +[1-9][0-9]*\.[0-9]+ .*Mesa'
expect_line "info: adapter" '^MAC address: +([0-9A-F]{12}|\(no DHCP adapter\))$'

# One property: its value and a line break.
run sys wmi Win32_BIOS Manufacturer </dev/null
expect_bytes "wmi: one property" "$(printf 'The Wine Project\n' | hex)"
# Several: each value followed by a tab; a null value is an empty field, a missing
# property no field at all; the line ends in CR LF.
run sys wmi Win32_BIOS Manufacturer CurrentLanguage NoSuchProperty Name </dev/null
expect_bytes "wmi: group line" "$(printf 'The Wine Project\t\tDefault System BIOS\t\r\n' | hex)"
# A Boolean in the ANSI code page (GBK): "shi".
run sys wmi Win32_OperatingSystem Primary </dev/null
expect_bytes "wmi: Boolean, in UTF-8" "e698af0a"

run sys wmi Win32_NoSuchClass Name </dev/null
expect_error "wmi: missing class" 1 "cannot read Win32_NoSuchClass.Name"
run sys wmi Win32_BIOS NoSuchProperty </dev/null
expect_error "wmi: missing property" 1 "cannot read Win32_BIOS.NoSuchProperty"
run sys wmi Win32_BIOS NoSuchProperty Nor </dev/null
expect_error "wmi: no property of a group" 1 "cannot read any of the properties of Win32_BIOS"
# The class text goes into the query as given, a condition included.
run sys wmi "Win32_BIOS WHERE Name <> ''" Name </dev/null
expect_bytes "wmi: class with a condition" "$(printf 'Default System BIOS\n' | hex)"
run sys wmi "Win32_BIOS WHERE Name = 'none'" Name </dev/null
expect_error "wmi: condition without a match" 1 "cannot read"

run sys check </dev/null
expect_check "check"
for label in 'Windows Installer' '\.NET Framework 2\.0 SP2' '\.NET Framework 4' 'Windows \(GM\)' 'Windows \(BS\)'; do
  check_line "check: $label" "^$label: +(yes|no)$"
done
check_line "check: rundll32" '^rundll32\.exe: +yes \(C:\\windows\\syswow64\\rundll32\.exe\)$'
# No OpenGLCheck.exe in the tool folder beside tovrel.exe: "no", and a line that names
# it. The sysinfo tests' stand-in tools are there too.
check_line "check: OpenGL tool missing" '^OpenGL \(BS\): +no$'
check_line "check: OpenGL tool missing text" 'tool\\OpenGLCheck\.exe is not there'
run sys check --tool Tovrel-No-Such-Tool.exe </dev/null
check_line "check: --tool X missing names X" 'tool\\Tovrel-No-Such-Tool\.exe is not there'
expect_check "check --tool missing"
run sys check --sp 0 --tool check_exit0.exe </dev/null
expect_check "check --sp 0 --tool check_exit0.exe"
check_line "check: --sp" '^\.NET Framework 2\.0 SP0: +(yes|no)$'
check_line "check: OpenGL compatible" '^OpenGL \(BS\): +yes$'
run sys check --tool check_incompatible_short.exe </dev/null
expect_check "check --tool check_incompatible_short.exe"
check_line "check: OpenGL incompatible" '^OpenGL \(BS\): +no$'
check_line "check: OpenGL explanation" '^\*\*\* This system is incompatible, return code 12'

# The machine code: 32 upper-case hex digits, the same in the next process. The value
# it keeps in the registry is put back as it was.
stored_code() {
  "$repo/scripts/wine-run" reg query 'HKLM\SOFTWARE\qopa' /v USER_GUID /reg:32 2>/dev/null </dev/null |
    tr -d '\r' | awk '$1 == "USER_GUID" { print $3 }'
}
saved_code="$(stored_code)"
had_key=0
"$repo/scripts/wine-run" reg query 'HKLM\SOFTWARE\qopa' /reg:32 </dev/null >/dev/null 2>&1 && had_key=1
run sys machine-code </dev/null
expect_line "machine-code" '^[0-9A-F]{32}$'
first="$(cat "$work/out")"
run sys machine-code </dev/null
[ "$(cat "$work/out")" = "$first" ] || fail "machine-code: a second process gave another code"
if [ -n "$saved_code" ]; then
  "$repo/scripts/wine-run" reg add 'HKLM\SOFTWARE\qopa' /v USER_GUID /t REG_SZ /d "$saved_code" /f /reg:32 \
    </dev/null >/dev/null 2>&1
elif [ "$had_key" = 1 ]; then
  "$repo/scripts/wine-run" reg delete 'HKLM\SOFTWARE\qopa' /v USER_GUID /f /reg:32 </dev/null >/dev/null 2>&1
else
  "$repo/scripts/wine-run" reg delete 'HKLM\SOFTWARE\qopa' /f /reg:32 </dev/null >/dev/null 2>&1
fi

usages=("sys" "sys frobnicate" "sys info extra" "sys wmi" "sys wmi Win32_BIOS" "sys check extra"
        "sys check --sp" "sys check --sp two" "sys check --tool" "sys machine-code extra")
for arguments in "${usages[@]}"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel sys: .* (see 'tovrel help sys')$"
done

finish
