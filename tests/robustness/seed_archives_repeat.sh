#!/usr/bin/env bash
# The seed archives are the same bytes when made again a moment later in another time
# zone, so that every run of a seed replays the same damaged cases. Argument: a folder
# to work in (made anew, removed after).
set -euo pipefail
work="${1:?usage: seed_archives_repeat.sh FOLDER}"
here="$(dirname "${BASH_SOURCE[0]}")"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
TZ=UTC bash "$here/make_seed_archives.sh" "$work/first"
sleep 1.1
TZ=Asia/Shanghai bash "$here/make_seed_archives.sh" "$work/second"
status=0
for archive in "$work/first"/*.zip; do
  if ! cmp -s "$archive" "$work/second/$(basename "$archive")"; then
    echo "$(basename "$archive") differs between two runs" >&2
    status=1
  fi
done
exit $status
