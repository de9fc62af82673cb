// Helpers shared by the file-system tests: a temporary folder of the test's own that is
// removed with everything in it, and small file utilities.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace fstest {

// Creates a new folder under the temporary folder, unique to this process and object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing backslash.
    const std::wstring& Path() const { return m_path; }
    // Path() + "\" + relative.
    std::wstring operator/(const std::wstring& relative) const { return m_path + L"\\" + relative; }

private:
    std::wstring m_path;
};

// Removes a file or a folder tree, read-only entries included.
void RemoveTree(const std::wstring& path);

void WriteFile(const std::wstring& path, const std::string& bytes);
std::string ReadFile(const std::wstring& path);
void MakeFolder(const std::wstring& path);
bool Exists(const std::wstring& path);
DWORD Attributes(const std::wstring& path);
// The process's current folder.
std::wstring CurrentFolder();
// The Unix-side path of a Windows path (through Wine's name mapping), for tools run
// by the tests outside Wine.
std::string UnixPath(const std::wstring& path);

}  // namespace fstest
