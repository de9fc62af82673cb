// File-system benchmarks.
//
// UnzipFile on two archives made here with zlib: 1 GiB in 10,000 deflated entries, and
// one deflated entry of 1 GiB. The peer is zlib inflating the same entries into memory,
// in this run. Info-ZIP's unzip on the same archives (a Unix program, started from
// here) is shown for reference. Then where the time goes: each step of extracting the
// 10,000 entries (inflating with zlib and libdeflate, the CRC-32, creating, writing,
// setting times, closing, renaming) timed alone with the bare calls, bare file creation
// on several threads and in a full folder, and the bare writing of 1 GiB, which with
// libdeflate's inflating sets the pace of the single entry. The process's peak private
// memory before and after the extractions shows what extraction holds.
//
// CFindFile::IsExist over a tree of 100,000 files against a bare FindFirstFileW walk
// of the same tree; figures in files per second.
#include "Harness.h"

#include "FindFile.h"
#include "ZipFunctions.h"

#include <windows.h>
#include <psapi.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using tovrel::bench::Case;

namespace {

// Builds two ZIP archives by hand, times UnzipFile on them against plain inflation, then times a
// file search over a generated tree against a bare walk. Everything is written below one temporary
// folder named after the process, which main creates first and removes last. Each archive's writer
// must be destroyed before extraction starts, because it holds the file without sharing. Failures
// in the helpers that build and inflate are thrown as exceptions, which main turns into a message
// and exit code 1 after clearing the folder.
const uint32_t kChunkSize = 1u << 20;        // the single entry repeats one deflated MiB
const uint32_t kEntryCount = 10000;
// The division rounds down to 107,374 bytes, so the 10,000 entries together hold 1,824 bytes less
// than 1 GiB.
const uint32_t kEntrySize = (1u << 30) / kEntryCount;
const uint32_t kSingleEntrySize = 1u << 30;
const int kTreeFolders = 100;
const int kTreeFilesPerFolder = 1000;

// Text-like bytes: words of a small vocabulary, as logs and documents compress.
std::vector<unsigned char> SampleBytes(size_t size, uint32_t seed)
{
    static const char* const words[] = {"the ", "file ", "value ", "error ", "config ", "user ", "data ",
                                        "0x1F ", "path ", "version ", "2026-12-22 ", "OK\r\n", "name=", "id "};
    std::vector<unsigned char> bytes;
    // The last turn can overshoot by at most 11 bytes (an 11-character word and one letter, added
    // when a single byte was wanted), so the vector never has to grow.
    bytes.reserve(size + 16);
    uint32_t state = seed;
    while (bytes.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed always yields the same bytes. The
        // word is picked from the upper half, since the low bits of such a generator repeat after
        // short periods.
        state = state * 1664525u + 1013904223u;
        const char* word = words[(state >> 16) % (sizeof words / sizeof words[0])];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
        // In 40 of 256 cases a random letter follows the word, which breaks up the repetition that
        // deflate would otherwise find.
        if ((state & 0xFF) < 40) bytes.push_back(static_cast<unsigned char>('a' + (state >> 8) % 26));
    }
    // Cuts the overshoot, if need be in the middle of a word, as callers count on exactly `size`
    // bytes.
    bytes.resize(size);
    return bytes;
}

// A raw deflate stream of `data` that ends on a byte boundary with a full flush, so that
// copies of it in a row are one valid stream (closed with kFinalBlock).
std::vector<unsigned char> Deflate(const std::vector<unsigned char>& data, bool finish)
{
    z_stream stream = {};
    // Negative window bits select raw deflate without zlib's header and checksum, which is the
    // form a ZIP entry holds.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst case for the data, and the extra 64 bytes leave space for the
    // flush marker, so one deflate call is enough.
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH closes the stream, so it can stand as an entry by itself. Z_FULL_FLUSH leaves it
    // open and makes deflate forget its history, so no copy refers back to data before its own
    // start.
    deflate(&stream, finish ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
const unsigned char kFinalBlock[] = {0x03, 0x00};  // an empty final block

// Owns a write handle and counts the bytes written, which gives ZipWriter its offsets. The file is
// opened with no sharing, so nobody else can open it until this object is gone. Copying is
// disabled because two owners would close the same handle.
class File {
public:
    explicit File(const std::wstring& path)
        : m_handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr))
    {
        // When a constructor throws, the destructor does not run, so CloseHandle never sees the
        // invalid handle.
        if (m_handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a bench file");
    }
    ~File() { CloseHandle(m_handle); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    void Write(const void* data, size_t size)
    {
        DWORD written = 0;
        // A write that stores fewer bytes than asked counts as a failure too; otherwise the
        // offsets in the directory would no longer match the file.
        if (size && (!WriteFile(m_handle, data, static_cast<DWORD>(size), &written, nullptr) || written != size))
            throw std::runtime_error("cannot write a bench file");
        m_offset += size;
    }
    // Offsets in a classic ZIP have 32 bits, so an archive written through this class has to stay
    // below 4 GiB.
    uint32_t Offset() const { return static_cast<uint32_t>(m_offset); }

private:
    HANDLE m_handle;
    uint64_t m_offset = 0;
};

// Appends the low byte first, as ZIP requires: 0x5996 becomes 96 59. Bits above the lowest 16 are
// dropped.
void Put16(std::vector<unsigned char>& out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
// Two halves, the low one first, so 0x04034B50 comes out as 50 4B 03 04.
void Put32(std::vector<unsigned char>& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// What the central directory has to repeat about an entry, kept until Finish. `offset` is the
// position of the entry's local header, not of its data.
struct EntryRecord {
    std::string name;
    uint32_t crc, compressed, size, offset;
};

// Writes a classic ZIP archive whose entries are deflated; `writeData(i)` writes entry
// i's compressed bytes.
class ZipWriter {
public:
    explicit ZipWriter(const std::wstring& path) : m_file(path) {}

    // Writes the local header and lets the callback append the data. The flags are 0, so no
    // descriptor follows the data: CRC and both sizes must be right beforehand, and the callback
    // must write exactly `compressed` bytes.
    template <typename WriteData>
    void Add(const std::string& name, uint32_t crc, uint32_t compressed, uint32_t size, WriteData writeData)
    {
        // The offset is taken before the header is written, so it points at the header's
        // signature, where a reader expects it.
        m_entries.push_back({name, crc, compressed, size, m_file.Offset()});
        std::vector<unsigned char> header;
        Put32(header, 0x04034B50);
        Put16(header, 20);
        Put16(header, 0);
        // Method 8 is deflate, in line with the raw streams that the callbacks write.
        Put16(header, 8);
        // A DOS time holds the hour from bit 11 up: 12 << 11 is 0x6000.
        Put16(header, 0x6000);  // 12:00:00
        // A DOS date counts years from 1980 in the top seven bits: 44 << 9 | 12 << 5 | 22 is
        // 0x5996.
        Put16(header, 0x5996);  // 2024-12-22
        Put32(header, crc);
        Put32(header, compressed);
        Put32(header, size);
        Put16(header, static_cast<uint32_t>(name.size()));
        Put16(header, 0);
        header.insert(header.end(), name.begin(), name.end());
        m_file.Write(header.data(), header.size());
        writeData(m_file);
    }
    // Writes the central directory and the end record. It must be called once, after the last Add
    // and before the object is destroyed, since readers find the entries through these records.
    void Finish()
    {
        // Read before the directory is written, because the end record must name the position
        // where the directory begins.
        const uint32_t directoryStart = m_file.Offset();
        std::vector<unsigned char> directory;
        for (const EntryRecord& entry : m_entries) {
            Put32(directory, 0x02014B50);
            Put16(directory, 0x0314);  // made on Unix
            Put16(directory, 20);
            Put16(directory, 0);
            Put16(directory, 8);
            Put16(directory, 0x6000);
            Put16(directory, 0x5996);
            Put32(directory, entry.crc);
            Put32(directory, entry.compressed);
            Put32(directory, entry.size);
            Put16(directory, static_cast<uint32_t>(entry.name.size()));
            Put16(directory, 0);
            Put16(directory, 0);
            Put16(directory, 0);
            Put16(directory, 0);
            // The upper 16 bits carry the Unix mode, here a regular file with permissions 644;
            // readers take it so because the entry is marked as made on Unix.
            Put32(directory, 0100644u << 16);
            Put32(directory, entry.offset);
            directory.insert(directory.end(), entry.name.begin(), entry.name.end());
        }
        m_file.Write(directory.data(), directory.size());
        std::vector<unsigned char> end;
        Put32(end, 0x06054B50);
        Put16(end, 0);
        Put16(end, 0);
        // The count appears twice, for this disk and for the whole archive. Each field has 16
        // bits, which is ample for 10,000 entries.
        Put16(end, static_cast<uint32_t>(m_entries.size()));
        Put16(end, static_cast<uint32_t>(m_entries.size()));
        Put32(end, static_cast<uint32_t>(directory.size()));
        Put32(end, directoryStart);
        Put16(end, 0);
        m_file.Write(end.data(), end.size());
    }

private:
    File m_file;
    std::vector<EntryRecord> m_entries;
};

// Inflates `pieces` copies of `stream` (then the final block) into a cycling buffer:
// the floor of extraction.
class InflateFloor {
public:
    // The buffer is allocated once and overwritten again and again, so the timed runs include no
    // allocation of output memory.
    InflateFloor() : m_out(kChunkSize) {}
    // Feeds all pieces through one inflate state, as if they were a single entry. `finalBlock` is
    // for streams made without Z_FINISH; a finished stream carries its own end and is run with one
    // piece and false.
    void Run(const std::vector<unsigned char>& stream, uint32_t pieces, bool finalBlock)
    {
        z_stream z = {};
        inflateInit2(&z, -MAX_WBITS);
        // Runs one turn past the last piece, and that turn feeds the final block: 1,024 pieces
        // with a final block make 1,025 turns.
        for (uint32_t i = 0; i <= pieces; ++i) {
            if (i == pieces && !finalBlock) break;
            z.next_in = const_cast<Bytef*>(i < pieces ? stream.data() : kFinalBlock);
            z.avail_in = static_cast<uInt>(i < pieces ? stream.size() : sizeof kFinalBlock);
            while (z.avail_in > 0) {
                z.next_out = m_out.data();
                z.avail_out = static_cast<uInt>(m_out.size());
                const int result = inflate(&z, Z_SYNC_FLUSH);
                // Leaves only the inner loop; a finished entry reaches this point at the end of
                // its data.
                if (result == Z_STREAM_END) break;
                if (result != Z_OK) throw std::runtime_error("inflate");
            }
        }
        inflateEnd(&z);
    }

private:
    std::vector<unsigned char> m_out;
};

std::wstring TempRoot()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path that ends in a backslash, so the name follows directly. The
    // process id keeps simultaneous runs apart.
    return std::wstring(temp) + L"tovrel_fs_bench_" + std::to_wstring(GetCurrentProcessId());
}

// Empties a folder depth first, because RemoveDirectoryW accepts only empty folders. Errors are
// passed over, so a path that does not exist simply has no effect.
void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Without this the recursion would enter the same folder again, or climb into its
            // parent and delete there.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &entry));
        // The search is closed before the folder is removed, since an open search keeps the folder
        // in use.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

std::string UnixPath(const std::wstring& path)
{
    using Convert = char*(CDECL*)(const wchar_t*);
    // kernel32.dll exports this function only under Wine. On Windows the look-up gives null and
    // the result is an empty string, which main uses to skip the Info-ZIP comparison.
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return std::string();
    char* unix = convert(path.c_str());
    if (!unix) return std::string();
    std::string result(unix);
    // The converted name comes from the process heap and belongs to the caller, so it is copied
    // and then freed here.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Runs Info-ZIP's unzip, a Unix program, and waits for the mark it leaves when done
// (Wine cannot wait on a Unix process itself). Empty when it cannot be run.
bool RunInfoZip(const std::wstring& archive, const std::wstring& destination, const std::wstring& mark)
{
    // The semicolon makes the shell touch the mark whether or not unzip succeeded, so a failed
    // extraction does not keep the wait going.
    const std::string command = "unzip -qq -o '" + UnixPath(archive) + "' -d '" + UnixPath(destination) +
                                "'; touch '" + UnixPath(mark) + "'";
    std::wstring commandLine = L"/bin/sh -c \"";
    for (char c : command) commandLine += static_cast<wchar_t>(c);
    commandLine += L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // A mark left by an earlier run would end the wait at once, so it has to go before the process
    // starts.
    DeleteFileW(mark.c_str());
    // CreateProcessW may write into its command line, which is why it gets the string's own buffer
    // and not a constant.
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    // Polls every 2 ms, at most 600,000 times, which is 20 minutes or somewhat more. The short
    // pause keeps the error in the measured time small.
    for (int i = 0; i < 600000 && GetFileAttributesW(mark.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(2);
    return true;
}

// This peak covers the whole life of the process and never falls, so a later reading is higher
// only when the work between needed more than anything before it.
SIZE_T PeakPrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakPagefileUsage;
}

// A fresh destination for each run, so that no run pays for replacing the last one's files.
class Destinations {
public:
    explicit Destinations(std::wstring root) : m_root(std::move(root)) {}
    // Creates out0, out1 and so on. CreateDirectoryW makes a single level, so the root must exist
    // already.
    std::wstring Next()
    {
        const std::wstring path = m_root + L"\\out" + std::to_wstring(m_count++);
        CreateDirectoryW(path.c_str(), nullptr);
        return path;
    }
    // Deletes every folder handed out so far and starts the numbering again, so the names can be
    // reused.
    void RemoveAll()
    {
        for (int i = 0; i < m_count; ++i) RemoveTree(m_root + L"\\out" + std::to_wstring(i));
        m_count = 0;
    }

private:
    std::wstring m_root;
    int m_count = 0;
};

// --- where the time of the 10,000 entries goes ---

double Seconds(const std::function<void()>& run) { return tovrel::bench::BestSeconds(run, 1); }

// The steps of extracting the 10,000 entries, each timed alone on one thread with the
// bare calls: inflating (zlib and libdeflate) into memory, then creating, writing and
// closing the files, then what extraction adds (size set first, times, the rename of
// the temporary file).
void ExplainManyEntries(const std::wstring& root, const std::vector<unsigned char>& stream,
                        const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> out(data.size());
    const double zlibInflate = Seconds([&] {
        for (uint32_t i = 0; i < kEntryCount; ++i) {
            z_stream z = {};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = const_cast<Bytef*>(stream.data());
            z.avail_in = static_cast<uInt>(stream.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            inflate(&z, Z_FINISH);
            inflateEnd(&z);
        }
    });
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    const double libdeflateInflate = Seconds([&] {
        for (uint32_t i = 0; i < kEntryCount; ++i)
            libdeflate_deflate_decompress(decompressor, stream.data(), stream.size(), out.data(), out.size(), nullptr);
    });
    const double crc = Seconds([&] {
        for (uint32_t i = 0; i < kEntryCount; ++i) libdeflate_crc32(0, data.data(), data.size());
    });
    libdeflate_free_decompressor(decompressor);

    int round = 0;
    // Runs `file(path, index)` for every entry's path in a fresh tree of 100 folders.
    const auto overFiles = [&](const std::function<void(const std::wstring&, uint32_t)>& file) {
        const std::wstring tree = root + L"\\steps" + std::to_wstring(round++);
        CreateDirectoryW(tree.c_str(), nullptr);
        for (uint32_t folder = 0; folder < kEntryCount / 100; ++folder)
            CreateDirectoryW((tree + L"\\d" + std::to_wstring(folder)).c_str(), nullptr);
        const double seconds = Seconds([&] {
            for (uint32_t i = 0; i < kEntryCount; ++i)
                file(tree + L"\\d" + std::to_wstring(i / 100) + L"\\" + std::to_wstring(i) + L".txt", i);
        });
        RemoveTree(tree);
        return seconds;
    };
    const auto create = [](const std::wstring& path) {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    };
    const double createClose = overFiles([&](const std::wstring& path, uint32_t) { CloseHandle(create(path)); });
    const double createWriteClose = overFiles([&](const std::wstring& path, uint32_t) {
        HANDLE file = create(path);
        DWORD written = 0;
        WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        CloseHandle(file);
    });
    FILETIME time = {};
    GetSystemTimeAsFileTime(&time);
    // What extraction does for a file whose name is new: the bytes are checked in
    // memory first, so it is made under its name at once.
    const double newFileSteps = overFiles([&](const std::wstring& path, uint32_t) {
        HANDLE file = create(path);
        DWORD written = 0;
        WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        SetFileTime(file, &time, &time, &time);
        CloseHandle(file);
    });
    // Replacing a file goes through a temporary file renamed over it.
    const double replacingSteps = overFiles([&](const std::wstring& path, uint32_t) {
        const std::wstring temporary = path + L".tmp";
        HANDLE file = create(temporary);
        DWORD written = 0;
        WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        SetFileTime(file, &time, &time, &time);
        CloseHandle(file);
        MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    });
    const auto row = [](const char* what, double seconds) {
        std::printf("  %-58s %8.0f ms %8.1f us/entry\n", what, seconds * 1000, seconds * 1e6 / kEntryCount);
    };
    std::printf("where the time of the 10,000 entries goes (each step alone, one thread):\n");
    row("inflate with zlib into memory (the floor)", zlibInflate);
    row("inflate with libdeflate into memory (what extraction uses)", libdeflateInflate);
    row("CRC-32 of the inflated bytes (libdeflate)", crc);
    row("create and close empty files", createClose);
    row("create, write 107 KB, close", createWriteClose);
    row("  of which writing the bytes", createWriteClose - createClose);
    row("create, write, set times, close (extraction, a new name)", newFileSteps);
    row("the same through a temporary file and a rename (replacing)", replacingSteps);
    row("  of which the rename", replacingSteps - newFileSteps);

    // Threads each creating, writing and closing their share of the 10,000 files in
    // folders of their own: how far the system lets file creation run side by side.
    const auto inThreads = [&](int threads) {
        const std::wstring tree = root + L"\\threads" + std::to_wstring(round++);
        CreateDirectoryW(tree.c_str(), nullptr);
        for (uint32_t folder = 0; folder < kEntryCount / 100; ++folder)
            CreateDirectoryW((tree + L"\\d" + std::to_wstring(folder)).c_str(), nullptr);
        const double seconds = Seconds([&] {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&, t] {
                    // Thread t takes the folders t, t + threads, ...
                    for (uint32_t folder = static_cast<uint32_t>(t); folder < kEntryCount / 100;
                         folder += static_cast<uint32_t>(threads))
                        for (uint32_t i = folder * 100; i < folder * 100 + 100; ++i) {
                            HANDLE file = create(tree + L"\\d" + std::to_wstring(folder) + L"\\" +
                                                 std::to_wstring(i) + L".txt");
                            DWORD written = 0;
                            WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
                            CloseHandle(file);
                        }
                });
            for (std::thread& worker : workers) worker.join();
        });
        RemoveTree(tree);
        return seconds;
    };
    for (int threads : {1, 2, 4, 8}) {
        char what[80];
        std::snprintf(what, sizeof what, "create, write, close with %d thread%s (wall time)", threads,
                      threads == 1 ? "" : "s");
        row(what, inThreads(threads));
    }

    // Creating a new name: Wine looks for a name of another case in the folder first, so
    // a folder that already holds many files may make each new one dearer.
    const auto createInFolder = [&](uint32_t already) {
        const std::wstring folder = root + L"\\full" + std::to_wstring(round++);
        CreateDirectoryW(folder.c_str(), nullptr);
        for (uint32_t i = 0; i < already; ++i) CloseHandle(create(folder + L"\\old" + std::to_wstring(i)));
        const double seconds = Seconds([&] {
            for (uint32_t i = 0; i < 1000; ++i) CloseHandle(create(folder + L"\\new" + std::to_wstring(i)));
        });
        RemoveTree(folder);
        return seconds;
    };
    const auto perNew = [](const char* what, double seconds) {
        std::printf("  %-58s %8.0f ms %8.1f us/file\n", what, seconds * 1000, seconds * 1e6 / 1000);
    };
    perNew("create and close 1,000 new names in an empty folder", createInFolder(0));
    perNew("the same in a folder already holding 10,000 files", createInFolder(kEntryCount));
    std::printf("\n");
}

// The one entry of 1 GiB: inflating it into memory against writing its bytes alone in
// the blocks extraction writes, which the system's write-back sets the pace of.
void ExplainSingleEntry(const std::wstring& root, const std::vector<unsigned char>& chunk)
{
    const std::wstring path = root + L"\\written.bin";
    const double seconds = Seconds([&] {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        for (uint32_t i = 0; i < kSingleEntrySize / kChunkSize; i += 4)
            for (uint32_t part = 0; part < 4; ++part)
                WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
        CloseHandle(file);
    });
    DeleteFileW(path.c_str());
    std::printf("the one entry of 1 GiB: writing its bytes alone (bare WriteFile of 1 MiB pieces): %.0f ms, "
                "%.1f MiB/s\n\n",
                seconds * 1000, kSingleEntrySize / 1048576.0 / seconds);
}

// --- the bare walk for the search benchmark ---

size_t BareWalk(std::wstring& path)
{
    // All levels of the recursion share one path buffer. Each level remembers its own length and
    // restores it before returning, which saves building a new string for each folder.
    const size_t length = path.size();
    path += L"\\*.*";
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(path.c_str(), &entry);
    size_t files = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Skips "." and "..", along with other names that start with a dot. In a do-while loop
            // `continue` jumps to the condition, so the next entry is still fetched.
            if (entry.cFileName[0] == L'.') continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Cuts off the search pattern, or the name of the subfolder visited before, ahead
                // of appending the next one.
                path.resize(length);
                path += L"\\";
                path += entry.cFileName;
                files += BareWalk(path);
            } else {
                ++files;
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    path.resize(length);
    return files;
}

}  // namespace

// Argument "unzip": the extraction cases alone.
int main(int argc, char** argv)
{
    const bool unzipOnly = argc > 1 && std::strcmp(argv[1], "unzip") == 0;
    const std::wstring root = TempRoot();
    CreateDirectoryW(root.c_str(), nullptr);
    try {
        std::printf("making the archives...\n");
        std::fflush(stdout);
        // 10,000 entries of the same 107 KB, deflated once.
        const std::vector<unsigned char> entryData = SampleBytes(kEntrySize, 1);
        const std::vector<unsigned char> entryStream = Deflate(entryData, true);
        const uint32_t entryCrc = crc32(0, entryData.data(), kEntrySize);
        const std::wstring manyArchive = root + L"\\many.zip";
        {
            ZipWriter zip(manyArchive);
            for (uint32_t i = 0; i < kEntryCount; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "d%02u/%05u.txt", i / 100, i);
                zip.Add(name, entryCrc, static_cast<uint32_t>(entryStream.size()), kEntrySize,
                        [&](File& file) { file.Write(entryStream.data(), entryStream.size()); });
            }
            zip.Finish();
        }
        // One entry of 1 GiB: 1,024 copies of one fully flushed deflated MiB.
        const std::vector<unsigned char> chunkData = SampleBytes(kChunkSize, 2);
        const std::vector<unsigned char> chunkStream = Deflate(chunkData, false);
        const uint32_t chunkCrc = crc32(0, chunkData.data(), kChunkSize);
        uint32_t singleCrc = 0;
        for (uint32_t i = 0; i < kSingleEntrySize / kChunkSize; ++i) singleCrc = crc32_combine(singleCrc, chunkCrc, kChunkSize);
        const uint32_t pieces = kSingleEntrySize / kChunkSize;
        const uint32_t singleCompressed = static_cast<uint32_t>(chunkStream.size() * pieces + sizeof kFinalBlock);
        const std::wstring singleArchive = root + L"\\single.zip";
        {
            ZipWriter zip(singleArchive);
            zip.Add("big.txt", singleCrc, singleCompressed, kSingleEntrySize, [&](File& file) {
                for (uint32_t i = 0; i < pieces; ++i) file.Write(chunkStream.data(), chunkStream.size());
                file.Write(kFinalBlock, sizeof kFinalBlock);
            });
            zip.Finish();
        }

        Destinations destinations(root);
        InflateFloor floor;
        const SIZE_T peakBefore = PeakPrivateBytes();
        std::vector<Case> unzipCases = {
            {"10,000 entries, 1 GiB", static_cast<double>(kEntrySize) * kEntryCount,
             [&] { UnzipFile(manyArchive.c_str(), destinations.Next().c_str()); },
             [&] {
                 for (uint32_t i = 0; i < kEntryCount; ++i) floor.Run(entryStream, 1, false);
             },
             0.8},
            {"one entry of 1 GiB", static_cast<double>(kSingleEntrySize),
             [&] { UnzipFile(singleArchive.c_str(), destinations.Next().c_str()); },
             [&] { floor.Run(chunkStream, pieces, true); }, 1.0},
        };
        tovrel::bench::RunCases("UnzipFile", "zlib inflating the same entries into memory", unzipCases, 3);
        ExplainManyEntries(root, entryStream, entryData);
        ExplainSingleEntry(root, chunkData);
        const SIZE_T peakAfter = PeakPrivateBytes();
        std::printf("peak private memory: %.1f MiB before the extractions, %.1f MiB after\n\n",
                    peakBefore / 1048576.0, peakAfter / 1048576.0);
        destinations.RemoveAll();

        const std::wstring mark = root + L"\\unzip.done";
        if (!unzipOnly && !UnixPath(root).empty()) {
            std::vector<Case> referenceCases = {
                {"10,000 entries, 1 GiB", static_cast<double>(kEntrySize) * kEntryCount,
                 [&] { UnzipFile(manyArchive.c_str(), destinations.Next().c_str()); },
                 [&] { RunInfoZip(manyArchive, destinations.Next(), mark); }, 0},
                {"one entry of 1 GiB", static_cast<double>(kSingleEntrySize),
                 [&] { UnzipFile(singleArchive.c_str(), destinations.Next().c_str()); },
                 [&] { RunInfoZip(singleArchive, destinations.Next(), mark); }, 0},
            };
            tovrel::bench::RunCases("UnzipFile, for reference", "Info-ZIP unzip on the same archive (Unix)",
                                    referenceCases, 1);
            destinations.RemoveAll();
        }
        DeleteFileW(manyArchive.c_str());
        DeleteFileW(singleArchive.c_str());
        DeleteFileW(mark.c_str());

        if (unzipOnly) {
            RemoveTree(root);
            return 0;
        }
        std::printf("making a tree of %d files...\n", kTreeFolders * kTreeFilesPerFolder);
        std::fflush(stdout);
        const std::wstring tree = root + L"\\tree";
        CreateDirectoryW(tree.c_str(), nullptr);
        for (int folder = 0; folder < kTreeFolders; ++folder) {
            const std::wstring path = tree + L"\\folder" + std::to_wstring(folder);
            CreateDirectoryW(path.c_str(), nullptr);
            for (int file = 0; file < kTreeFilesPerFolder; ++file) {
                const wchar_t* suffix = file % 10 == 0 ? L".exe" : L".dat";
                const std::wstring name = path + L"\\file" + std::to_wstring(file) + suffix;
                HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            }
        }
        const double files = static_cast<double>(kTreeFolders) * kTreeFilesPerFolder;
        std::vector<Case> searchCases = {
            {"100,000 files, .exe", files * 1048576.0,
             [&] { delete CFindFile::IsExist(tree.c_str(), L".exe", L"file"); },
             [&] {
                 std::wstring path = tree;
                 BareWalk(path);
             },
             0.9},
        };
        tovrel::bench::RunCases("CFindFile::IsExist (figures in files per second)", "a bare FindFirstFileW walk",
                                searchCases, 5);
    } catch (const std::exception& error) {
        std::printf("bench failed: %s\n", error.what());
        RemoveTree(root);
        return 1;
    }
    RemoveTree(root);
    return 0;
}
