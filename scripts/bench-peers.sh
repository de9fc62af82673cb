#!/usr/bin/env bash
# Fetches the benchmark peers that are built from Debian's source packages (pugixml and
# tinyxml2) into the given folder, once. Their code stays there: it is never committed
# and never part of the library or the tests.
set -euo pipefail
peers="${1:?usage: bench-peers.sh FOLDER}"
mkdir -p "$peers"
fetch() {
  local package="$1" marker="$2"
  compgen -G "$peers/$package-*/$marker" >/dev/null && return 0
  echo "bench-peers: fetching the $package source package" >&2
  (cd "$peers" && { apt-get source -qq "$package" >/dev/null 2>&1 ||
     { apt-get update -qq && apt-get source -qq "$package" >/dev/null 2>&1; } ||
     { apt-get source -qq --download-only "$package" >/dev/null && dpkg-source -x --no-check ./"$package"_*.dsc >/dev/null; }; })
  compgen -G "$peers/$package-*/$marker" >/dev/null
}
fetch pugixml src/pugixml.cpp
fetch tinyxml2 tinyxml2.cpp
