#include "File.h"

#include <algorithm>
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

}  // namespace framework
}  // namespace tovrel
