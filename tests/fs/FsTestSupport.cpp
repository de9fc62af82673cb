/*
 * Thin wrappers over the Win32 file calls, for setting up test trees and looking at the results.
 * Set-up steps throw when they fail, so a test stops before it checks a half-made tree. Queries
 * report a failure in their result instead: ReadFile gives the text "<missing>" for a file it
 * can't open, and Attributes gives INVALID_FILE_ATTRIBUTES.
 */
#include "FsTestSupport.h"

#include <stdexcept>

namespace fstest {

void WriteFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a test file");
    DWORD written = 0;
    // The :: is needed, because the plain name finds this namespace's own function. Empty content
    // skips the call, and written stays 0, which matches the size.
    const BOOL ok = bytes.empty() || ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size()) throw std::runtime_error("cannot write a test file");
}

std::string ReadFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

void MakeFolder(const std::wstring& path)
{
    // An existing folder or a missing parent fails too, so trees are made from the top down, each
    // folder once.
    if (!CreateDirectoryW(path.c_str(), nullptr)) throw std::runtime_error("cannot create a test folder");
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

std::wstring CurrentFolder()
{
    wchar_t folder[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(MAX_PATH * 4, folder);
    return folder;
}

std::string UnixPath(const std::wstring& path)
{
    using GetUnixFileName = char*(CDECL*)(const wchar_t*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto convert = reinterpret_cast<GetUnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (!convert) throw std::runtime_error("not running under Wine");
    char* unix = convert(path.c_str());
    if (!unix) throw std::runtime_error("no Unix name for a path");
    std::string result(unix);
    // The name was allocated on the process heap, so it is copied first and then freed there.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

}  // namespace fstest
