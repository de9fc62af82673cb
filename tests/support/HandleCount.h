// The number of handles this process holds, for the tests that check that operations
// release what they open. GetProcessHandleCount where the platform answers it; Wine
// answers 0, so there every possible handle value is asked for in turn (handles are
// multiples of 4, handed out from the lowest free one). A query of the system's whole
// handle list is avoided: under Wine it can bring the server down while other
// programs start and end.
#pragma once

#include <windows.h>

namespace testing_support {

inline DWORD OpenHandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    const unsigned kMissesAfterTheLast = 4096;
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

}  // namespace testing_support
