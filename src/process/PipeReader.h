// Reads the capture pipe into two blocks in turn with overlapped reads: while the bytes
// of one block are decoded, the next read fills the other, and waiting for a read keeps
// the launcher's deadline. All on the launcher's thread: no hand-over between threads.
// Nothing is allocated once the reads have started.
#pragma once

#include "CapturePipe.h"

#include <cstddef>
#include <memory>

namespace tovrel {
namespace process {

class PipeReader {
public:
    enum class State { Block, End, TimedOut };
    // Bytes before each block that the decoder may use (for a sequence a read cut).
    static const size_t kHeadroom = 4;

    explicit PipeReader(CapturePipe& pipe);
    ~PipeReader();  // ends the read in progress
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Starts reading; false (nothing started) when the blocks cannot be had.
    bool Start();
    // Waits at most `timeout` ms for the next block read from the pipe and points `data`
    // and `size` at it: the block, with kHeadroom bytes before it, is the caller's to
    // change until the next Take. End: the pipe has ended, or the reads were stopped,
    // and every block has been taken.
    State Take(char*& data, size_t& size, DWORD timeout);
    // Ends the read in progress; what it had read stays to be taken.
    void Stop();

private:
    char* BlockAt(int which) const { return m_blocks.get() + static_cast<size_t>(which) * (kHeadroom + kBlockSize) + kHeadroom; }
    void BeginRead(int which);

    static const size_t kBlockSize = 256 * 1024;

    CapturePipe& m_pipe;
    std::unique_ptr<char[]> m_blocks;
    int m_reading = 0;         // the block the read in progress fills
    bool m_inProgress = false;
    size_t m_stoppedWith = 0;  // bytes of the read that Stop ended, still to be taken
};

}  // namespace process
}  // namespace tovrel
