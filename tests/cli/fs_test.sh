#!/usr/bin/env bash
# The file-system commands: find, copy, move, rmdir, mkdirs, ls, unzip and shm.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: fs_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The Windows name of a path under $work (Z: is the Unix root under Wine).
win() { local path="Z:$1"; echo "${path//\//\\}"; }
# The lines of the last run's output, sorted, with Windows line ends removed.
sorted_output() { tr -d '\r' <"$work/out" | LC_ALL=C sort; }
expect_lines() {
  local actual
  actual="$(sorted_output)"
  if [ "$status" -ne 0 ] || [ "$actual" != "$2" ]; then
    fail "$1: exit $status, output:
$actual
expected:
$2"
  fi
}
expect_ok() { [ "$status" -eq 0 ] || fail "$1: exit $status"; }
check() { eval "$2" || fail "$1: $2"; }

tree="$work/tree"
mkdir -p "$tree/sub/deeper" "$tree/.git"
printf 'a' >"$tree/App.EXE"
printf 'b' >"$tree/setup.exe.exe"
printf 'c' >"$tree/sub/tool.exe"
printf 'd' >"$tree/sub/deeper/tool-old.exe"
printf 'e' >"$tree/readme.txt"
printf 'f' >"$tree/.git/inside.exe"
W="$(win "$tree")"

# find: suffix in any case, name text in its own, dotted names passed over.
run find "$W" .exe
expect_lines "find: suffix" "$(printf '%s\n' "$W\\App.EXE" "$W\\sub\\deeper\\tool-old.exe" "$W\\sub\\tool.exe" | LC_ALL=C sort)"
run find "$W" .EXE tool
expect_lines "find: name text" "$(printf '%s\n' "$W\\sub\\deeper\\tool-old.exe" "$W\\sub\\tool.exe" | LC_ALL=C sort)"
run find "$W" .exe TOOL
expect_error "find: nothing found" 1 "tovrel find: no file found"
run find "$(win "$work/missing")" .exe
expect_error "find: missing folder" 1 "no folder"

# Names in UTF-8 (GBK with --ansi), whatever the ANSI code page.
mkdir -p "$work/named"
printf 'z' >"$work/named/中文.exe"
named="$(win "$work/named")\\中文.exe"
for command in ls find; do
  suffix=(); [ "$command" = find ] && suffix=(.exe)
  run "$command" "$(win "$work/named")" "${suffix[@]}" </dev/null
  expect_bytes "$command: a Chinese name in UTF-8" "$(printf '%s\n' "$named" | hex)"
  run --ansi "$command" "$(win "$work/named")" "${suffix[@]}" </dev/null
  expect_bytes "$command --ansi: in GBK" "$(printf '%s\n' "$named" | iconv -f UTF-8 -t GBK | hex)"
done

# ls: every file, dotted ones included.
run ls "$W"
expect_lines "ls" "$(printf '%s\n' "$W\\App.EXE" "$W\\setup.exe.exe" "$W\\readme.txt" "$W\\sub\\tool.exe" \
  "$W\\sub\\deeper\\tool-old.exe" "$W\\.git\\inside.exe" | LC_ALL=C sort)"

# ls changes nothing: a read-only file (made so by chmod, which Wine shows as the
# read-only attribute) stays read-only.
chmod a-w "$tree/readme.txt"
run ls "$W"
expect_ok "ls: read-only file"
check "ls: the read-only attribute stays" '[ "$(stat -c %A "$tree/readme.txt")" = -r--r--r-- ]'
chmod u+w "$tree/readme.txt"

# mkdirs: a whole chain, and again without complaint.
run mkdirs "$(win "$work/made/x/y")"
expect_ok "mkdirs"
check "mkdirs: chain" '[ -d "$work/made/x/y" ]'
run mkdirs "$(win "$work/made/x/y")"
expect_ok "mkdirs: existing"
# ... and a chain it cannot make says why, in the system's words.
printf x >"$work/made/file.txt"
run mkdirs "$(win "$work/made/file.txt/z")"
expect_error "mkdirs: through a file" 1 "cannot create '.*file.txt.z': [A-Za-z]"

