#!/usr/bin/env bash
# Builds everything and runs every test program under Wine.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$repo/build}"

bash "$repo/scripts/build.sh"

# Stop the Wine server kept warm for the tests once they are done.
stop_wine() { WINEPREFIX="${TOVREL_WINEPREFIX:-$repo/.wineprefix}" wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

# Creates the Wine prefix once, before the test programs start in parallel.
"$repo/scripts/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
