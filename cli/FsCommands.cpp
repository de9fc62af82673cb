// Files and folders: search, copy, move, delete, folder chains, listings, ZIP
// extraction and shared memory.
#include "Command.h"
#include "Io.h"

#include "CommonOperation.h"
#include "FileMapping.h"
#include "FileOperation.h"
#include "FindFile.h"
#include "FolderFunctions.h"
#include "ZipFunctions.h"
#include "framework/Handles.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tovrel {
namespace cli {

namespace {

// Between `least` and `most` paths or words, none of them an option.
void ExpectArguments(const Arguments& arguments, size_t least, size_t most)
{
    RejectOptions(arguments);
    if (arguments.size() < least) throw UsageError("missing arguments");
    if (arguments.size() > most) throw UsageError("too many arguments");
}

std::string Quoted(const std::wstring& path) { return "'" + MessageText(path) + "'"; }

std::wstring FullPath(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteLines(const std::vector<CString>& lines)
{
    std::string text;
    for (const CString& line : lines) text += MessageText(line.Str()) + "\n";
    WriteOutput(text);
}

// --- find, ls ---

int RunFind(const Arguments& arguments)
{
    ExpectArguments(arguments, 2, 3);
    const std::wstring& folder = arguments[0];
    if (!IsFolder(folder)) throw CommandError("no folder " + Quoted(folder));
    const wchar_t* nameText = arguments.size() > 2 ? arguments[2].c_str() : L"";
    std::unique_ptr<CFindFile::CDealWithFileIsExist> found;
    {
        const Progress progress("tovrel find: searching " + Quoted(folder));
        found.reset(CFindFile::IsExist(folder.c_str(), arguments[1].c_str(), nameText));
    }
    WriteLines(found->matches);
    if (!found->found) throw CommandError("no file found under " + Quoted(folder));
    return 0;
}

// A file met by the listing walk: its path and size.
struct ListedFile {
    std::wstring path;
    unsigned long long size;
};

std::wstring WithSeparator(const std::wstring& folder)
{
    return !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/') ? folder : folder + L'\\';
}

// Every file under `folder`, depth first in the order the system lists them, read
// without changing anything (the library's collecting function clears attributes).
void ListFiles(const std::wstring& folder, std::vector<ListedFile>& files)
{
    const std::wstring from = WithSeparator(folder);
    WIN32_FIND_DATAW data;
    framework::FindHandle find(FindFirstFileW((from + L"*").c_str(), &data));
    if (!find) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = from + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ListFiles(path, files);
            continue;
        }
        files.push_back({path, static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow});
    } while (FindNextFileW(find.get(), &data));
}

int RunList(const Arguments& arguments)
{
    ExpectArguments(arguments, 1, 1);
    if (!IsFolder(arguments[0])) throw CommandError("no folder " + Quoted(arguments[0]));
    std::vector<ListedFile> files;
    ListFiles(arguments[0], files);
    std::string text;
    for (const ListedFile& file : files) text += MessageText(file.path) + "\n";
    WriteOutput(text);
    return 0;
}

// --- copy, move, rmdir, mkdirs ---

std::wstring WithoutTrailingSeparators(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

std::wstring LowerCase(std::wstring text)
{
    if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// Whether `path` is `folder` or lies inside it (full paths, any case).
bool IsWithin(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring p = LowerCase(path), f = LowerCase(WithSeparator(folder));
    return WithSeparator(p) == f || p.compare(0, f.size(), f) == 0;
}

// Where SRC ends up: inside DST when DST is an existing folder, else DST itself.
std::wstring Destination(const std::wstring& source, const std::wstring& destination)
{
    if (!IsFolder(destination)) return destination;
    return WithSeparator(destination) + source.substr(source.find_last_of(L"\\/") + 1);
}

// Copies or moves the folder SRC, then sees that every file of it is at the destination
// with its size (and, for a move, that SRC is gone): exit code 0 only then.
int CopyOrMove(const Arguments& arguments, bool move)
{
    ExpectArguments(arguments, 2, 2);
    const char* verb = move ? "move" : "copy";
    if (!IsFolder(arguments[0])) throw CommandError("no folder " + Quoted(arguments[0]));
    const std::wstring source = WithoutTrailingSeparators(FullPath(arguments[0]));
    const std::wstring target = Destination(source, WithoutTrailingSeparators(FullPath(arguments[1])));
    if (IsWithin(target, source))
        throw CommandError(std::string("cannot ") + verb + " " + Quoted(arguments[0]) + " into itself (" +
                           Quoted(target) + ")");
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
        throw CommandError(Quoted(target) + " exists: nothing was " + (move ? "moved" : "copied") +
                           " (files there would be replaced or merged)");
    std::vector<ListedFile> files;
    ListFiles(source, files);
    const int done = move ? CFileOperation::MoveFolder(arguments[0].c_str(), arguments[1].c_str())
                          : CFileOperation::CopyFolder(arguments[0].c_str(), arguments[1].c_str());
    size_t missing = 0;
    for (const ListedFile& file : files) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        const std::wstring there = target + file.path.substr(source.size());
        if (!GetFileAttributesExW(there.c_str(), GetFileExInfoStandard, &data) ||
            (static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) != file.size)
            ++missing;
    }
    const bool sourceGone = !move || GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (missing)
        throw CommandError(std::to_string(missing) + " of " + std::to_string(files.size()) + " files of " +
                           Quoted(arguments[0]) + " are not in " + Quoted(target));
    if (!IsFolder(target)) throw CommandError(std::string("cannot ") + verb + " " + Quoted(arguments[0]) + " to " + Quoted(arguments[1]));
    if (!sourceGone) throw CommandError(Quoted(arguments[0]) + " is still there after the move");
    if (!done) throw CommandError(std::string("cannot ") + verb + " " + Quoted(arguments[0]) + " to " + Quoted(arguments[1]));
    return 0;
}

int RunCopy(const Arguments& arguments) { return CopyOrMove(arguments, false); }
int RunMove(const Arguments& arguments) { return CopyOrMove(arguments, true); }

int RunRemoveFolder(const Arguments& arguments)
{
    ExpectArguments(arguments, 1, 1);
    if (!IsFolder(arguments[0])) throw CommandError("no folder " + Quoted(arguments[0]));
    if (!CFileOperation::DeleteFolder(arguments[0].c_str())) throw CommandError("cannot remove " + Quoted(arguments[0]));
    return 0;
}

int RunMakeFolders(const Arguments& arguments)
{
    ExpectArguments(arguments, 1, 1);
    std::wstring path = FullPath(arguments[0]);
    if (path.empty() || path.back() != L'\\') path += L'\\';
    if (!CCommonOperation::MakeSureDirPathExists(path.c_str()) && !IsFolder(path))
        throw CommandError("cannot create " + Quoted(arguments[0]));
    return 0;
}

// --- unzip ---

uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const unsigned char* p)
{
    return static_cast<uint32_t>(Read16(p)) | static_cast<uint32_t>(Read16(p + 2)) << 16;
}

struct ListedEntry {
    std::wstring name;
    uint16_t flags, method;
    uint32_t size;
};

class ArchiveFile {
public:
    explicit ArchiveFile(const std::wstring& path)
        : m_handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~ArchiveFile()
    {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    uint64_t Size() const
    {
        LARGE_INTEGER size = {};
        return GetFileSizeEx(m_handle, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }
    bool ReadAt(uint64_t offset, std::vector<unsigned char>& bytes) const
    {
        OVERLAPPED position = {};
        position.Offset = static_cast<DWORD>(offset);
        position.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        return ReadFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, &position) &&
               read == bytes.size();
    }

private:
    HANDLE m_handle;
};

[[noreturn]] void ThrowDamaged(const std::wstring& archive, const std::string& what)
{
    throw CommandError(Quoted(archive) + " is not a ZIP archive or is damaged: " + what);
}

// The entries of the central directory, for the progress lines; a clear error when
// there is none to read.
std::vector<ListedEntry> ListEntries(const std::wstring& archive)
{
    RequireFile(archive);
    ArchiveFile file(archive);
    if (!file.IsOpen()) throw CommandError("cannot read " + Quoted(archive));
    const uint64_t size = file.Size();
    std::vector<unsigned char> tail(static_cast<size_t>(size < 65535 ? size : 65535));
    if (tail.size() < 22 || !file.ReadAt(size - tail.size(), tail)) ThrowDamaged(archive, "too short");
    size_t end = tail.size() - 22 + 1;
    while (end-- > 0 && Read32(&tail[end]) != 0x06054B50) {
    }
    if (end == static_cast<size_t>(-1)) ThrowDamaged(archive, "no end of central directory");
    const unsigned char* record = &tail[end];
    const uint64_t endPosition = size - tail.size() + end;
    const uint16_t count = Read16(record + 10);
    const uint32_t directorySize = Read32(record + 12), directoryOffset = Read32(record + 16);
    if (Read16(record + 4) != 0 || Read16(record + 6) != 0 || Read16(record + 8) != count)
        ThrowDamaged(archive, "spans several disks");
    if (static_cast<uint64_t>(directoryOffset) + directorySize > endPosition)
        ThrowDamaged(archive, "central directory beyond the end of the file");
    const uint64_t prefix = endPosition - (static_cast<uint64_t>(directoryOffset) + directorySize);

    std::vector<unsigned char> directory(directorySize);
    if (directorySize && !file.ReadAt(prefix + directoryOffset, directory)) ThrowDamaged(archive, "unreadable");
    std::vector<ListedEntry> entries;
    for (size_t at = 0; entries.size() < count; ) {
        if (at + 46 > directory.size() || Read32(&directory[at]) != 0x02014B50)
            ThrowDamaged(archive, "bad central directory record " + std::to_string(entries.size()));
        const uint16_t nameLength = Read16(&directory[at + 28]);
        const size_t next = at + 46 + nameLength + Read16(&directory[at + 30]) + Read16(&directory[at + 32]);
        if (at + 46 + nameLength > directory.size()) ThrowDamaged(archive, "truncated central directory");
        wchar_t name[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(&directory[at + 46]),
                            nameLength < MAX_PATH ? nameLength : MAX_PATH - 1, name, MAX_PATH - 1);
        entries.push_back({name, Read16(&directory[at + 8]), Read16(&directory[at + 10]), Read32(&directory[at + 24])});
        at = next;
    }
    return entries;
}

bool LeavesDestination(const std::wstring& name)
{
    if (!name.empty() && (name[0] == L'/' || name[0] == L'\\')) return true;
    if (name.size() > 1 && name[1] == L':') return true;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of(L"/\\", start);
        const std::wstring step = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (step.find_first_not_of(L". ") == std::wstring::npos && step.find(L"..") != std::wstring::npos) return true;
        if (end == std::wstring::npos) return false;
        start = end + 1;
    }
}

int RunUnzip(const Arguments& arguments)
{
    ExpectArguments(arguments, 2, 2);
    const std::wstring archive = FullPath(arguments[0]);
    const std::wstring destination = FullPath(arguments[1]);
    if (!IsFolder(destination)) throw CommandError("no destination folder " + Quoted(arguments[1]));
    const std::vector<ListedEntry> entries = ListEntries(archive);
    bool extracted;
    {
        // The entries come out in their order in the archive: the count of those already
        // in the destination (or passed over) says how far the extraction is.
        size_t out = 0;
        const auto isOut = [&](const ListedEntry& entry) {
            return LeavesDestination(entry.name) || (entry.method != 0 && entry.method != 8) ||
                   GetFileAttributesW((destination + L"\\" + entry.name).c_str()) != INVALID_FILE_ATTRIBUTES;
        };
        const Progress progress("tovrel unzip: extracting " + Quoted(arguments[0]), [&] {
            while (out < entries.size() && isOut(entries[out])) ++out;
            return std::to_string(out) + " of " + std::to_string(entries.size()) + " entries";
        });
        extracted = UnzipFile(archive.c_str(), destination.c_str());
    }
    if (!extracted) throw CommandError("cannot extract " + Quoted(arguments[0]));

    size_t missing = 0;
    for (const ListedEntry& entry : entries) {
        std::string line;
        if (LeavesDestination(entry.name)) {
            line = "skipped    " + MessageText(entry.name) + " (its name leaves the destination)";
        } else if (entry.method != 0 && entry.method != 8) {
            line = "skipped    " + MessageText(entry.name) + " (method " + std::to_string(entry.method) + ")";
        } else if (GetFileAttributesW((destination + L"\\" + entry.name).c_str()) == INVALID_FILE_ATTRIBUTES) {
            line = "skipped    " + MessageText(entry.name) + " (damaged or cannot be written)";
        } else {
            line = "extracted  " + MessageText(entry.name) + " (" + std::to_string(entry.size) + " bytes)";
            if (entry.flags & 1) line += ", encrypted: written as stored, not decrypted";
        }
        if (line.compare(0, 7, "skipped") == 0) ++missing;
        WriteError(line + "\n");
    }
    if (missing)
        throw CommandError(std::to_string(missing) + " of " + std::to_string(entries.size()) +
                           " entries not extracted");
    return 0;
}

// --- shm ---

int RunSharedMemory(const Arguments& arguments)
{
    if (arguments.empty() || (arguments[0] != L"write" && arguments[0] != L"read"))
        throw UsageError("expected write or read");
    CFileMapping mapping;
    if (arguments[0] == L"read") {
        ExpectArguments(arguments, 2, 2);
        CString text;
        if (!mapping.ReadData(arguments[1].c_str(), text))
            throw CommandError("no text in a shared block named " + Quoted(arguments[1]));
        WriteOutput(MessageText(text.Str()) + "\n");
        return 0;
    }
    if (arguments.size() != 3)
        throw UsageError(arguments.size() < 2 ? "expected NAME and TEXT" : arguments.size() < 3 ? "expected TEXT" : "too many arguments");
    RejectOptions(Arguments(arguments.begin(), arguments.begin() + 2));  // the TEXT may start with "-"
    const CString text(arguments[2].c_str());
    if (!mapping.WriteData(arguments[1].c_str(), text, static_cast<unsigned long>(text.GetLength() + 1) * 2))
        throw CommandError("cannot write the shared block " + Quoted(arguments[1]));
    // The block lives as long as a process holds it: this one, until its input ends.
    WriteError("written; holding the block until standard input ends\n");
    char chunk[256];
    while (std::fread(chunk, 1, sizeof chunk, stdin) > 0) {
    }
    return 0;
}

}  // namespace