# copy, move, rmdir.
run copy "$W" "$(win "$work/copy")"
expect_ok "copy"
check "copy: same tree" 'diff -r "$tree" "$work/copy" >/dev/null'
run move "$(win "$work/copy")" "$(win "$work/moved")"
expect_ok "move"
check "move: source gone" '[ ! -e "$work/copy" ] && diff -r "$tree" "$work/moved" >/dev/null'
# Nothing is merged or replaced: a destination that exists is refused, the source left.
mkdir -p "$work/d2/s2" "$work/s2"
printf 'new' >"$work/s2/f.txt"
printf 'old' >"$work/d2/s2/f.txt"
for command in move copy; do
  run "$command" "$(win "$work/s2")" "$(win "$work/d2")"
  expect_error "$command onto an existing destination" 1 "d2.s2' exists: nothing was"
  check "$command onto an existing destination: nothing changed" \
    '[ "$(cat "$work/s2/f.txt")" = new ] && [ "$(cat "$work/d2/s2/f.txt")" = old ]'
done
# Into itself: refused, and nothing is written anywhere.
mkdir -p "$work/self/a/sub" "$work/cwd"
printf 'x' >"$work/self/a/file.txt"
for command in copy move; do
  (cd "$work/cwd" && run "$command" "$(win "$work/self")" "$(win "$work/self/a/sub")"; exit "$status")
  status=$?
  expect_error "$command into itself" 1 "into itself"
  check "$command into itself: nothing written" \
    '[ "$(find "$work/self" | wc -l)" -eq 4 ] && [ -z "$(ls -A "$work/cwd")" ]'
done
# A file that cannot be read is not copied: exit code 1, naming how many are missing.
if [ "$(id -u)" -ne 0 ]; then
  mkdir -p "$work/locked"
  printf 'a' >"$work/locked/ok.txt"
  printf 'b' >"$work/locked/secret.txt"
  chmod 000 "$work/locked/secret.txt"
  run copy "$(win "$work/locked")" "$(win "$work/locked-copy")"
  expect_error "copy: a file that cannot be read" 1 "1 of 2 files of .* are not in "
  chmod 644 "$work/locked/secret.txt"
fi
run rmdir "$(win "$work/moved")"
expect_ok "rmdir"
check "rmdir: gone" '[ ! -e "$work/moved" ]'
run rmdir "$(win "$work/moved")"
expect_error "rmdir: missing" 1 "no folder"

# unzip: an Info-ZIP archive, one line per entry on standard error; DEST made when missing.
zipped="$work/zipped"
mkdir -p "$zipped/a/b"
printf 'hello zip\n' >"$zipped/hello.txt"
head -c 200000 /dev/urandom >"$zipped/a/b/random.bin"
(cd "$zipped" && zip -q -r "$work/good.zip" hello.txt a)
run unzip "$(win "$work/good.zip")" "$(win "$work/dest/new")"
expect_ok "unzip"
check "unzip: same files" 'diff -r "$zipped" "$work/dest/new" >/dev/null'
check "unzip: a line per entry" '[ "$(grep -c "^extracted " "$work/err")" -eq 4 ]'
check "unzip: names the entries" 'grep -q "^extracted  a/b/random.bin (200000 bytes)" "$work/err"'

# Existing files are kept without --overwrite, replaced with it (or -o).
printf 'mine' >"$work/dest/new/hello.txt"
run unzip "$(win "$work/good.zip")" "$(win "$work/dest/new")"
expect_error "unzip: existing file kept" 1 "2 of 4 entries not extracted (2 exist: --overwrite replaces them)"
check "unzip: existing named" 'grep -q "^skipped    hello.txt (exists)" "$work/err"'
check "unzip: existing untouched" '[ "$(cat "$work/dest/new/hello.txt")" = mine ]'
for option in --overwrite -o; do
  printf 'mine' >"$work/dest/new/hello.txt"
  run unzip "$option" "$(win "$work/good.zip")" "$(win "$work/dest/new")"
  expect_ok "unzip $option"
  check "unzip $option: replaced" 'cmp -s "$zipped/hello.txt" "$work/dest/new/hello.txt"'
done

