#!/usr/bin/env bash
# The settings command: the bytes it writes back, what it prints, and its failures.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: settings_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# expect_file NAME FILE HEX: FILE holds exactly these bytes.
expect_file() {
  local actual
  actual="$(hex <"$2")"
  [ "$actual" = "$3" ] || fail "$1: file '$actual', expected '$3'"
}
expect_output() {  # NAME TEXT (printf format)
  expect_bytes "$1" "$(printf "$2" | hex)"
}
bytes() { printf "$1" | hex; }

ini="$work/app.ini"
run settings "$ini" set k v
expect_output "set: creates the file" ""
expect_file "set: creates the file" "$ini" "$(bytes 'k=v\r\n')"
run settings "$ini" set b 2
run settings "$ini" set a '中'
expect_file "set: entries in key order" "$ini" "$(bytes 'a=\xd6\xd0\r\nb=2\r\nk=v\r\n')"
run settings "$ini" set b 'x = y'
expect_file "set: replaces a value" "$ini" "$(bytes 'a=\xd6\xd0\r\nb=x = y\r\nk=v\r\n')"

run settings "$ini" get b
expect_output "get" 'x = y\n'
run settings "$ini" list
expect_output "list: in UTF-8" 'a=\xe4\xb8\xad\nb=x = y\nk=v\n'
run --ansi settings "$ini" list
expect_output "list: --ansi" 'a=\xd6\xd0\nb=x = y\nk=v\n'
TOVREL_OUTPUT=ansi run settings "$ini" list
expect_output "list: TOVREL_OUTPUT=ansi" 'a=\xd6\xd0\nb=x = y\nk=v\n'

run settings "$ini" del b
expect_output "del" ""
expect_file "del: removes the entry" "$ini" "$(bytes 'a=\xd6\xd0\r\nk=v\r\n')"

# Failures leave the file as it was, lines without a separator included.
printf 'only=1\r\njunk\r\n' >"$work/one.ini"
run settings "$work/one.ini" del only
expect_error "del: last entry" 1 "'only' is the last entry"
run settings "$work/one.ini" del other
expect_error "del: absent key" 1 "no key 'other' in '.*one.ini'"
run settings "$work/one.ini" get other
expect_error "get: absent key" 1 "no key 'other' in '.*one.ini'"
expect_file "del, get: file unchanged" "$work/one.ini" "$(bytes 'only=1\r\njunk\r\n')"
for action in "get k" "del k" "list"; do
  # shellcheck disable=SC2086
  run settings "$work/missing.ini" $action
  expect_error "$action: missing file" 1 "cannot read '.*missing.ini'"
done
[ -e "$work/missing.ini" ] && fail "a reading action created the file"
run settings "$work/one.ini" set 'a=b' v
expect_error "set: key with the separator" 1 "KEY must not contain the key/value separator"
run settings "$work/one.ini" --line ';' set k 'v;w'
expect_error "set: value with the line separator" 1 "must not contain the line separator"
expect_file "failures: file unchanged" "$work/one.ini" "$(bytes 'only=1\r\njunk\r\n')"
run settings "$work/no/such/folder.ini" set k v
expect_error "set: missing folder" 1 "cannot write '.*folder.ini'"

# Separators, with escapes.
run settings "$work/sep.ini" --kv ': ' --line '\n' set b 2
run settings "$work/sep.ini" set a 1 --kv ': ' --line '\n'
expect_file "--kv --line" "$work/sep.ini" "$(bytes 'a: 1\nb: 2\n')"
run settings "$work/sep.ini" --kv ': ' --line '\n' list
expect_output "--kv --line: list" 'a: 1\nb: 2\n'
run settings "$work/tab.ini" --kv '\t' --line '\\\\|' set k v
expect_file "escapes" "$work/tab.ini" "$(bytes 'k\tv\\\\|')"

# Text modes: how the file is written; reading detects the encoding.
modes=(
  "ansi|k=\xd6\xd0\r\n"
  "utf8|\xef\xbb\xbfk=\xe4\xb8\xad\r\n"
  "utf8-nodetect|\xef\xbb\xbfk=\xe4\xb8\xad\r\n"
  "utf16|\xff\xfek\x00=\x00\x2d\x4e\r\x00\n\x00"
)
for entry in "${modes[@]}"; do
  IFS='|' read -r mode expected <<<"$entry"
  run settings "$work/$mode.ini" --text "$mode" set k '中'
  expect_file "--text $mode" "$work/$mode.ini" "$(bytes "$expected")"
  run settings "$work/$mode.ini" get k
  expect_output "--text $mode: read back" '\xe4\xb8\xad\n'
done
printf 'k\0=\0v\0' >"$work/bare16.ini"
run settings "$work/bare16.ini" --text utf8 get k
expect_output "UTF-16 without a mark is detected" 'v\n'
run settings "$work/bare16.ini" --text utf8-nodetect list
expect_output "utf8-nodetect: no detection" ''

# A file the table cannot keep whole is not written back: binary content, lines that
# are no entries (sections, comments), a repeated key. One line names the first such
# line, exit code 1, the file unchanged; --force writes anyway.
head -c 5000 "$(command -v od)" >"$work/b.dat"
python3 -c "
import configparser, sys
config = configparser.ConfigParser()
config['main'] = {'server': '10.0.0.7', 'port': '8080'}
with open(sys.argv[1], 'w', newline='\\r\\n') as f:
    f.write('; written by python\\n')
    config.write(f)" "$work/py.ini"
