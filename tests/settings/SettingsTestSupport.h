// Helpers shared by the settings tests: a scratch folder of their own, whole-file reads
// and writes, and the texts the rewriting helper program writes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A new, empty folder under the temporary folder, removed with what it holds at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        static LONG counter = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + L"tovrel-settings-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(InterlockedIncrement(&counter));
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchFolder()
    {
        for (const std::wstring& name : Names()) {
            const std::wstring path = File(name);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
        }
        RemoveDirectoryW(m_path.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }

    // The names in the folder, "." and ".." left out.
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW((m_path + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return names;
    }

private:
    std::wstring m_path;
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
