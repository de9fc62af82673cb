#include "File.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <stdexcept>

namespace tovrel {
namespace framework {

namespace {

// The most one system call reads or writes: a DWORD count, kept well inside it.
const size_t kMaxChunk = 1u << 30;

struct OpenParameters {
    DWORD access, share, disposition;
};

OpenParameters ParametersFor(File::OpenMode mode)
{
    switch (mode) {
    case File::OpenMode::Read:
        return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
    case File::OpenMode::CreateWrite:
        return {GENERIC_WRITE, 0, CREATE_ALWAYS};
    case File::OpenMode::CreateNew:
        return {GENERIC_WRITE, 0, CREATE_NEW};
    case File::OpenMode::Append:
        // Append access without write access: the system puts every write at the current
        // end of the file. Read access is what a lock on the file needs.
        return {FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS};
    }
    return {0, 0, OPEN_EXISTING};
}

// Appenders take turns through an exclusive lock on one byte far past any end of file:
// it stops no reader, and makes every append whole even where the system does not keep
// appends of several processes apart (Wine).
const DWORD kAppendLockHigh = 0x7FFFFFFF, kAppendLockLow = 0;

class AppendLock {
public:
    explicit AppendLock(HANDLE file) : m_file(file)
    {
        m_locked = LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, Region()) != 0;
    }
    ~AppendLock()
    {
        if (m_locked) UnlockFileEx(m_file, 0, 1, 0, Region());
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

private:
    OVERLAPPED* Region()
    {
        m_region = OVERLAPPED();
        m_region.Offset = kAppendLockLow;
        m_region.OffsetHigh = kAppendLockHigh;
        return &m_region;
    }

    HANDLE m_file;
    OVERLAPPED m_region;
    bool m_locked = false;
};

// What a new file takes over from the one it replaces.
const DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::wstring Hex(DWORD value)
{
    wchar_t text[9];
    std::swprintf(text, 9, L"%lx", static_cast<unsigned long>(value));
    return text;
}

// The folder allows no new file, or no longer name fits beside the target (Wine answers
// "file not found" for a name too long).
bool NoFileBeside(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME;
}

// What writing may do to a target: refuse it (read-only, a folder)?
DWORD RefusalOf(DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

enum class Target { Missing, Replaceable, SharedName };

// An existing file may be replaced only when it could be opened for writing with nobody
// else holding it open (a rename alone could replace a file that writing it would not be
// allowed to touch), and only written in place when it has more names than this one
// (links), which would otherwise lose the new content. The system's error code when it may
// not be written at all.
DWORD Examine(const wchar_t* path, DWORD attributes, Target& target)
{
    target = Target::Missing;
    if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    if (const DWORD refused = RefusalOf(attributes)) return refused;
    const FileHandle file(CreateFileW(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool linked = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                        (GetFileInformationByHandle(file.get(), &information) && information.nNumberOfLinks > 1);
    target = linked ? Target::SharedName : Target::Replaceable;
    return ERROR_SUCCESS;
}

}  // namespace

bool File::Open(const wchar_t* path, OpenMode mode, DWORD attributes)
{
    m_handle.reset();
    if (!path || !*path) {
        m_error = ERROR_INVALID_PARAMETER;
        return false;
    }
    m_mode = mode;
    const OpenParameters p = ParametersFor(mode);
    m_handle.reset(CreateFileW(path, p.access, p.share, nullptr, p.disposition,
                               attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_handle ? true : Fail();
}

bool File::Size(long long& size)
{
    LARGE_INTEGER value = {};
    if (!GetFileSizeEx(m_handle.get(), &value)) return Fail();
    size = value.QuadPart;
    return true;
}

bool File::ReadAll(std::string& bytes)
{
    LARGE_INTEGER size = {}, position = {}, zero = {};
    if (!GetFileSizeEx(m_handle.get(), &size) || !SetFilePointerEx(m_handle.get(), zero, &position, FILE_CURRENT))
        return Fail();
    const long long expected = std::max(size.QuadPart - position.QuadPart, 0LL);
    try {
        if (static_cast<unsigned long long>(expected) >= std::string().max_size()) throw std::bad_alloc();
        std::string data(static_cast<size_t>(expected), '\0');
        size_t done = 0;
        while (done < data.size()) {
            DWORD read = 0;
            const DWORD chunk = static_cast<DWORD>(std::min(data.size() - done, kMaxChunk));
            if (!::ReadFile(m_handle.get(), &data[done], chunk, &read, nullptr)) return Fail();
            if (read == 0) break;  // the file shrank meanwhile
            done += read;
        }
        data.resize(done);
        // What the file grew by meanwhile.
        for (;;) {
            char more[4096];
            DWORD read = 0;
            if (!::ReadFile(m_handle.get(), more, sizeof more, &read, nullptr)) return Fail();
            if (read == 0) break;
            data.append(more, read);
        }
        bytes.swap(data);
        return true;
    } catch (const std::exception&) {  // out of memory
        m_error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

bool File::Write(const void* data, size_t size)
{
    if (m_mode != OpenMode::Append) return WriteAll(data, size);
    // Where the file takes no locks (devices, pipes), the system's own appending is all there is.
    const AppendLock lock(m_handle.get());
    return WriteAll(data, size);
}

bool File::WriteAll(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min(size, kMaxChunk));
        if (!::WriteFile(m_handle.get(), bytes, chunk, &written, nullptr)) return Fail();
        if (written == 0) {
            m_error = ERROR_WRITE_FAULT;
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool File::Flush() { return FlushFileBuffers(m_handle.get()) ? true : Fail(); }

bool File::Close()
{
    if (!m_handle) return true;
    const HANDLE handle = m_handle.release();
    return CloseHandle(handle) ? true : Fail();
}

bool File::Fail()
{
    m_error = GetLastError();
    return false;
}

FileWriter::~FileWriter() { DiscardTemporary(); }

void FileWriter::DiscardTemporary()
{
    if (m_temporary.empty()) return;
    m_file.Close();
    DeleteFileW(m_temporary.c_str());
    m_temporary.clear();
}

bool FileWriter::Fail(Step step, DWORD error)
{
    m_failed = step;
    m_error = error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
    return false;
}

// Lets go of what an earlier open left; false, with the open's failure, for no path.
bool FileWriter::Restart(const wchar_t* path)
{
    DiscardTemporary();
    m_file.Close();
    m_initialSize = 0;
    m_failed = Step::None;
    if (!path) return Fail(Step::Open, ERROR_INVALID_PARAMETER);
    if (!*path) return Fail(Step::Open, ERROR_PATH_NOT_FOUND);
    return true;
}

bool FileWriter::OpenReplacing(const wchar_t* path)
{
    if (!Restart(path)) return false;
    const DWORD attributes = GetFileAttributesW(path);
    Target target;
    if (const DWORD refused = Examine(path, attributes, target)) return Fail(Step::Open, refused);
    const DWORD kept = target == Target::Missing ? 0 : attributes & kKeptAttributes;
    try {
        m_target = path;
        if (target != Target::SharedName) {
            if (CreateBeside(kept)) return true;
            if (!NoFileBeside(m_error)) return false;
        }
    } catch (const std::exception&) {  // out of memory
        return Fail(Step::Open, ERROR_NOT_ENOUGH_MEMORY);
    }
    m_failed = Step::None;
    return m_file.Open(path, File::OpenMode::CreateWrite, kept) ? true : Fail(Step::Open, m_file.LastError());
}

// Creates "<target>.<process>-<thread>-<n>.tmp" with the first free n.
bool FileWriter::CreateBeside(DWORD attributes)
{
    const std::wstring stem = m_target + L"." + Hex(GetCurrentProcessId()) + L"-" + Hex(GetCurrentThreadId()) + L"-";
    for (DWORD attempt = 0; attempt < 16; ++attempt) {
        std::wstring path = stem + Hex(attempt) + L".tmp";
        if (m_file.Open(path.c_str(), File::OpenMode::CreateNew, attributes)) {
            m_temporary.swap(path);
            return true;
        }
        const DWORD error = m_file.LastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Fail(Step::Open, error);
    }
    return Fail(Step::Open, ERROR_FILE_EXISTS);
}

bool FileWriter::OpenAppending(const wchar_t* path)
{
    if (!Restart(path)) return false;
    if (const DWORD refused = RefusalOf(GetFileAttributesW(path))) return Fail(Step::Open, refused);
    if (!m_file.Open(path, File::OpenMode::Append) || !m_file.Size(m_initialSize)) {
        const DWORD error = m_file.LastError();
        m_file.Close();
        return Fail(Step::Open, error);
    }
    return true;
}

bool FileWriter::Write(const void* data, size_t size)
{
    if (!m_file.IsOpen()) return Fail(Step::Write, ERROR_INVALID_HANDLE);
    return m_file.Write(data, size) ? true : Fail(Step::Write, m_file.LastError());
}

bool FileWriter::Finish()
{
    if (!m_file.IsOpen()) return Fail(Step::Finish, ERROR_INVALID_HANDLE);
    if (m_temporary.empty()) return m_file.Close() ? true : Fail(Step::Finish, m_file.LastError());
    if (!m_file.Flush() || !m_file.Close()) return Fail(Step::Finish, m_file.LastError());
    if (!MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Fail(Step::Finish, GetLastError());
    m_temporary.clear();
    return true;
}

bool ReplaceFileContent(const wchar_t* path, const void* data, size_t size, DWORD* error)
{
    FileWriter writer;
    const bool done = writer.OpenReplacing(path) && writer.Write(data, size) && writer.Finish();
    if (error) *error = done ? ERROR_SUCCESS : writer.LastError();
    return done;
}

}  // namespace framework
}  // namespace tovrel
