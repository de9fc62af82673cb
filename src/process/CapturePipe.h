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

    // Starts a read of at most `size` bytes into `buffer`, which must stay until the read
    // is done (Wait or Cancel); no other read may be in progress. False when every writer
    // has closed the pipe.
    bool Begin(void* buffer, DWORD size);
    // Waits at most `timeout` ms for the read begun. Data: `got` bytes arrived. End:
    // every writer has closed the pipe. TimedOut: the read stays in progress, and the
    // next call waits on it.
    ReadResult Wait(DWORD timeout, DWORD& got);
    // Ends a read still in progress; true with `got` bytes if it completed meanwhile.
    bool Cancel(DWORD& got);

private:
    ReadResult Finish(DWORD& got);

    framework::FileHandle m_read;
    framework::FileHandle m_write;
    framework::KernelHandle m_event;
    OVERLAPPED m_overlapped = {};
    bool m_pending = false;   // a read begun and not yet waited for
    bool m_completed = false;  // ... which completed when it was begun
};

}  // namespace process
}  // namespace tovrel
