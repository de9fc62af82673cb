#!/usr/bin/env bash
# The xml commands: check, tree and get on small files in each encoding.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: xml_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# expect_text NAME TEXT: the last run succeeded and wrote exactly TEXT (printf format).
expect_text() {
  expect_bytes "$1" "$(printf "$2" | hex)"
}
# expect_output_status NAME CODE TEXT: the last run exited with CODE and wrote TEXT.
expect_output_status() {
  local actual
  actual="$(hex <"$work/out")"
  if [ "$status" -ne "$2" ] || [ "$actual" != "$(printf "$3" | hex)" ]; then
    fail "$1: exit $status (expected $2), output '$(cat "$work/out")'"
  fi
}

# The same document in UTF-8 with mark, UTF-16LE and UTF-16BE with marks, and GBK
# (which declares itself: a file without mark or declaration that begins with '<' is UTF-8).
doc='<cfg name="\xe4\xb8\xad">\r\n<net port="80" host="a&amp;b"/>\r\n<title>x &lt; y</title>\r\n</cfg>\r\n'
printf "\xef\xbb\xbf$doc" >"$work/utf8.xml"
printf "$doc" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/utf16le.xml"
printf "$doc" | iconv -f UTF-8 -t UTF-16BE | { printf '\xfe\xff'; cat; } >"$work/utf16be.xml"
printf "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n$doc" | iconv -f UTF-8 -t GBK >"$work/gbk.xml"

for file in utf8 utf16le utf16be gbk; do
  run xml check "$work/$file.xml"
  if [ "$status" -ne 0 ] || [ "$(head -n1 "$work/out")" != "well-formed" ] || ! grep -q '^result: ' "$work/out"; then
    fail "check: $file: exit $status, output '$(cat "$work/out")'"
  fi
  run xml tree "$work/$file.xml"
  expect_text "tree: $file" 'cfg name="\xe4\xb8\xad"\n  net port="80" host="a&amp;b"\n  title\n'
  grep -q '^notes: ' "$work/err" || fail "tree: $file: no notes on standard error"
  run xml get "$work/$file.xml" cfg/title
  expect_text "get: $file data" 'x < y\n'
  run xml get "$work/$file.xml" "cfg|net" --attr host
  expect_text "get: $file attribute" 'a&b\n'
  run xml get "$work/$file.xml" "cfg|net" --attr=host
  expect_text "get: $file --attr=NAME" 'a&b\n'
done

# Ill-formed: exit code 1, the notes and the result document.
printf '<a><b></a>' >"$work/unended.xml"
run xml check "$work/unended.xml"
expect_output_status "check: unended" 1 \
  "not well-formed\nnotes: UTF-8 length 10 to UTF-16 length 10 start tag 'b' at offset 3 expecting end tag at offset 7\nresult: <read encoding=\"UTF-8\" length=\"10\"/><converted_to encoding=\"UTF-16\" length=\"10\"/><unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>\n"
printf '' >"$work/empty.xml"
run xml check "$work/empty.xml"
expect_output_status "check: empty" 1 'not well-formed\nnotes: length 0\nresult: <read encoding="" length="0"/>\n'
printf 'hello' >"$work/text.xml"
run xml check "$work/text.xml"
expect_output_status "check: no root" 1 \
  'not well-formed\nnotes: UTF-8 length 5 (used UTF-8 detection) to UTF-16 length 5 no root element\nresult: <read encoding="UTF-8" length="5"/><utf8_detection/><converted_to encoding="UTF-16" length="5"/><no_root_element/>\n'
printf '\xff\xfe<' >"$work/odd.xml"
run xml check "$work/odd.xml"
expect_output_status "check: odd utf16" 1 'not well-formed\nnotes: BOM + UTF-16LE length 0\nresult: <bom/><read encoding="UTF-16LE" length="0"/>\n'

# Nested elements in the tree and a path that finds nothing.
printf '<r><a x="1"><b/></a><a/></r>' >"$work/tree.xml"
run xml tree "$work/tree.xml"
expect_text "tree: nesting" 'r\n  a x="1"\n    b\n  a\n'
run xml get "$work/tree.xml" r/c
expect_error "get: no element" 1 "tovrel xml: no element at 'r/c'"
run xml get "$work/tree.xml" r/a --attr missing
expect_text "get: missing attribute" '\n'

