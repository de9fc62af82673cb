// Long runs of document text passed eight UTF-16 units at a time with the processor's
// SSE2 instructions: the runs of character data between tags and the length of a new
// document. Call these only when tovrel::framework::HasAsciiBlocks() says the processor has
// SSE2 (framework/AsciiBlocks.h).
//
// The first two read zero-terminated text whose length is not known. They read it in aligned
// blocks of sixteen bytes, which may reach past the terminating zero but never past the
// memory page that holds it; text at an odd address is read one unit at a time.
#pragma once

#include <cstddef>

namespace tovrel {
namespace xml {

// The number of units before the first '<', '>' or zero.
size_t UnitsBeforeTagMark(const wchar_t* text);

// The number of units before the terminating zero.
size_t UnitsBeforeEnd(const wchar_t* text);

// The number of units before the first `a` or `b` among the first `length`, or `length`.
// Reads only those units.
size_t UnitsBeforeEither(const wchar_t* text, size_t length, wchar_t a, wchar_t b);

// A quoted value read a block at a time: `start` is the offset in `text` of its first
// unit after the opening `quote`, and the first `readable` units of `text` may be read.
// Its end is the offset of the closing quote or the terminating zero, and its first '&'
// is counted from `start` (the value's length when it has none). False where a block
// would reach past `readable`; the scan one unit at a time then reads it.
struct QuotedValue {
    int end;
    int firstAmp;
};
bool ReadQuotedValue(const wchar_t* text, int start, wchar_t quote, int readable, QuotedValue& read);

}  // namespace xml
}  // namespace tovrel
