#!/usr/bin/env bash
# install_test.sh CMAKE BUILD_DIR VERSION: installs BUILD_DIR into a temporary folder,
# checks what is there, moves it, then configures, builds and runs the client example
# against the moved tree under Wine and checks what it prints.
set -uo pipefail
cmake="$1" build="$2" version="$3"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! "$cmake" --install "$build" --prefix "$work/staged" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# The tree: the programs and DLLs, the import library, the package, and every header.
for file in bin/tovrel.dll bin/tovrel.exe bin/libstdc++-6.dll bin/libgcc_s_dw2-1.dll bin/libwinpthread-1.dll \
            lib/libtovrel.dll.a lib/cmake/tovrel/tovrelConfig.cmake lib/cmake/tovrel/tovrelConfigVersion.cmake \
            include/framework/CString.h include/json/json.h; do
  [ -f "$work/staged/$file" ] || fail "not installed: $file"
done
unexpected=$(cd "$work/staged/bin" && ls | grep -v -x -e tovrel.dll -e tovrel.exe -e libstdc++-6.dll \
                                                     -e libgcc_s_dw2-1.dll -e libwinpthread-1.dll)
[ -z "$unexpected" ] || fail "bin/ holds more than the library, the runtime and the tool: $unexpected"
if ! diff <(cd "$repo/include" && find . -name '*.h' | sort) \
          <(cd "$work/staged/include" && find . -name '*.h' -not -path './json/*' | sort) >"$work/headers.diff"; then
  fail "the installed headers differ from include/: $(tr '\n' ' ' <"$work/headers.diff")"
fi
if grep -rl -e "$repo" -e "$build" -e "$work" "$work/staged/lib/cmake" >"$work/paths"; then
  fail "the package names folders of this machine: $(tr '\n' ' ' <"$work/paths")"
fi

mv "$work/staged" "$work/moved"
prefix="$work/moved"

# One version everywhere: the package, the tool and the library's version resource.
grep -q "PACKAGE_VERSION \"$version\"" "$prefix/lib/cmake/tovrel/tovrelConfigVersion.cmake" ||
  fail "the package version is not $version"
out="$(timeout 120 "$repo/scripts/wine-run" "$prefix/bin/tovrel.exe" --version </dev/null 2>>"$work/wine.log")"
[ "$out" = "tovrel $version" ] || fail "tovrel --version: '$out'"
out="$(timeout 120 "$repo/scripts/wine-run" "$prefix/bin/tovrel.exe" </dev/null 2>>"$work/wine.log")"
if ! grep -q "^Library version: *$version\.0$" <<<"$out" || ! grep -qi '^Library: .*\\moved\\bin\\tovrel\.dll' <<<"$out"; then
  fail "the installed tool's report: $(tr '\n' ';' <<<"$out")"
fi

# The client example, built as a separate project against the moved tree.
client="$work/client"
if ! "$cmake" -S "$repo/examples/client" -B "$client" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
       -DCMAKE_PREFIX_PATH="$prefix" >"$work/client.log" 2>&1 ||
   ! "$cmake" --build "$client" >>"$work/client.log" 2>&1; then
  cat "$work/client.log"
  fail "configuring or building the client"
else
  expected='settings: city is e58c97e4baac in UTF-8
xml: order 42, 3 of A-7
json: {"city":"\u5317\u4eac","id":42,"items":["A-7"]}'
  out="$(cd "$client" && timeout 120 "$repo/scripts/wine-run" "$client/client.exe" </dev/null 2>>"$work/wine.log" | tr -d '\r')"
  [ "$out" = "$expected" ] || fail "the client printed:
$out
expected:
$expected"
  grep -q "city=" "$client/client.ini" 2>/dev/null || fail "the client's settings file was not written"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
