#!/usr/bin/env bash
# Makes the archives of the ZIP tests with real tools: Info-ZIP's zip, Python's zipfile,
# libarchive's bsdtar and 7-Zip, and damaged copies of them. Argument: the folder to
# fill (made anew).
set -euo pipefail
out="${1:?usage: make_archives.sh FOLDER}"
rm -rf "$out"
mkdir -p "$out"
tree="$out/tree"
mkdir -p "$tree/a/b" "$tree/folder"

# The shared contents; tests/fs/ZipTestSupport.h makes the same bytes.
printf 'hello zip\n' >"$tree/hello.txt"
: >"$tree/empty.txt"
printf 'deep file' >"$tree/a/b/c.txt"
printf 'stored bytes \x00\x01\x02\xff' >"$tree/plain.sto"
printf 'read only' >"$tree/readonly.txt"
python3 - "$tree/big.bin" <<'PY'
import sys
# 100,000 bytes that deflate well but not trivially.
data = bytes(((i * 7) ^ (i >> 5)) & 0xFF if (i // 1000) % 2 else ord("abcdefgh"[i % 8]) for i in range(100000))
open(sys.argv[1], "wb").write(data)
PY
chmod 444 "$tree/readonly.txt"
# 2021-03-04 05:06:07 UTC, carried by the "UT" blocks.
find "$tree" -exec touch -h -d @1614834367 {} +

# Info-ZIP: "UT" blocks and Unix attributes; .sto files stored, the rest deflated.
(cd "$tree" && zip -q -r -n .sto "$out/infozip.zip" hello.txt empty.txt a folder plain.sto readonly.txt big.bin)
# An archive behind 1,000 bytes of something else, offsets not adjusted.
{ head -c 1000 /dev/zero | tr '\0' 'P'; cat "$out/infozip.zip"; } >"$out/prefixed.zip"
# libarchive and 7-Zip.
(cd "$tree" && bsdtar --format zip -cf "$out/bsdtar.zip" hello.txt a big.bin)
(cd "$tree" && 7z a -tzip -bd -bso0 -bsp0 "$out/7z.zip" hello.txt a big.bin >/dev/null)
# Chinese names as 7-Zip stores them: UTF-8 with the UTF-8 flag.
mkdir -p "$out/chinese/中文"
printf 'utf-8 by 7-zip' >"$out/chinese/中文/文件.txt"
(cd "$out/chinese" && LC_ALL=C.UTF-8 7z a -tzip -bd -bso0 -bsp0 "$out/7z-utf8.zip" . >/dev/null)
# Encrypted with the traditional method (not recognised by the reader).
(cd "$tree" && zip -q -P secret "$out/encrypted.zip" hello.txt big.bin)

python3 - "$out" <<'PY'
import struct, sys, zipfile, zlib

out = sys.argv[1]
big = open(out + "/tree/big.bin", "rb").read()

def info(name, when=(2020, 1, 2, 3, 4, 6), attributes=0x20, method=zipfile.ZIP_DEFLATED):
    entry = zipfile.ZipInfo(name, when)
    entry.create_system = 0          # made on DOS/Windows: attributes in the low half
    entry.external_attr = attributes
    entry.compress_type = method
    return entry

# Python: stored and deflated entries, a UTF-8 name with its flag, DOS attributes.
with zipfile.ZipFile(out + "/python.zip", "w") as archive:
    archive.writestr(info("stored.txt", method=zipfile.ZIP_STORED), b"stored by python")
    archive.writestr(info("deflated.bin"), big)
    archive.writestr(info("\u4e2d\u6587-utf8.txt"), b"utf-8 name")
    archive.writestr(info("attributes.txt", attributes=0x01 | 0x02 | 0x04 | 0x20), b"rhs")
    archive.writestr(info("empty-folder/", attributes=0x10), b"")
    # A block of 300 bytes of another kind before the "UT" block.
    entry = info("extra-first.txt")
    entry.extra = struct.pack("<HH", 0xCAFE, 300) + bytes(300) + struct.pack("<HHBi", 0x5455, 5, 1, 1600000000)
    archive.writestr(entry, b"ut after another block")
    archive.writestr(info("bzip2.txt", method=zipfile.ZIP_BZIP2), b"not a method the reader knows")

# Chinese names as Python stores them: UTF-8 with the UTF-8 flag.
with zipfile.ZipFile(out + "/python-utf8.zip", "w") as archive:
    archive.writestr(info("\u4e2d\u6587/\u6587\u4ef6.txt"), b"utf-8 by python")
    archive.writestr(info("\u4e2d\u6587/\u5b58\u50a8.txt", method=zipfile.ZIP_STORED), b"stored utf-8")

# Info-ZIP's Unicode Path block: the UTF-8 name of an entry whose stored name is in
# another code page, taken only when the block's CRC-32 is that of the stored name.
def unicode_path(stored, name, crc=None):
    data = name.encode("utf-8")
    return struct.pack("<HHBI", 0x7075, 5 + len(data), 1, zlib.crc32(stored) if crc is None else crc) + data
with zipfile.ZipFile(out + "/unicode-path.zip", "w") as archive:
    entry = info("__/__.txt")
    entry.extra = unicode_path(b"__/__.txt", "\u4e2d\u6587/\u8def\u5f84.txt")
    archive.writestr(entry, b"unicode path")
    entry = info("kept-name.txt")
    entry.extra = unicode_path(b"kept-name.txt", "\u4e0d\u7528.txt", crc=12345)
    archive.writestr(entry, b"crc does not match")

# Names that are devices or hold characters names cannot hold, and names that only
# look like them.
devices = ["CON", "con.txt", "a/NUL.txt", "Lpt1", "COM9.log", "CONIN$", "conout$.txt", "b/AUX .txt", "x:y.txt",
           "q?.txt", "file.txt:stream", "lt<.txt", "gt>.txt", 'quote".txt', "pipe|.txt", "star*.txt", "ctl\x01.txt", "c/PRN/d.txt",
           "CONSOLE.txt", "COM10.txt", "nul-not.txt", "inside.txt"]
with zipfile.ZipFile(out + "/devices.zip", "w") as archive:
    for name in devices:
        archive.writestr(info(name, method=zipfile.ZIP_STORED), b"device?")

# Names that climb out, with one that stays inside. zipfile would tidy some of them, so
# the names are put in place byte for byte afterwards.
climbing = [b"../x1.txt", b"..\\x2.txt", b"a/../../x3.txt", b"/x4.txt", b"C:\\x5.txt", b"a/.. /x6.txt", b"inside.txt"]
with zipfile.ZipFile(out + "/climbing.zip", "w") as archive:
    for number, name in enumerate(climbing):
        archive.writestr(info("ABCDEFG"[number] * len(name), method=zipfile.ZIP_STORED), b"climbed")
data = open(out + "/climbing.zip", "rb").read()
for number, name in enumerate(climbing):
    data = data.replace(b"ABCDEFG"[number: number + 1] * len(name), name)
open(out + "/climbing.zip", "wb").write(data)

# A name in GBK bytes, as Windows tools of the ANSI code page 936 store it.
gbk = "\u4e2d\u6587.txt".encode("gbk")
with zipfile.ZipFile(out + "/gbk.zip", "w") as archive:
    archive.writestr(info("X" * (len(gbk) - 4) + ".txt"), b"gbk name")
data = open(out + "/gbk.zip", "rb").read().replace(b"X" * (len(gbk) - 4) + b".txt", gbk)
open(out + "/gbk.zip", "wb").write(data)

# Damaged copies of the Info-ZIP archive.
original = open(out + "/infozip.zip", "rb").read()
open(out + "/truncated.zip", "wb").write(original[: len(original) // 2])
end = original.rfind(b"PK\x05\x06")
count, size, offset = struct.unpack_from("<HII", original, end + 10)

def central_records(data):
    records, at = [], offset
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        records.append((at, data[at + 46: at + 46 + name_length]))
        at += 46 + name_length + extra_length + comment_length
    return records

records = dict((name, at) for at, name in central_records(original))

def local_offset(name):
    return struct.unpack_from("<I", original, records[name] + 42)[0]

# hello.txt's local header with a wrong signature.
damaged = bytearray(original)
damaged[local_offset(b"hello.txt"): local_offset(b"hello.txt") + 4] = b"PK\x09\x09"
open(out + "/bad-local.zip", "wb").write(bytes(damaged))

# hello.txt's central record pointing past the end of the file.
damaged = bytearray(original)
struct.pack_into("<I", damaged, records[b"hello.txt"] + 42, len(original) + 5000)
open(out + "/past-end.zip", "wb").write(bytes(damaged))

# A central directory said to lie past the end of the file.
damaged = bytearray(original)
struct.pack_into("<I", damaged, end + 16, len(original) + 100000)
open(out + "/directory-past-end.zip", "wb").write(bytes(damaged))

# big.bin's deflate stream cut to half, both headers agreeing on the shorter size.
damaged = bytearray(original)
at = local_offset(b"big.bin")
compressed = struct.unpack_from("<I", original, at + 18)[0]
struct.pack_into("<I", damaged, at + 18, compressed // 2)
struct.pack_into("<I", damaged, records[b"big.bin"] + 20, compressed // 2)
open(out + "/short-deflate.zip", "wb").write(bytes(damaged))

# big.bin's CRC-32 changed in both headers: its inflated bytes no longer match it.
damaged = bytearray(original)
for at in (local_offset(b"big.bin") + 14, records[b"big.bin"] + 16):
    damaged[at] ^= 0x01
open(out + "/bad-deflate-crc.zip", "wb").write(bytes(damaged))

# big.bin's compressed size, in both headers, reaching past the end of the file.
damaged = bytearray(original)
struct.pack_into("<I", damaged, local_offset(b"big.bin") + 18, len(original) + 1000)
struct.pack_into("<I", damaged, records[b"big.bin"] + 20, len(original) + 1000)
open(out + "/long-deflate.zip", "wb").write(bytes(damaged))

# plain.sto's stored bytes with one byte changed: its CRC-32 no longer matches.
damaged = bytearray(original)
at = local_offset(b"plain.sto")
name_length, extra_length = struct.unpack_from("<HH", original, at + 26)
damaged[at + 30 + name_length + extra_length + 3] ^= 0x20
open(out + "/bad-crc.zip", "wb").write(bytes(damaged))

# Entries of every size around the switches of the extraction: 1 MiB (the stream's
# pieces, and the in-memory limit the tests set), 4 MiB (the stream's write blocks) and 8 MiB
# (the write blocks of entries in memory), stored and deflated, with the same bytes in
# sizes/ for comparison.
import random
block = random.Random(7).randbytes(16384)
MiB = 1 << 20
sizes = [0, 1, MiB - 1, MiB, MiB + 1, 4 * MiB - 1, 4 * MiB, 4 * MiB + 1, 8 * MiB - 1, 8 * MiB, 8 * MiB + 1]
longest = b"".join(block + struct.pack("<I", i) for i in range(8 * MiB // len(block) + 2))
import os
os.makedirs(out + "/sizes", exist_ok=True)
with zipfile.ZipFile(out + "/sizes.zip", "w") as archive:
    for size in sizes:
        name = "%08d.bin" % size
        open(out + "/sizes/" + name, "wb").write(longest[:size])
        archive.writestr(info("deflated/" + name), longest[:size])
        if size <= MiB + 1:
            archive.writestr(info("stored/" + name, method=zipfile.ZIP_STORED), longest[:size])

# Text given as an archive, and an archive of its end record alone.
open(out + "/text.zip", "wb").write(b"This is not an archive.\r\n" * 40)
open(out + "/only-end.zip", "wb").write(b"PK\x05\x06" + bytes(18))
PY
