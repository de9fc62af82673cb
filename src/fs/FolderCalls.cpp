#include "fs/FolderCalls.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

namespace tovrel {
namespace fs {

namespace {

using framework::Result;

// `path` without its trailing backslashes, or, when it ends in none, its trailing slashes;
// followed by the two terminating zeros of the shell's path lists.
std::vector<wchar_t> PathList(const wchar_t* path)
{
    size_t length = path ? std::wcslen(path) : 0;
    const wchar_t last = length ? path[length - 1] : L'\0';
    if (last == L'\\' || last == L'/')
        while (length && path[length - 1] == last) --length;
    std::vector<wchar_t> list(length + 2, L'\0');
    std::copy(path, path + length, list.begin());
    return list;
}

// The system's code for what SHFileOperation returned: its own codes from before Win32
// (DE_*), which share values with Win32 codes and take precedence over them there, are
// given the Win32 code that says the same; others are Win32 codes already.
DWORD ShellOperationError(int code)
{
    switch (code) {
    case 0x71: return ERROR_ALREADY_EXISTS;        // the source and destination are one file
    case 0x72: return ERROR_INVALID_PARAMETER;     // several sources, one destination file
    case 0x73: return ERROR_NOT_SAME_DEVICE;       // a rename into another folder
    case 0x74: return ERROR_ACCESS_DENIED;         // a root folder
    case 0x75: return ERROR_CANCELLED;             // cancelled
    case 0x76: return ERROR_INVALID_PARAMETER;     // the destination is inside the source
    case 0x78: return ERROR_ACCESS_DENIED;         // access to the source denied
    case 0x79: return ERROR_FILENAME_EXCED_RANGE;  // the path is too deep
    case 0x7A: return ERROR_INVALID_PARAMETER;     // several destinations
    case 0x7C: return ERROR_BAD_PATHNAME;          // the source or destination path is invalid
    case 0x7D: return ERROR_INVALID_PARAMETER;     // the source and destination are one folder
    case 0x7E: return ERROR_ALREADY_EXISTS;        // a file where the destination folder should be
    case 0x80: return ERROR_ALREADY_EXISTS;        // a folder where the destination file should be
    case 0x81: return ERROR_FILENAME_EXCED_RANGE;  // a name too long
    case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
        return ERROR_WRITE_PROTECT;                // the destination or source is read-only media
    case 0x402: return ERROR_PATH_NOT_FOUND;       // an unknown error on the destination
    case 0x10000: return ERROR_WRITE_FAULT;        // an unspecified error on the destination
    case 0x10074: return ERROR_ACCESS_DENIED;      // the destination is a root folder
    default: return static_cast<DWORD>(code);
    }
}

const FILEOP_FLAGS kCopyFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;

Result ShellFileOperation(UINT function, const wchar_t* source, const wchar_t* destination, FILEOP_FLAGS flags)
{
    std::vector<wchar_t> from = PathList(source);
    std::vector<wchar_t> to;
    if (destination) to = PathList(destination);

    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = function;
    operation.pFrom = from.data();
    operation.pTo = destination ? to.data() : nullptr;
    operation.fFlags = flags;
    const int code = ::SHFileOperationW(&operation);
    if (code == 0) return Result::Success();
    return Result::Failure(ShellOperationError(code));
}

}  // namespace

Result DeleteFolderTree(const wchar_t* folder)
{
    return ShellFileOperation(FO_DELETE, folder, nullptr, FOF_SILENT | FOF_NOCONFIRMATION);
}

Result CopyFolderTree(const wchar_t* source, const wchar_t* destination)
{
    return ShellFileOperation(FO_COPY, source, destination, kCopyFlags);
}

Result MoveFolderTree(const wchar_t* source, const wchar_t* destination)
{
    return ShellFileOperation(FO_MOVE, source, destination, kCopyFlags);
}

Result MakeFolderChain(const wchar_t* path)
{
    if (!path || !*path) return Result::Failure(ERROR_INVALID_PARAMETER);
    std::wstring folder(path);
    if (folder.back() != L'\\') {
        const size_t last = folder.rfind(L'\\');
        folder.resize(last == std::wstring::npos ? 0 : last);
    }
    // No owner window: the library has no main window of its own.
    const int error = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return error == ERROR_SUCCESS ? Result::Success() : Result::Failure(static_cast<DWORD>(error));
}

}  // namespace fs
}  // namespace tovrel
