#!/usr/bin/env bash
# install_test.sh CMAKE BUILD_DIR VERSION [HOST_CXX]: installs BUILD_DIR into a temporary
# folder and checks what is there; packs the zip and unpacks it elsewhere; then, from the
# unpacked zip alone (its toolchain file, its example, its Wine runner), configures,
# builds at C++14 and C++17 without warnings and runs the client example and the tool,
# and links an unoptimised client that takes the exported classes' inline constants.
# With HOST_CXX, a client configured without the toolchain file must get the package's
# own message.
set -uo pipefail
cmake="$1" build="$2" version="$3" host_cxx="${4:-}"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cpack="$(dirname "$cmake")/cpack"
# The runner of the unpacked zip would make a Wine prefix inside it; the tests' own
# prefix (and its running server) serves it here.
export TOVREL_WINEPREFIX="${TOVREL_WINEPREFIX:-$repo/.wineprefix}"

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

# The tree: the programs and DLLs, the runner, the import library, the package, the
# toolchain file, the example, the README and every header.
for file in README.md bin/tovrel.dll bin/tovrel.exe bin/libstdc++-6.dll bin/libgcc_s_dw2-1.dll \
            bin/libwinpthread-1.dll bin/tovrel-wine-run lib/libtovrel.dll.a lib/cmake/tovrel/tovrelConfig.cmake \
            lib/cmake/tovrel/tovrelConfigVersion.cmake share/tovrel/mingw-i686.cmake \
            share/tovrel/examples/client/CMakeLists.txt share/tovrel/examples/client/main.cpp \
            share/doc/tovrel/jsoncpp-LICENSE include/tovrel/tovrel.h include/tovrel/framework/CString.h include/tovrel/json/json.h; do
  [ -f "$work/staged/$file" ] || fail "not installed: $file"
done
[ -x "$work/staged/bin/tovrel-wine-run" ] || fail "bin/tovrel-wine-run is not executable"
unexpected=$(cd "$work/staged/bin" && ls | grep -v -x -e tovrel.dll -e tovrel.exe -e libstdc++-6.dll \
                                                     -e libgcc_s_dw2-1.dll -e libwinpthread-1.dll -e tovrel-wine-run)
[ -z "$unexpected" ] || fail "bin/ holds more than the library, the runtime, the tool and the runner: $unexpected"
if ! diff <(cd "$repo/include" && find . -name '*.h' | sort) \
          <(cd "$work/staged/include/tovrel" && find . -name '*.h' -not -path './json/*' | sort) >"$work/headers.diff"; then
  fail "the installed headers differ from include/: $(tr '\n' ' ' <"$work/headers.diff")"
fi
# Nothing but the library's own folder directly in include/: no header meets another package's.
others=$(cd "$work/staged/include" && ls -A | grep -v -x tovrel)
[ -z "$others" ] || fail "include/ holds more than tovrel/: $others"
if grep -rl -e "$repo" -e "$build" -e "$work" "$work/staged/lib/cmake" "$work/staged/share" >"$work/paths"; then
  fail "the package names folders of this machine: $(tr '\n' ' ' <"$work/paths")"
fi

