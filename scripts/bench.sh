#!/usr/bin/env bash
# Builds the project if needed and runs every benchmark program under Wine, printing
# their tables. The build folder is TOVREL_BUILD_DIR, default build/.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$repo/build}"

# Peers built from Debian's source packages, fetched into the build folder once; the
# configure step below then adds the benchmarks that need them.
bash "$repo/scripts/bench-peers.sh" "$build/peers"
cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" -- --no-print-directory >/dev/null

shopt -s nullglob
programs=("$build"/bin/bench_*.exe)
if [ "${#programs[@]}" -eq 0 ]; then
  echo "bench: no bench programs in $build/bin" >&2
  exit 1
fi
for program in "${programs[@]}"; do
  echo "== $(basename "$program" .exe)"
  "$repo/scripts/wine-run" "$program" </dev/null
done
