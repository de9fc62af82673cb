#include "CapturePipe.h"

#include <string>

namespace tovrel {
namespace process {
namespace {

// A name no other pipe has: this process and thread, and the performance counter;
// the first-instance flag refuses a name that is taken after all.
std::wstring UniquePipeName(int attempt)
{
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    return L"\\\\.\\pipe\\tovrel.capture." + std::to_wstring(GetCurrentProcessId()) + L"." +
           std::to_wstring(GetCurrentThreadId()) + L"." + std::to_wstring(counter.QuadPart) + L"." +
           std::to_wstring(attempt);
}

const int kNameAttempts = 4;

}  // namespace

CapturePipe::~CapturePipe()
{
    DWORD ignored = 0;
    // Runs before the members are destroyed, so the handles and m_overlapped still exist while the
    // read winds down.
    Cancel(ignored);
}

bool CapturePipe::Create()
{
    m_event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_event) return false;
    for (int attempt = 0; attempt < kNameAttempts && !m_read; ++attempt) {
        const std::wstring name = UniquePipeName(attempt);
        framework::FileHandle read(CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0, nullptr));
        if (!read) continue;
        // Only the write end is inheritable; the read end, made without such attributes, stays in
        // this process.
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        m_write.reset(CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inheritable, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!m_write) return false;  // someone else connected first
        // The read end is stored only once the write end is open, so a set m_read means a complete
        // pipe and ends the loop.
        m_read = std::move(read);
    }
    return static_cast<bool>(m_read);
}

bool CapturePipe::Begin(void* buffer, DWORD size)
{
    m_overlapped = OVERLAPPED{};
    m_overlapped.hEvent = m_event.get();
    m_completed = ReadFile(m_read.get(), buffer, size, nullptr, &m_overlapped) != FALSE;
    if (!m_completed && GetLastError() != ERROR_IO_PENDING) return false;
    m_pending = true;
    return true;
}

CapturePipe::ReadResult CapturePipe::Wait(DWORD timeout, DWORD& got)
{
    got = 0;
    if (!m_pending) return ReadResult::End;
    if (!m_completed && WaitForSingleObject(m_event.get(), timeout) != WAIT_OBJECT_0) return ReadResult::TimedOut;
    m_pending = false;
    return Finish(got);
}

CapturePipe::ReadResult CapturePipe::Finish(DWORD& got)
{
    if (!GetOverlappedResult(m_read.get(), &m_overlapped, &got, FALSE)) return ReadResult::End;
    return ReadResult::Data;
}

bool CapturePipe::Cancel(DWORD& got)
{
    got = 0;
    if (!m_pending) return false;
    m_pending = false;
    CancelIoEx(m_read.get(), &m_overlapped);
    // Waits for the read to be done with the buffer, cancelled or completed.
    return GetOverlappedResult(m_read.get(), &m_overlapped, &got, TRUE) && got > 0;
}

}  // namespace process
}  // namespace tovrel
