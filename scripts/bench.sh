#!/usr/bin/env bash
# Builds the project if needed and runs the benchmark programs under Wine, printing their
# tables, then one summary of every row's ratio against its goal. The summary also goes
# to build/bench/results.md, with a bar chart of it in build/bench/results.svg.
#   bash scripts/bench.sh              every bench program
#   bash scripts/bench.sh text hash    bench_text and bench_hash only
# The build folder is TOVREL_BUILD_DIR, default build/. Exit code 1 when a bench program
# fails; goals missed are reported, not failures.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$repo/build}"

# Peers built from Debian's source packages, fetched into the build folder once; the
# configure step below then adds the benchmarks that need them.
bash "$repo/scripts/bench-peers.sh" "$build/peers"
cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" -- --no-print-directory >/dev/null

programs=()
if [ "$#" -eq 0 ]; then
  shopt -s nullglob
  programs=("$build"/bin/bench_*.exe)
  shopt -u nullglob
else
  for name in "$@"; do
    program="$build/bin/bench_${name#bench_}.exe"
    if [ ! -f "$program" ]; then
      echo "bench: no bench program $(basename "$program") in $build/bin" >&2
      exit 2
    fi
    programs+=("$program")
  done
fi
if [ "${#programs[@]}" -eq 0 ]; then
  echo "bench: no bench programs in $build/bin" >&2
  exit 1
fi

# The harness appends one line per row to the file named by TOVREL_BENCH_RESULTS, which
# the programs see as a Windows path.
results="$build/bench"
mkdir -p "$results"
rows="$results/results.tsv"
: >"$rows"
TOVREL_BENCH_RESULTS="$("$repo/scripts/wine-run" winepath -w "$rows" </dev/null 2>/dev/null | tr -d '\r')"
if [ -z "$TOVREL_BENCH_RESULTS" ]; then
  echo "bench: cannot name $rows for Wine" >&2
  exit 1
fi
export TOVREL_BENCH_RESULTS

failed=0
for program in "${programs[@]}"; do
  name="$(basename "$program" .exe)"
  echo "== $name"
  if "$repo/scripts/wine-run" "$program" </dev/null; then
    :
  else
    status=$?
    echo "bench: $name failed (exit $status)" >&2
    printf '%s\t\t\t\t\tfailed\n' "$name" >>"$rows"
    failed=1
  fi
done

echo "== summary"
python3 "$repo/scripts/bench_summary.py" "$rows" "$results/results.md" "$results/results.svg"
echo "bench: summary in $results/results.md, chart in $results/results.svg" >&2
exit "$failed"
