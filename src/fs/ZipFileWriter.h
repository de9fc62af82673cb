// Writing extracted files: a temporary file beside the target that takes the target's
// name only once whole and checked, and a small pool of threads that inflates and
// writes entries read into memory while the next ones are read.
#pragma once

#include "framework/Handles.h"
#include "fs/ZipExtraction.h"

#include <windows.h>
#include <libdeflate.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovrel {
namespace fs {

// A slim reader/writer lock held exclusively, and a condition variable on it: the
// system's own, which wait in the process where it can (under Wine: without a round
// trip to its server, which every file operation already queues for).
class SlimLock {
public:
    SlimLock() { ::InitializeSRWLock(&m_lock); }
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;
    void lock() { ::AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ::ReleaseSRWLockExclusive(&m_lock); }
    SRWLOCK* Native() { return &m_lock; }

private:
    SRWLOCK m_lock;
};

class SlimCondition {
public:
    SlimCondition() { ::InitializeConditionVariable(&m_condition); }
    SlimCondition(const SlimCondition&) = delete;
    SlimCondition& operator=(const SlimCondition&) = delete;
    // Waits, the lock held by `lock` released meanwhile, until `ready()` holds.
    template <typename Ready>
    void Wait(std::unique_lock<SlimLock>& lock, Ready ready)
    {
        while (!ready()) ::SleepConditionVariableSRW(&m_condition, lock.mutex()->Native(), INFINITE, 0);
    }
    void WakeAll() { ::WakeAllConditionVariable(&m_condition); }
    void WakeOne() { ::WakeConditionVariable(&m_condition); }

private:
    CONDITION_VARIABLE m_condition;
};

// The folder part of a name: the length of the text before its last separator (0 when none).
size_t FolderPartLength(const wchar_t* name);

// What stands at an entry's target: Extracted when nothing does or a file that may be
// replaced; FolderExists; Exists for a file to keep (`replaceExisting` false);
// CannotWrite (access denied) for a read-only file, which Windows refuses to open for
// writing.
ZipEntryResult CheckExistingTarget(const wchar_t* name, bool replaceExisting, DWORD& error);
// Takes the read-only attribute from a file of that name, if there is one.
void ClearReadOnly(const wchar_t* name);
// Gives `file` its final size (nothing to do for 0), its pointer left at the start;
// false with the system's error.
bool SetFileSize(HANDLE file, uint64_t size, DWORD& error);

// A temporary file beside an entry's target, removed when it goes out of scope unless
// it was moved into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Creates a new file in the folder part of `target` (relative to the current folder).
    bool Create(const wchar_t* target, DWORD attributes, DWORD& error);
    HANDLE Handle() const { return m_file.get(); }
    // Gives the file its final size before it is written; false with the system's error.
    bool SetSize(uint64_t size, DWORD& error);
    // Sets the times when the file is a disk file.
    void SetTimes(const FILETIME& creation, const FILETIME& access, const FILETIME& modification);
    // Closes the file and gives it the target's name, replacing a file of that name.
    bool MoveTo(const wchar_t* target, DWORD& error);

private:
    framework::FileHandle m_file;
    std::wstring m_path;
};

// Writes a file's bytes in the order given, with their CRC-32, on a thread of its own
// while the caller fills the next block (on the caller's thread when no thread can be had).
class BlockWriter {
public:
    BlockWriter(HANDLE file, size_t blockSize, int blocks);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    size_t BlockSize() const { return m_blockSize; }
    // A block to fill (waits for one to be free); nullptr once a write failed.
    unsigned char* Free();
    // The block from Free() holds `size` bytes: write them.
    void Submit(size_t size);
    // Waits for every block; false with the system's error when a write failed.
    bool Finish(uint32_t& crc, DWORD& error);

private:
    void Write(size_t block);
    void Run();

    HANDLE m_file;
    const size_t m_blockSize;
    std::vector<std::unique_ptr<unsigned char[]>> m_blocks;
    std::vector<size_t> m_sizes;
    size_t m_submitted = 0, m_written = 0;  // counts of blocks
    uint32_t m_crc = 0;
    DWORD m_error = 0;
    bool m_failed = false, m_stopping = false;
    SlimLock m_mutex;
    SlimCondition m_changed;
    std::thread m_thread;
};

// An entry whose bytes are in memory, to be written under its name.
struct ZipFileJob {
    int index = 0;
    std::wstring name;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;  // without read-only
    FILETIME creationTime{}, accessTime{}, modificationTime{};
    uint32_t crc = 0;  // what the bytes must give
    std::unique_ptr<unsigned char[]> data;  // the bytes; inflated by the writer when `compressed` holds them
    size_t size = 0;
    std::unique_ptr<unsigned char[]> compressed;  // the raw deflate stream, or null
    size_t compressedSize = 0;
    bool replaceExisting = true;
};

// Writes the job's bytes (inflated with `decompressor` first when compressed, CRC-32
// checked) under its name: Extracted, Damaged, FolderExists, Exists (when not
// replacing), or CannotWrite with the system's error.
// Where no file has the name, the file is made under it at once (nothing to lose if
// the write fails: it is removed); an existing file is replaced through a temporary
// file moved over it when whole. A file of the name that is read-only afterwards loses
// that attribute.
ZipEntryResult WriteZipFile(ZipFileJob& job, libdeflate_decompressor* decompressor, DWORD& error);

// Threads that run WriteZipFile for the jobs handed to them, each result going into
// the job's slot of `outcomes`. Holds at most `maxBytes` of jobs, compressed and
// inflated bytes together (more wait); with no thread to be had, jobs are written on
// the caller's thread.
class ZipFileWriters {
public:
    ZipFileWriters(std::vector<ZipEntryOutcome>& outcomes, std::atomic<int>* finished, int threads, size_t maxBytes);
    ~ZipFileWriters();
    ZipFileWriters(const ZipFileWriters&) = delete;
    ZipFileWriters& operator=(const ZipFileWriters&) = delete;

    void Submit(ZipFileJob job);
    // Returns once every job handed over is written.
    void Drain();

private:
    void Run();
    void Finish(ZipFileJob& job, libdeflate_decompressor* decompressor);

    std::vector<ZipEntryOutcome>& m_outcomes;
    std::atomic<int>* m_finished;
    const size_t m_maxBytes;
    SlimLock m_mutex;
    SlimCondition m_queued;   // a job was queued, or the writers are to stop
    SlimCondition m_written;  // a job was written
    std::deque<ZipFileJob> m_jobs;
    size_t m_bytesHeld = 0;  // of jobs queued or being written
    int m_busy = 0;          // jobs queued or being written
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    libdeflate_decompressor* m_callerDecompressor = nullptr;  // for jobs written on the caller's thread
};

}  // namespace fs
}  // namespace tovrel
