#!/usr/bin/env bash
# Sets up the machine if needed, then configures and builds everything into the build
# folder (TOVREL_BUILD_DIR, default build/).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$repo/build}"

bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" -- --no-print-directory >/dev/null
echo "build: done in $build" >&2