std::vector<Command> FsCommands()
{
    return {
        {"find", "Find files under a folder by the end of their names", "find FOLDER SUFFIX [NAME-TEXT]",
         "Writes the full path of every file under FOLDER whose name ends in SUFFIX (any\n"
         "case) and contains NAME-TEXT (this case), one a line. Names starting with \".\"\n"
         "are passed over, files and folders alike. Exit code 1 when nothing is found.\n"
         "On a terminal, standard error shows how long the search has been running.",
         "find C:\\Apps .exe tool",
         RunFind},
        {"copy", "Copy a folder with everything in it", "copy SRC DST",
         "Onto an existing folder DST, SRC goes inside it; otherwise SRC becomes DST.\n"
         "Nothing is replaced or merged: a destination that exists is refused, and so is\n"
         "a destination inside SRC. Exit code 0 only when every file of SRC is at the\n"
         "destination.",
         "copy C:\\Apps\\Client D:\\Backup\\Client", RunCopy},
        {"move", "Move a folder with everything in it", "move SRC DST",
         "Onto an existing folder DST, SRC goes inside it; otherwise SRC becomes DST.\n"
         "Nothing is replaced or merged: a destination that exists is refused, and so is\n"
         "a destination inside SRC. Exit code 0 only when every file of SRC is at the\n"
         "destination and SRC is gone.",
         "move C:\\Temp\\unpacked C:\\Apps\\Client", RunMove},
        {"rmdir", "Delete a folder with everything in it", "rmdir FOLDER",
         "Deleted for good: nothing goes to the recycle bin.", "rmdir C:\\Temp\\unpacked", RunRemoveFolder},
        {"mkdirs", "Create a folder and every missing folder above it", "mkdirs PATH",
         "An existing folder is no error.", "mkdirs C:\\Apps\\Client\\logs\\2024", RunMakeFolders},
        {"ls", "List every file under a folder", "ls FOLDER",
         "Writes the path of every file under FOLDER, depth first, one a line, hidden\n"
         "and dotted ones included. Nothing is changed: attributes stay as they are.",
         "ls C:\\Apps\\Client",
         RunList},
        {"unzip", "Extract a ZIP archive into a folder", "unzip ARCHIVE DEST",
         "DEST must exist. One line per entry on standard error: extracted or skipped,\n"
         "and why. Entries whose names leave DEST are skipped. Exit code 1 when the\n"
         "archive is damaged or any entry was not extracted. On a terminal, standard\n"
         "error also shows how many entries are out while the extraction runs.",
         "unzip update.zip C:\\Apps\\Client",
         RunUnzip},
        {"shm", "Write or read a text in named shared memory", "shm write|read NAME [TEXT]",
         "write  puts TEXT in a block named NAME and holds the block until standard\n"
         "       input ends (the block goes with the last process that holds it)\n"
         "read   writes the text of the block named NAME; exit code 1 when there is none",
         "shm write client-state ready\n"
         "shm read client-state",
         RunSharedMemory},
    };
}

}  // namespace cli
}  // namespace tovrel
