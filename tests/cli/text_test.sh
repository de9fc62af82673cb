#!/usr/bin/env bash
# The text commands (convert, base64, url), help and the report.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: text_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Conversions through standard input: name | input (printf format) | arguments | output (hex).
conversions=(
  "gbk to utf8|\xd6\xd0\xce\xc4|--from gbk --to utf8|e4b8ade69687"
  "utf8 to gbk|\xe4\xb8\xad\xe6\x96\x87|--from utf8 --to gbk|d6d0cec4"
  "acp is gbk|\xd6\xd0|--from acp --to utf16le|2d4e"
  "utf8 bom dropped|\xef\xbb\xbfA\xe4\xb8\xad|--from utf8 --to gbk|41d6d0"
  "utf16le bom dropped|\xff\xfe\x2d\x4e\x41\x00|--from utf16le --to utf8|e4b8ad41"
  "utf16le bom written|\xe4\xb8\xad|--from utf8 --to utf16le --bom|fffe2d4e"
  "utf8 bom written|\x41\x00|--from utf16le --to utf8 --bom|efbbbf41"
  "bom kept in the middle|A\xef\xbb\xbf|--from utf8 --to utf16le|4100fffe"
  "zeros from gbk|a\0\xd6\xd0\0\0b|--from gbk --to utf8|6100e4b8ad000062"
  "zeros from utf8|\0a\0\xe4\xb8\xad\0|--from utf8 --to utf16le|0000610000002d4e0000"
  "zeros to gbk|a\0\0\0\x2d\x4e|--from utf16le --to gbk|6100d6d0"
  "zeros to utf8|\0\0\x2d\x4e\0\0|--from utf16le --to utf8|00e4b8ad00"
  "empty input|||"
)
for entry in "${conversions[@]}"; do
  IFS='|' read -r name input arguments output <<<"$entry"
  [ -z "$arguments" ] && arguments="--from gbk --to utf8"
  # shellcheck disable=SC2086
  printf "$input" | run convert $arguments
  expect_bytes "convert: $name" "$output"
done

# A file of GBK text to UTF-8 and back.
printf '\xd6\xd0\xce\xc4 abc\r\n' >"$work/text.gbk"
run convert --from gbk --to utf8 "$work/text.gbk"
expect_bytes "convert: gbk file to utf8" "e4b8ade69687206162630d0a"
cp "$work/out" "$work/text.utf8"
run convert --from utf8 --to gbk - <"$work/text.utf8"
expect_bytes "convert: back to gbk" "$(hex <"$work/text.gbk")"

# Unreadable input: a message naming it and exit code 1.
run convert --from gbk --to utf8 "$work/missing.txt" </dev/null
expect_error "convert: missing file" 1 "tovrel convert: cannot read '.*missing.txt': "
mkdir "$work/folder"
run convert --from gbk --to utf8 "$work/folder" </dev/null
expect_error "convert: directory" 1 "cannot read '.*folder': "
printf 'abc' >"$work/odd.utf16"
run convert --from utf16le --to utf8 "$work/odd.utf16"
expect_error "convert: odd utf16le" 1 "cannot read '.*odd.utf16': odd number of bytes"

# Base64.
printf 'abc' | run base64 encode
expect_bytes "base64: encode" "$(printf 'YWJj\n' | hex)"
printf 'hello\0world\xff\xfe\x01' >"$work/binary"
run base64 encode <"$work/binary"
cp "$work/out" "$work/binary.b64"
run base64 decode <"$work/binary.b64"
expect_bytes "base64: round trip" "$(hex <"$work/binary")"
printf 'YWJj\r\nZGVm\n  YQ==\n' | run base64 decode
expect_bytes "base64: line breaks skipped" "$(printf 'abcdefa' | hex)"
for bad in 'YW!j' 'YWJ' 'Y===' 'YQ==YWJj'; do
  printf '%s' "$bad" | run base64 decode
  expect_error "base64: decode '$bad'" 1 "not Base64"
