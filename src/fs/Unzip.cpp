// ZIP extraction: the library's own reader for classic single-disk archives. It finds
// the end record, walks the central directory entry by entry, checks each local header
// against its central record and streams the entry's data through fixed buffers, with
// zlib's raw inflate for deflated entries.
#include "ZipFunctions.h"

#include "framework/Handles.h"

#include <windows.h>
#include <io.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using tovrel::framework::FileHandle;

namespace {

const uint32_t kEndSignature = 0x06054B50;
const uint32_t kCentralSignature = 0x02014B50;
const uint32_t kLocalSignature = 0x04034B50;
const DWORD kEndRecordSize = 22;
const DWORD kCentralRecordSize = 46;
const DWORD kLocalHeaderSize = 30;
// The end record and its comment lie in the last 65,535 bytes.
const DWORD kEndSearchSpan = 65535;
// Entry data moves in pieces of this size, in and out.
const DWORD kStreamBufferSize = 16384;
// Central directory records are read through a window of this size.
const DWORD kDirectoryWindowSize = 65536;
// A stored name fills at most 259 bytes of its 260-byte field.
const int kMaxNameLength = 259;

const uint16_t kMethodStored = 0;
const uint16_t kMethodDeflate = 8;
const uint16_t kFlagDataDescriptor = 0x0008;
const uint16_t kExtraTagUnixTime = 0x5455;  // "UT"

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
};

// What UnzipFile learns of an entry.
struct ZipEntry {
    int index = 0;
    wchar_t name[kMaxNameLength + 1] = {};
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    FILETIME accessTime{}, creationTime{}, modificationTime{};
    uint32_t compressedSize = 0, uncompressedSize = 0;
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

// The times of the first "UT" block of a local extra field, over those already in `entry`.
void ApplyUnixTimes(const unsigned char* extra, size_t length, ZipEntry& entry)
{
    if (length <= 4) return;
    for (size_t block = 0; block + 5 <= length;) {
        const uint16_t tag = Read16(extra + block);
        const size_t size = Read16(extra + block + 2);
        if (tag == kExtraTagUnixTime) {
            const unsigned char flags = extra[block + 4];
            const size_t end = (std::min)(length, block + 4 + size);
            size_t at = block + 5;
            FILETIME* const times[] = {&entry.modificationTime, &entry.accessTime, &entry.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit))) continue;
                if (at + 4 > end) break;
                *times[bit] = FileTimeFromUnix(static_cast<int32_t>(Read32(extra + at)));
                at += 4;
            }
            return;
        }
        block += 4 + size;
    }
}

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

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Names that stay inside the destination: relative, and without a step that climbs.
bool IsSafeName(const wchar_t* name)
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
    ZipArchiveReader() : m_window(kDirectoryWindowSize), m_input(kStreamBufferSize), m_output(kStreamBufferSize) {}

    bool Open(const wchar_t* path);
    int EntryCount() const { return m_file ? m_entries : 0; }
    bool GetEntry(int index, ZipEntry& entry);
    // Writes the entry described last by GetEntry; false when it was skipped for its name.
    bool Extract(const ZipEntry& entry);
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
    void CreateFolderChain(const wchar_t* path, size_t length) const;
    bool WriteData(HANDLE file);
    // Reads the next compressed bytes when the input buffer is empty; false on a failed read.
    bool Refill();
    // The next piece of entry data in m_output: its size, or -1 on a failed read or inflate.
    int ReadData();

    FileHandle m_file;
    uint64_t m_fileSize = 0;
    uint64_t m_prefix = 0;
    int m_entries = 0;
    uint32_t m_directoryOffset = 0;
    std::wstring m_root;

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
    std::vector<unsigned char> m_output;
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

