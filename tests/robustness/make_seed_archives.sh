#!/usr/bin/env bash
# Makes the seed archives of the ZIP robustness cases with real tools: Info-ZIP's zip,
# Python's zipfile, libarchive's bsdtar and 7-Zip, each over the same small tree. The
# cases damage copies of them. Argument: the folder to fill (made anew).
set -euo pipefail
# The archives must be the same bytes on every run and machine, so that a seed replays
# the same cases: DOS times are local times (fixed zone), modes and owners are set, and
# the times the tools take from the clock (change and access times) are rewritten below.
export TZ=UTC
umask 022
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
find "$tree" -type d -exec chmod 755 {} +
find "$tree" -type f -exec chmod 644 {} +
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
# Every time, owner and group in the extra fields ("UT", Info-ZIP's "ux", NTFS times) set
# to fixed values, in local headers and central records alike; sizes stay as they are.
python3 - "$out" <<'PY'
import glob, struct, sys
FIXED = 1614834367
FIXED_FILETIME = (FIXED + 11644473600) * 10000000

def fix_extra(data, start, length):
    at, end = start, start + length
    while at + 4 <= end:
        tag, size = struct.unpack_from("<HH", data, at)
        body = at + 4
        if tag == 0x5455 and size >= 1:          # "UT": flags, then 4-byte times
            for offset in range(body + 1, min(body + size, end) - 3, 4):
                struct.pack_into("<I", data, offset, FIXED)
        elif tag == 0x7875 and size >= 3:        # "ux": version, then sized uid and gid
            offset = body + 1
            for _ in range(2):
                width = data[offset]
                data[offset + 1: offset + 1 + width] = (1000).to_bytes(width, "little")
                offset += 1 + width
        elif tag == 0x000A and size >= 32:       # NTFS: reserved, tag 1 of 24 bytes of times
            for offset in range(body + 8, body + 32, 8):
                struct.pack_into("<Q", data, offset, FIXED_FILETIME)
        at = body + size

for path in glob.glob(sys.argv[1] + "/*.zip"):
    data = bytearray(open(path, "rb").read())
    end = data.rfind(b"PK\x05\x06")
    count, _, at = struct.unpack_from("<HII", data, end + 10)
    for _ in range(count):
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        fix_extra(data, at + 46 + name, extra)
        local = struct.unpack_from("<I", data, at + 42)[0]
        local_name, local_extra = struct.unpack_from("<HH", data, local + 26)
        fix_extra(data, local + 30 + local_name, local_extra)
        at += 46 + name + extra + comment
    open(path, "wb").write(bytes(data))
PY
rm -rf "$tree"