# set: the attribute changed (or added) and the file saved in its own form.
cp "$work/utf8.xml" "$work/set.xml"
run xml set "$work/set.xml" "cfg|net" --attr port 8080
expect_text "set: status" ''
expected="$(printf "\xef\xbb\xbf$doc" | sed 's/port="80"/port="8080"/' | hex)"
[ "$(hex <"$work/set.xml")" = "$expected" ] || fail "set: file bytes $(hex <"$work/set.xml")"
run xml set "$work/set.xml" "cfg|title" --attr lang '"zh"'
run xml get "$work/set.xml" "cfg|title" --attr lang
expect_text "set: added and escaped" '"zh"\n'
grep -q 'lang="&quot;zh&quot;"' "$work/set.xml" || fail "set: value not escaped in the file"
run xml set "$work/set.xml" "cfg|web" --attr port 1
expect_error "set: no element" 1 "no element at 'cfg|web'"
run xml set "$work/set.xml" cfg --attr port 1
expect_error "set: one name" 1 "no element at 'cfg'"
run xml set "$work/set.xml" "cfg|net" --attr port
expect_error "set: no value" 2 "needs a NAME and a VALUE"

# convert: each encoding with its mark rules, and back to the original bytes.
run xml convert "$work/gbk.xml" --to UTF-16LE "$work/to16.xml"
[ "$(head -c 2 "$work/to16.xml" | hex)" = "fffe" ] || fail "convert: UTF-16LE mark"
run xml get "$work/to16.xml" "cfg" --attr name
expect_text "convert: UTF-16LE content" '\xe4\xb8\xad\n'
run xml convert "$work/to16.xml" --to GBK "$work/back.xml"
[ "$(hex <"$work/back.xml")" = "$(hex <"$work/gbk.xml")" ] || fail "convert: back to GBK: $(hex <"$work/back.xml")"
run xml convert "$work/gbk.xml" --to UTF-16BE "$work/to16be.xml"
[ "$(head -c 2 "$work/to16be.xml" | hex)" = "feff" ] || fail "convert: UTF-16BE mark"
run xml convert "$work/gbk.xml" --to utf-8 "$work/to8.xml"
[ "$(head -c 38 "$work/to8.xml")" = '<?xml version="1.0" encoding="UTF-8"?>' ] || fail "convert: UTF-8 declaration: $(head -c 40 "$work/to8.xml")"
run xml convert "$work/to8.xml" --to UTF-8 --bom "$work/to8bom.xml"
[ "$(head -c 3 "$work/to8bom.xml" | hex)" = "efbbbf" ] || fail "convert: UTF-8 mark"
cp "$work/tree.xml" "$work/inplace.xml"
run xml convert "$work/inplace.xml" --to windows-1252
expect_error "convert: OUT or --in-place needed" 2 "expected OUT"
cmp -s "$work/inplace.xml" "$work/tree.xml" || fail "convert without OUT changed the input"
run xml convert "$work/inplace.xml" --to windows-1252 --in-place
[ "$(head -c 45 "$work/inplace.xml")" = '<?xml version="1.0" encoding="windows-1252"?>' ] || fail "convert: declaration added: $(cat "$work/inplace.xml")"
run xml convert "$work/tree.xml" --to nonsense -
expect_error "convert: unknown encoding" 2 "unknown encoding 'nonsense'"
run xml convert "$work/tree.xml" --to GBK "$work/no/such/folder/x.xml"
expect_error "convert: unwritable" 1 "cannot write"
run xml convert "$work/gbk.xml" --to=UTF-16LE -
[ "$status" -eq 0 ] && cmp -s "$work/out" "$work/to16.xml" || fail "convert: to standard output: exit $status"
printf 'old' >"$work/taken.xml"
run xml convert "$work/gbk.xml" --to UTF-8 "$work/taken.xml"
expect_error "convert: an existing OUT" 1 "exists: not replaced (--force"
[ "$(cat "$work/taken.xml")" = old ] || fail "convert: an existing OUT was replaced"
run xml convert "$work/gbk.xml" --to UTF-8 "$work/taken.xml" --force
[ "$status" -eq 0 ] && cmp -s "$work/taken.xml" "$work/to8.xml" || fail "convert --force: exit $status"

# Characters the target encoding lacks: nothing written, exit code 1, unless --lossy.
printf '<r t="\xf0\x9f\x98\x80\xe4\xb8\xad"/>' >"$work/emoji.xml"
run xml convert "$work/emoji.xml" --to GBK "$work/emoji.gbk.xml"
expect_error "convert: characters GBK lacks" 1 "some characters do not exist in the encoding GBK.*--lossy"
[ -e "$work/emoji.gbk.xml" ] && fail "convert: characters GBK lacks: a file was written"
ls "$work" | grep -q 'tovrel.tmp' && fail "convert: a temporary file was left"
run xml convert "$work/emoji.xml" --to GBK "$work/emoji.gbk.xml" --lossy
[ "$status" -eq 0 ] && grep -q 't="?\(?\)\?'"$(printf '\xd6\xd0')"'"' "$work/emoji.gbk.xml" ||
  fail "convert --lossy: exit $status, $(hex <"$work/emoji.gbk.xml" 2>/dev/null)"

