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

# md5 FILE: the bytes as they are, line ends and 0x1A included.
printf 'line\r\nnext\n\x1a\0end\xff' >"$work/binary.bin"
run md5 "$work/binary.bin" </dev/null
expect_bytes "md5: binary file" "$(line_hex "$(md5_of <"$work/binary.bin")")"
head -c 300000 /dev/urandom >"$work/random.bin"
run md5 "$work/random.bin" </dev/null
expect_bytes "md5: larger file" "$(line_hex "$(md5_of <"$work/random.bin")")"
: >"$work/empty.bin"
run md5 "$work/empty.bin" </dev/null
expect_bytes "md5: empty file" "$(line_hex d41d8cd98f00b204e9800998ecf8427e)"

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
  "md5 one two"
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
