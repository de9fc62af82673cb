#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root).
# Idempotent: a machine that already has it all is left as it is, with no network use.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third_party="$repo/third_party"

packages=(
  wine wine32 wine64
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  libz-mingw-w64-dev
  cmake make googletest dpkg-dev locales python3
  # A virtual X server with 32-bit OpenGL, for the tests that open windows.
  xvfb xauth libgl1-mesa-dri:i386 libgl1:i386 libglx-mesa0:i386
  # Independent MD5 and Blowfish for the hash and web tests and benchmarks.
  libgcrypt-mingw-w64-dev openssl
  # Archive tools that make the ZIP test and benchmark archives.
  zip unzip libarchive-tools p7zip-full
)

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || echo "$p"
  done
}

# A deb-src entry mirroring the archive the machine already uses, so that the
# JSON library's source package comes from the same place as everything else.
add_source_entry() {
  local list=/etc/apt/sources.list.d/tovrel-src.sources
  [ -f "$list" ] && return 0
  local uri suites
  uri=$(grep -h -m1 -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}')
  suites=$(grep -h -m1 -E '^Suites:' /etc/apt/sources.list.d/*.sources 2>/dev/null | cut -d' ' -f2-)
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb"{print $2; exit}' /etc/apt/sources.list)
    suites=$(awk '$1=="deb"{print $3; exit}' /etc/apt/sources.list)
  fi
  : "${uri:=http://deb.debian.org/debian}" "${suites:=bookworm}"
  cat >"$list" <<SRC
Types: deb-src
URIs: $uri
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
}

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
add_source_entry

missing=$(missing_packages)
jsoncpp_dir=$(ls -d "$third_party"/libjsoncpp-[0-9]*/ 2>/dev/null | head -n1 || true)
libdeflate_dir=$(ls -d "$third_party"/libdeflate-[0-9]*/ 2>/dev/null | head -n1 || true)

if [ -n "$missing" ] || [ -z "$jsoncpp_dir" ] || [ -z "$libdeflate_dir" ]; then
  need_update=1
fi
if [ "$need_update" = 1 ]; then
  echo "setup: updating package lists" >&2
  apt-get update -qq
fi
if [ -n "$missing" ]; then
  echo "setup: installing $(echo $missing)" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The locale whose ANSI code page is 936 (GBK) for the programs run under Wine.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: generating zh_CN.UTF-8" >&2
  sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi

# The JSON library, from Debian's source package, unpacked into a git-ignored folder.
if [ -z "$jsoncpp_dir" ]; then
  echo "setup: fetching the jsoncpp source package" >&2
  mkdir -p "$third_party"
  (cd "$third_party" && apt-get source -qq libjsoncpp >/dev/null 2>&1 ||
     (apt-get source -qq --download-only libjsoncpp >/dev/null && dpkg-source -x --no-check ./*.dsc >/dev/null))
  jsoncpp_dir=$(ls -d "$third_party"/libjsoncpp-[0-9]*/ | head -n1)
fi
ln -sfn "$(basename "$jsoncpp_dir")" "$third_party/jsoncpp"

# The whole-buffer deflate decoder of the ZIP extraction, from Debian's source package,
# compiled into the library.
if [ -z "$libdeflate_dir" ]; then
  echo "setup: fetching the libdeflate source package" >&2
  mkdir -p "$third_party"
  (cd "$third_party" && apt-get source -qq libdeflate >/dev/null 2>&1 ||
     (apt-get source -qq --download-only libdeflate >/dev/null && dpkg-source -x --no-check ./libdeflate_*.dsc >/dev/null))
  libdeflate_dir=$(ls -d "$third_party"/libdeflate-[0-9]*/ | head -n1)
fi
ln -sfn "$(basename "$libdeflate_dir")" "$third_party/libdeflate"