# Entries that cannot be written are reported skipped, with the reason, and exit 1;
# every entry reported extracted is on disk with its bytes.
python3 - "$work/mixed.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    archive.writestr("inside.txt", b"in")
    archive.writestr("../outside.txt", b"out")
    archive.writestr("CON", b"device")
    archive.writestr("sub/nul.txt", b"device")
    archive.writestr("a?b.txt", b"forbidden")
    archive.writestr("taken", b"a folder has this name")
    archive.writestr("blocker/file.txt", b"its folder is a file")
    archive.writestr("\u4e2d\u6587.txt", b"utf-8 name")
PY
mkdir -p "$work/dest2/taken"
printf 'x' >"$work/dest2/blocker"
run unzip "$(win "$work/mixed.zip")" "$(win "$work/dest2")"
expect_error "unzip: entries not written" 1 "6 of 8 entries not extracted"
check "unzip: climbing entry named" 'grep -q "^skipped    ../outside.txt (its name leaves the destination)" "$work/err"'
check "unzip: device named" 'grep -q "^skipped    CON (its name is a device" "$work/err" && grep -q "^skipped    sub/nul.txt (its name is a device" "$work/err"'
check "unzip: forbidden character" 'grep -q "^skipped    a?b.txt (" "$work/err"'
check "unzip: folder in the way" 'grep -q "^skipped    taken (a folder of that name exists)" "$work/err"'
check "unzip: refused by the system" 'grep -q "^skipped    blocker/file.txt (cannot be written: " "$work/err"'
check "unzip: nothing outside" '[ -f "$work/dest2/inside.txt" ] && [ ! -e "$work/outside.txt" ] && [ ! -e "$work/dest2/sub" ]'
check "unzip: extracted ones on disk" '[ "$(cat "$work/dest2/inside.txt")" = in ] && [ "$(cat "$work/dest2/中文.txt")" = "utf-8 name" ]'
check "unzip: extracted lines" '[ "$(grep -c "^extracted " "$work/err")" -eq 2 ]'

printf 'This is not an archive.\n' >"$work/text.zip"
run unzip "$(win "$work/text.zip")" "$(win "$work/dest3")"
expect_error "unzip: damaged archive" 1 "is not a ZIP archive or is damaged: no end of central directory"
check "unzip: no destination left for a damaged archive" '[ ! -e "$work/dest3" ]'
head -c 300 "$work/good.zip" >"$work/cut.zip"
run unzip "$(win "$work/cut.zip")" "$(win "$work/dest2")"
expect_error "unzip: truncated archive" 1 "is not a ZIP archive or is damaged"
run unzip "$(win "$work/missing.zip")" "$(win "$work/dest2")"
expect_error "unzip: missing archive" 1 "cannot read"
run unzip "$(win "$work/good.zip")" "$(win "$work/dest2/blocker")"
expect_error "unzip: destination is a file" 1 "cannot create the destination"
run unzip --force "$(win "$work/good.zip")" "$(win "$work/dest2")"
expect_error "unzip: unknown option" 2 "unknown option"

# shm: a writer that holds its block while its input is open, and readers.
name="tovrel_cli_shm_$$_$RANDOM"
mkfifo "$work/fifo"
timeout 120 "$repo/scripts/wine-run" "$program" shm write "$name" "shared text" <"$work/fifo" \
  >"$work/writer.out" 2>"$work/writer.err" &
writer=$!
exec 3>"$work/fifo"
for _ in $(seq 300); do
  grep -q written "$work/writer.err" 2>/dev/null && break
  sleep 0.1
done
run shm read "$name"
expect_bytes "shm: read" "$(printf 'shared text\n' | hex)"
exec 3>&-
wait "$writer" || fail "shm: writer exit $?"
run shm read "$name"
expect_error "shm: block gone with its writer" 1 "no text in a shared block"

# Bad usage: exit code 2 and the usage line.
for arguments in "find onlyone" "copy a" "move a b c" "rmdir" "mkdirs" "ls" "unzip a" "shm" "shm erase x" "shm write" "shm write x"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel ${arguments%% *}: .* (see 'tovrel help ${arguments%% *}')$"
done

finish