done

# URL coding: name | input (printf format) | arguments | output (printf format).
urls=(
  "encode|a b&c\n|encode|a%%20b%%26c\n"
  "encode bytes|x\xd6\xd0~%%|encode|x%%D6%%D0~%%"
  "encode crlf kept|a=b\r\n|encode|a%%3Db\r\n"
  "decode|a%%20b+c\n|decode|a b c\n"
  "decode stray percent|100%%|decode|100%%"
  "decode raw bytes|%%E4%%B8%%AD|decode|\xe4\xb8\xad"
  "decode utf8 writes UTF-8|%%E4%%B8%%AD\n|decode --utf8|\xe4\xb8\xad\n"
  "decode utf8 stray percent|100%%|decode --utf8|100%%"
  "decode utf8 cut short|x%%E4%%B8y|decode --utf8|x?y"
  "decode utf8 bad lead|%%FF%%C3%%A9|decode --utf8|?\xc3\xa9"
  "only one line break|a\n\n|encode|a\n\n"
)
for entry in "${urls[@]}"; do
  IFS='|' read -r name input arguments output <<<"$entry"
  # shellcheck disable=SC2086
  printf "$input" | run url $arguments
  expect_bytes "url: $name" "$(printf "$output" | hex)"
done

# Encoding names in any case, with their common aliases, and --opt=value.
printf '\xd6\xd0' >"$work/zhong.gbk"
for from in GBK gb2312 cp936 Acp; do
  for to in utf-8 UTF8; do
    run convert --from "$from" --to "$to" "$work/zhong.gbk"
    expect_bytes "convert: --from $from --to $to" "e4b8ad"
  done
done
run convert --from=gbk --to=utf-16le "$work/zhong.gbk"
expect_bytes "convert: --from=gbk --to=utf-16le" "2d4e"

# Input that is not valid in the source encoding, and characters the target lacks: the
# output is still written, '?' in their place, and the exit code is 1 unless --lossy.
# The inputs come from iconv, which knows these encodings on its own.
printf 'a\xff\xfeb' >"$work/bad.utf8"
run convert --from utf8 --to gbk "$work/bad.utf8"
if [ "$status" -ne 1 ] || [ "$(hex <"$work/out")" != "613f3f62" ] || ! grep -q "is not all utf8 text.*--lossy" "$work/err"; then
  fail "convert: invalid UTF-8: exit $status, output $(hex <"$work/out")"
fi
run convert --from utf8 --to gbk --lossy "$work/bad.utf8"
expect_bytes "convert: invalid UTF-8 with --lossy" "613f3f62"
printf '\x81\x20\xd6\xd0' >"$work/bad.gbk"  # a lead byte without its trail byte
run convert --from gbk --to utf8 "$work/bad.gbk"
expect_error "convert: invalid GBK" 1 "is not all gbk text"
printf 'x\xe2\x82\xac\xf0\x9f\x98\x80y' >"$work/euro.utf8"  # a euro sign and an emoji: not in GBK
iconv -f UTF-8 -t UTF-16LE "$work/euro.utf8" >"$work/euro.utf16"
run convert --from utf16le --to gbk "$work/euro.utf16"
if [ "$status" -ne 1 ] || ! grep -q "some characters do not exist in gbk" "$work/err" ||
   [ "$(head -c1 "$work/out")" != x ] || [ "$(tail -c1 "$work/out")" != y ]; then
  fail "convert: characters GBK lacks: exit $status, output $(hex <"$work/out")"
fi
run convert --from utf16le --to utf8 "$work/euro.utf16"
expect_bytes "convert: the same to UTF-8 loses nothing" "$(hex <"$work/euro.utf8")"
printf '\x3d\xd8' | run convert --from utf16le --to utf8  # a lone surrogate
expect_error "convert: lone surrogate" 1 "is not all utf16le text"

