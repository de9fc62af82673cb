// ZIP extraction with the outcome of every entry: what UnzipFile runs, and what the
// tool runs to report entries that were not written. Internal to the library and the
// tool (which compiles it in).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tovrel {
namespace fs {

// Whether the archive could be read at all.
enum class ZipArchiveState {
    Opened,
    Unreadable,        // the file cannot be opened or read
    NoEndRecord,       // no end of central directory: not an archive, or cut short
    SeveralDisks,      // a multi-disk archive
    DirectoryOutside,  // the central directory is said to lie beyond the end record
};

enum class ZipEntryResult {
    Extracted,      // a file written whole and moved into place, or a folder made
    BadRecords,     // the central record or local header is damaged or disagrees
    Method,         // neither stored nor deflate
    Encrypted,
    NameLeaves,     // absolute, or a step climbs with ".."
    NotAFileName,   // a step is a device name or holds a character names cannot hold
    Exists,         // a file of that name exists and replacing was not asked for
    FolderExists,   // a folder of that name is in the way of a file
    FileExists,     // a file of that name is in the way of a folder
    Damaged,        // the data cannot be read or inflated, is short, or fails its CRC-32
    CannotWrite,    // the system refused to create, write or move the file (`error`)
};

struct ZipEntryOutcome {
    int index = 0;
    std::wstring name;  // decoded; empty when the records could not be read
    bool folder = false;
    uint16_t method = 0;
    uint32_t size = 0;  // uncompressed size
    ZipEntryResult result = ZipEntryResult::BadRecords;
    DWORD error = 0;    // the system's error for CannotWrite
};

struct ZipExtractOptions {
    // An existing file of an entry's name is replaced (UnzipFile's rule), or kept.
    bool replaceExisting = true;
    // Counts of entries in the archive (-1 until known) and of entries finished, for a
    // progress display on another thread.
    std::atomic<int>* entryCount = nullptr;
    std::atomic<int>* entriesFinished = nullptr;
    // Entries up to this size are inflated whole in memory (libdeflate) and written by
    // other threads while the next ones are read; larger ones are streamed through zlib.
    // The bytes written are the same either way (tests move the switch).
    uint32_t inMemoryLimit = 64u << 20;
};

struct ZipExtractReport {
    ZipArchiveState archive = ZipArchiveState::Unreadable;
    std::vector<ZipEntryOutcome> entries;
};

// Extracts `archive` (a full path) into `destination`, which is made the process's
// current folder meanwhile and then restored. Every entry is written to a temporary
// file beside its target and moved into place only once whole and checked, so a damaged
// entry never touches an existing file. False when the current folder cannot be
// remembered or the destination cannot be made current (nothing is extracted then).
bool ExtractZipArchive(const wchar_t* archive, const wchar_t* destination, const ZipExtractOptions& options,
                       ZipExtractReport& report);

// A short English reason for a result ("its name leaves the destination").
const char* ZipEntryResultText(ZipEntryResult result);
const char* ZipArchiveStateText(ZipArchiveState state);

}  // namespace fs
}  // namespace tovrel
