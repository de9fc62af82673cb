// The index of the lowest set bit, for the vector blocks' match masks.
#pragma once

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace tovrel {
namespace framework {

// The index of the lowest set bit of a nonzero mask.
inline unsigned LowestBit(unsigned mask)
{
#if defined(_MSC_VER)
    unsigned long index;
    _BitScanForward(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

}  // namespace framework
}  // namespace tovrel
