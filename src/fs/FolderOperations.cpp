// Folder and path operations: the shell's file operation (CFileOperation), the folder
// members of CCommonOperation, and the free folder functions.
#include "CommonOperation.h"
#include "FileOperation.h"
#include "FolderFunctions.h"
#include "Process32Info.h"
#include "TextFunctions.h"

#include "framework/Module.h"
#include "fs/FolderCalls.h"
#include "framework/FileDialog.h"
#include "framework/FileFind.h"

#include <windows.h>
#include <imagehlp.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

using tovrel::framework::CFileDialog;
using tovrel::framework::CFileFind;

namespace {

bool EndsWith(const CString& text, wchar_t c) { return !text.IsEmpty() && text[text.GetLength() - 1] == c; }

CString WithTrailingBackslash(CString path)
{
    if (!EndsWith(path, L'\\')) path += L'\\';
    return path;
}

CString WithTrailingSeparator(CString path)
{
    if (!EndsWith(path, L'\\') && !EndsWith(path, L'/')) path += L'\\';
    return path;
}

// Whether `inner` lies strictly inside `outer`; both end in a separator. A copy into its
// own sub-folder would otherwise meet its own output and nest without end.
bool LiesInside(const CString& inner, const CString& outer)
{
    return inner.GetLength() > outer.GetLength() && inner.Left(outer.GetLength()).CompareNoCase(outer) == 0;
}

// The folder of a module's file, with its trailing "\"; empty when the path does not
// fit the 260 characters it is read into.
CString ModuleFolder(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return CString();
    const CString text(path, static_cast<int>(length));
    return text.Left(text.ReverseFind(L'\\') + 1);
}

// The wait cursor for a scope, the previous cursor back at its end.
class WaitCursor {
public:
    WaitCursor() : m_previous(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { ::SetCursor(m_previous); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_previous;
};

// A list of one path as the shell's file operation takes it: ended by two zeros.
// Whether the command interpreter, which gets the text between double quotes and with
// delayed expansion off, takes it as nothing but a path: no quote to end the quoting,
// no "%" to expand, no control character to end the line. Inside the quotes the
// operators, escapes and groups ("&|<>^()") and, with delayed expansion off, "!" are
// literal.
bool IsPlainForInterpreter(const wchar_t* path)
{
    for (const wchar_t* c = path; *c; ++c) {
        if (*c < 0x20 || *c == L'"' || *c == L'%') return false;
    }
    return true;
}

// The 1,000 characters the open-file dialog may fill, in a block of 522,002 bytes.
const size_t kOpenFilesBlockUnits = 522002 / sizeof(wchar_t);
const DWORD kOpenFilesMaxFile = 1000;

}  // namespace

// --- CFileOperation ---

CFileOperation::CFileOperation() = default;
CFileOperation::CFileOperation(const CFileOperation&) = default;
CFileOperation::~CFileOperation() = default;
CFileOperation& CFileOperation::operator=(const CFileOperation&) { return *this; }

int CFileOperation::DeleteFolder(CString folder)
{
    return tovrel::fs::DeleteFolderTree(folder).AsInt();
}

int CFileOperation::CopyFolder(CString source, CString destination)
{
    return tovrel::fs::CopyFolderTree(source, destination).AsInt();
}

int CFileOperation::MoveFolder(CString source, CString destination)
{
    return tovrel::fs::MoveFolderTree(source, destination).AsInt();
}

// --- CCommonOperation ---

int CCommonOperation::DeleteDirectory(const wchar_t* path)
{
    if (!path || !*path || !IsDirectory(path)) return 0;
    if (!IsPlainForInterpreter(path)) return 0;
    wchar_t system[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, system, CSIDL_SYSTEM, FALSE)) return 0;
    CString command;
    command.Format(L"\"%s\\cmd.exe\" /V:OFF /C rd /s /q \"%s\"", system, path);
    std::vector<wchar_t> commandLine(command.GetString(), command.GetString() + command.GetLength() + 1);
    unsigned long exitCode = 0;
    return CProcess32Info::CreateProcessW(commandLine.data(), exitCode, nullptr, INFINITE, 1, nullptr, 1) ? 1 : 0;
}

int CCommonOperation::IsDirectory(const wchar_t* path)
{
    if (!path) return 0;
    CString name(path);
    if (EndsWith(name, L'\\')) name.Delete(name.GetLength() - 1);
    CFileFind finder;
    if (!finder.FindFile(name)) return 0;
    finder.FindNextFile();
    return finder.IsDirectory() ? 1 : 0;
}

int CCommonOperation::CopyFolder(const wchar_t* source, const wchar_t* destination,
                                 const std::vector<CString>& exclusions)
{
    if (!source || !destination || !IsDirectory(source)) return 0;
    const CString from = WithTrailingBackslash(source);
    const CString to = WithTrailingBackslash(destination);
    if (from == to) return 1;
    if (LiesInside(to, from)) return 0;
    if (!IsDirectory(to) && !::CreateDirectoryW(to, nullptr)) return 0;

    CFileFind finder;
    for (BOOL more = finder.FindFile(from + L"*.*"); more;) {
        more = finder.FindNextFile();
        if (finder.IsDots()) continue;
        const CString name = finder.GetFileName();
        const CString sourcePath = from + name;
        const CString targetPath = to + name;
        if (finder.IsDirectory()) {
            if (!CopyFolder(sourcePath, targetPath, exclusions)) return 0;
            continue;
        }
        bool excluded = false;
        for (const CString& pattern : exclusions) {
            if (sourcePath.Find(pattern) >= 0) {
                excluded = true;
                break;
            }
        }
        if (!excluded) ::CopyFileW(sourcePath, targetPath, FALSE);  // a failed copy is passed over
    }
    return 1;
}

int CCommonOperation::MakeSureDirPathExists(const wchar_t* path)
{
    return tovrel::fs::MakeFolderChain(path).AsInt();
}

int CCommonOperation::OpenFiles(std::vector<CString>& paths, const wchar_t* filter)
{
    paths.clear();
    std::unique_ptr<wchar_t[]> block(new (std::nothrow) wchar_t[kOpenFilesBlockUnits]());
    if (!block) return 0;

    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT, filter, nullptr);
    dialog.m_ofn.lpstrFile = block.get();
    dialog.m_ofn.nMaxFile = kOpenFilesMaxFile;
    if (dialog.DoModal() == IDOK) {
        for (const wchar_t* position = dialog.GetStartPosition(); position;)
            paths.push_back(dialog.GetNextPathName(position));
    }
    return paths.empty() ? 0 : 1;
}

