#!/usr/bin/env bash
# Fetches the benchmark peers that are built from Debian's source packages (pugixml,
# tinyxml2 and the header-only SimpleIni) into the given folder, once. Their code stays there: it is never committed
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
# SimpleIni is one header: taken from its -dev package, unpacked into simpleini/.
fetch_header() {
  local package="$1" folder="$2" marker="$3"
  compgen -G "$peers/$folder/$marker" >/dev/null && return 0
  echo "bench-peers: fetching the $package package" >&2
  local work
  work="$(mktemp -d)"
  (cd "$work" && { apt-get download -qq "$package" >/dev/null 2>&1 ||
     { apt-get update -qq && apt-get download -qq "$package" >/dev/null 2>&1; }; } &&
     dpkg-deb -x ./"$package"_*.deb unpacked)
  local header
  header="$(find "$work/unpacked" -name "$marker" -print -quit 2>/dev/null)"
  if [ -n "$header" ]; then
    mkdir -p "$peers/$folder"
    cp "$header" "$peers/$folder/"
  fi
  rm -rf "$work"
  compgen -G "$peers/$folder/$marker" >/dev/null
}
fetch_header libsimpleini-dev simpleini SimpleIni.h
