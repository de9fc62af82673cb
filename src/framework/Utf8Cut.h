// Where UTF-8 text may be cut so that a decoder reads the bytes before the cut as it
// reads them in the whole text: for the converter's pieces and the capture's chunks.
#pragma once

#include <cstddef>

namespace tovrel {
namespace framework {

// Bytes a sequence announces by its lead byte (1 for a byte that leads none: a decoder
// decides about those on its own).
inline size_t Utf8AnnouncedLength(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The first byte from `start` on whose sequence reaches past `end`, or `end` when none
// does. A decoder looks at most three bytes past a lead byte, as many as the lead's
// pattern announces, so only the last three bytes before `end` can reach past it.
inline size_t FirstUtf8SequenceCrossing(const unsigned char* bytes, size_t start, size_t end)
{
    for (size_t p = end - start > 3 ? end - 3 : start; p < end; ++p) {
        if (p + Utf8AnnouncedLength(bytes[p]) > end) return p;
    }
    return end;
}

}  // namespace framework
}  // namespace tovrel