# The zip: one top folder of its name, the same files as the installed tree.
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
zip="$work/pack/tovrel-$version-win32.zip"
[ -f "$zip" ] || { echo "FAIL: no $(basename "$zip")"; exit 1; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip") || fail "unzip"
prefix="$work/unpacked/tovrel-$version-win32"
if ! diff <(cd "$work/staged" && find . -type f | sort) <(cd "$prefix" && find . -type f | sort) >"$work/zip.diff"; then
  fail "the zip differs from the installed tree: $(tr '\n' ' ' <"$work/zip.diff")"
fi
runner="$prefix/bin/tovrel-wine-run"
[ -x "$runner" ] || fail "the zip's bin/tovrel-wine-run is not executable"

# One version everywhere: the package, the tool and the library's version resource.
grep -q "PACKAGE_VERSION \"$version\"" "$prefix/lib/cmake/tovrel/tovrelConfigVersion.cmake" ||
  fail "the package version is not $version"
out="$(timeout 120 bash "$runner" "$prefix/bin/tovrel.exe" --version </dev/null 2>>"$work/wine.log")"
[ "$out" = "tovrel $version" ] || fail "tovrel --version: '$out'"
out="$(timeout 120 bash "$runner" "$prefix/bin/tovrel.exe" </dev/null 2>>"$work/wine.log")"
if ! grep -q "^Library version: *$version\.0$" <<<"$out" || ! grep -qi '^Library: .*\\unpacked\\.*\\bin\\tovrel\.dll' <<<"$out"; then
  fail "the unpacked tool's report: $(tr '\n' ';' <<<"$out")"
fi

# The client example, from the zip alone, at both language levels, warnings as errors.
expected='settings: city is e58c97e4baac in UTF-8
text: b1b1bea9 in the ANSI code page, sbG+qQ== in Base64
xml: order 42, 3 of A-7; saved yes
zip: 1, md5 of hello.txt af5597c29467a96523a70787c319f4db
process: child says hi
log: written
registry: write 0, read 0, same
json: {"city":"\u5317\u4eac","id":42,"items":["A-7"]}'
for std in 14 17; do
  client="$work/client-$std"
  if ! "$cmake" -S "$prefix/share/tovrel/examples/client" -B "$client" \
         -DCMAKE_TOOLCHAIN_FILE="$prefix/share/tovrel/mingw-i686.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
         -DCMAKE_CXX_STANDARD="$std" -DCMAKE_CXX_FLAGS=-Werror >"$work/client.log" 2>&1 ||
     ! "$cmake" --build "$client" >>"$work/client.log" 2>&1; then
    cat "$work/client.log"
    fail "configuring or building the client at C++$std"
    continue
  fi
  if grep -l -e "$repo" "$client/CMakeCache.txt" >/dev/null; then
    fail "the client's build at C++$std refers to the source tree: $(grep -e "$repo" "$client/CMakeCache.txt" | head -3)"
  fi
  out="$(cd "$client" && timeout 120 bash "$runner" ./client.exe </dev/null 2>>"$work/wine.log" | tr -d '\r')"
  [ "$out" = "$expected" ] || fail "the client (C++$std) printed:
$out
expected:
$expected"
  grep -q "city=" "$client/client.ini" 2>/dev/null || fail "the client's settings file was not written"
  grep -q "B-2" "$client/order.xml" 2>/dev/null || fail "the client's XML file was not written"
done

# An unoptimised client that binds the inline constants of the exported classes to
# references imports them: the library must export each (a link check).
limits="$work/limits-src"
mkdir -p "$limits"
cat >"$limits/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(tovrel_limits LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(tovrel REQUIRED)
add_executable(limits main.cpp)
target_link_libraries(limits PRIVATE tovrel::tovrel)
CMAKE
cat >"$limits/main.cpp" <<'CPP'
#include <json/value.h>
template <typename T> const void* At(const T& value) { return &value; }
int main()
{
    const void* const limits[] = {
        At(Json::Value::minLargestInt), At(Json::Value::maxLargestInt), At(Json::Value::maxLargestUInt),
        At(Json::Value::minInt),        At(Json::Value::maxInt),        At(Json::Value::maxUInt),
        At(Json::Value::minInt64),      At(Json::Value::maxInt64),      At(Json::Value::maxUInt64),
        At(Json::Value::defaultRealPrecision), At(Json::Value::maxUInt64AsDouble)};
    return limits[0] ? 0 : 1;
}
CPP
if ! "$cmake" -S "$limits" -B "$work/limits" -DCMAKE_BUILD_TYPE=Debug \
       -DCMAKE_TOOLCHAIN_FILE="$prefix/share/tovrel/mingw-i686.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
       >"$work/limits.log" 2>&1 ||
   ! "$cmake" --build "$work/limits" >>"$work/limits.log" 2>&1; then
  fail "an unoptimised client using Json::Value's limits does not build: $(grep -m3 'undefined reference' "$work/limits.log")"
fi

# Configured without the toolchain file, the package names what is needed, in place of
# CMake's report of an unsuitable version.
if [ -n "$host_cxx" ]; then
  if "$cmake" -S "$prefix/share/tovrel/examples/client" -B "$work/host" -DCMAKE_CXX_COMPILER="$host_cxx" \
       -DCMAKE_PREFIX_PATH="$prefix" >"$work/host.log" 2>&1; then
    fail "a client configured with the host compiler $host_cxx was accepted"
  else
    tr -s ' \n' ' ' <"$work/host.log" >"$work/host.flat"
    grep -q "tovrel was built with MinGW-w64" "$work/host.flat" ||
      fail "configuring with the host compiler does not give the package's message: $(tail -c 600 "$work/host.flat")"
    grep -q -e "mingw-i686.cmake" "$work/host.flat" || fail "the message does not name the toolchain file"
    ! grep -q "(32bit)" "$work/host.flat" || fail "configuring with the host compiler reports a version mismatch"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
