#!/usr/bin/env bash
# What every command shares: help for each, and on bad input (missing files, folders
# instead of files, empty and binary input, unknown options) one line on standard error
# that names the command, and the documented exit code, never a crash or a hang; text
# in UTF-8 whatever the ANSI code page (936 here), in it with --ansi or
# TOVREL_OUTPUT=ansi; plain output on a terminal.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: conventions_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

win() { local path="Z:$1"; echo "${path//\//\\}"; }

commands=(convert base64 url log settings ps kill run reg service md5 fingerprint blowfish post xml
          find copy move rmdir mkdirs ls unzip shm sys lnk time date version ip)

# --- help ---

run --help </dev/null
[ "$status" -eq 0 ] || fail "--help: exit $status"
listed="$(sed -n '/^Commands:/,/^$/p' "$work/out" | sed -n 's/^  \([a-z0-9-]*\) .*/\1/p')"
[ "$(sort <<<"$listed")" = "$(printf '%s\n' "${commands[@]}" | sort)" ] ||
  fail "--help lists: $(tr '\n' ' ' <<<"$listed")"
for command in "${commands[@]}"; do
  for form in "help $command" "$command --help"; do
    # shellcheck disable=SC2086
    run $form </dev/null
    if [ "$status" -ne 0 ] || [ -s "$work/err" ] || ! grep -q "^usage: tovrel $command" "$work/out" ||
       ! grep -q "^example: tovrel $command" "$work/out"; then
      fail "$form: exit $status, output: $(head -c 300 "$work/out")"
    fi
  done
