// ASCII runs converted sixteen characters at a time with the processor's SSE2
// instructions, for the code-page converter's fast path (framework/CodePage.cpp), and
// zeros and the size of UTF-8 text in UTF-16 units found as fast.
#pragma once

#include <cstddef>

namespace tovrel {
namespace framework {

// Whether the processor has SSE2, so that the two functions below may be called.
bool HasAsciiBlocks();

// The length of the run of ASCII bytes (below 0x80) at the start of `in`, at most
// `count` (16 or more), widened to UTF-16 units in `out`. Works in blocks of sixteen and
// writes whole blocks: up to sixteen units past the run, within the `count` units that
// `out` must have room for.
size_t WidenAsciiRun(const unsigned char* in, size_t count, wchar_t* out);

// Widens the run of ASCII bytes at the start of `in`, whose first byte must be ASCII, at
// most `count`: by WidenAsciiRun where `blocks` (HasAsciiBlocks()) and sixteen bytes
// remain, else byte by byte. Returns the bytes widened; the vector blocks may stop before
// a last part of the run shorter than a block, which a further call takes. `out` must
// have room for `count` units.
inline size_t WidenAscii(const unsigned char* in, size_t count, wchar_t* out, bool blocks)
{
    if (blocks && count >= 16) return WidenAsciiRun(in, count, out);
    size_t i = 0;
    do out[i] = in[i];
    while (++i < count && in[i] < 0x80);
    return i;
}

// The same for UTF-16 units from 1 to 0x7F, narrowed to bytes: the run ends before a zero
// unit too, so that zero-terminated text can end there.
size_t NarrowAsciiRun(const wchar_t* in, size_t count, unsigned char* out);

// The number of bytes (units) before the first zero among the first `count`, or `count`.
size_t BytesBeforeZero(const char* in, size_t count);
size_t UnitsBeforeZero(const wchar_t* in, size_t count);

// Copies `bytes` bytes, 16 or more, in blocks of sixteen, the last one ending at the last
// byte (it may overlap the one before). The buffers must not overlap.
void CopyInBlocks(void* to, const void* from, size_t bytes);

// The UTF-16 units that `count` bytes of well-formed UTF-8 make: one per byte that is not
// a continuation byte, and one more per lead of a four-byte sequence.
size_t CountUtf8Units(const unsigned char* in, size_t count);

}  // namespace framework
}  // namespace tovrel
