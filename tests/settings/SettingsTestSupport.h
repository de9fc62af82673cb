// Helpers shared by the settings tests: a scratch folder of their own, whole-file reads
// and writes, and the texts the rewriting helper program writes.
#pragma once

#include <windows.h>

#include "TempFolder.h"

#include <string>
#include <vector>

// A new, empty folder under the temporary folder, removed with what it holds at the end.
class ScratchFolder : public testing_support::TempFolder {
public:
    ScratchFolder() : TempFolder(L"tovrel-settings-") {}

    std::wstring File(const std::wstring& name) const { return Path(name); }
};

// The file's bytes; "<missing>" when it cannot be read.
inline std::string FileBytes(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

inline bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                      written == bytes.size();
    CloseHandle(file);
    return done;
}

// The two large texts the rewriting helper writes in turn: `lines` lines of one letter
// each, stored as UTF-16 (so that most of the time goes into writing).
inline std::wstring RewriteText(wchar_t letter, int lines)
{
    const std::wstring line = std::wstring(60, letter) + L"\r\n";
    std::wstring text;
    text.reserve(line.size() * static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) text += line;
    return text;
}
const int kRewriteLines = 200000;  // about 25 MB of UTF-16
