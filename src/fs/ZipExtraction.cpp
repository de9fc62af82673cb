// ZIP extraction: the library's own reader for classic single-disk archives. It finds
// the end record, walks the central directory entry by entry and checks each local
// header against its central record. Entries up to 64 MiB are read whole and handed to
// writer threads, which inflate them with libdeflate, check their CRC-32 and write them;
// larger ones are streamed through zlib's raw inflate into a temporary file beside the target, which takes the target's name only
// once it is whole and its CRC-32 matches.
#include "fs/ZipExtraction.h"

#include "framework/Handles.h"
#include "fs/ZipFileWriter.h"

#include <windows.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

using tovrel::framework::FileHandle;

namespace tovrel {
namespace fs {

namespace {

const uint32_t kEndSignature = 0x06054B50;
const uint32_t kCentralSignature = 0x02014B50;
const uint32_t kLocalSignature = 0x04034B50;
const DWORD kEndRecordSize = 22;
const DWORD kCentralRecordSize = 46;
const DWORD kLocalHeaderSize = 30;
// The end record and its comment lie in the last 65,535 bytes.
const DWORD kEndSearchSpan = 65535;
// Entries too large for memory are streamed through zlib: read in pieces of this size, and written in blocks
// of the other, a few blocks ahead.
const DWORD kStreamBufferSize = 1u << 20;
const size_t kWriteBlockSize = 4u << 20;
const int kWriteBlocks = 3;
// Bytes of entries held in memory for the writers at most, and the most writers.
// Under Wine its server takes each file's creation, first write and closing one at a
// time: bare create-write-close loops on separate folders run 1.6 times as fast on two
// threads as on one, 1.6 to 1.7 times on four, no faster on eight; the writers also
// inflate, so four keep the server busy (bench_fs, "where the time goes").
const size_t kWriterBytes = 96u << 20;
const int kMostWriterThreads = 4;

// Writers for this machine: as many as processors, two to four.
int WriterThreads()
{
    SYSTEM_INFO system = {};
    ::GetSystemInfo(&system);
    const int processors = static_cast<int>(system.dwNumberOfProcessors);
    return (std::max)(2, (std::min)(processors, kMostWriterThreads));
}
// Central directory records are read through a window of this size.
const DWORD kDirectoryWindowSize = 65536;
// A stored name fills at most 259 bytes of its 260-byte field.
const int kMaxNameLength = 259;

const uint16_t kMethodStored = 0;
const uint16_t kMethodDeflate = 8;
const uint16_t kFlagEncrypted = 0x0001;
const uint16_t kFlagDataDescriptor = 0x0008;
const uint16_t kFlagUtf8Name = 0x0800;
const uint16_t kExtraTagUnixTime = 0x5455;     // "UT"
const uint16_t kExtraTagUnicodePath = 0x7075;  // "up": version, CRC-32 of the stored name, UTF-8 name

uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

struct CentralRecord {
    uint16_t flags = 0, method = 0, dosTime = 0, dosDate = 0;
    uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
    uint16_t nameLength = 0, extraLength = 0, commentLength = 0;
    uint32_t externalAttributes = 0, localHeaderOffset = 0;
    char name[kMaxNameLength + 1] = {};
    std::vector<unsigned char> extra;
};

// What the extraction learns of an entry.
struct ZipEntry {
    int index = 0;
    wchar_t name[kMaxNameLength + 1] = {};
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    FILETIME accessTime{}, creationTime{}, modificationTime{};
    uint16_t flags = 0, method = 0;
    uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
};

// Windows attributes from the external attributes: DOS bits in the low half, Unix mode
// in the high half, whichever host made the archive.
DWORD AttributesFrom(uint32_t external)
{
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if ((external & 0x40000000u) || (external & 0x10u)) attributes = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY;
    if (external & 0x20u) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (external & 0x02u) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!(external & 0x00800000u) || (external & 0x01u)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (external & 0x04u) attributes |= FILE_ATTRIBUTE_SYSTEM;
    return attributes;
}

FILETIME FileTimeFromUnix(int32_t seconds)
{
    const uint64_t ticks = static_cast<uint64_t>(static_cast<int64_t>(seconds) + 11644473600LL) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// The first block tagged `tag` of an extra field: its data and their size (within the
// field), or nullptr. A block is examined while at least 5 bytes remain from its start.
const unsigned char* FindExtraBlock(const unsigned char* extra, size_t length, uint16_t tag, size_t& size)
{
    if (length <= 4) return nullptr;
    for (size_t block = 0; block + 5 <= length;) {
        const size_t blockSize = Read16(extra + block + 2);
        if (Read16(extra + block) == tag) {
            size = (std::min)(length - (block + 4), blockSize);
            return extra + block + 4;
        }
        block += 4 + blockSize;
    }
    return nullptr;
}

// The times of the first "UT" block of a local extra field, over those already in `entry`.
void ApplyUnixTimes(const unsigned char* extra, size_t length, ZipEntry& entry)
{
    size_t size = 0;
    const unsigned char* data = FindExtraBlock(extra, length, kExtraTagUnixTime, size);
    if (!data) return;
    const unsigned char flags = data[0];
    size_t at = 1;
    FILETIME* const times[] = {&entry.modificationTime, &entry.accessTime, &entry.creationTime};
    for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (at + 4 > size) break;
        *times[bit] = FileTimeFromUnix(static_cast<int32_t>(Read32(data + at)));
        at += 4;
    }
}

// Decodes `length` bytes of a name into `name` (at most 259 characters); false when they
// do not fit, or, with `strict`, are not valid in the code page.
bool DecodeName(UINT codePage, bool strict, const char* bytes, int length, wchar_t* name)
{
    if (length <= 0) return length == 0;
    const int decoded =
        ::MultiByteToWideChar(codePage, strict ? MB_ERR_INVALID_CHARS : 0, bytes, length, name, kMaxNameLength);
    if (decoded <= 0) return false;
    name[decoded] = 0;
    return true;
}

// The UTF-8 name of an Info-ZIP Unicode Path block, when the block names the stored
// name by its CRC-32 (a name changed by a tool that did not know the block does not match).
bool DecodeUnicodePath(const unsigned char* extra, size_t length, const CentralRecord& record, wchar_t* name)
{
    size_t size = 0;
    const unsigned char* data = FindExtraBlock(extra, length, kExtraTagUnicodePath, size);
    if (!data || size < 5 || data[0] != 1) return false;
    const uLong storedCrc = crc32(0L, reinterpret_cast<const Bytef*>(record.name), record.nameLength);
    if (Read32(data + 1) != storedCrc) return false;
    return DecodeName(CP_UTF8, true, reinterpret_cast<const char*>(data + 5), static_cast<int>(size - 5), name);
}

// The entry's name: UTF-8 when its flag says so or a matching Unicode Path block gives
// it (central field first, then local); otherwise the ANSI code page.
bool DecodeEntryName(const CentralRecord& record, const std::vector<unsigned char>& localExtra, wchar_t* name)
{
    if ((record.flags & kFlagUtf8Name) && DecodeName(CP_UTF8, true, record.name, record.nameLength, name)) return true;
    if (DecodeUnicodePath(record.extra.data(), record.extra.size(), record, name)) return true;
    if (DecodeUnicodePath(localExtra.data(), localExtra.size(), record, name)) return true;
    return DecodeName(CP_ACP, false, record.name, record.nameLength, name);
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A step the file system reads as the parent folder: "..", and names of dots and spaces
// only with two or more dots, which the system trims to "..".
bool ClimbsUp(const wchar_t* step, size_t length)
{
    size_t dots = 0;
    for (size_t i = 0; i < length; ++i) {
        if (step[i] == L'.') ++dots;
        else if (step[i] != L' ') return false;
    }
    return dots >= 2;
}

// Names that stay inside the destination: relative, and without a step that climbs.
bool StaysInside(const wchar_t* name)
{
    if (IsSeparator(name[0]) || (name[0] != 0 && name[1] == L':')) return false;
    for (const wchar_t* step = name;;) {
        const wchar_t* end = step;
        while (*end && !IsSeparator(*end)) ++end;
        if (ClimbsUp(step, static_cast<size_t>(end - step))) return false;
        if (!*end) return true;
        step = end + 1;
    }
}

bool IsForbiddenInNames(wchar_t c)
{
    return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

// A step Windows opens as a device: CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$,
// in any case, with or without an extension (and spaces before it).
bool IsDeviceName(const wchar_t* step, size_t length)
{
    size_t base = 0;
    while (base < length && step[base] != L'.') ++base;
    while (base > 0 && step[base - 1] == L' ') --base;
    std::wstring upper(step, base);
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (upper == device) return true;
    if (upper.size() == 4 && (upper.compare(0, 3, L"COM") == 0 || upper.compare(0, 3, L"LPT") == 0)) {
        const wchar_t digit = upper[3];
        return (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
    }
    return false;
}

// Names every step of which is a plain file name: no device, no forbidden character
// (":" would name an alternate data stream).
bool IsFileName(const wchar_t* name)
{
    for (const wchar_t* step = name;;) {
        const wchar_t* end = step;
        while (*end && !IsSeparator(*end)) {
            if (IsForbiddenInNames(*end)) return false;
            ++end;
        }
        if (IsDeviceName(step, static_cast<size_t>(end - step))) return false;
        if (!*end) return true;
        step = end + 1;
    }
}

// zlib's raw inflate state for one entry, ended when the entry is done.
class Inflater {
public:
    Inflater() = default;
    ~Inflater() { End(); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool Start()
    {
        End();
        m_stream = z_stream();
        m_active = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
        return m_active;
    }
    void End()
    {
        if (m_active) inflateEnd(&m_stream);
        m_active = false;
    }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_active = false;
};

class ZipArchiveReader {
public:
    ZipArchiveReader() : m_window(kDirectoryWindowSize), m_input(kStreamBufferSize) {}

    ZipArchiveState Open(const wchar_t* path);
    int EntryCount() const { return m_file ? m_entries : 0; }
    // The entry's description; BadRecords, Method or Extracted (it can be extracted).
    ZipEntryResult GetEntry(int index, ZipEntry& entry);
    // Streams the data of the entry described last by GetEntry into `file`: Extracted,
    // or Damaged, or CannotWrite with the system's error.
    ZipEntryResult WriteData(HANDLE file, DWORD& error);
    // The entry's stored bytes, whole, into `out` (its uncompressed size): false when
    // they cannot be read.
    bool ReadStored(unsigned char* out);
    // The entry's compressed bytes, whole, into `out` (its compressed size): false when
    // they cannot be read.
    bool ReadCompressed(unsigned char* out);
    // Whether the entry's compressed bytes, as its records give their size, lie within
    // the archive.
    bool CompressedInside() const { return m_dataStart + m_record.compressedSize <= m_fileSize; }

    void Close() { m_file.reset(); }

private:
    // Reads what the file holds of [offset, offset + size); the count read, 0 on failure.
    DWORD ReadAt(uint64_t offset, void* buffer, DWORD size);
    // The bytes [offset, offset + size) of the central directory, through the window.
    const unsigned char* DirectoryBytes(uint64_t offset, DWORD size);
    bool FindEndRecord(uint64_t& position);
    bool GoToEntry(int index);
    bool ReadCentralRecord(CentralRecord& record);
    bool CheckLocalHeader(const CentralRecord& record, uint16_t& nameLength, uint16_t& extraLength);
    // Reads the next compressed bytes when the input buffer is empty; false on a failed read.
    bool Refill();
    // The next piece of entry data, at most `room` bytes into `out`: its size, or -1 on a
    // failed read or inflate.
    int ReadData(unsigned char* out, DWORD room);

    FileHandle m_file;
    uint64_t m_fileSize = 0;
    uint64_t m_prefix = 0;
    int m_entries = 0;
    uint32_t m_directoryOffset = 0;

    // The current entry: its index and the file offset of its central record.
    int m_index = 0;
    uint64_t m_recordPosition = 0;
    CentralRecord m_record;
    uint64_t m_dataStart = 0;

    std::vector<unsigned char> m_window;
    uint64_t m_windowStart = 0;
    DWORD m_windowLength = 0;
    std::vector<unsigned char> m_extra;

    // The stream of the entry being extracted.
    std::vector<unsigned char> m_input;
    Inflater m_inflater;
    const unsigned char* m_inputNext = nullptr;
    DWORD m_inputAvailable = 0;
    uint64_t m_nextCompressed = 0;
    uint32_t m_compressedLeft = 0;
    uint32_t m_uncompressedLeft = 0;
    bool m_streamEnded = false;
};

DWORD ZipArchiveReader::ReadAt(uint64_t offset, void* buffer, DWORD size)
{
    if (offset >= m_fileSize || size == 0) return 0;
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(m_file.get(), buffer, size, &read, &position)) return 0;
    return read;
}

const unsigned char* ZipArchiveReader::DirectoryBytes(uint64_t offset, DWORD size)
{
    if (offset < m_windowStart || offset + size > m_windowStart + m_windowLength) {
        m_windowStart = offset;
        m_windowLength = ReadAt(offset, m_window.data(), kDirectoryWindowSize);
        if (size > m_windowLength) return nullptr;
    }
    return m_window.data() + (offset - m_windowStart);
}

bool ZipArchiveReader::FindEndRecord(uint64_t& position)
{
    const DWORD span = static_cast<DWORD>((std::min)(static_cast<uint64_t>(kEndSearchSpan), m_fileSize));
    if (span < 4) return false;
    std::vector<unsigned char> tail(span);
    const uint64_t tailStart = m_fileSize - span;
    if (ReadAt(tailStart, tail.data(), span) != span) return false;
    for (DWORD at = span - 4 + 1; at-- > 0;) {
        if (Read32(&tail[at]) == kEndSignature) {
            position = tailStart + at;
            return position != 0;  // a record at the very start counts as none
        }
    }
    return false;
}

ZipArchiveState ZipArchiveReader::Open(const wchar_t* path)
{
    m_file.reset(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
    LARGE_INTEGER size = {};
    if (!m_file || !::GetFileSizeEx(m_file.get(), &size)) return Close(), ZipArchiveState::Unreadable;
    m_fileSize = static_cast<uint64_t>(size.QuadPart);

    uint64_t endPosition = 0;
    unsigned char end[kEndRecordSize];
    if (!FindEndRecord(endPosition) || ReadAt(endPosition, end, kEndRecordSize) != kEndRecordSize)
        return Close(), ZipArchiveState::NoEndRecord;
    const uint16_t thisDisk = Read16(end + 4), directoryDisk = Read16(end + 6);
    const uint16_t entriesHere = Read16(end + 8), entriesTotal = Read16(end + 10);
    const uint32_t directorySize = Read32(end + 12);
    m_directoryOffset = Read32(end + 16);
    const uint64_t directoryEnd = static_cast<uint64_t>(m_directoryOffset) + directorySize;
    if (thisDisk != 0 || directoryDisk != 0 || entriesHere != entriesTotal)
        return Close(), ZipArchiveState::SeveralDisks;
    if (endPosition < directoryEnd) return Close(), ZipArchiveState::DirectoryOutside;
    m_prefix = endPosition - directoryEnd;
    m_entries = entriesTotal;

    m_index = 0;
    m_recordPosition = m_prefix + m_directoryOffset;
    m_windowStart = m_windowLength = 0;
    return ZipArchiveState::Opened;
}

bool ZipArchiveReader::GoToEntry(int index)
{
    if (index < 0 || index >= m_entries) return false;
    if (index < m_index) {
        m_index = 0;
        m_recordPosition = m_prefix + m_directoryOffset;
    }
    while (m_index < index) {
        const unsigned char* fixed = DirectoryBytes(m_recordPosition, kCentralRecordSize);
        if (!fixed) return false;
        m_recordPosition += kCentralRecordSize + Read16(fixed + 28) + Read16(fixed + 30) + Read16(fixed + 32);
        ++m_index;
    }
    return true;
}

bool ZipArchiveReader::ReadCentralRecord(CentralRecord& record)
{
    const unsigned char* fixed = DirectoryBytes(m_recordPosition, kCentralRecordSize);
    if (!fixed || Read32(fixed) != kCentralSignature) return false;
    record.flags = Read16(fixed + 8);
    record.method = Read16(fixed + 10);
    record.dosTime = Read16(fixed + 12);
    record.dosDate = Read16(fixed + 14);
    record.crc = Read32(fixed + 16);
    record.compressedSize = Read32(fixed + 20);
    record.uncompressedSize = Read32(fixed + 24);
    record.nameLength = Read16(fixed + 28);
    record.extraLength = Read16(fixed + 30);
    record.commentLength = Read16(fixed + 32);
    record.externalAttributes = Read32(fixed + 38);
    record.localHeaderOffset = Read32(fixed + 42);
    // Longer names do not fit the name field: such an entry cannot be described.
    if (record.nameLength > kMaxNameLength) return false;
    const unsigned char* name = DirectoryBytes(m_recordPosition + kCentralRecordSize, record.nameLength);
    if (!name) return false;
    std::memcpy(record.name, name, record.nameLength);
    record.name[record.nameLength] = 0;
    // The central extra field is read for its Unicode Path block only: one that cannot be
    // read is passed over.
    record.extra.clear();
    if (const unsigned char* extra =
            DirectoryBytes(m_recordPosition + kCentralRecordSize + record.nameLength, record.extraLength))
        record.extra.assign(extra, extra + record.extraLength);
    return true;
}

bool ZipArchiveReader::CheckLocalHeader(const CentralRecord& record, uint16_t& nameLength, uint16_t& extraLength)
{
    unsigned char local[kLocalHeaderSize];
    if (ReadAt(m_prefix + record.localHeaderOffset, local, kLocalHeaderSize) != kLocalHeaderSize) return false;
    if (Read32(local) != kLocalSignature) return false;
    const uint16_t flags = Read16(local + 6), method = Read16(local + 8);
    if (method != record.method) return false;
    if (!(flags & kFlagDataDescriptor) &&
        (Read32(local + 14) != record.crc || Read32(local + 18) != record.compressedSize ||
         Read32(local + 22) != record.uncompressedSize))
        return false;
    nameLength = Read16(local + 26);
    extraLength = Read16(local + 28);
    return nameLength == record.nameLength;
}

ZipEntryResult ZipArchiveReader::GetEntry(int index, ZipEntry& entry)
{
    if (!m_file || !GoToEntry(index) || !ReadCentralRecord(m_record)) return ZipEntryResult::BadRecords;
    uint16_t localNameLength = 0, localExtraLength = 0;
    if (!CheckLocalHeader(m_record, localNameLength, localExtraLength)) return ZipEntryResult::BadRecords;
    const uint64_t extraStart = m_prefix + m_record.localHeaderOffset + kLocalHeaderSize + localNameLength;
    m_extra.resize(localExtraLength);
    if (localExtraLength && ReadAt(extraStart, m_extra.data(), localExtraLength) != localExtraLength)
        return ZipEntryResult::BadRecords;
    m_dataStart = extraStart + localExtraLength;

    entry = ZipEntry();
    entry.index = index;
    entry.attributes = AttributesFrom(m_record.externalAttributes);
    FILETIME stored = {};
    ::DosDateTimeToFileTime(m_record.dosDate, m_record.dosTime, &stored);
    entry.accessTime = entry.creationTime = entry.modificationTime = stored;
    ApplyUnixTimes(m_extra.data(), m_extra.size(), entry);
    entry.flags = m_record.flags;
    entry.method = m_record.method;
    entry.crc = m_record.crc;
    entry.compressedSize = m_record.compressedSize;
    entry.uncompressedSize = m_record.uncompressedSize;
    if (!DecodeEntryName(m_record, m_extra, entry.name)) return ZipEntryResult::BadRecords;
    if (entry.method != kMethodStored && entry.method != kMethodDeflate) return ZipEntryResult::Method;
    return ZipEntryResult::Extracted;
}

bool ZipArchiveReader::Refill()
{
    if (m_inputAvailable > 0 || m_compressedLeft == 0) return true;
    const DWORD want = (std::min)(kStreamBufferSize, static_cast<DWORD>(m_compressedLeft));
    const DWORD got = ReadAt(m_nextCompressed, m_input.data(), want);
    if (got == 0) return false;
    m_nextCompressed += got;
    m_compressedLeft -= got;
    m_inputNext = m_input.data();
    m_inputAvailable = got;
    return true;
}

int ZipArchiveReader::ReadData(unsigned char* out, DWORD room)
{
    if (m_uncompressedLeft == 0) return 0;
    if (!Refill()) return -1;
    room = (std::min)(room, static_cast<DWORD>(m_uncompressedLeft));
    DWORD produced = 0;
    if (m_record.method == kMethodStored) {
        produced = (std::min)(room, m_inputAvailable);
        std::memcpy(out, m_inputNext, produced);
        m_inputNext += produced;
        m_inputAvailable -= produced;
    } else {
        z_stream& stream = m_inflater.Stream();
        stream.next_out = out;
        stream.avail_out = room;
        while (stream.avail_out > 0 && !m_streamEnded) {
            if (!Refill()) return -1;
            stream.next_in = const_cast<Bytef*>(m_inputNext);
            stream.avail_in = m_inputAvailable;
            const int result = inflate(&stream, Z_SYNC_FLUSH);
            m_inputNext = stream.next_in;
            m_inputAvailable = stream.avail_in;
            if (result == Z_STREAM_END) m_streamEnded = true;
            else if (result == Z_BUF_ERROR && m_inputAvailable == 0 && m_compressedLeft == 0) break;  // data ran out
            else if (result != Z_OK) return -1;
        }
        produced = room - stream.avail_out;
    }
    m_uncompressedLeft -= produced;
    return static_cast<int>(produced);
}

ZipEntryResult ZipArchiveReader::WriteData(HANDLE file, DWORD& error)
{
    m_nextCompressed = m_dataStart;
    m_compressedLeft = m_record.compressedSize;
    m_uncompressedLeft = m_record.uncompressedSize;
    m_inputAvailable = 0;
    m_streamEnded = false;
    if (m_record.method == kMethodDeflate && !m_inflater.Start()) return ZipEntryResult::Damaged;
    if (!SetFileSize(file, m_record.uncompressedSize, error)) return ZipEntryResult::CannotWrite;
    // Inflated here into one block while the writer writes the last ones.
    BlockWriter writer(file, kWriteBlockSize, kWriteBlocks);
    ZipEntryResult result = ZipEntryResult::Extracted;
    for (;;) {
        unsigned char* block = writer.Free();
        if (!block) break;  // a write failed: Finish says which
        size_t filled = 0;
        int produced = 0;
        while (filled < writer.BlockSize() &&
               (produced = ReadData(block + filled, static_cast<DWORD>(writer.BlockSize() - filled))) > 0)
            filled += static_cast<size_t>(produced);
        if (filled) writer.Submit(filled);
        if (produced <= 0) {
            // Data that stops before the entry's size is damaged, like a failed read.
            if (produced < 0 || m_uncompressedLeft != 0) result = ZipEntryResult::Damaged;
            break;
        }
    }
    m_inflater.End();
    uint32_t crc = 0;
    if (!writer.Finish(crc, error)) return ZipEntryResult::CannotWrite;
    if (result == ZipEntryResult::Extracted && crc != m_record.crc) result = ZipEntryResult::Damaged;
    return result;
}

bool ZipArchiveReader::ReadStored(unsigned char* out)
{
    const uint32_t size = m_record.uncompressedSize;
    return m_record.compressedSize >= size && (size == 0 || ReadAt(m_dataStart, out, size) == size);
}

bool ZipArchiveReader::ReadCompressed(unsigned char* out)
{
    const uint32_t size = m_record.compressedSize;
    return size == 0 || ReadAt(m_dataStart, out, size) == size;
}

// Creates root + a, root + a/b, ... for a relative path a/b/..., ignoring the results
// (existing folders are fine). Folders in `made` (by their case-folded paths) were
// created before and are passed over; those created are added.
void CreateFolderChain(const std::wstring& root, const wchar_t* path, size_t length,
                       std::unordered_set<std::wstring>& made)
{
    std::wstring folder = root, key;
    const size_t start = folder.size();
    folder.append(path, length);
    for (size_t i = start; i <= folder.size(); ++i) {
        if (i < folder.size() && !IsSeparator(folder[i])) {
            key += static_cast<wchar_t>(std::towlower(folder[i]));
            continue;
        }
        if (i > start && !IsSeparator(folder[i - 1]) && made.insert(key).second)
            ::CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
        key += L'\\';
    }
}

// A name as the file system compares it: one separator, steps without trailing dots
// and spaces, case folded.
std::wstring NameKey(const wchar_t* name, size_t length)
{
    std::wstring key, step;
    const auto flush = [&] {
        while (!step.empty() && (step.back() == L'.' || step.back() == L' ')) step.pop_back();
        if (!step.empty()) key += (key.empty() ? L"" : L"\\") + step;
        step.clear();
    };
    for (size_t i = 0; i < length; ++i) {
        if (IsSeparator(name[i])) flush();
        else step += static_cast<wchar_t>(std::towlower(name[i]));
    }
    flush();
    return key;
}

// One extraction: the entries in archive order, files in memory handed to the writers
// while the next entries are read. An entry whose name, or a folder above it, is that of
// a file still being written waits until the writers are done, so the result is the
// same as writing one entry after the other.
class Extraction {
public:
    Extraction(ZipArchiveReader& reader, std::wstring root, const ZipExtractOptions& options,
               std::vector<ZipEntryOutcome>& outcomes)
        : m_reader(reader), m_root(std::move(root)), m_options(options),
          m_writers(outcomes, options.entriesFinished, WriterThreads(), kWriterBytes)
    {
    }
    // Extracts the entry described last by the reader; false when the writers took it
    // over (they fill in its result).
    bool Extract(const ZipEntry& entry, ZipEntryOutcome& outcome);
    void Finish() { m_writers.Drain(); }

private:
    ZipEntryResult ExtractFolder(const ZipEntry& entry);
    // Waits for the writers when the name or a folder above it is being written.
    void AwaitConflicts(const wchar_t* name);
    // Hands a file read whole into memory to the writers (Submitted), or says why not:
    // too large for memory (TooLarge), or its data is damaged (Damaged).
    enum class InMemory { Submitted, TooLarge, Damaged };
    InMemory ExtractInMemory(const ZipEntry& entry);
    ZipEntryResult ExtractLarge(const ZipEntry& entry, DWORD& error);

    ZipArchiveReader& m_reader;
    const std::wstring m_root;
    const ZipExtractOptions& m_options;
    ZipFileWriters m_writers;
    std::unordered_set<std::wstring> m_writing;  // keys of the files handed to the writers
    std::unordered_set<std::wstring> m_folders;  // folders made (or found) in this extraction
};

ZipEntryResult Extraction::ExtractFolder(const ZipEntry& entry)
{
    const wchar_t* name = entry.name;
    size_t length = std::wcslen(name);
    AwaitConflicts(name);
    CreateFolderChain(m_root, name, length, m_folders);
    while (length > 0 && IsSeparator(name[length - 1])) --length;
    const DWORD found = ::GetFileAttributesW(std::wstring(name, length).c_str());
    return found != INVALID_FILE_ATTRIBUTES && !(found & FILE_ATTRIBUTE_DIRECTORY) ? ZipEntryResult::FileExists
                                                                                    : ZipEntryResult::Extracted;
}

void Extraction::AwaitConflicts(const wchar_t* name)
{
    if (m_writing.empty()) return;
    const std::wstring key = NameKey(name, std::wcslen(name));
    bool conflict = m_writing.count(key) != 0;
    for (size_t i = 0; !conflict && i < key.size(); ++i)
        if (key[i] == L'\\') conflict = m_writing.count(key.substr(0, i)) != 0;
    if (!conflict) return;
    m_writers.Drain();
    m_writing.clear();
}

Extraction::InMemory Extraction::ExtractInMemory(const ZipEntry& entry)
{
    const uint32_t limit = m_options.inMemoryLimit;
    if (entry.uncompressedSize > limit || entry.compressedSize > limit) return InMemory::TooLarge;
    ZipFileJob job;
    // Stored bytes are read as they are; deflated ones are inflated by the writers.
    if (entry.method == kMethodStored) {
        job.data.reset(new (std::nothrow) unsigned char[entry.uncompressedSize ? entry.uncompressedSize : 1]);
        if (!job.data) return InMemory::TooLarge;
        if (!m_reader.ReadStored(job.data.get())) return InMemory::Damaged;
    } else {
        job.compressed.reset(new (std::nothrow) unsigned char[entry.compressedSize ? entry.compressedSize : 1]);
        if (!job.compressed) return InMemory::TooLarge;
        if (!m_reader.ReadCompressed(job.compressed.get())) return InMemory::Damaged;
        job.compressedSize = entry.compressedSize;
    }
    job.index = entry.index;
    job.name = entry.name;
    job.attributes = entry.attributes & ~FILE_ATTRIBUTE_READONLY;
    job.creationTime = entry.creationTime;
    job.accessTime = entry.accessTime;
    job.modificationTime = entry.modificationTime;
    job.crc = entry.crc;
    job.size = entry.uncompressedSize;
    job.replaceExisting = m_options.replaceExisting;
    m_writing.insert(NameKey(entry.name, std::wcslen(entry.name)));
    m_writers.Submit(std::move(job));
    return InMemory::Submitted;
}

ZipEntryResult Extraction::ExtractLarge(const ZipEntry& entry, DWORD& error)
{
    // One at a time: the writers finish first, so memory goes to this entry.
    m_writers.Drain();
    m_writing.clear();
    const wchar_t* name = entry.name;
    // Its bytes are checked only once all are written: through a temporary file.
    TemporaryFile file;
    if (!file.Create(name, entry.attributes & ~FILE_ATTRIBUTE_READONLY, error)) return ZipEntryResult::CannotWrite;
    // An entry whose compressed bytes would reach past the archive's end is damaged, even
    // where its deflate stream happens to end within it.
    if (!m_reader.CompressedInside()) return ZipEntryResult::Damaged;
    const ZipEntryResult result = m_reader.WriteData(file.Handle(), error);
    if (result != ZipEntryResult::Extracted) return result;
    file.SetTimes(entry.creationTime, entry.accessTime, entry.modificationTime);
    return file.MoveTo(name, error) ? ZipEntryResult::Extracted : ZipEntryResult::CannotWrite;
}

bool Extraction::Extract(const ZipEntry& entry, ZipEntryOutcome& outcome)
{
    const wchar_t* name = entry.name;
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        outcome.result = ExtractFolder(entry);
        ClearReadOnly(name);
        return true;
    }
    AwaitConflicts(name);
    if (const size_t folder = FolderPartLength(name)) CreateFolderChain(m_root, name, folder, m_folders);
    // In memory, the writers look at what stands at the name when they come to it.
    // The slot of a submitted entry is the writers' from then on.
    const InMemory inMemory = ExtractInMemory(entry);
    if (inMemory == InMemory::Submitted) return false;
    if (inMemory == InMemory::Damaged) {
        outcome.result = ZipEntryResult::Damaged;
    } else {
        outcome.result = CheckExistingTarget(name, m_options.replaceExisting, outcome.error);
        if (outcome.result == ZipEntryResult::Extracted) outcome.result = ExtractLarge(entry, outcome.error);
    }
    // Whatever came of the entry, a file of its name loses the read-only attribute,
    // unless it was to be kept as it is (a file made here has none).
    if (outcome.result != ZipEntryResult::Exists && outcome.result != ZipEntryResult::Extracted) ClearReadOnly(name);
    return true;
}

// Makes a folder current for a scope and the previous one current again at its end.
class CurrentFolderChange {
public:
    bool Enter(const wchar_t* folder)
    {
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, m_previous);
        if (length == 0 || length >= MAX_PATH) return false;
        m_entered = ::SetCurrentDirectoryW(folder) != 0;
        return m_entered;
    }
    ~CurrentFolderChange()
    {
        if (m_entered) ::SetCurrentDirectoryW(m_previous);
    }

private:
    wchar_t m_previous[MAX_PATH] = {};
    bool m_entered = false;
};

// The current folder followed by "\", or empty when it does not fit 260 characters.
std::wstring CurrentRoot()
{
    wchar_t root[MAX_PATH] = {};
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, root);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(root, length) + L'\\';
}

void Count(std::atomic<int>* counter, int value)
{
    if (counter) counter->store(value);
}

}  // namespace

bool ExtractZipArchive(const wchar_t* archive, const wchar_t* destination, const ZipExtractOptions& options,
                       ZipExtractReport& report)
{
    report = ZipExtractReport();
    CurrentFolderChange folder;
    if (!folder.Enter(destination)) return false;

    const std::wstring root = CurrentRoot();
    ZipArchiveReader reader;
    report.archive = root.empty() ? ZipArchiveState::Unreadable : reader.Open(archive);
    const int count = report.archive == ZipArchiveState::Opened ? reader.EntryCount() : 0;
    Count(options.entryCount, count);
    // Every entry's slot exists before the writers start filling them in.
    report.entries.resize(static_cast<size_t>(count));
    int index = 0;
    try {
        Extraction extraction(reader, root, options, report.entries);
        for (; index < count; ++index) {
            ZipEntry entry;
            ZipEntryOutcome& outcome = report.entries[static_cast<size_t>(index)];
            outcome.index = index;
            outcome.result = reader.GetEntry(index, entry);
            if (outcome.result != ZipEntryResult::BadRecords) {
                outcome.name = entry.name;
                outcome.folder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                outcome.method = entry.method;
                outcome.size = entry.uncompressedSize;
            }
            bool done = true;
            if (outcome.result == ZipEntryResult::Extracted) {
                // Refused names, like entries that cannot be described, create and change nothing.
                if (!StaysInside(entry.name)) outcome.result = ZipEntryResult::NameLeaves;
                else if (!IsFileName(entry.name)) outcome.result = ZipEntryResult::NotAFileName;
                else if ((entry.flags & kFlagEncrypted) && !outcome.folder) outcome.result = ZipEntryResult::Encrypted;
                else done = extraction.Extract(entry, outcome);
            }
            if (done && options.entriesFinished) options.entriesFinished->fetch_add(1);
        }
        extraction.Finish();
    } catch (const std::bad_alloc&) {
        // Memory ran out (the writers are done by now): the entries from this one on are
        // not written.
        for (; index < count; ++index) {
            ZipEntryOutcome& outcome = report.entries[static_cast<size_t>(index)];
            outcome.index = index;
            outcome.result = ZipEntryResult::CannotWrite;
            outcome.error = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    reader.Close();
    return true;
}

const char* ZipEntryResultText(ZipEntryResult result)
{
    switch (result) {
    case ZipEntryResult::Extracted: return "extracted";
    case ZipEntryResult::BadRecords: return "its records are damaged";
    case ZipEntryResult::Method: return "a method other than stored and deflate";
    case ZipEntryResult::Encrypted: return "encrypted";
    case ZipEntryResult::NameLeaves: return "its name leaves the destination";
    case ZipEntryResult::NotAFileName: return "its name is a device or holds a character names cannot hold";
    case ZipEntryResult::Exists: return "exists";
    case ZipEntryResult::FolderExists: return "a folder of that name exists";
    case ZipEntryResult::FileExists: return "a file of that name exists";
    case ZipEntryResult::Damaged: return "damaged data";
    case ZipEntryResult::CannotWrite: return "cannot be written";
    }
    return "unknown";
}

const char* ZipArchiveStateText(ZipArchiveState state)
{
    switch (state) {
    case ZipArchiveState::Opened: return "opened";
    case ZipArchiveState::Unreadable: return "unreadable";
    case ZipArchiveState::NoEndRecord: return "no end of central directory";
    case ZipArchiveState::SeveralDisks: return "spans several disks";
    case ZipArchiveState::DirectoryOutside: return "central directory beyond the end of the file";
    }
    return "unknown";
}

}  // namespace fs
}  // namespace tovrel
