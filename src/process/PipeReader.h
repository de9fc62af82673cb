// Reads the capture pipe on a thread of its own into a small ring of fixed blocks, so
// that the launcher's thread decodes what has arrived while the next bytes are read,
// and waits with its deadline. Nothing is allocated once the reader runs.
#pragma once

#include "CapturePipe.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace tovrel {
namespace process {

class PipeReader {
public:
    enum class State { Block, End, TimedOut };

    explicit PipeReader(CapturePipe& pipe);
    ~PipeReader();  // stops the thread
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Starts the thread; false (nothing started) when its blocks or the thread cannot
    // be had.
    bool Start();
    // Waits at most `timeout` ms for the next block read from the pipe and points
    // `data` and `size` at it, until Release. End: the pipe has ended and every block
    // has been taken.
    State Take(const char*& data, size_t& size, DWORD timeout);
    // The block that Take gave is decoded: the reader may fill it again.
    void Release();
    // Ends the read in progress and the thread; what was read stays to be taken.
    void Stop();

private:
    void Run();
    char* BlockAt(size_t index) const { return m_blocks.get() + index % kBlocks * kBlockSize; }

    static const size_t kBlockSize = 256 * 1024;
    static const size_t kBlocks = 4;  // 1 MiB ahead of the decoding at most

    CapturePipe& m_pipe;
    std::unique_ptr<char[]> m_blocks;
    size_t m_sizes[kBlocks] = {};
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_head = 0;   // the next block to decode
    size_t m_filled = 0;  // blocks read and not yet released
    bool m_ended = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace process
}  // namespace tovrel
