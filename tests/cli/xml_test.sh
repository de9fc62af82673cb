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

# The same document in UTF-8 with mark, UTF-16LE and UTF-16BE with marks, and GBK.
doc='<cfg name="\xe4\xb8\xad">\r\n<net port="80" host="a&amp;b"/>\r\n<title>x &lt; y</title>\r\n</cfg>\r\n'
printf "\xef\xbb\xbf$doc" >"$work/utf8.xml"
printf "$doc" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/utf16le.xml"
printf "$doc" | iconv -f UTF-8 -t UTF-16BE | { printf '\xfe\xff'; cat; } >"$work/utf16be.xml"
printf "$doc" | iconv -f UTF-8 -t GBK >"$work/gbk.xml"

for file in utf8 utf16le utf16be gbk; do
  run xml check "$work/$file.xml"
  expect_text "check: $file" 'well-formed\n'
  run xml tree "$work/$file.xml"
  expect_text "tree: $file" 'cfg name="\xe4\xb8\xad"\n  net port="80" host="a&amp;b"\n  title\n'
  run xml get "$work/$file.xml" cfg/title
  expect_text "get: $file data" 'x < y\n'
  run xml get "$work/$file.xml" "cfg|net" --attr host
  expect_text "get: $file attribute" 'a&b\n'
done

# Ill-formed: exit code 1, the error line and the result document.
printf '<a><b></a>' >"$work/unended.xml"
run xml check "$work/unended.xml"
expect_output_status "check: unended" 1 \
  "not well-formed\nerror: start tag 'b' at offset 3 expecting end tag at offset 7\nresult: <unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>\n"
printf '' >"$work/empty.xml"
run xml check "$work/empty.xml"
expect_output_status "check: empty" 1 'not well-formed\n'
printf 'hello' >"$work/text.xml"
run xml check "$work/text.xml"
expect_output_status "check: no root" 1 'not well-formed\nerror: no root element\nresult: <no_root_element/>\n'

# Nested elements in the tree and a path that finds nothing.
printf '<r><a x="1"><b/></a><a/></r>' >"$work/tree.xml"
run xml tree "$work/tree.xml"
expect_text "tree: nesting" 'r\n  a x="1"\n    b\n  a\n'
run xml get "$work/tree.xml" r/c
expect_error "get: no element" 1 "tovrel xml: no element at 'r/c'"
run xml get "$work/tree.xml" r/a --attr missing
expect_text "get: missing attribute" '\n'

# Bad arguments and files.
run xml get "$work/tree.xml"
expect_error "get: no path" 2 "expected FILE and PATH"
run xml frob "$work/tree.xml"
expect_error "unknown subcommand" 2 "unknown xml command 'frob'"
run xml check "$work/missing.xml"
expect_error "check: missing file" 1 "cannot read '.*missing.xml': "
printf '\xff\xfe<' >"$work/odd.xml"
run xml check "$work/odd.xml"
expect_error "check: odd utf16" 1 "odd number of bytes"

finish
