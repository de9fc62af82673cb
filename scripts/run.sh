#!/usr/bin/env bash
# Builds the library and runs the command-line tool over it: with arguments, as given;
# without, a tour of what it does on the shipped sample text. The build says what it is
# doing on standard error; the tour shows each command before its output.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$repo/scripts/build.sh"

if [ "$#" -gt 0 ]; then
  exec "$repo/scripts/tovrel" "$@"
fi

cd "$repo"
tovrel() { "$repo/scripts/tovrel" "$@"; }
sample=samples/greeting.gbk.txt
# step COMMAND: shows COMMAND as typed at a prompt, then runs it.
step() {
  printf '\n$ %s\n' "$1"
  eval "$1"
}

step 'tovrel'
step 'tovrel convert --from gbk --to utf8 "$sample"'
step 'tovrel convert --from gbk --to utf16le --bom "$sample" | od -A d -t x1 | head -n 3'
step 'tovrel base64 encode <"$sample"'
step 'tovrel base64 encode <"$sample" | tovrel base64 decode | tovrel convert --from gbk --to utf8'
step "printf 'name=张 三&city=北京\\n' | tovrel url encode"
step "printf 'a%%20b+c%%E4%%B8%%AD\\n' | tovrel url decode --utf8"
step 'tovrel md5 --text abc'
step 'tovrel md5 samples/config.xml samples/greeting.gbk.txt'
step 'tovrel xml tree samples/config.xml'
step 'tovrel xml get samples/config.xml "config|server" --attr port'
step 'tovrel time'
step 'tovrel ps | head -n 3'
