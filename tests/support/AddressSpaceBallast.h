// Address space taken away for the tests of what a call does when memory runs out.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace testing_support {

// Takes every free run of address space of `smallest` bytes or more while it lives, so
// that no allocation of that size can succeed (smaller ones still can), except runs of
// the sizes given in `kept` (taken first and handed back), so that an allocation of
// more than `smallest` succeeds only where one of those runs has room. Reserved only: no
// memory is used. (Asks the platform itself: under Wine, free space can show as
// reserved.)
class AddressSpaceBallast {
public:
    explicit AddressSpaceBallast(size_t smallest, const std::vector<size_t>& kept = {})
    {
        std::vector<void*> keep;
        for (size_t size : kept) {
            if (void* run = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) keep.push_back(run);
        }
        for (size_t size = size_t(1) << 30; size >= smallest; size /= 2) {
            while (void* taken = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) m_taken.push_back(taken);
        }
        for (void* run : keep) VirtualFree(run, 0, MEM_RELEASE);
    }
    ~AddressSpaceBallast()
    {
        for (void* taken : m_taken) VirtualFree(taken, 0, MEM_RELEASE);
    }
    AddressSpaceBallast(const AddressSpaceBallast&) = delete;
    AddressSpaceBallast& operator=(const AddressSpaceBallast&) = delete;

private:
    std::vector<void*> m_taken;
};

}  // namespace testing_support
