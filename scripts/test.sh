#!/usr/bin/env bash
# Builds everything and runs every test program under Wine (arguments go to ctest,
# e.g. -R NAME for some of them), TOVREL_JOBS at a time (default: the number of
# processors), the build too.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$repo/build}"

bash "$repo/scripts/build.sh"

# Stop the Wine server kept warm for the tests once they are done; a server left from an
# earlier run is stopped first, so that every program of this run sees the display below.
stop_wine() { WINEPREFIX="${TOVREL_WINEPREFIX:-$repo/.wineprefix}" wineserver -k 2>/dev/null || true; }
stop_wine

# A virtual X server on a free display, for the tests that open windows, use the
# clipboard or OpenGL.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  stop_wine
  kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "test: the virtual X server did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

# Creates the Wine prefix once, before the test programs start in parallel.
"$repo/scripts/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true

ctest --test-dir "$build" --output-on-failure -j "${TOVREL_JOBS:-$(nproc)}" --timeout 600 "$@"