printf 'a=1\r\nb=2\r\na=3\r\n' >"$work/twice.ini"
# NAME|KEY to delete, or "" to set k v|what the message says
refusals=(
  "b.dat||binary content"
  "py.ini||line 1 ('; written by python') has no key/value separator"
  "py.ini|server |line 1 ('; written by python') has no key/value separator"
  "twice.ini||line 3 ('a=3') repeats the key of line 1"
  "twice.ini|b|line 3 ('a=3') repeats the key of line 1"
)
for entry in "${refusals[@]}"; do
  IFS='|' read -r name key message <<<"$entry"
  cp "$work/$name" "$work/before"
  if [ -n "$key" ]; then run settings "$work/$name" del "$key"; else run settings "$work/$name" set k v; fi
  if [ "$status" -ne 1 ] || [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -qF -- "$message" "$work/err" ||
     ! grep -q -- "--force writes anyway" "$work/err"; then
    fail "refused: $name ${key:+del $key}: exit $status"
  fi
  cmp -s "$work/$name" "$work/before" || fail "refused: $name ${key:+del $key}: the file changed"
done
run settings "$work/py.ini" set k v --force
[ "$status" -eq 0 ] && grep -q '^k=v' "$work/py.ini" || fail "--force writes the table back: exit $status"
run settings "$work/b.dat" --force set k v
# (As the library reads it, the text ends at the first zero byte: the table is k=v.)
expect_file "--force on binary content" "$work/b.dat" "$(bytes 'k=v\r\n')"

# --text auto (the default) keeps the file's encoding: a byte order mark, else UTF-8
# when the bytes are UTF-8 (and no mark is added), else the ANSI code page. The files
# come from iconv.
printf 'name=\xe5\xbc\xa0\xe4\xb8\x89\r\n' >"$work/plain.utf8"
iconv -f UTF-8 -t GBK "$work/plain.utf8" >"$work/plain.gbk"
{ printf '\xef\xbb\xbf'; cat "$work/plain.utf8"; } >"$work/marked.utf8"
iconv -f UTF-8 -t UTF-16 "$work/plain.utf8" >"$work/plain.utf16"  # with its mark
printf 'z=v\r\n' >"$work/k.utf8"
iconv -f UTF-8 -t UTF-16 "$work/k.utf8" >"$work/k.utf16"
for file in plain.utf8 plain.gbk marked.utf8 plain.utf16; do
  run settings "$work/$file" get name
  expect_output "auto: get from $file" '\xe5\xbc\xa0\xe4\xb8\x89\n'
  cp "$work/$file" "$work/auto-$file"
  run settings "$work/auto-$file" set z v
  case "$file" in
    *.utf16) expected="$(hex <"$work/plain.utf16")$(tail -c +3 "$work/k.utf16" | hex)" ;;
    *) expected="$(hex <"$work/$file")$(bytes 'z=v\r\n')" ;;
  esac
  expect_file "auto: set keeps the encoding of $file" "$work/auto-$file" "$expected"
done
# --text utf8 reads a file without a mark as UTF-8 (nothing is encoded twice) and
# writes the table in UTF-8 with its mark.
cp "$work/plain.utf8" "$work/given.utf8"
run settings "$work/given.utf8" --text utf8 get name
expect_output "--text utf8 without a mark: read as UTF-8" '\xe5\xbc\xa0\xe4\xb8\x89\n'
run settings "$work/given.utf8" --text=utf8 set z v
expect_file "--text utf8 without a mark: written as UTF-8" "$work/given.utf8" \
  "efbbbf$(hex <"$work/plain.utf8")$(bytes 'z=v\r\n')"
# A value the ANSI code page lacks is not written into an ANSI file.
cp "$work/plain.gbk" "$work/lossy.gbk"
run settings "$work/lossy.gbk" set smile $'\xf0\x9f\x98\x80'
expect_error "set: a character the ANSI file cannot hold" 1 "without losing characters (--text utf8"
expect_file "set: a character the ANSI file cannot hold: unchanged" "$work/lossy.gbk" "$(hex <"$work/plain.gbk")"

# A write that cannot complete (the file size limit, as a full disk would) leaves the old
# file whole and no temporary file behind. The Wine server is started before the limit.
for i in $(seq 20000); do printf 'key%05d=%060d\r\n' "$i" "$i"; done >"$work/big.ini"
before="$(md5sum <"$work/big.ini")"
run --help
(
  trap '' XFSZ
  ulimit -f 1024
  run settings "$work/big.ini" set zz 1
  expect_error "write cut short" 1 "cannot write '.*big.ini'"
  exit "$failures"
) || failures=$((failures + 1))
[ "$(md5sum <"$work/big.ini")" = "$before" ] || fail "write cut short: the old content was lost"
leftovers="$(ls "$work" | grep -c '\.tmp$')"
[ "$leftovers" -eq 0 ] || fail "write cut short: $leftovers temporary file(s) left"

# Bad usage: exit code 2 and the usage line.
usages=(
  "settings"
  "settings $work/app.ini"
  "settings $work/app.ini frobnicate"
  "settings $work/app.ini get"
  "settings $work/app.ini get a b"
  "settings $work/app.ini set a"
  "settings $work/app.ini list extra"
  "settings $work/app.ini list --kv"
  "settings $work/app.ini list --text latin1"
  "settings $work/app.ini list --frobnicate"
)
for arguments in "${usages[@]}"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel settings: .* (see 'tovrel help settings')$"
done
run settings "$work/app.ini" --kv '' list
expect_error "usage: empty --kv" 2 "needs a separator that is not empty"
run settings "$work/app.ini" --line '' list
expect_error "usage: empty --line" 2 "needs a separator that is not empty"

finish
