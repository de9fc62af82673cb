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

enum class Target { Missing, Replaceable, SharedName, Untouchable };

// What may be done to an existing file: nothing when it cannot be opened for writing with
// nobody else holding it open (a rename alone could replace a file that writing it would
// not be allowed to touch); only writing in place when it has more names than this one
// (links), which would otherwise lose the new content.
Target Examine(const wchar_t* path, DWORD attributes)
{
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Target::Untouchable;
    const FileHandle file(CreateFileW(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Target::Untouchable;
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool linked = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                        (GetFileInformationByHandle(file.get(), &information) && information.nNumberOfLinks > 1);
    return linked ? Target::SharedName : Target::Replaceable;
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
    const Target target = attributes == INVALID_FILE_ATTRIBUTES ? Target::Missing : Examine(path, attributes);
    if (target == Target::Untouchable) return false;
    const DWORD kept = target == Target::Missing ? 0 : attributes & kKeptAttributes;
    if (target == Target::SharedName) return WriteInPlace(path, bytes, kept);

    TemporaryFile temporary;
    if (!temporary.Create(path, kept))
        return NoFileBeside(temporary.Error()) && WriteInPlace(path, bytes, kept);
    return temporary.Fill(bytes) && temporary.Replace(path);
}

}  // namespace settings
}  // namespace tovrel