bool ZipArchiveReader::Open(const wchar_t* path)
{
    wchar_t root[MAX_PATH] = {};
    const DWORD rootLength = ::GetCurrentDirectoryW(MAX_PATH, root);
    if (rootLength == 0 || rootLength >= MAX_PATH) return false;
    m_root.assign(root, rootLength);
    m_root += L'\\';

    m_file.reset(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
    LARGE_INTEGER size = {};
    if (!m_file || !::GetFileSizeEx(m_file.get(), &size)) return Close(), false;
    m_fileSize = static_cast<uint64_t>(size.QuadPart);

    uint64_t endPosition = 0;
    unsigned char end[kEndRecordSize];
    if (!FindEndRecord(endPosition) || ReadAt(endPosition, end, kEndRecordSize) != kEndRecordSize)
        return Close(), false;
    const uint16_t thisDisk = Read16(end + 4), directoryDisk = Read16(end + 6);
    const uint16_t entriesHere = Read16(end + 8), entriesTotal = Read16(end + 10);
    const uint32_t directorySize = Read32(end + 12);
    m_directoryOffset = Read32(end + 16);
    const uint64_t directoryEnd = static_cast<uint64_t>(m_directoryOffset) + directorySize;
    if (thisDisk != 0 || directoryDisk != 0 || entriesHere != entriesTotal || endPosition < directoryEnd)
        return Close(), false;
    m_prefix = endPosition - directoryEnd;
    m_entries = entriesTotal;

    m_index = 0;
    m_recordPosition = m_prefix + m_directoryOffset;
    m_windowStart = m_windowLength = 0;
    return true;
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
    return true;
}

bool ZipArchiveReader::CheckLocalHeader(const CentralRecord& record, uint16_t& nameLength, uint16_t& extraLength)
{
    unsigned char local[kLocalHeaderSize];
    if (ReadAt(m_prefix + record.localHeaderOffset, local, kLocalHeaderSize) != kLocalHeaderSize) return false;
    if (Read32(local) != kLocalSignature) return false;
    const uint16_t flags = Read16(local + 6), method = Read16(local + 8);
    if (method != record.method || (method != kMethodStored && method != kMethodDeflate)) return false;
    if (!(flags & kFlagDataDescriptor) &&
        (Read32(local + 14) != record.crc || Read32(local + 18) != record.compressedSize ||
         Read32(local + 22) != record.uncompressedSize))
        return false;
    nameLength = Read16(local + 26);
    extraLength = Read16(local + 28);
    return nameLength == record.nameLength;
}

bool ZipArchiveReader::GetEntry(int index, ZipEntry& entry)
{
    if (!m_file || !GoToEntry(index) || !ReadCentralRecord(m_record)) return false;
    uint16_t localNameLength = 0, localExtraLength = 0;
    if (!CheckLocalHeader(m_record, localNameLength, localExtraLength)) return false;
    const uint64_t extraStart = m_prefix + m_record.localHeaderOffset + kLocalHeaderSize + localNameLength;
    m_extra.resize(localExtraLength);
    if (localExtraLength && ReadAt(extraStart, m_extra.data(), localExtraLength) != localExtraLength) return false;
    m_dataStart = extraStart + localExtraLength;

    entry = ZipEntry();
    entry.index = index;
    entry.attributes = AttributesFrom(m_record.externalAttributes);
    FILETIME stored = {};
    ::DosDateTimeToFileTime(m_record.dosDate, m_record.dosTime, &stored);
    entry.accessTime = entry.creationTime = entry.modificationTime = stored;
    ApplyUnixTimes(m_extra.data(), m_extra.size(), entry);
    entry.compressedSize = m_record.compressedSize;
    entry.uncompressedSize = m_record.uncompressedSize;
    if (m_record.nameLength > 0 &&
        ::MultiByteToWideChar(CP_ACP, 0, m_record.name, m_record.nameLength, entry.name, kMaxNameLength) == 0)
        return false;
    return true;
}

void ZipArchiveReader::CreateFolderChain(const wchar_t* path, size_t length) const
{
    std::wstring folder = m_root;
    const size_t start = folder.size();
    folder.append(path, length);
    for (size_t i = start; i <= folder.size(); ++i) {
        if (i == folder.size() || IsSeparator(folder[i])) {
            if (i > start && !IsSeparator(folder[i - 1])) ::CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
        }
    }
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

int ZipArchiveReader::ReadData()
{
    if (m_uncompressedLeft == 0) return 0;
    if (!Refill()) return -1;
    const DWORD room = (std::min)(kStreamBufferSize, static_cast<DWORD>(m_uncompressedLeft));
    DWORD produced = 0;
    if (m_record.method == kMethodStored) {
        produced = (std::min)(room, m_inputAvailable);
        std::memcpy(m_output.data(), m_inputNext, produced);
        m_inputNext += produced;
        m_inputAvailable -= produced;
    } else {
        z_stream& stream = m_inflater.Stream();
        stream.next_out = m_output.data();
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

bool ZipArchiveReader::WriteData(HANDLE file)
{
    m_nextCompressed = m_dataStart;
    m_compressedLeft = m_record.compressedSize;
    m_uncompressedLeft = m_record.uncompressedSize;
    m_inputAvailable = 0;
    m_streamEnded = false;
    if (m_record.method == kMethodDeflate && !m_inflater.Start()) return false;
    bool ok = true;
    for (;;) {
        const int produced = ReadData();
        if (produced <= 0) {
            // Data that stops before the entry's size is damaged, like a failed read.
            ok = produced == 0 && m_uncompressedLeft == 0;
            break;
        }
        DWORD written = 0;
        if (!::WriteFile(file, m_output.data(), static_cast<DWORD>(produced), &written, nullptr) ||
            written != static_cast<DWORD>(produced)) {
            ok = false;
            break;
        }
    }
    m_inflater.End();
    return ok;
}

bool ZipArchiveReader::Extract(const ZipEntry& entry)
{
    const wchar_t* name = entry.name;
    if (!IsSafeName(name)) return false;
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        CreateFolderChain(name, std::wcslen(name));
        return true;
    }
    const wchar_t* last = name;
    for (const wchar_t* c = name; *c; ++c)
        if (IsSeparator(*c)) last = c;
    if (last != name) CreateFolderChain(name, static_cast<size_t>(last - name));

    FileHandle file(::CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, entry.attributes, nullptr));
    if (!file) return true;
    if (!WriteData(file.get())) {
        // No partly written file is left under the entry's name.
        file.reset();
        ::SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(name);
        return true;
    }
    if (::GetFileType(file.get()) == FILE_TYPE_DISK)
        ::SetFileTime(file.get(), &entry.creationTime, &entry.accessTime, &entry.modificationTime);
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

// The archive's full path, so that a relative one still names it once the
// destination is current.
std::wstring FullPath(const wchar_t* path)
{
    const DWORD size = ::GetFullPathNameW(path, 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path, size, &full[0], nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

}  // namespace

int UnzipFile(CString archive, CString destination)
{
    if (_waccess(archive, 0) != 0) return 0;
    const std::wstring archivePath = FullPath(archive);
    CurrentFolderChange folder;
    if (!folder.Enter(destination)) return 0;

    ZipArchiveReader reader;
    reader.Open(archivePath.c_str());
    for (int index = 0, count = reader.EntryCount(); index < count; ++index) {
        ZipEntry entry;
        if (!reader.GetEntry(index, entry)) continue;
        if (!reader.Extract(entry)) continue;
        const DWORD attributes = ::GetFileAttributesW(entry.name);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            ::SetFileAttributesW(entry.name, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    reader.Close();
    return 1;
}
