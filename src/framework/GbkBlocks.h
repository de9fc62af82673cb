// GBK (code page 936) text widened to UTF-16 sixteen bytes at a time with the processor's
// SSSE3 instructions, for the code-page converter's fast path (framework/CodePage.cpp).
#pragma once

#include <cstddef>

namespace tovrel {
namespace framework {

// Whether the processor has SSSE3, so that WidenGbkBlocks may be called.
bool HasGbkBlocks();

// The table WidenGbkBlocks reads each character's unit from, at the character's byte and
// the next one as a big-endian pair: every pair whose first byte is ASCII holds that
// byte's value (the next byte belongs to a character of its own), every double-byte
// character its unit, and every other pair 0xFFFF, the mark of a pair the fast path does
// not take.
inline unsigned GbkPairIndex(unsigned first, unsigned next) { return first << 8 | next; }

// Widens the characters from text[p], which must start one, in blocks of sixteen bytes
// while characters start before `limit` and the byte after each block is inside `length`
// (limit <= length); then, where `limit` is `length` (at least sixteen bytes), the last
// bytes in one more block that the last sixteen of the text are shuffled into. A block is
// taken where each byte from 0x80 is a lead followed by its trail, also from 0x80, or
// such a trail, the table has every character and no byte is zero (which may end
// zero-terminated text); a lead in the last place of a block
// takes its trail (of any value the table has) from the next one. Stops before any other
// block. Advances `out` past the units written and returns the position reached, the
// start of a character. Writes up to sixteen units from the position of each block's
// first unit, never past `roomEnd`.
size_t WidenGbkBlocks(const unsigned char* text, size_t p, size_t limit, size_t length, const wchar_t* units,
                      wchar_t*& out, const wchar_t* roomEnd);

// Narrows UTF-16 units from text[p] to GBK in blocks of eight while a whole block lies
// before `limit` (limit <= length); then, where `limit` is `length` (at least eight
// units) and sixteen bytes of room are left, the last units in one more block made of the
// text's last eight. `bytes` is each unit's bytes as a little-endian store writes them
// (its one byte for ASCII, lead | trail << 8 for a double-byte character, 0 for a unit the
// table lacks and for the unit 0). A block is taken where the table has every unit and
// none is zero (which may end zero-terminated text); stops before any other block.
// Advances `out` past the bytes written and returns the position reached. Writes sixteen
// bytes from the position of each block's first byte, never past `roomEnd`: two bytes of
// room per unit take every whole block.
size_t NarrowGbkBlocks(const wchar_t* text, size_t p, size_t limit, size_t length, const unsigned short* bytes,
                       unsigned char*& out, const unsigned char* roomEnd);

}  // namespace framework
}  // namespace tovrel