done
run help help </dev/null
{ [ "$status" -eq 0 ] && grep -q '^usage: tovrel COMMAND' "$work/out"; } || fail "help help: exit $status"
for form in "help frobnicate" "help md5 ls" "frobnicate"; do
  # shellcheck disable=SC2086
  run $form </dev/null
  if [ "$status" -ne 2 ] || [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q "^tovrel" "$work/err"; then
    fail "$form: exit $status (expected 2), stderr: $(cat "$work/err")"
  fi
done

# --- bad input ---

# The inputs, made again before each run (some commands change or remove them).
missing="$work/no-such-folder/缺失.bin"  # messages name it in UTF-8
folder="$work/folder"
empty="$work/empty.bin"
binary="$work/binary.bin"
dest="$work/dest"
make_inputs() {
  local byte
  rm -rf "$folder" "$dest" "$empty" "$binary"
  mkdir -p "$folder" "$dest"
  : >"$empty"
  # Every byte value, then bytes that are not UTF-8, GBK, Base64, hexadecimal or XML.
  { for byte in $(seq 0 255); do printf "\\$(printf '%03o' "$byte")"; done; printf '\xff\xfe\x80<\0&\x1a'; } >"$binary"
}

# expect_outcome NAME CODE: the last run exited with CODE; a failure is one line on
# standard error that starts with the command's name.
expect_outcome() {
  local name="$1" code="$2" command="${1%% *}"
  if [ "$status" -ne "$code" ]; then
    fail "$name: exit $status (expected $code)"
  elif [ "$code" -ne 0 ] && { [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q "^tovrel $command: " "$work/err"; }; then
    fail "$name: stderr is not one line naming the command"
  fi
}

# Exit code 1 wherever something did not happen or would be lost: binary input that is
# not text in the source encoding (convert without --lossy), a settings file the table
# cannot keep (without --force).
# Arguments (@ is the input, DEST a new empty folder) | exit codes when @ is a missing
# file, a folder, an empty file, a binary file ("-": not a file argument) | when @ is
# an unknown option. Commands without a file argument get @ in place of one of their
# words. Standard input is the empty or binary file in those cases, else empty.
cases=(
  "convert --from gbk --to utf8 @|1 1 0 1|2"
  "convert --from utf16le --to utf8 @|1 1 0 1|2"
  "convert --from utf8 --to gbk|- - 0 1|-"
  "convert --lossy --from utf8 --to gbk|- - 0 0|-"
  "base64 encode @|1 1 0 0|2"
  "base64 decode @|1 1 0 1|2"
  "base64 decode|- - 0 1|-"
  "url encode @|1 1 0 0|2"
  "url decode --utf8 @|1 1 0 0|2"
  "url decode|- - 0 0|-"
  "blowfish encrypt --key k @|1 1 0 1|2"
  "blowfish decrypt --key k|- - 0 1|-"
  "log @ a.cpp 1 message|1 1 0 0|2"
  "settings @ list|1 1 0 0|2"
  "settings @ get k|1 1 1 1|2"
  "settings @ set k v|1 1 0 1|2"
  "settings @ set k v --force|1 1 0 0|2"
  "md5 @|1 1 0 0|2"
  "fingerprint @ key|1 1 0 0|2"
  "xml check @|1 1 1 1|2"
  "xml tree @|1 1 0 0|2"
  "xml get @ a|1 1 1 1|2"
  "xml set @ a --attr n v|1 1 1 1|2"
  "xml convert @ --to UTF-8 DEST\\out.xml|1 1 0 0|2"
  "find @ .exe|1 1 1 1|2"
  "ls @|1 0 1 1|2"
  "copy @ DEST\\copy|1 0 1 1|2"
  "move @ DEST\\moved|1 0 1 1|2"
  "rmdir @|1 0 1 1|2"
  "mkdirs @|0 0 1 1|2"
  "unzip @ DEST|1 1 1 1|2"
  "lnk show @|1 1 1 1|2"
  "version @|1 1 1 1|2"
  "run @|1 1 1 1|2"
  "ps @|- - - -|2"
  "kill @ --name tovrel-no-such-process.exe|- - - -|2"
  "reg read sz HKCU Software @|- - - -|2"
  "service start-type @ auto|- - - -|2"
  "post @ key data|- - - -|2"
  "shm read @|- - - -|2"
  "shm write @ text|- - - -|2"
  "sys info @|- - - -|2"
  "sys wmi Win32_BIOS @|- - - -|2"
  "sys check @|- - - -|2"
  "sys machine-code @|- - - -|2"
  "lnk create @ target|- - - -|2"
  "time @|- - - -|2"
  "date @|- - - -|2"
  "ip @|- - - -|2"
)
# build_arguments TEMPLATE INPUT: the words of TEMPLATE in $arguments, @ and DEST
# replaced by the Windows paths of INPUT and of the destination folder.
build_arguments() {
  local word words
  read -r -a words <<<"$1"
  arguments=()
  for word in "${words[@]}"; do
    case "$word" in
      @) arguments+=("$2") ;;
      DEST*) arguments+=("$(win "$dest")${word#DEST}") ;;
      *) arguments+=("$word") ;;
    esac
  done
}

kinds=(missing folder empty binary)
for entry in "${cases[@]}"; do
  IFS='|' read -r template codes option_code <<<"$entry"
  read -r -a expected <<<"$codes"
  for i in 0 1 2 3; do
    [ "${expected[$i]}" = - ] && continue
    kind="${kinds[$i]}"
    make_inputs
    stdin=/dev/null
    { [ "$kind" = empty ] || [ "$kind" = binary ]; } && stdin="${!kind}"
    build_arguments "$template" "$(win "${!kind}")"
    run "${arguments[@]}" <"$stdin"
    expect_outcome "$template ($kind)" "${expected[$i]}"
    # A file that is not there or not a file: the message names it, in UTF-8, or in
    # the ANSI code page with --ansi.
    if [ "${expected[$i]}" -ne 0 ] && { [ "$kind" = missing ] || [ "$kind" = folder ]; } &&
       ! grep -qF "$(basename "${!kind}")" "$work/err"; then
      fail "$template ($kind): the message does not name the input in UTF-8"
    fi
    if [ "$kind" = missing ] && [ "${expected[$i]}" -ne 0 ]; then
      run --ansi "${arguments[@]}" </dev/null
      grep -qF "$(basename "$missing" | iconv -f UTF-8 -t GBK)" "$work/err" ||
        fail "$template ($kind): with --ansi the message does not name the input in GBK"
    fi
  done
  if [ "$option_code" != - ]; then
    make_inputs
    build_arguments "$template" --no-such-选项
    run "${arguments[@]}" </dev/null
    expect_outcome "$template (unknown option)" "$option_code"
    grep -q "unknown option '--no-such-选项'" "$work/err" || fail "$template (unknown option): stderr: $(cat "$work/err")"
    TOVREL_OUTPUT=ansi run "${arguments[@]}" </dev/null
    grep -qF "unknown option '--no-such-$(printf '选项' | iconv -f UTF-8 -t GBK)'" "$work/err" ||
      fail "$template (unknown option, TOVREL_OUTPUT=ansi): stderr: $(cat "$work/err")"
  fi
