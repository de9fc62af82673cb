// UTF-8 validated and widened to UTF-16 sixteen bytes at a time with the processor's
// SSSE3 instructions, for the code-page converter's fast path (framework/CodePage.cpp).
#pragma once

#include <cstddef>

namespace tovrel {
namespace framework {

// Whether the processor has SSSE3, so that WidenUtf8Blocks may be called.
bool HasUtf8Blocks();

// Widens the well-formed one- to three-byte characters at the start of `in` (which must
// start a character) block by block while sixteen bytes remain of `count`: each block of
// sixteen bytes (or two together) gives the characters up to the last one that starts in
// its last three bytes. Then the last bytes in one more step, when they are such
// characters that all end inside them: fewer than 32 left of a `count` of 32 or more
// with 32 units of room before `roomEnd`, or fewer than sixteen of a `count` of sixteen
// or more with sixteen units of room. Stops before a block that holds anything else (a
// four-byte character, an ill-formed sequence, E0 or ED leads it cannot check, a zero
// byte, which may end zero-terminated text). Advances `out` past the units written and
// returns the bytes taken. Writes up to sixteen units
// past those it counts, and in that last step up to 32 at the units' start, never past
// `roomEnd`.
size_t WidenUtf8Blocks(const unsigned char* in, size_t count, wchar_t*& out, const wchar_t* roomEnd);

}  // namespace framework
}  // namespace tovrel
