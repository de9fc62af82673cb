// Reads the capture pipe on a thread of its own, so that the launcher's thread decodes
// what has arrived while the next bytes are read, and waits with its deadline.
#pragma once

#include "CapturePipe.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovrel {
namespace process {

class PipeReader {
public:
    enum class State { Blocks, End, TimedOut };

    explicit PipeReader(CapturePipe& pipe);
    ~PipeReader();  // stops the thread
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Waits at most `timeout` ms for blocks read from the pipe and moves them into
    // `blocks` (in order). End: the pipe has ended and every block has been taken.
    State Take(std::vector<std::string>& blocks, DWORD timeout);
    // Ends the read in progress and the thread; what was read stays to be taken.
    void Stop();

private:
    void Run();

    static const size_t kBlockSize = 64 * 1024;
    static const size_t kMaxQueued = 32;  // 2 MiB ahead of the decoding at most

    CapturePipe& m_pipe;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_blocks;
    bool m_ended = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace process
}  // namespace tovrel
