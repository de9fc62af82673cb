// A listener on the debugger output channel, as a debug monitor listens: the shared
// buffer "DBWIN_BUFFER" and its two events. It keeps the messages of this process.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// Listens on a thread of its own from construction to destruction. Check listening() before
// relying on Take, which otherwise gives up only after its full wait.
class DebugChannel {
public:
    DebugChannel()
    {
        m_bufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
        m_dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
        if (m_mapping) m_view = static_cast<const char*>(MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, 4096));
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (m_bufferReady && m_dataReady && m_view && m_stop) {
            m_thread = CreateThread(nullptr, 0, Listen, this, 0, nullptr);
            // Senders wait for this event before they write, so it is set once there is a thread
            // to read the buffer.
            SetEvent(m_bufferReady);
        }
    }
    ~DebugChannel()
    {
        // The thread has to end before the view and the events go, because Run uses them.
        if (m_thread) {
            SetEvent(m_stop);
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        if (m_view) UnmapViewOfFile(m_view);
        for (HANDLE h : {m_mapping, m_bufferReady, m_dataReady, m_stop})
            if (h) CloseHandle(h);
    }
    DebugChannel(const DebugChannel&) = delete;
    DebugChannel& operator=(const DebugChannel&) = delete;

    bool listening() const { return m_thread != nullptr; }

    // The messages of this process since the last call, once everything sent before
    // the call has arrived.
    std::vector<std::string> Take()
    {
        // The marker is sent last, so once it is the newest message, the earlier ones of the
        // calling thread are in the list too. The wait is 500 times 10 ms, about five seconds.
        OutputDebugStringA(kMarker);
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (!m_messages.empty() && m_messages.back() == kMarker) {
                    std::vector<std::string> taken(m_messages.begin(), m_messages.end() - 1);
                    m_messages.clear();
                    return taken;
                }
            }
            Sleep(10);
        }
        return {"(the debugger output channel did not answer)"};
    }

private:
    static constexpr const char* kMarker = "--- end of messages ---";

    static DWORD WINAPI Listen(void* self) { return static_cast<DebugChannel*>(self)->Run(); }
    DWORD Run()
    {
        const HANDLE events[2] = {m_dataReady, m_stop};
        // Index 0 is data; the stop event gives index 1 and ends the loop.
        while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
            DWORD pid = 0;
            // The buffer starts with the sender's process id, 4 bytes, followed by the text, so at
            // most 4092 bytes are searched for its end.
            memcpy(&pid, m_view, sizeof pid);
            if (pid == GetCurrentProcessId()) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_messages.emplace_back(m_view + sizeof pid, strnlen(m_view + sizeof pid, 4096 - sizeof pid));
            }
            // Also set after messages of other processes, whose text is dropped: without it the
            // next sender would find no free buffer.
            SetEvent(m_bufferReady);
        }
        return 0;
    }

    HANDLE m_bufferReady = nullptr, m_dataReady = nullptr, m_mapping = nullptr, m_stop = nullptr, m_thread = nullptr;
    const char* m_view = nullptr;
    std::mutex m_lock;
    std::vector<std::string> m_messages;
};

}  // namespace testing_support
