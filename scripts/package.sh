#!/usr/bin/env bash
# Builds the project and makes dist/tovrel-VERSION-win32.zip of the installed tree
# (what `cmake --install` puts in a prefix, under one top folder of the zip's name).
# The build folder is TOVREL_BUILD_DIR, default build/.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOVREL_BUILD_DIR:-$repo/build}"

bash "$repo/scripts/build.sh"
rm -f "$build"/package/tovrel-*-win32.zip
cpack --config "$build/CPackConfig.cmake" >/dev/null
shopt -s nullglob
archives=("$build"/package/tovrel-*-win32.zip)
if [ "${#archives[@]}" -ne 1 ]; then
  echo "package: cpack made no archive in $build/package" >&2
  exit 1
fi
mkdir -p "$repo/dist"
cp "${archives[0]}" "$repo/dist/"
echo "package: dist/$(basename "${archives[0]}")" >&2
