#!/usr/bin/env bash
# The shortcut commands: lnk create and lnk show, on the desktop folder of the Wine prefix.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: shortcut_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

windows_path() { local p; p="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; printf 'Z:%s' "${p//\//\\}"; }
prefix="${TOVREL_WINEPREFIX:-$repo/.wineprefix}"
# The Unix path of a path on drive C: of the prefix.
unix_path() { local p="${1#[Cc]:\\}"; printf '%s/drive_c/%s' "$prefix" "${p//\\//}"; }

# Shortcuts made here are removed at the end, whatever happens.
made=()
trap 'for f in "${made[@]}"; do rm -f "$f"; done; rm -rf "$work"' EXIT

name="tovrel_cli_$$_$RANDOM"
target="$(windows_path "$program")"
icon="$(windows_path "$work/app.ico")"
run lnk create "$name" "$target" "-tool42|x $(printf '\xe4\xb8\xad')" --icon "$icon" </dev/null
link="$(tr -d '\r\n' <"$work/out")"
[ -n "$link" ] && made+=("$(unix_path "$link")")
if [ "$status" -ne 0 ] || [[ "$link" != *"\\$name.lnk" ]] || [ ! -f "$(unix_path "$link")" ]; then
  fail "lnk create: exit $status, output '$link'"
fi

run lnk show "$link" </dev/null
expect_bytes "lnk show" "$(printf 'Target:    %s\nArguments: -tool42|x \xe4\xb8\xad\nIcon:      %s\n' "$target" "$icon" | hex)"

# The same name again replaces the shortcut; no icon and no arguments.
run lnk create "$name" "$target" </dev/null
run lnk show "$link" </dev/null
if [ "$status" -ne 0 ] || ! grep -q '^Arguments: $' "$work/out" || grep -q "app.ico" "$work/out"; then
  fail "lnk create replaces: exit $status, output '$(tr '\n' ';' <"$work/out")'"
fi

# Files that are no shortcuts, missing files, and names the shell cannot take.
printf 'not a shortcut\n' >"$work/text.lnk"
run lnk show "$(windows_path "$work/text.lnk")" </dev/null
expect_error "lnk show: not a shortcut" 1 "is not a shortcut"
run lnk show "$(windows_path "$work/missing.lnk")" </dev/null
expect_error "lnk show: missing file" 1 "missing.lnk' not found"
run lnk create "tovrel_cli_$(printf 'n%.0s' {1..300})" "$target" </dev/null
expect_error "lnk create: name too long" 1 "cannot create the desktop shortcut"

# Bad usage: exit code 2 and the usage line.
for arguments in "lnk" "lnk frob" "lnk create onlyname" "lnk create a b c d" "lnk create a b --icon" \
                 "lnk show" "lnk show a b"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel lnk: .* (see 'tovrel help lnk')$"
done
run lnk create "" "$target" </dev/null
expect_error "usage: empty name" 2 "name is empty"

finish
