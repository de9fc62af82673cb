// UTF-8 validated and widened to UTF-16 sixteen bytes at a time with the processor's
// SSSE3 instructions, for the code-page converter's fast path (framework/CodePage.cpp).
#pragma once

#include <cstddef>

namespace tovrel {
namespace text {

// Whether the processor has SSSE3, so that WidenUtf8Blocks may be called.
bool HasUtf8Blocks();

// Widens the well-formed one- to three-byte characters at the start of `in` (which must
// start a character) block by block while sixteen bytes remain of `count`: each block of
// sixteen bytes gives the characters up to the last one that starts in its last three
// bytes (13 to 15 bytes; a block of ASCII alone all 16). Stops before a block that holds
// anything else (a four-byte character, an ill-formed sequence, E0 or ED leads it cannot
// check). Advances `out` past the units written and returns the bytes taken. Writes up
// to sixteen units past those it counts.
size_t WidenUtf8Blocks(const unsigned char* in, size_t count, wchar_t*& out);

// Widens the last `count` bytes (1 to 15) of a text, which start a character, in one
// block, when they are well-formed one- to three-byte characters that all end inside
// them: returns `count` and advances `out` past the units written; else returns 0 and
// writes nothing that counts. The sixteen bytes that end at in + count must be readable
// (the text holds at least sixteen bytes). Writes up to sixteen units at `out`.
size_t WidenUtf8Tail(const unsigned char* in, size_t count, wchar_t*& out);

}  // namespace text
}  // namespace tovrel
