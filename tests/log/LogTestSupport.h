// Helpers shared by the log tests: a scratch folder of their own and whole-file reads.
#pragma once

#include <windows.h>

#include "TempFolder.h"

#include <string>

// A new, empty folder under the temporary folder, removed with what it holds at the end.
class ScratchFolder : public testing_support::TempFolder {
public:
    ScratchFolder() : TempFolder(L"tovrel-log-") {}

    std::wstring File(const std::wstring& name) const { return Path(name); }
};

// The file's bytes; empty when it cannot be read.
inline std::string FileBytes(const std::wstring& path)
{
    std::string bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

#include "AddressSpaceBallast.h"

using testing_support::AddressSpaceBallast;
