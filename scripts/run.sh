#!/usr/bin/env bash
# Builds the library and runs the command-line tool over it: with arguments, as given;
# without, a tour of what it does on the shipped sample text.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$repo/scripts/build.sh"
tovrel="$repo/scripts/tovrel"

if [ "$#" -gt 0 ]; then
  exec "$tovrel" "$@"
fi

sample="$repo/samples/greeting.gbk.txt"
set -x
"$tovrel"
"$tovrel" convert --from gbk --to utf8 "$sample"
"$tovrel" convert --from gbk --to utf16le --bom "$sample" | od -A d -t x1 | head -n 3
"$tovrel" base64 encode <"$sample"
"$tovrel" base64 encode <"$sample" | "$tovrel" base64 decode | "$tovrel" convert --from gbk --to utf8
printf 'name=张 三&city=北京\n' | "$tovrel" url encode
printf 'a%%20b+c%%E4%%B8%%AD\n' | "$tovrel" url decode --utf8 | "$tovrel" convert --from gbk --to utf8
"$tovrel" md5 --text abc
"$tovrel" xml tree "$repo/samples/config.xml"
"$tovrel" xml get "$repo/samples/config.xml" "config|server" --attr port
"$tovrel" time
"$tovrel" ps | head -n 3
