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

#include <vector>

// Takes the free address space while it lives, run by run, down to runs of 16 MiB,
// except runs of the sizes given in `kept` (taken first and handed back), so that an
// allocation succeeds only where one of those runs has room. Reserved only: no memory
// is used. (Asks the platform itself: under Wine, free space can show as reserved.)
class AddressSpaceBallast {
public:
    explicit AddressSpaceBallast(std::vector<size_t> kept = {})
    {
        std::vector<void*> keep;
        for (size_t size : kept) {
            if (void* run = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) keep.push_back(run);
        }
        for (size_t size = size_t(1) << 30; size >= (16u << 20); size /= 2) {
            while (void* taken = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) m_taken.push_back(taken);
        }
        for (void* run : keep) VirtualFree(run, 0, MEM_RELEASE);
    }
    ~AddressSpaceBallast()
    {
        for (void* taken : m_taken) VirtualFree(taken, 0, MEM_RELEASE);
    }
    AddressSpaceBallast(const AddressSpaceBallast&) = delete;
    AddressSpaceBallast& operator=(const AddressSpaceBallast&) = delete;

private:
    std::vector<void*> m_taken;
};
