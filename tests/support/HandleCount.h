// The number of handles this process holds, for the tests that check that operations
// release what they open. GetProcessHandleCount where the platform answers it; Wine
// answers 0, so there every possible handle value is asked for in turn (handles are
// multiples of 4, handed out from the lowest free one, so 512 free values in a row
// end the table). A query of the system's whole
// handle list is avoided: under Wine it can bring the server down while other
// programs start and end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

namespace testing_support {

inline DWORD OpenHandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    const unsigned kMissesAfterTheLast = 512;
    unsigned misses = 0;
    for (ULONG_PTR value = 4; misses < kMissesAfterTheLast; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            misses = 0;
        } else {
            ++misses;
        }
    }
    return count;
}

// Runs `operation` once (for what the platform makes once per process), then `times`
// times more: the handle count must not have grown with the calls. A leak grows with
// them; a handle or two that the platform makes once, late (a thread pool's, a
// cache's), does not.
inline void ExpectNoHandleLeft(const char* what, int times, const std::function<void()>& operation)
{
    operation();
    const DWORD before = OpenHandleCount();
    for (int i = 0; i < times; ++i) operation();
    const DWORD kMadeOnce = 2;
    EXPECT_LE(OpenHandleCount(), before + kMadeOnce) << what;
}

}  // namespace testing_support