# Large input, converted a piece at a time: split only between characters, and in
# bounded memory. The text (GBK from iconv) is 48 MB with characters across every
# piece boundary.
python3 -c "
import sys
line = ('中文 abc é字' * 40 + '\\n').encode('gbk')
sys.stdout.buffer.write(line * (48 * 1024 * 1024 // len(line)))" >"$work/large.gbk"
iconv -f GBK -t UTF-8 "$work/large.gbk" >"$work/large.utf8"
measure() { /usr/bin/time -f '%M' -o "$work/rss" "$@"; }
if [ -x /usr/bin/time ]; then time_run=measure; else time_run=; fi
$time_run timeout 300 "$repo/scripts/wine-run" "$program" convert --from gbk --to utf8 "Z:${work//\//\\}\\large.gbk" \
  >"$work/large.out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] && cmp -s "$work/large.out" "$work/large.utf8" || fail "convert: large GBK file: exit $status"
if [ -n "$time_run" ] && [ "$(cat "$work/rss")" -gt 200000 ]; then
  fail "convert: large input took $(cat "$work/rss") KB"
fi
$time_run timeout 300 "$repo/scripts/wine-run" "$program" base64 encode <"$work/large.utf8" >"$work/large.b64" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] && [ "$(tr -d '\n' <"$work/large.b64" | md5sum)" = "$(base64 -w0 <"$work/large.utf8" | md5sum)" ] ||
  fail "base64: large encode: exit $status"
if [ -n "$time_run" ] && [ "$(cat "$work/rss")" -gt 200000 ]; then
  fail "base64: large input took $(cat "$work/rss") KB"
fi
base64 -w 76 <"$work/large.utf8" | timeout 300 "$repo/scripts/wine-run" "$program" base64 decode >"$work/large.out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] && cmp -s "$work/large.out" "$work/large.utf8" || fail "base64: large decode (76-column lines): exit $status"
python3 -c "import urllib.parse,sys; sys.stdout.write(urllib.parse.quote(open(sys.argv[1],encoding='utf-8').read()))" "$work/large.utf8" \
  >"$work/large.url"
timeout 300 "$repo/scripts/wine-run" "$program" url decode --utf8 <"$work/large.url" >"$work/large.out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] && cmp -s "$work/large.out" "$work/large.utf8" || fail "url: large decode --utf8: exit $status"
rm -f "$work"/large.*

# Bad usage: exit code 2 and the usage line.
usages=(
  "convert --to utf8"
  "convert --from latin1 --to utf8"
  "convert --from gbk"
  "convert --from gbk --to gbk --bom"
  "convert --from gbk --to utf8 one two"
  "convert --frm gbk --to utf8"
  "base64"
  "base64 frobnicate"
  "url"
  "url encode --utf8"
  "url decode --latin1"
)
for arguments in "${usages[@]}"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel ${arguments%% *}: .* (see 'tovrel help ${arguments%% *}')$"
done
run frobnicate </dev/null
expect_error "unknown command" 2 "unknown command 'frobnicate'"

# Help and the report.
run --help </dev/null
if [ "$status" -ne 0 ] || ! grep -q '^  convert ' "$work/out" || ! grep -q '^  url ' "$work/out"; then
  fail "--help lists the commands"
fi
run url --help </dev/null
if [ "$status" -ne 0 ] || ! grep -q '^usage: tovrel url encode|decode' "$work/out"; then
  fail "url --help shows its usage"
fi
run </dev/null
if [ "$status" -ne 0 ] || ! grep -q '^ANSI code page: *936' "$work/out" ||
   ! grep -q '^Thread ANSI code page: *936' "$work/out" ||
   ! grep -qi '^Library: .*\\tovrel\.dll' "$work/out" || ! grep -q '^Library version: *0\.1\.0\.0' "$work/out"; then
  fail "report: $(tr '\n' ';' <"$work/out")"
fi

finish
