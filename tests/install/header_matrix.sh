#!/usr/bin/env bash
# header_matrix.sh CMAKE BUILD_DIR CXX: installs BUILD_DIR into a temporary folder and
# compiles every installed header alone in a translation unit, as a client would with
# plain -I (of include/tovrel) and -DJSON_DLL: at -std=c++14 and -std=c++17, with and
# without UNICODE and _UNICODE, with -Wall -Wextra -Wpedantic; any diagnostic is a failure. Also: a client's
# own WIN32_LEAN_AND_MEAN and NOMINMAX; <winsock2.h> before and after each header; no
# configuration macro defined by the headers, and the whole platform headers (such as
# ShellExecuteW) still there after them; tovrel.h includes every header.
set -uo pipefail
cmake="$1" build="$2" cxx="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! "$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
include="$work/prefix/include/tovrel"
headers=$(cd "$include" && find . -name '*.h' | sed 's#^\./##' | sort)

# One case: NAME, then the compiler options, then the lines of the translation unit.
cases="$work/cases"
mkdir -p "$cases"
n=0
add_case() {
  local name="$1" options="$2"
  shift 2
  n=$((n + 1))
  printf '%s\n' "$@" >"$cases/$n.cpp"
  printf '%s\t%s\t%s\n' "$n" "$name" "$options" >>"$work/list"
}
: >"$work/list"
for header in $headers; do
  for std in c++14 c++17; do
    add_case "$header -std=$std" "-std=$std" "#include <$header>" \
      '#if defined(WIN32_LEAN_AND_MEAN) || defined(UNICODE) || defined(_UNICODE)' \
      '#error "the header defines a configuration macro"' '#endif'
    add_case "$header -std=$std UNICODE" "-std=$std -DUNICODE -D_UNICODE" "#include <$header>"
  done
  # A client that trims the platform headers itself still gets all a header needs.
  add_case "$header with WIN32_LEAN_AND_MEAN NOMINMAX" "-std=c++17 -DWIN32_LEAN_AND_MEAN -DNOMINMAX" "#include <$header>"
  add_case "<winsock2.h> before $header" "-std=c++17" "#include <winsock2.h>" "#include <$header>"
  add_case "<winsock2.h> after $header" "-std=c++17" "#include <$header>" "#include <winsock2.h>"
  # A client of the full platform headers keeps them whole after any tovrel header. (The
  # min/max macros are not checked: MinGW's C++ library defines NOMINMAX itself.)
  add_case "<windows.h> whole after $header" "-std=c++17 -DUNICODE -D_UNICODE" "#include <$header>" \
    "#include <windows.h>" 'int Client() { return ShellExecuteW(nullptr, L"open", L"x", nullptr, nullptr, 1) != nullptr; }'
done

# Runs case $1 and leaves its diagnostics in $1.out (empty when clean).
run_case() {
  local id="$1" options
  options=$(awk -F'\t' -v id="$id" '$1 == id { print $3 }' "$work/list")
  # shellcheck disable=SC2086
  "$cxx" -fsyntax-only -Wall -Wextra -Wpedantic -DJSON_DLL "-I$include" $options "$cases/$id.cpp" \
    >"$cases/$id.out" 2>&1 || echo "(compiler exit $?)" >>"$cases/$id.out"
}
export -f run_case
export work cases cxx include
cut -f1 "$work/list" | xargs -P 4 -n 1 bash -c 'run_case "$0"'

failures=0
while IFS=$'\t' read -r id name options; do
  if [ -s "$cases/$id.out" ]; then
    echo "FAIL: $name"
    head -n 8 "$cases/$id.out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done <"$work/list"

# Macros the headers define for the client: only their own names.
printf '#include <tovrel.h>\n' >"$work/all.cpp"
"$cxx" -E -dD -std=c++17 -DJSON_DLL "-I$include" "$work/all.cpp" 2>/dev/null |
  awk -v inc="\"$include/" '/^# [0-9]+ "/ { file = $3 } /^#define / && index(file, inc) == 1 { print $2 }' |
  sed 's/(.*//' | sort -u >"$work/macros"
leaked=$(grep -v -E '^(TOVREL_|JSON_|JSONCPP_|jsoncpp_)' "$work/macros" | tr '\n' ' ')
if [ -n "$leaked" ]; then
  echo "FAIL: the headers define macros that are not their own: $leaked"
  failures=$((failures + 1))
fi

# tovrel.h reaches every installed header of the library, and jsoncpp's json/json.h.
"$cxx" -M -std=c++17 -DJSON_DLL "-I$include" "$work/all.cpp" 2>/dev/null | tr ' \\' '\n\n' | grep -F "$include/" |
  sed "s#^$include/##" | sort -u >"$work/reached"
missing=$(comm -23 <({ printf "%s\n" $headers | grep -v "^json/"; echo json/json.h; } | sort) "$work/reached" | tr "\n" " ")
if [ -n "$missing" ]; then
  echo "FAIL: tovrel.h does not include: $missing"
  failures=$((failures + 1))
fi

echo "$n translation units"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
