// The framework's synchronisation objects: CMutex, an unnamed (or named) kernel mutex,
// and CSingleLock, which holds one lock on it for a scope.
#pragma once

#include "framework/Platform.h"

namespace tovrel {
namespace framework {

class CMutex {
public:
    // A mutex not owned by the creating thread unless `initiallyOwn`; unnamed for a null name.
    explicit CMutex(BOOL initiallyOwn = FALSE, const wchar_t* name = nullptr)
        : m_handle(::CreateMutexW(nullptr, initiallyOwn, name))
    {
    }
    ~CMutex()
    {
        if (m_handle) ::CloseHandle(m_handle);
    }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    HANDLE Handle() const { return m_handle; }
    // Waits up to `timeout` milliseconds for the mutex; TRUE once this thread owns it.
    BOOL Lock(DWORD timeout = INFINITE)
    {
        if (!m_handle) return FALSE;
        const DWORD result = ::WaitForSingleObject(m_handle, timeout);
        // An abandoned mutex is owned all the same; what it guarded may be half written.
        return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    BOOL Unlock() { return m_handle && ::ReleaseMutex(m_handle); }

private:
    HANDLE m_handle;
};

// One lock on a mutex, released when the object goes out of scope.
class CSingleLock {
public:
    explicit CSingleLock(CMutex* mutex, BOOL lockNow = FALSE) : m_mutex(mutex)
    {
        if (lockNow) Lock();
    }
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    BOOL Lock(DWORD timeout = INFINITE)
    {
        if (!m_locked && m_mutex) m_locked = m_mutex->Lock(timeout);
        return m_locked;
    }
    BOOL Unlock()
    {
        if (m_locked) m_locked = !m_mutex->Unlock();
        return !m_locked;
    }
    BOOL IsLocked() const { return m_locked; }

private:
    CMutex* m_mutex;
    BOOL m_locked = FALSE;
};

}  // namespace framework
}  // namespace tovrel

using CMutex = tovrel::framework::CMutex;
using CSingleLock = tovrel::framework::CSingleLock;