# set keeps the file's own form: GBK with its declaration stays so, and GBK without
# mark or declaration stays GBK without one (both made by iconv).
cp "$work/gbk.xml" "$work/set-gbk.xml"
run xml set "$work/set-gbk.xml" "cfg|net" --attr port 8080
expect_text "set: GBK declared" ''
expected="$(sed 's/port="80"/port="8080"/' "$work/gbk.xml" | hex)"
[ "$(hex <"$work/set-gbk.xml")" = "$expected" ] || fail "set: GBK declared: file bytes $(hex <"$work/set-gbk.xml")"
# After a line break the class's UTF-8 check runs; with U+4E02 (GBK 81 40, not UTF-8
# even to that check) it falls back to the ANSI code page: saved back in GBK, without
# a declaration.
ansi_doc='\r\n<cfg name="\xe4\xb8\xad\xe4\xb8\x82">\r\n<net port="80"/>\r\n</cfg>\r\n'
printf "$ansi_doc" | iconv -f UTF-8 -t GBK >"$work/ansi-gbk.xml"
run xml set "$work/ansi-gbk.xml" "cfg|net" --attr port 8080
expected="$(printf "$ansi_doc" | sed 's/port="80"/port="8080"/' | iconv -f UTF-8 -t GBK | hex)"
[ "$status" -eq 0 ] && [ "$(hex <"$work/ansi-gbk.xml")" = "$expected" ] ||
  fail "set: GBK read through the ANSI code page: exit $status, file $(hex <"$work/ansi-gbk.xml")"
printf "${ansi_doc#\\r\\n}" | iconv -f UTF-8 -t GBK >"$work/bare-gbk.xml"
run xml set "$work/bare-gbk.xml" "cfg|net" --attr port 8080
expected="$(printf "${ansi_doc#\\r\\n}" | sed 's/port="80"/port="8080"/' | iconv -f UTF-8 -t GBK | hex)"
# This case needs the library to read a file without mark or declaration that is not
# UTF-8 through the ANSI code page even when it begins with '<'. Until then the tool
# refuses to save it (it was read as UTF-8) and leaves it unchanged.
[ "$status" -eq 0 ] && [ "$(hex <"$work/bare-gbk.xml")" = "$expected" ] ||
  fail "set: GBK without declaration (needs the library's ANSI reading of undeclared files): exit $status, file $(hex <"$work/bare-gbk.xml")"
# A value the encoding lacks: nothing saved unless --lossy.
cp "$work/gbk.xml" "$work/set-lossy.xml"
run xml set "$work/set-lossy.xml" "cfg|net" --attr host $'\xf0\x9f\x98\x80'
expect_error "set: a character GBK lacks" 1 "some characters do not exist in the encoding GBK"
cmp -s "$work/set-lossy.xml" "$work/gbk.xml" || fail "set: a character GBK lacks: the file changed"
run xml set "$work/set-lossy.xml" "cfg|net" --attr host $'\xf0\x9f\x98\x80' --lossy
[ "$status" -eq 0 ] && grep -q 'host="??\?"' "$work/set-lossy.xml" || fail "set --lossy: exit $status"
# A document that is not well-formed is not saved unless --force; get shows the value
# and exits 1.
printf '<cfg><net port="80"/><open></cfg>' >"$work/broken.xml"
cp "$work/broken.xml" "$work/broken-before.xml"
run xml set "$work/broken.xml" "cfg|net" --attr port 1
expect_error "set: not well-formed" 1 "is not well-formed.*not saved (--force saves anyway)"
cmp -s "$work/broken.xml" "$work/broken-before.xml" || fail "set: not well-formed: the file changed"
run xml set "$work/broken.xml" "cfg|net" --attr port 1 --force
[ "$status" -eq 0 ] && grep -q 'port="1"' "$work/broken.xml" || fail "set --force: exit $status"
run xml get "$work/broken-before.xml" "cfg|net" --attr port
if [ "$status" -ne 1 ] || [ "$(cat "$work/out")" != 80 ] || ! grep -q "is not well-formed" "$work/err"; then
  fail "get: not well-formed: exit $status, output '$(cat "$work/out")'"
fi
run xml get "$work/tree.xml" r/a --attr ''
expect_error "get: --attr without a name" 2 "--attr needs a NAME"

# Bad arguments and files.
run xml get "$work/tree.xml"
expect_error "get: no path" 2 "expected FILE and PATH"
run xml frob "$work/tree.xml"
expect_error "unknown subcommand" 2 "unknown xml command 'frob'"
run xml check "$work/missing.xml"
expect_error "check: missing file" 1 "cannot read '.*missing.xml': "

finish
