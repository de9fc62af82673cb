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
expect_bytes "wmi: Boolean" "cac70a"

run sys wmi Win32_NoSuchClass Name </dev/null
expect_error "wmi: missing class" 1 "cannot read Win32_NoSuchClass.Name"
run sys wmi Win32_BIOS NoSuchProperty </dev/null
expect_error "wmi: missing property" 1 "cannot read Win32_BIOS.NoSuchProperty"
run sys wmi Win32_BIOS NoSuchProperty Nor </dev/null
expect_error "wmi: no property of a group" 1 "cannot read any of the properties of Win32_BIOS"
run sys wmi "Win32_BIOS WHERE Name <> ''" Name </dev/null
expect_error "wmi: not a class name" 1 "cannot read"

run sys check </dev/null
for label in 'Windows Installer' '\.NET Framework 4' 'Windows \(GM\)' 'Windows \(BS\)'; do
  expect_line "check: $label" "^$label: +(yes|no)$"
done
expect_line "check: rundll32" '^rundll32\.exe: +yes \(C:\\windows\\syswow64\\rundll32\.exe\)$'

usages=("sys" "sys frobnicate" "sys info extra" "sys wmi" "sys wmi Win32_BIOS" "sys check extra")
for arguments in "${usages[@]}"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^usage: tovrel sys "
done

finish
