// Files and folders: search, copy, move, delete, folder chains, listings, ZIP
// extraction and shared memory.
#include "Command.h"
#include "Io.h"

#include "CommonOperation.h"
#include "FileMapping.h"
#include "FindFile.h"
#include "FolderFunctions.h"
#include "ZipFunctions.h"
#include "framework/Handles.h"
#include "fs/FolderCalls.h"
#include "fs/ZipExtraction.h"

#include <windows.h>

#include <atomic>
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
    // Both bounds are inclusive. Options go first, so "ls --all C:\Apps" is reported as an unknown
    // option instead of as too many arguments.
    RejectOptions(arguments);
    if (arguments.size() < least) throw UsageError("missing arguments");
    if (arguments.size() > most) throw UsageError("too many arguments");
}

std::string Quoted(const std::wstring& path) { return "'" + MessageText(path) + "'"; }

// Makes a path absolute against the current folder. When Windows cannot resolve it, the path comes
// back as it was given, so callers must not assume an absolute result.
std::wstring FullPath(const std::wstring& path)
{
    // With no buffer the call returns the size needed including the terminating null; the second
    // call returns the length without it. For "C:\a" that is 5 and then 4, and the resize drops
    // the spare character. A length not below the size means the buffer was too small after all,
    // for instance because the current folder changed between the calls.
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
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test
    // a missing path would pass for a folder. A plain file gives false as well.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteLines(const std::vector<CString>& lines)
{
    // The lines are joined first and written in one call; an empty list writes an empty text.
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
    const framework::Result done = move ? fs::MoveFolderTree(arguments[0].c_str(), arguments[1].c_str())
                                        : fs::CopyFolderTree(arguments[0].c_str(), arguments[1].c_str());
    // What the shell said, for every message below.
    const std::string why = done ? std::string() : ": " + SystemErrorText(done.Error());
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
                           Quoted(arguments[0]) + " are not in " + Quoted(target) + why);
    if (!IsFolder(target))
        throw CommandError(std::string("cannot ") + verb + " " + Quoted(arguments[0]) + " to " + Quoted(arguments[1]) + why);
    if (!sourceGone) throw CommandError(Quoted(arguments[0]) + " is still there after the move" + why);
    if (!done)
        throw CommandError(std::string("cannot ") + verb + " " + Quoted(arguments[0]) + " to " + Quoted(arguments[1]) + why);
    return 0;
}

int RunCopy(const Arguments& arguments) { return CopyOrMove(arguments, false); }
int RunMove(const Arguments& arguments) { return CopyOrMove(arguments, true); }

int RunRemoveFolder(const Arguments& arguments)
{
    ExpectArguments(arguments, 1, 1);
    if (!IsFolder(arguments[0])) throw CommandError("no folder " + Quoted(arguments[0]));
    const framework::Result removed = fs::DeleteFolderTree(arguments[0].c_str());
    if (!removed) throw CommandError("cannot remove " + Quoted(arguments[0]) + ": " + SystemErrorText(removed.Error()));
    return 0;
}

int RunMakeFolders(const Arguments& arguments)
{
    ExpectArguments(arguments, 1, 1);
    std::wstring path = FullPath(arguments[0]);
    if (path.empty() || path.back() != L'\\') path += L'\\';
    const framework::Result made = fs::MakeFolderChain(path.c_str());
    if (!made && !IsFolder(path))
        throw CommandError("cannot create " + Quoted(arguments[0]) + ": " + SystemErrorText(made.Error()));
    return 0;
}

// --- unzip ---

// One report line for an entry: "extracted  NAME (N bytes)" or "skipped    NAME (why)".
std::string UnzipEntryLine(const fs::ZipEntryOutcome& entry)
{
    const std::string name =
        entry.name.empty() ? "entry " + std::to_string(entry.index + 1) : MessageText(entry.name);
    if (entry.result == fs::ZipEntryResult::Extracted)
        return "extracted  " + name + (entry.folder ? " (folder)" : " (" + std::to_string(entry.size) + " bytes)");
    std::string reason = fs::ZipEntryResultText(entry.result);
    if (entry.result == fs::ZipEntryResult::Method) reason = "method " + std::to_string(entry.method);
    if (entry.result == fs::ZipEntryResult::CannotWrite && entry.error) reason += ": " + SystemErrorText(entry.error);
    return "skipped    " + name + " (" + reason + ")";
}