CString CCommonOperation::GetExeFileDirectory()
{
    // Filled by the first call that succeeds; the lock keeps concurrent first calls apart.
    static std::mutex lock;
    static CString cached;
    std::lock_guard<std::mutex> guard(lock);
    if (cached.IsEmpty()) cached = ModuleFolder(nullptr);
    return cached;
}

CString CCommonOperation::GetFileName(CString path)
{
    return path.Mid(path.ReverseFind(L'\\') + 1);
}

CString CCommonOperation::GetFileDir(CString path)
{
    int separator = path.ReverseFind(L'\\');
    if (separator < 0) separator = path.ReverseFind(L'/');
    return path.Left(separator + 1);
}

// --- free functions ---

CString GetFileDir(CString path) { return CCommonOperation::GetFileDir(path); }

CString GetExeFileDirectory() { return ModuleFolder(tovrel::frame::ModuleInstance()); }

int CheckIsOemVersion(CString path) { return _waccess(path, 0) == 0 ? 1 : 0; }

namespace {

// The absolute form of a folder path with its trailing "\" ("/" and "." steps resolved),
// so that two spellings of one folder compare equal; empty when it cannot be formed.
CString FullFolderPath(const CString& folder)
{
    const DWORD size = ::GetFullPathNameW(folder, 0, nullptr, nullptr);
    if (size == 0) return CString();
    CString full;
    const DWORD length = ::GetFullPathNameW(folder, size, full.GetBufferSetLength(static_cast<int>(size)), nullptr);
    full.ReleaseBuffer(length < size ? static_cast<int>(length) : 0);
    return full.IsEmpty() ? full : WithTrailingBackslash(full);
}

// One folder of CopyDirectoryFiles; `skipped` (absolute, with its trailing "\", or
// empty) is a source folder left out with everything in it: the destination, when it
// lies inside the source, so that the copy never walks its own output.
void CopyFolderFiles(const CString& source, const CString& destination, const CString& skipped)
{
    const CString from = WithTrailingSeparator(source);
    const CString to = WithTrailingSeparator(destination);

    CFileFind finder;
    BOOL more = finder.FindFile(from + L"*.*");
    ::CreateDirectoryW(to, nullptr);
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDots()) continue;
        const CString sourcePath = from + finder.GetFileName();
        const CString targetPath = to + finder.GetFileName();
        if (finder.IsDirectory()) {
            if (!skipped.IsEmpty() && FullFolderPath(sourcePath).CompareNoCase(skipped) == 0) continue;
            ::MakeSureDirectoryPathExists(WChar2Char(targetPath));
            CopyFolderFiles(sourcePath, targetPath, skipped);
        }
        ::SetFileAttributesW(sourcePath, FILE_ATTRIBUTE_NORMAL);
        WaitCursor waiting;
        ::CopyFileW(sourcePath, targetPath, FALSE);  // fails for a folder, as it may
    }
}

}  // namespace

int CopyDirectoryFiles(CString source, CString destination)
{
    const CString from = FullFolderPath(WithTrailingSeparator(source));
    const CString to = FullFolderPath(WithTrailingSeparator(destination));
    CopyFolderFiles(source, destination, LiesInside(to, from) ? to : CString());
    return 1;
}

void GetDirectoryAllFilePath(CString folder, std::vector<CString>& paths)
{
    const CString from = WithTrailingSeparator(folder);
    CFileFind finder;
    for (BOOL more = finder.FindFile(from + L"*.*"); more;) {
        more = finder.FindNextFile();
        if (finder.IsDots()) continue;
        const CString path = from + finder.GetFileName();
        if (finder.IsDirectory()) {
            GetDirectoryAllFilePath(path, paths);
            continue;
        }
        ::SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        WaitCursor waiting;
        paths.push_back(path);
    }
}
