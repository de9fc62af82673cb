// The pipe that carries a child's standard output and error to the launcher: an
// inheritable write end for the child and an overlapped read end, whose reads can
// wait with a limit and be cancelled from another thread.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <cstddef>

namespace tovrel {
namespace process {

class CapturePipe {
public:
    enum class ReadResult { Data, End, TimedOut };

    CapturePipe() = default;
    ~CapturePipe();  // cancels a read still in progress before its buffer goes away
    CapturePipe(const CapturePipe&) = delete;
    CapturePipe& operator=(const CapturePipe&) = delete;

    // Makes both ends; false (and nothing made) on failure.
    bool Create();
    HANDLE WriteEnd() const { return m_write.get(); }
    // The launcher's copy of the write end, closed once the child has its own.
    void CloseWriteEnd() { m_write.reset(); }

    // Reads at most `size` bytes into `buffer`, waiting at most `timeout` ms for them.
    // Data: `got` bytes arrived. End: every writer has closed the pipe. TimedOut: the
    // read stays in progress, and the next call with the same buffer waits on it.
    ReadResult Read(void* buffer, DWORD size, DWORD timeout, DWORD& got);
    // Ends a read still in progress; true with `got` bytes if it completed meanwhile.
    bool Cancel(DWORD& got);
    // From another thread: makes a read in progress there end (with End).
    void Interrupt() { CancelIoEx(m_read.get(), nullptr); }

private:
    ReadResult Finish(DWORD& got);

    framework::FileHandle m_read;
    framework::FileHandle m_write;
    framework::KernelHandle m_event;
    OVERLAPPED m_overlapped = {};
    bool m_pending = false;
};

}  // namespace process
}  // namespace tovrel
