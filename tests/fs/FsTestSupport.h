// Helpers shared by the file-system tests: a temporary folder of the test's own that is
// removed with everything in it, and small file utilities.
#pragma once

#include <windows.h>

#include "TempFolder.h"

#include <string>
#include <vector>

namespace fstest {

// A new folder under the temporary folder, removed with everything in it at the end.
class TempFolder : public testing_support::TempFolder {
public:
    TempFolder() : testing_support::TempFolder(L"tovrel_fs_") {}
};

// Removes a file or a folder tree, read-only entries included.
using testing_support::RemoveTree;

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
