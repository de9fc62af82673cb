// A folder of a test's own under the temporary folder, removed with everything in it
// at the end. Test programs run in parallel under one Wine server, and process ids
// come round again under a new server while a run that was stopped leaves its folders
// behind: the name holds the process id, a per-process serial number and the clock,
// and a name already taken is passed over.
#pragma once

#include <windows.h>

#include "framework/Handles.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// The names in `folder`, in the order the file system lists them ("." and ".." left out).
inline std::vector<std::wstring> NamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    const tovrel::framework::FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search.get(), &entry));
    return names;
}

// The same names sorted, for comparisons that do not depend on the file system's order.
inline std::vector<std::wstring> SortedNamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names = NamesIn(folder);
    std::sort(names.begin(), names.end());
    return names;
}

namespace detail {

// Clears the read-only attribute of the entry itself: opened as a reparse point, so that
// a link's target keeps its attributes.
inline void MakeWritable(const std::wstring& path, DWORD attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
    const tovrel::framework::FileHandle entry(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry) return;
    FILE_BASIC_INFO basic = {};  // zero times: left as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic);
}

}  // namespace detail

// Removes a file or a folder tree, read-only entries included. A link (a reparse point)
// is removed itself, never followed: nothing outside the tree is touched. Failures are
// ignored (a file another program still holds stays).
inline void RemoveTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    detail::MakeWritable(path, attributes);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        for (const std::wstring& name : NamesIn(path)) RemoveTree(path + L"\\" + name);
    // A program that has just ended may hold the folder as its working folder a moment
    // longer (a sharing violation): a few short waits, then it is left.
    const int kWaits = 20;
    for (int wait = 0; !RemoveDirectoryW(path.c_str()) && GetLastError() == ERROR_SHARING_VIOLATION && wait < kWaits;
         ++wait)
        Sleep(50);
}

class TempFolder {
public:
    // `prefix` starts the folder's name, e.g. L"tovrel-log-".
    explicit TempFolder(const std::wstring& prefix) : m_path(Create(prefix)) {}
    ~TempFolder() { RemoveTree(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing backslash.
    const std::wstring& Path() const { return m_path; }
    // The folder with a trailing backslash, for callers that append names directly.
    std::wstring PathWithBackslash() const { return m_path + L"\\"; }
    // An entry in the folder: Path() + "\" + relative.
    std::wstring Path(const std::wstring& relative) const { return m_path + L"\\" + relative; }
    std::wstring operator/(const std::wstring& relative) const { return Path(relative); }

    // The names directly in the folder ("." and ".." left out).
    std::vector<std::wstring> Names() const { return NamesIn(m_path); }

private:
    static std::wstring Create(const std::wstring& prefix)
    {
        static LONG serial = 0;
        wchar_t temp[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
        const std::wstring base = std::wstring(temp, length) + prefix + std::to_wstring(GetCurrentProcessId()) + L"-";
        for (;;) {
            const std::wstring path = base + std::to_wstring(InterlockedIncrement(&serial)) + L"-" +
                                      std::to_wstring(GetTickCount());
            if (CreateDirectoryW(path.c_str(), nullptr)) return path;
            if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create a temporary folder");
        }
    }

    std::wstring m_path;
};

}  // namespace testing_support
