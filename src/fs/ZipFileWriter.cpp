// Writing extracted files through temporary files, and the pool that does it while the
// next entries are inflated.
#include "fs/ZipFileWriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <cwchar>

namespace tovrel {
namespace fs {

namespace {

// Files are written in blocks of at most this size.
const DWORD kWriteBlockSize = 8u << 20;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

void ClearReadOnly(const wchar_t* name)
{
    const DWORD attributes = ::GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(name, attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool WriteAll(HANDLE file, const unsigned char* data, size_t size, DWORD& error)
{
    while (size > 0) {
        const DWORD block = static_cast<DWORD>((std::min)(size, static_cast<size_t>(kWriteBlockSize)));
        DWORD written = 0;
        if (!::WriteFile(file, data, block, &written, nullptr) || written != block) {
            error = ::GetLastError();
            return false;
        }
        data += block;
        size -= block;
    }
    return true;
}

}  // namespace

size_t FolderPartLength(const wchar_t* name)
{
    size_t last = 0;
    for (size_t i = 0; name[i]; ++i)
        if (IsSeparator(name[i])) last = i;
    return last;
}

TemporaryFile::~TemporaryFile()
{
    m_file.reset();
    if (!m_path.empty()) ::DeleteFileW(m_path.c_str());
}

bool TemporaryFile::Create(const wchar_t* target, DWORD attributes, DWORD& error)
{
    static std::atomic<unsigned> counter{0};
    const std::wstring folder(target, FolderPartLength(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[64];
        std::swprintf(name, 64, L"~tovrel-%lx-%x.tmp", static_cast<unsigned long>(::GetCurrentProcessId()),
                      counter.fetch_add(1));
        m_path = folder.empty() ? std::wstring(name) : folder + L"\\" + name;
        m_file.reset(::CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes,
                                   nullptr));
        if (m_file) return true;
        error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    m_path.clear();
    return false;
}

bool TemporaryFile::SetSize(uint64_t size, DWORD& error)
{
    if (size == 0) return true;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    LARGE_INTEGER start = {};
    if (!::SetFilePointerEx(m_file.get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(m_file.get()) ||
        !::SetFilePointerEx(m_file.get(), start, nullptr, FILE_BEGIN)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

void TemporaryFile::SetTimes(const FILETIME& creation, const FILETIME& access, const FILETIME& modification)
{
    if (::GetFileType(m_file.get()) == FILE_TYPE_DISK) ::SetFileTime(m_file.get(), &creation, &access, &modification);
}

bool TemporaryFile::MoveTo(const wchar_t* target, DWORD& error)
{
    m_file.reset();
    if (!::MoveFileExW(m_path.c_str(), target, MOVEFILE_REPLACE_EXISTING)) {
        error = ::GetLastError();
        return false;
    }
    m_path.clear();
    return true;
}

ZipEntryResult WriteZipFile(const ZipFileJob& job, DWORD& error)
{
    ZipEntryResult result = ZipEntryResult::Extracted;
    if (libdeflate_crc32(0, job.data.get(), job.size) != job.crc) {
        result = ZipEntryResult::Damaged;
    } else {
        TemporaryFile file;
        if (!file.Create(job.name.c_str(), job.attributes, error) || !file.SetSize(job.size, error) ||
            !WriteAll(file.Handle(), job.data.get(), job.size, error)) {
            result = ZipEntryResult::CannotWrite;
        } else {
            file.SetTimes(job.creationTime, job.accessTime, job.modificationTime);
            if (!file.MoveTo(job.name.c_str(), error)) result = ZipEntryResult::CannotWrite;
        }
    }
    ClearReadOnly(job.name.c_str());
    return result;
}

ZipFileWriters::ZipFileWriters(std::vector<ZipEntryOutcome>& outcomes, std::atomic<int>* finished, int threads,
                               size_t maxBytes)
    : m_outcomes(outcomes), m_finished(finished), m_maxBytes(maxBytes)
{
    try {
        for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Run(); });
    } catch (...) {
        // Fewer threads, or none: the caller's thread writes what they cannot.
    }
}

ZipFileWriters::~ZipFileWriters()
{
    Drain();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void ZipFileWriters::Finish(const ZipFileJob& job)
{
    ZipEntryOutcome& outcome = m_outcomes[static_cast<size_t>(job.index)];
    outcome.result = WriteZipFile(job, outcome.error);
    if (m_finished) m_finished->fetch_add(1);
}

void ZipFileWriters::Submit(ZipFileJob job)
{
    if (m_threads.empty()) {
        Finish(job);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // A job larger than the bound waits until nothing else is held.
    m_changed.wait(lock, [&] { return m_bytesHeld == 0 || m_bytesHeld + job.size <= m_maxBytes; });
    m_bytesHeld += job.size;
    ++m_busy;
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_all();
}

void ZipFileWriters::Drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_busy == 0; });
}

void ZipFileWriters::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) return;
        ZipFileJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        Finish(job);
        const size_t size = job.size;
        job.data.reset();
        lock.lock();
        m_bytesHeld -= size;
        --m_busy;
        m_changed.notify_all();
    }
}

}  // namespace fs
}  // namespace tovrel
