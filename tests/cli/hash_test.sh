#!/usr/bin/env bash
# The hash commands (md5, fingerprint), checked against md5sum and fingerprints worked
# out by hand. Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: hash_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

line_hex() { printf '%s\n' "$1" | hex; }
md5_of() { md5sum | cut -d' ' -f1; }

# md5 --text: name | text (printf format) | digest of these bytes (printf format).
texts=(
  "ascii|abc|abc"
  "empty||"
  "gbk|\xe4\xb8\xad\xe6\x96\x87|\xd6\xd0\xce\xc4"
)
for entry in "${texts[@]}"; do
  IFS='|' read -r name text bytes <<<"$entry"
  run md5 --text "$(printf "$text")" </dev/null
  expect_bytes "md5 --text: $name" "$(line_hex "$(printf "$bytes" | md5_of)")"
done

# md5 FILE...: "DIGEST  FILE" lines as md5sum writes them, of the bytes as they are
# (line ends and 0x1A included). Run in $work, so that the names are those md5sum sees.
printf 'line\r\nnext\n\x1a\0end\xff' >"$work/binary.bin"
head -c 300000 /dev/urandom >"$work/random.bin"
: >"$work/empty.bin"
printf 'x' >"$work/$(printf '\xe4\xb8\xad').txt"
in_work() { (cd "$work" && run "$@" && exit "$status"); status=$?; }
for file in binary.bin random.bin empty.bin; do
  in_work md5 "$file" </dev/null
  expect_bytes "md5: $file" "$( (cd "$work" && md5sum "$file") | hex)"
done
names=(binary.bin random.bin empty.bin "$(printf '\xe4\xb8\xad').txt")
in_work md5 "${names[@]}" </dev/null
expect_bytes "md5: several files, a Chinese name in UTF-8" "$( (cd "$work" && md5sum "${names[@]}") | hex)"
cp "$work/out" "$work/own.md5"
(cd "$work" && md5sum "${names[@]}") >"$work/sums.md5"
in_work md5 -c sums.md5 </dev/null
expect_bytes "md5 -c: md5sum's list" "$( (cd "$work" && md5sum -c sums.md5) | hex)"
in_work md5 -c own.md5 </dev/null
expect_bytes "md5 -c: its own list" "$( (cd "$work" && md5sum -c sums.md5) | hex)"
printf 'y' >>"$work/binary.bin"
rm "$work/empty.bin"
in_work md5 -c sums.md5 </dev/null
if [ "$status" -ne 1 ] || ! grep -q '^binary.bin: FAILED$' "$work/out" || ! grep -q '^random.bin: OK$' "$work/out" ||
   ! grep -q '^empty.bin: FAILED open or read$' "$work/out" || ! grep -q "1 computed digest(s) did not match, 1 file(s) could not be read" "$work/err"; then
  fail "md5 -c: a changed and a missing file: exit $status, output $(cat "$work/out")"
fi
printf 'not a list\n' >"$work/junk.md5"
in_work md5 -c junk.md5 </dev/null
expect_error "md5 -c: no digest lines" 1 "holds no lines of a digest and a name"
in_work md5 random.bin missing.bin </dev/null
if [ "$status" -ne 1 ] || ! grep -q '  random.bin$' "$work/out" || ! grep -q "cannot read 'missing.bin'" "$work/err"; then
  fail "md5: a missing file among others: exit $status"
fi

# fingerprint: file bytes (printf format) | key | fingerprint (worked out in tests/hash).
fingerprints=(
  "one byte|A|k|adad5f00000000000000000000000000"
  "modulus|\x00\xff|ab|c807ce000000000000000000000000ce"
  "wide key|A|\xe4\xb8\xad|fafaf900000000000000000000000000"
  "empty file||key|00000000000000000000000000000000"
)
for entry in "${fingerprints[@]}"; do
  IFS='|' read -r name bytes key fingerprint <<<"$entry"
  printf "$bytes" >"$work/fingerprint.bin"
  run fingerprint "$work/fingerprint.bin" "$(printf "$key")" </dev/null
  expect_bytes "fingerprint: $name" "$(line_hex "$fingerprint")"
done

# Files that cannot be read: exit code 1 and the reason.
for command in md5 fingerprint; do
  key=(); [ "$command" = fingerprint ] && key=(key)
  run "$command" "$work/missing.bin" "${key[@]}" </dev/null
  expect_error "$command: missing file" 1 "tovrel $command: cannot read '.*missing.bin': no such file"
  run "$command" "$work" "${key[@]}" </dev/null
  expect_error "$command: directory" 1 "cannot read '.*': is a directory"
done

# Bad usage: exit code 2 and the usage line.
usages=(
  "md5"
  "md5 --text"
  "md5 -c"
  "md5 -c a b"
  "fingerprint one"
  "fingerprint one two three"
)
for arguments in "${usages[@]}"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel ${arguments%% *}: .* (see 'tovrel help ${arguments%% *}')$"
done
run fingerprint "$work/empty.bin" "" </dev/null
expect_error "fingerprint: empty key" 2 "KEY must not be empty"

finish
