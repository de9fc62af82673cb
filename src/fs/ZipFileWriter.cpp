// Writing extracted files through temporary files, and the pool that does it while the
// next entries are inflated.
#include "fs/ZipFileWriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <cwchar>
#include <new>

namespace tovrel {
namespace fs {

namespace {

// Files are written in blocks of at most this size.
const DWORD kWriteBlockSize = 8u << 20;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Writes `size` bytes to `file` in blocks of at most 8 MiB; false with the system's error.
bool WriteWhole(HANDLE file, const unsigned char* data, size_t size, DWORD& error)
{
    // Size 0 skips the loop and succeeds. 20 MiB goes out as writes of 8, 8 and 4 MiB.
    while (size > 0) {
        // The minimum is taken as size_t and only then narrowed, so a size of 4 GiB or more is not
        // cut to its low 32 bits.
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

bool SetFileSize(HANDLE file, uint64_t size, DWORD& error)
{
    if (size == 0) return true;
    LARGE_INTEGER end, start = {};
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile puts the end at the current pointer, so the pointer goes to `size` first and
    // then back to 0, where the first write must start.
    if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file) ||
        !::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

ZipEntryResult CheckExistingTarget(const wchar_t* name, bool replaceExisting, DWORD& error)
{
    const DWORD existing = ::GetFileAttributesW(name);
    // Any failure to read the attributes counts as nothing there; the create or move that follows
    // reports its own error.
    if (existing == INVALID_FILE_ATTRIBUTES) return ZipEntryResult::Extracted;
    // The order decides the answer: a folder is reported as such even when replacing is off, and a
    // read-only file that is to be kept gives Exists, not access denied.
    if (existing & FILE_ATTRIBUTE_DIRECTORY) return ZipEntryResult::FolderExists;
    if (!replaceExisting) return ZipEntryResult::Exists;
    if (existing & FILE_ATTRIBUTE_READONLY) {
        error = ERROR_ACCESS_DENIED;
        return ZipEntryResult::CannotWrite;
    }
    return ZipEntryResult::Extracted;
}

void ClearReadOnly(const wchar_t* name)
{
    const DWORD attributes = ::GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(name, attributes & ~FILE_ATTRIBUTE_READONLY);
}

// "a/b/c.txt" gives 3, the length of "a/b"; "c.txt" gives 0.
size_t FolderPartLength(const wchar_t* name)
{
    size_t last = 0;
    for (size_t i = 0; name[i]; ++i)
        if (IsSeparator(name[i])) last = i;
    return last;
}

TemporaryFile::~TemporaryFile()
{
    // The handle was opened without sharing, so it must be closed before the file can be deleted
    // by name.
    m_file.reset();
    if (!m_path.empty()) ::DeleteFileW(m_path.c_str());
}

bool TemporaryFile::Create(const wchar_t* target, DWORD attributes, DWORD& error)
{
    // Shared by all threads of the process, so two of them never try the same name at once; the
    // process id in the name separates other processes.
    static std::atomic<unsigned> counter{0};
    const std::wstring folder(target, FolderPartLength(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[64];
        std::swprintf(name, 64, L"~tovrel-%lx-%x.tmp", static_cast<unsigned long>(::GetCurrentProcessId()),
                      counter.fetch_add(1));
        // With no folder part the bare name is used; a backslash in front of it would mean the
        // root of the drive.
        m_path = folder.empty() ? std::wstring(name) : folder + L"\\" + name;
        m_file.reset(::CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes,
                                   nullptr));
        if (m_file) return true;
        error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    // After a failure the path may name a file made by someone else, and the destructor deletes
    // whatever the path names.
    m_path.clear();
    return false;
}

bool TemporaryFile::SetSize(uint64_t size, DWORD& error) { return SetFileSize(m_file.get(), size, error); }

void TemporaryFile::SetTimes(const FILETIME& creation, const FILETIME& access, const FILETIME& modification)
{
    if (::GetFileType(m_file.get()) == FILE_TYPE_DISK) ::SetFileTime(m_file.get(), &creation, &access, &modification);
}

bool TemporaryFile::MoveTo(const wchar_t* target, DWORD& error)
{
    // The unshared handle would block the rename. If the move fails, the path is kept, so the
    // destructor still removes the temporary file.
    m_file.reset();
    if (!::MoveFileExW(m_path.c_str(), target, MOVEFILE_REPLACE_EXISTING)) {
        error = ::GetLastError();
        return false;
    }
    m_path.clear();
    return true;
}

namespace {

ZipEntryResult WriteNewFile(HANDLE file, const ZipFileJob& job, DWORD& error)
{
    // Only files that take more than one block get their size in advance: exactly 8 MiB is one
    // write and skips it. The times are set after the bytes because writing would change the
    // modification time again.
    if ((job.size > kWriteBlockSize && !SetFileSize(file, job.size, error)) ||
        !WriteWhole(file, job.data.get(), job.size, error))
        return ZipEntryResult::CannotWrite;
    // The names that reach here are plain file names in the destination: disk files.
    ::SetFileTime(file, &job.creationTime, &job.accessTime, &job.modificationTime);
    return ZipEntryResult::Extracted;
}

// The existing file stays untouched until MoveTo; each earlier return leaves the temporary file to
// its destructor.
ZipEntryResult ReplaceFile(const ZipFileJob& job, DWORD& error)
{
    TemporaryFile file;
    if (!file.Create(job.name.c_str(), job.attributes, error) ||
        WriteNewFile(file.Handle(), job, error) != ZipEntryResult::Extracted)
        return ZipEntryResult::CannotWrite;
    return file.MoveTo(job.name.c_str(), error) ? ZipEntryResult::Extracted : ZipEntryResult::CannotWrite;
}

ZipEntryResult WriteJob(const ZipFileJob& job, DWORD& error)
{
    // Checked before any file is opened, so bytes that fail the CRC-32 never reach the disk.
    if (libdeflate_crc32(0, job.data.get(), job.size) != job.crc) return ZipEntryResult::Damaged;
    const wchar_t* name = job.name.c_str();
    // CREATE_NEW tests for the name and takes it in one step, so no file that appears meanwhile is
    // overwritten.
    framework::FileHandle file(
        ::CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, job.attributes, nullptr));
    if (file) {
        const ZipEntryResult result = WriteNewFile(file.get(), job, error);
        if (result != ZipEntryResult::Extracted) {
            // The file was made here a moment ago: a failed write takes it away again.
            file.reset();
            ::DeleteFileW(name);
        }
        return result;
    }
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
        return ZipEntryResult::CannotWrite;
    // FolderExists and Exists set no error of their own, so the failed create's code must not stay
    // beside them.
    error = 0;
    const ZipEntryResult existing = CheckExistingTarget(name, job.replaceExisting, error);
    if (existing != ZipEntryResult::Extracted) return existing;
    return ReplaceFile(job, error);
}

// Inflates a compressed job's bytes into `job.data`: Extracted, Damaged, or CannotWrite
// when memory for them cannot be had.
ZipEntryResult InflateJob(ZipFileJob& job, libdeflate_decompressor* decompressor, DWORD& error)
{
    if (!job.compressed) return ZipEntryResult::Extracted;
    job.data.reset(new (std::nothrow) unsigned char[job.size ? job.size : 1]);
    // A null decompressor, from a failed allocation, matters only here: stored jobs have already
    // returned above.
    if (!job.data || !decompressor) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return ZipEntryResult::CannotWrite;
    }
    // With a null pointer for the actual size, libdeflate succeeds only if the stream gives
    // exactly `job.size` bytes; a shorter or longer result ends as Damaged.
    const libdeflate_result inflated = libdeflate_deflate_decompress(
        decompressor, job.compressed.get(), job.compressedSize, job.data.get(), job.size, nullptr);
    job.compressed.reset();
    return inflated == LIBDEFLATE_SUCCESS ? ZipEntryResult::Extracted : ZipEntryResult::Damaged;
}

}  // namespace

ZipEntryResult WriteZipFile(ZipFileJob& job, libdeflate_decompressor* decompressor, DWORD& error)
{
    ZipEntryResult result = InflateJob(job, decompressor, error);
    if (result == ZipEntryResult::Extracted) result = WriteJob(job, error);
    // A new file is made without the read-only attribute; whatever else stands at the
    // name loses it, unless it is to be kept.
    if (result != ZipEntryResult::Extracted && result != ZipEntryResult::Exists) ClearReadOnly(job.name.c_str());
    return result;
}

BlockWriter::BlockWriter(HANDLE file, size_t blockSize, int blocks) : m_file(file), m_blockSize(blockSize)
{
    m_blocks.reserve(static_cast<size_t>(blocks));
    for (int i = 0; i < blocks; ++i) {
        std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[blockSize]);
        // Fewer blocks than asked for still work, since the ring is as long as `m_blocks`.
        if (!block) break;
        m_blocks.push_back(std::move(block));
    }
    m_sizes.resize(m_blocks.size());
    // Marked as failed at once, so Free returns nullptr before it would divide by a block count of
    // 0.
    if (m_blocks.empty()) {
        m_failed = true;
        m_error = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    try {
        // Started last, because Run uses the blocks and sizes straight away.
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        // Written on the caller's thread instead.
    }
}

BlockWriter::~BlockWriter()
{
    {
        std::lock_guard<SlimLock> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.WakeAll();
    // Run leaves on stopping only when no submitted block is left or a write failed, so `m_file`
    // must stay open until this join returns.
    if (m_thread.joinable()) m_thread.join();
}

unsigned char* BlockWriter::Free()
{
    std::unique_lock<SlimLock> lock(m_mutex);
    // The counts only grow, and their difference is the number of blocks in flight. With 4 blocks,
    // 6 submitted and 3 written, slots 3, 0 and 1 are in use and the caller gets 6 % 4 = 2.
    m_changed.Wait(lock, [&] { return m_failed || m_submitted - m_written < m_blocks.size(); });
    return m_failed ? nullptr : m_blocks[m_submitted % m_blocks.size()].get();
}

void BlockWriter::Submit(size_t size)
{
    if (!m_thread.joinable()) {
        m_sizes[m_submitted % m_blocks.size()] = size;
        // Runs without the lock, as Write takes it itself on failure. Both counts advance
        // together, so Free and Finish do not wait in this mode.
        Write(m_submitted++ % m_blocks.size());
        ++m_written;
        return;
    }
    {
        std::lock_guard<SlimLock> lock(m_mutex);
        // The size is stored before the count rises, since the count is what hands the block to
        // Run.
        m_sizes[m_submitted % m_blocks.size()] = size;
        ++m_submitted;
    }
    m_changed.WakeAll();
}

bool BlockWriter::Finish(uint32_t& crc, DWORD& error)
{
    std::unique_lock<SlimLock> lock(m_mutex);
    // After a failure Run may return with blocks unwritten, so waiting for equal counts alone
    // could last forever.
    m_changed.Wait(lock, [&] { return m_failed || m_written == m_submitted; });
    crc = m_crc;
    error = m_error;
    return !m_failed;
}

// Called with the block's bytes owned by the writing side.
void BlockWriter::Write(size_t block)
{
    const unsigned char* data = m_blocks[block].get();
    const size_t size = m_sizes[block];
    // The CRC-32 continues from the previous block, so blocks must pass here one at a time and in
    // order.
    m_crc = libdeflate_crc32(m_crc, data, size);
    DWORD error = 0;
    if (!WriteWhole(m_file, data, size, error)) {
        std::lock_guard<SlimLock> lock(m_mutex);
        m_failed = true;
        m_error = error;
    }
}

void BlockWriter::Run()
{
    std::unique_lock<SlimLock> lock(m_mutex);
    for (;;) {
        m_changed.Wait(lock, [&] { return m_stopping || m_written < m_submitted; });
        if (m_written == m_submitted || m_failed) {
            if (m_stopping || m_failed) return;
            continue;
        }
        const size_t block = m_written % m_blocks.size();
        // Released so that the caller can fill and submit blocks during the write, and because
        // Write locks again on failure.
        lock.unlock();
        Write(block);
        lock.lock();
        ++m_written;
        m_changed.WakeAll();
    }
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
        std::lock_guard<SlimLock> lock(m_mutex);
        m_stopping = true;
    }
    m_queued.WakeAll();
    for (std::thread& thread : m_threads) thread.join();
    if (m_callerDecompressor) libdeflate_free_decompressor(m_callerDecompressor);
}

void ZipFileWriters::Finish(ZipFileJob& job, libdeflate_decompressor* decompressor)
{
    // No lock is held: each job writes its own slot. The vector must not be resized while jobs are
    // outstanding.
    ZipEntryOutcome& outcome = m_outcomes[static_cast<size_t>(job.index)];
    outcome.result = WriteZipFile(job, decompressor, outcome.error);
    if (m_finished) m_finished->fetch_add(1);
}

void ZipFileWriters::Submit(ZipFileJob job)
{
    if (m_threads.empty()) {
        if (!m_callerDecompressor) m_callerDecompressor = libdeflate_alloc_decompressor();
        Finish(job, m_callerDecompressor);
        return;
    }
    std::unique_lock<SlimLock> lock(m_mutex);
    // A job larger than the bound waits until nothing else is held.
    const size_t size = job.size + job.compressedSize;
    // With a bound of 100 and 70 held, a job of 40 waits until at most 60 are held.
    m_written.Wait(lock, [&] { return m_bytesHeld == 0 || m_bytesHeld + size <= m_maxBytes; });
    m_jobs.push_back(std::move(job));
    m_bytesHeld += size;
    // Counted from queueing, not from when a thread takes the job, so Drain cannot return while
    // one is still waiting.
    ++m_busy;
    lock.unlock();
    m_queued.WakeOne();
}

void ZipFileWriters::Drain()
{
    std::unique_lock<SlimLock> lock(m_mutex);
    m_written.Wait(lock, [&] { return m_busy == 0; });
}

void ZipFileWriters::Run()
{
    // Each thread inflates with a decompressor of its own.
    struct Decompressor {
        libdeflate_decompressor* const get = libdeflate_alloc_decompressor();
        ~Decompressor() { if (get) libdeflate_free_decompressor(get); }
    } decompressor;
    std::unique_lock<SlimLock> lock(m_mutex);
    for (;;) {
        m_queued.Wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        // Reached with an empty queue only when stopping, so queued jobs are still written first.
        if (m_jobs.empty()) return;
        ZipFileJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        // Must equal what Submit added, or `m_bytesHeld` would drift; WriteZipFile frees the
        // compressed buffer but leaves both sizes alone.
        const size_t size = job.size + job.compressedSize;
        Finish(job, decompressor.get);
        // Freed before the bytes are subtracted, so a waiting Submit is not let in while this
        // memory is still in use.
        job.data.reset();
        job.compressed.reset();
        lock.lock();
        m_bytesHeld -= size;
        --m_busy;
        // Submit and Drain wait here for different conditions; waking a single thread could pick
        // one that cannot go on.
        m_written.WakeAll();
    }
}

}  // namespace fs
}  // namespace tovrel
