#include "ReplaceFile.h"

#include "framework/File.h"

#include <windows.h>

#include <cwchar>
#include <string>

using tovrel::framework::File;
using tovrel::framework::FileHandle;

namespace tovrel {
namespace settings {

namespace {

// What the new file takes over from the one it replaces.
const DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::wstring Hex(DWORD value)
{
    wchar_t text[9];
    swprintf(text, 9, L"%lx", static_cast<unsigned long>(value));
    return text;
}

// A new file beside a target, deleted again unless it has taken the target's place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (m_path.empty()) return;
        m_file.Close();
        DeleteFileW(m_path.c_str());
    }

    // Creates "<target>.<process>-<thread>-<n>.tmp" with the first free n.
    bool Create(const std::wstring& target, DWORD attributes)
    {
        const std::wstring stem = target + L"." + Hex(GetCurrentProcessId()) + L"-" + Hex(GetCurrentThreadId()) + L"-";
        for (DWORD attempt = 0; attempt < 16; ++attempt) {
            const std::wstring path = stem + Hex(attempt) + L".tmp";
            if (m_file.Open(path.c_str(), File::OpenMode::CreateNew, attributes)) {
                m_path = path;
                return true;
            }
            m_error = m_file.LastError();
            if (m_error != ERROR_FILE_EXISTS && m_error != ERROR_ALREADY_EXISTS) return false;
        }
        return false;
    }

    // The bytes, on the disk, and the file closed.
    bool Fill(const std::string& bytes)
    {
        const bool done = m_file.Write(bytes.data(), bytes.size()) && m_file.Flush() && m_file.Close();
        m_error = m_file.LastError();
        return done;
    }

    // Puts the file in the target's place in one step.
    bool Replace(const std::wstring& target)
    {
        if (!MoveFileExW(m_path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            m_error = GetLastError();
            return false;
        }
        m_path.clear();
        return true;
    }

    DWORD Error() const { return m_error; }

private:
    File m_file;
    std::wstring m_path;
    DWORD m_error = ERROR_SUCCESS;
};

// The folder allows no new file, or no longer name fits beside the target (Wine answers
// "file not found" for a name too long).
bool NoFileBeside(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME;
}

// Whether the file may be written: it can be opened for writing with nobody else holding
// it open. A rename alone could replace a file that writing it would not be allowed to touch.
bool MayWrite(const wchar_t* path)
{
    const FileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

bool WriteInPlace(const wchar_t* path, const std::string& bytes, DWORD attributes)
{
    File file;
    return file.Open(path, File::OpenMode::CreateWrite, attributes) && file.Write(bytes.data(), bytes.size()) &&
           file.Close();
}

}  // namespace

bool ReplaceFileContent(const wchar_t* path, const std::string& bytes)
{
    if (!path || !*path) return false;
    const DWORD attributes = GetFileAttributesW(path);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) || !MayWrite(path))) return false;
    const DWORD kept = exists ? attributes & kKeptAttributes : 0;

    TemporaryFile temporary;
    if (!temporary.Create(path, kept))
        return NoFileBeside(temporary.Error()) && WriteInPlace(path, bytes, kept);
    return temporary.Fill(bytes) && temporary.Replace(path);
}

}  // namespace settings
}  // namespace tovrel
