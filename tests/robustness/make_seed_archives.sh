#!/usr/bin/env bash
# Makes the seed archives of the ZIP robustness cases with real tools: Info-ZIP's zip,
# Python's zipfile, libarchive's bsdtar and 7-Zip, each over the same small tree. The
# cases damage copies of them. Argument: the folder to fill (made anew).
set -euo pipefail
out="${1:?usage: make_seed_archives.sh FOLDER}"
rm -rf "$out"
mkdir -p "$out"
tree="$out/tree"
mkdir -p "$tree/a/b" "$tree/folder"
printf 'hello zip\n' >"$tree/hello.txt"
: >"$tree/empty.txt"
printf 'deep file' >"$tree/a/b/c.txt"
printf 'stored bytes \x00\x01\x02\xff' >"$tree/plain.sto"
# 40,000 bytes that deflate into more than one piece of output.
python3 -c '
import sys
sys.stdout.buffer.write(bytes(((i * 7) ^ (i >> 5)) & 0xFF if (i // 1000) % 2 else ord("abcdefgh"[i % 8]) for i in range(40000)))
' >"$tree/mid.bin"
find "$tree" -exec touch -h -d @1614834367 {} +

(cd "$tree" && zip -q -r -n .sto "$out/infozip.zip" hello.txt empty.txt a folder plain.sto mid.bin)
(cd "$tree" && bsdtar --format zip -cf "$out/bsdtar.zip" hello.txt a mid.bin)
(cd "$tree" && 7z a -tzip -bd -bso0 -bsp0 "$out/7z.zip" hello.txt a plain.sto >/dev/null)
python3 - "$out" <<'PY'
import sys, zipfile
out = sys.argv[1]
mid = open(out + "/tree/mid.bin", "rb").read()
with zipfile.ZipFile(out + "/python.zip", "w") as archive:
    archive.writestr(zipfile.ZipInfo("stored.txt", (2020, 1, 2, 3, 4, 6)), b"stored by python")
    entry = zipfile.ZipInfo("sub/deflated.bin", (2020, 1, 2, 3, 4, 6))
    entry.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(entry, mid[:20000])
    archive.writestr(zipfile.ZipInfo("empty-folder/"), b"")
PY
rm -rf "$tree"