// Makes DEST when it is missing; true when it was made here.
bool MakeUnzipDestination(const std::wstring& destination, const std::wstring& given)
{
    if (IsFolder(destination)) return false;
    if (GetFileAttributesW(destination.c_str()) != INVALID_FILE_ATTRIBUTES)
        throw CommandError("cannot create the destination " + Quoted(given) + ": a file of that name exists");
    if (!CCommonOperation::MakeSureDirPathExists((destination + L"\\").c_str()) || !IsFolder(destination))
        throw CommandError("cannot create the destination " + Quoted(given));
    return true;
}

int RunUnzip(const Arguments& arguments)
{
    Arguments paths;
    fs::ZipExtractOptions options;
    options.replaceExisting = false;
    for (const std::wstring& argument : arguments) {
        if (argument == L"--overwrite" || argument == L"-o") options.replaceExisting = true;
        else paths.push_back(argument);
    }
    ExpectArguments(paths, 2, 2);
    const std::wstring archive = FullPath(paths[0]);
    const std::wstring destination = FullPath(paths[1]);
    RequireFile(archive);
    const bool made = MakeUnzipDestination(destination, paths[1]);

    fs::ZipExtractReport report;
    bool started;
    {
        std::atomic<int> count{-1}, finished{0};
        options.entryCount = &count;
        options.entriesFinished = &finished;
        const Progress progress("tovrel unzip: extracting " + Quoted(paths[0]), [&] {
            const int total = count.load();
            return total < 0 ? std::string("opening") : std::to_string(finished.load()) + " of " +
                                                            std::to_string(total) + " entries";
        });
        started = fs::ExtractZipArchive(archive.c_str(), destination.c_str(), options, report);
    }
    if (!started) throw CommandError("cannot extract into " + Quoted(paths[1]));
    if (report.archive != fs::ZipArchiveState::Opened) {
        if (made) RemoveDirectoryW(destination.c_str());  // made for nothing: empty
        if (report.archive == fs::ZipArchiveState::Unreadable) throw CommandError("cannot read " + Quoted(paths[0]));
        throw CommandError(Quoted(paths[0]) + " is not a ZIP archive or is damaged: " +
                           fs::ZipArchiveStateText(report.archive));
    }

    size_t missing = 0, kept = 0;
    for (const fs::ZipEntryOutcome& entry : report.entries) {
        if (entry.result != fs::ZipEntryResult::Extracted) ++missing;
        if (entry.result == fs::ZipEntryResult::Exists) ++kept;
        WriteError(UnzipEntryLine(entry) + "\n");
    }
    if (missing)
        throw CommandError(std::to_string(missing) + " of " + std::to_string(report.entries.size()) +
                           " entries not extracted" +
                           (kept ? " (" + std::to_string(kept) + " exist: --overwrite replaces them)" : ""));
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
        {"unzip", "Extract a ZIP archive into a folder", "unzip [--overwrite|-o] ARCHIVE DEST",
         "DEST is created when missing. One line per entry on standard error: extracted\n"
         "(the file is on disk, whole, its CRC-32 checked) or skipped, and why: its name\n"
         "leaves DEST, is a device (CON, NUL, COM1, ...) or holds a character names\n"
         "cannot hold; damaged data; encrypted; a folder of that name exists; the\n"
         "system refused the name or the write. An existing file is kept and its entry\n"
         "skipped (exists) unless --overwrite (-o) is given; a damaged entry never\n"
         "touches an existing file. Exit code 1 when the archive is damaged or any entry\n"
         "was not extracted. On a terminal, standard error also shows how many entries\n"
         "are done while the extraction runs.",
         "unzip update.zip C:\\Apps\\Client\n"
         "unzip --overwrite update.zip C:\\Apps\\Client",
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
