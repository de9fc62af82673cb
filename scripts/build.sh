#!/usr/bin/env bash
# Sets up the machine if needed, then configures and builds everything into the build
# folder (TOVREL_BUILD_DIR, default build/), with TOVREL_JOBS parallel jobs (default:
# the number of processors). What it is doing goes to standard error, a line per stage
# and the compiler's progress.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$repo/build}"
jobs="${TOVREL_JOBS:-$(nproc)}"
case "$jobs" in
  '' | *[!0-9]* | 0) echo "build: TOVREL_JOBS must be a number of jobs, not '$jobs'" >&2; exit 2 ;;
esac

echo "build: checking the machine's packages and the JSON library" >&2
bash "$repo/scripts/setup.sh" >&2
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "build: configuring $build for MinGW-w64 (i686)" >&2
else
  echo "build: configuring $build" >&2
fi
cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" >/dev/null
echo "build: compiling with $jobs parallel jobs" >&2
# One line per step ("[ 42%] Building CXX object ...", "Linking ...") and the compiler's
# messages; nothing when everything is up to date. A failing step fails the build.
cmake --build "$build" -j "$jobs" -- --no-print-directory 2>&1 |
  { grep --line-buffered -v -e '^make\[' -e '\] Built target ' || true; } >&2
echo "build: done in $build" >&2
