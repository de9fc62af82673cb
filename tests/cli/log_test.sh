#!/usr/bin/env bash
# The log command: the bytes of the records it appends, and its failures.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: log_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The labels in GBK.
time_label='cab1bce43a'
file_label='cec4bcfe3a'
line_label='20d0d0cafd3a'
message_label='c4dac8dd3a'
crlf='0d0a'

# expect_records NAME FILE COUNT HEX...: the last run succeeded and FILE holds COUNT
# records whose file and message lines are the HEX arguments, in turn (two per record).
expect_records() {
  local name="$1" file="$2" count="$3"
  shift 3
  local actual expected='' year times stamp
  year="$(date +%Y | tr -d '\n' | hex)"
  actual="$(hex <"$file")"
  # Every time line: the label, then printable ASCII holding the year, then CR LF.
  times=0
  for stamp in $(grep -oE "${time_label}([2-7][0-9a-f])+${crlf}" <<<"$actual"); do
    [[ "$stamp" == *"$year"* ]] && times=$((times + 1))
  done
  actual="$(sed -E "s/${time_label}([2-7][0-9a-f])+${crlf}/${time_label}TIME${crlf}/g" <<<"$actual")"
  while [ "$#" -ge 2 ]; do
    expected+="${crlf}${time_label}TIME${crlf}${file_label}$1${crlf}${message_label}$2${crlf}"
    shift 2
  done
  if [ "$status" -ne 0 ] || [ "$times" -ne "$count" ] || [ "$actual" != "$expected" ]; then
    fail "$name: exit $status, $times time lines, file '$actual', expected '$expected'"
  fi
}

log="$work/app.log"
run log "$log" main.cpp 12 hello world
expect_records "log: one record" "$log" 1 "$(printf 'main.cpp' | hex)${line_label}$(printf 12 | hex)" \
  "$(printf 'hello world' | hex)"

# Appended after the first; the message is text, not a format; names and message in GBK.
run log "$log" 'src/中.cpp' -7 '100%%' '%d' '%s' '文'
expect_records "log: second record" "$log" 2 \
  "$(printf 'main.cpp' | hex)${line_label}$(printf 12 | hex)" "$(printf 'hello world' | hex)" \
  "$(printf 'src/\xd6\xd0.cpp' | hex)${line_label}$(printf -- -7 | hex)" "$(printf '100%%%% %%d %%s \xce\xc4' | hex)"

# An empty message.
run log "$work/empty.log" a.cpp 0 ''
expect_records "log: empty message" "$work/empty.log" 1 "$(printf 'a.cpp' | hex)${line_label}30" ""

# Failures: a folder that does not exist, bad arguments.
run log "$work/no/such/folder.log" a.cpp 1 lost
expect_error "log: missing folder" 1 "tovrel log: cannot open '.*folder.log' for appending"
[ -e "$work/no" ] && fail "log: the missing folder was created"
for arguments in "log $work/x.log a.cpp 1x message" "log $work/x.log a.cpp 99999999999 message" \
                 "log $work/x.log a.cpp 1" "log $work/x.log" "log"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel log: .* (see 'tovrel help log')$"
done
[ -e "$work/x.log" ] && fail "log: a bad command wrote a file"

finish