done

# --- progress ---

# A long operation writes nothing but its result when standard error is redirected,
# and shows its progress on standard error when that is a terminal.
truncate -s 1G "$work/large.bin"
run md5 "$(win "$work/large.bin")" </dev/null
expect_bytes "md5 of a large file, redirected" \
  "$(printf '%s  %s\n' "$(md5sum <"$work/large.bin" | cut -d' ' -f1)" "$(win "$work/large.bin")" | hex)"
[ -s "$work/err" ] && fail "md5 of a large file, redirected: stderr: $(head -c 200 "$work/err")"
if command -v script >/dev/null; then
  TOVREL_RUN="$repo/scripts/wine-run" TOVREL_PROGRAM="$program" TOVREL_INPUT="$(win "$work/large.bin")" \
    timeout 120 script -qec '"$TOVREL_RUN" "$TOVREL_PROGRAM" md5 "$TOVREL_INPUT" >/dev/null' /dev/null \
    >"$work/terminal" 2>&1 </dev/null
  # The console draws the line with its own cursor codes, spaces as cursor moves.
  sed 's/\x1b\[[?0-9;]*[A-Za-z]//g' "$work/terminal" | tr -d ' \r\n' | grep -q 'tovrelmd5:reading' ||
    fail "md5 of a large file on a terminal: no progress line"
fi
# Through scripts/tovrel on a terminal: output as the program wrote it (no console
# escapes, no breaks at 80 columns, line ends as in the data; the terminal's own LF to
# CR LF is turned off), the exit code passed on, progress still shown.
if command -v script >/dev/null; then
  build_dir="$(dirname "$(dirname "$program")")"
  long="$(printf 'x%.0s' $(seq 200)) 中文"
  printf '%s\n' "$long" >"$work/long.txt"
  printf 'a\r\nb\n' >"$work/crlf.txt"
  terminal() {
    TOVREL_BUILD_DIR="$build_dir" TOVREL_TOOL="$repo/scripts/tovrel" TOVREL_ARGS="$1" \
      timeout 120 script -qec 'stty -onlcr; eval "\"\$TOVREL_TOOL\" $TOVREL_ARGS"; echo "exit $?"' /dev/null \
      >"$work/terminal" 2>&1 </dev/null
  }
  terminal "convert --from utf8 --to utf8 '$(win "$work/long.txt")'"
  [ "$(cat "$work/terminal")" = "$long"$'\n'"exit 0" ] ||
    fail "terminal: a long line: $(head -c 300 "$work/terminal" | od -c | head -n 5)"
  terminal "convert --from utf8 --to utf8 '$(win "$work/crlf.txt")'"
  [ "$(hex <"$work/terminal")" = "$(printf 'a\r\nb\nexit 0\n' | hex)" ] ||
    fail "terminal: line ends: $(od -c "$work/terminal" | head -n 3)"
  terminal "md5 '$(win "$work/missing-file")'"
  grep -q '^tovrel md5: cannot read .*missing-file' "$work/terminal" && grep -q '^exit 1$' "$work/terminal" ||
    fail "terminal: a failure: $(od -c "$work/terminal" | head -n 3)"
  terminal "md5 '$(win "$work/large.bin")' >/dev/null"
  grep -q $'\x1b' "$work/terminal" && fail "terminal: progress with escapes: $(od -c "$work/terminal" | head -n 3)"
  grep -q 'tovrel md5: reading' "$work/terminal" || fail "terminal: no progress line"
fi
rm -f "$work/large.bin"

finish
