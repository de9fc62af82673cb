#!/usr/bin/env bash
# The web commands: blowfish against OpenSSL's Blowfish, and post through the reference
# web service (a program of the test build, with libgcrypt's cipher) on 127.0.0.1.
# Argument: the path of tovrel.exe, or a build folder.
program="${1:?usage: web_test.sh TOVREL_EXE|BUILD_DIR}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
service="$(dirname "$program")/web_reference_service.exe"

line_hex() { printf '%s\n' "$1" | hex; }
upper_hex() { od -An -v -tx1 | tr -d ' \n' | tr a-f A-F; }

# --- blowfish ---

# OpenSSL's Blowfish takes 16-byte keys; the zero padding is given to it as bytes.
key=0123456789abcdef
key_hex=30313233343536373839616263646566
openssl_bf() {  # MODE: hex plain text on standard input, hex cipher text out
  xxd -r -p | openssl enc "-bf-$1" -provider legacy -provider default -K "$key_hex" -iv 0000000000000000 -nopad 2>/dev/null | upper_hex
}
plains=(
  "68656c6c6f20776f726c642c2031362b"
  "0102030405"
  "00000000000000000000000000000000000000000000000000"
)
for mode in ecb cbc cfb; do
  for plain in "${plains[@]}"; do
    padded="$plain"
    while [ $(( ${#padded} % 16 )) -ne 0 ]; do padded="${padded}00"; done
    expected="$(printf '%s' "$padded" | openssl_bf "$mode")"
    printf '%s\n' "$plain" | run blowfish encrypt --key "$key" --mode "$mode"
    expect_bytes "blowfish encrypt $mode ${#plain} digits" "$(line_hex "$expected")"
    printf '%s\n' "$expected" | run blowfish decrypt --key "$key" --mode "$mode"
    expect_bytes "blowfish decrypt $mode ${#plain} digits" "$(line_hex "$(printf '%s' "$padded" | tr a-f A-F)")"
  done
done

# ECB is the default mode; white space and lower case are read; no input, no output.
printf '68656C6C 6f20776f\r\n726c642c2031362b\n' | run blowfish encrypt --key "$key"
expect_bytes "blowfish: default mode, spaced input" "$(line_hex "$(printf '%s' "${plains[0]}" | openssl_bf ecb)")"
run blowfish encrypt --key "$key" </dev/null
expect_bytes "blowfish: empty input" ""

# Keys agreeing in their first 56 bytes are one key.
long_key="$(printf 'k%.0s' $(seq 56))"
printf '0011223344556677' | run blowfish encrypt --key "${long_key}"
cp "$work/out" "$work/key56.out"
printf '0011223344556677' | run blowfish encrypt --key "${long_key}extra"
expect_bytes "blowfish: key cut to 56 bytes" "$(hex <"$work/key56.out")"

# Bad input: exit code 1 and the reason.
bad_inputs=(
  "encrypt|abc|odd number of hexadecimal digits"
  "encrypt|zz00|not hexadecimal"
  "decrypt|0011223344556677889900112233|whole 8-byte blocks"
)
for entry in "${bad_inputs[@]}"; do
  IFS='|' read -r direction input message <<<"$entry"
  printf '%s' "$input" | run blowfish "$direction" --key "$key"
  expect_error "blowfish $direction '$input'" 1 "$message"
done

# --- post ---

# start_service KEY ANSWER BEHAVIOUR REQUESTS: runs the reference service in the
# background and sets $port; it ends by itself after its requests (60 s at most).
start_service() {
  "$repo/scripts/wine-run" "$service" "$@" >"$work/service.out" 2>"$work/service.err" </dev/null &
  service_pid=$!
  port=""
  for _ in $(seq 300); do
    port="$(sed -n 's/^port \([0-9]*\).*/\1/p' "$work/service.out" 2>/dev/null)"
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || fail "the reference service did not start: $(cat "$work/service.err")"
}
stop_service() { wait "$service_pid" 2>/dev/null; }
served() { tr -d '\r' <"$work/service.out" | grep -c '^data='; }

# A complete exchange: the answer decoded, written in UTF-8 (U+4E2D is E4 B8 AD).
start_service "cli key" "id=7&name=%E4%B8%AD+x" answer 2
run post "http://127.0.0.1:$port/exchange" "cli key" "hello $(printf '\xe4\xb8\xad')" </dev/null
expect_bytes "post: answer" "$(printf 'id=7&name=\xe4\xb8\xad x\n' | hex)"
run post "http://127.0.0.1:$port/exchange" "cli key" "more" --fields "a=1&b=2" </dev/null
expect_bytes "post --fields: answer" "$(printf 'id=7&name=\xe4\xb8\xad x\n' | hex)"
stop_service
requests="$(tr -d '\r' <"$work/service.out")"
grep -q "^data=hello $(printf '\xd6\xd0')|body=data=[0-9A-F]*$" <<<"$requests" || fail "post: the service read '$requests'"
grep -q '^data=more|body=data=[0-9A-F]*&a=1&b=2$' <<<"$requests" || fail "post --fields: the service read '$requests'"

# Failed exchanges: exit code 1 and what went wrong.
failed_exchanges=(
  "404|no answer from"
  "500|no answer from"
  "nomarker|no answer from"
  "wrongnonce|does not carry the request's nonce"
)
for entry in "${failed_exchanges[@]}"; do
  IFS='|' read -r behaviour message <<<"$entry"
  start_service "cli key" "ok=1" "$behaviour" 1
  run post "http://127.0.0.1:$port/x" "cli key" "data" </dev/null
  expect_error "post: $behaviour" 1 "tovrel post: .*$message"
  stop_service
done
# The service has ended: nothing listens on its port now.
run post "http://127.0.0.1:$port/x" "cli key" "data" </dev/null
expect_error "post: nothing listening" 1 "no answer from"
run post "not a url" "cli key" "data" </dev/null
expect_error "post: not a URL" 1 "no answer from"

# Bad usage: exit code 2 and the usage line.
usages=(
  "blowfish"
  "blowfish scramble --key k"
  "blowfish encrypt"
  "blowfish encrypt --key"
  "blowfish encrypt --key k --mode ofb"
  "blowfish encrypt --key k --iv 00"
  "post"
  "post url key"
  "post url key data --fields"
  "post url key data --field x"
)
for arguments in "${usages[@]}"; do
  # shellcheck disable=SC2086
  run $arguments </dev/null
  expect_error "usage: $arguments" 2 "^tovrel ${arguments%% *}: .* (see 'tovrel help ${arguments%% *}')$"
done
run blowfish encrypt --key "" </dev/null
expect_error "blowfish: empty key" 2 "non-empty key"

finish
