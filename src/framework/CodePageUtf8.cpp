// The UTF-8 fast path of the code-page converter (see CodePageFast.h): validated UTF-8
// widened in vector blocks and by its lead bytes' table, UTF-16 narrowed by a table of
// every unit's bytes.
#include "CodePageFast.h"

#include "framework/Utf8Blocks.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tovrel {
namespace framework {
namespace code_page {
namespace {

// What a UTF-8 lead byte starts when the sequence is well formed: its length (0 for a
// byte that starts none) and the range of its second byte, which rules out overlong
// forms, surrogates and code points past U+10FFFF. Later bytes are 0x80-0xBF.
struct Utf8Lead {
    unsigned char length, low, high;
};

constexpr std::array<Utf8Lead, 256> MakeUtf8Leads()
{
    std::array<Utf8Lead, 256> leads{};
    for (int b = 0xC2; b <= 0xDF; ++b) leads[b] = {2, 0x80, 0xBF};
    leads[0xE0] = {3, 0xA0, 0xBF};
    for (int b = 0xE1; b <= 0xEF; ++b) leads[b] = {3, 0x80, 0xBF};
    leads[0xED] = {3, 0x80, 0x9F};
    leads[0xF0] = {4, 0x90, 0xBF};
    for (int b = 0xF1; b <= 0xF3; ++b) leads[b] = {4, 0x80, 0xBF};
    leads[0xF4] = {4, 0x80, 0x8F};
    return leads;
}

constexpr std::array<Utf8Lead, 256> kUtf8Leads = MakeUtf8Leads();

bool IsContinuation(unsigned b) { return (b & 0xC0) == 0x80; }

// Whether four bytes of text (the first in the low byte) start with a three-byte sequence
// led by E1-EF, the most common in Chinese text: E0 needs a check of its own, and ED must
// not give a surrogate.
bool IsCommonThreeByteSequence(std::uint32_t bytes)
{
    return (bytes & 0xC0C0F0) == 0x8080E0 && (bytes & 0x0F) != 0 && (bytes & 0x200F) != 0x200D;
}

bool UseUtf8Blocks()
{
    static const bool available = tovrel::framework::HasUtf8Blocks();
    return available;
}

// The least text, in bytes, worth starting the UTF-8 vector blocks for.
const int kUtf8BlocksFrom = 16;

// The UTF-8 bytes of every UTF-16 unit that is a character by itself, in text order (the
// first in the low byte), with their number in the high byte; 0 for the surrogates.
std::vector<std::uint32_t> MakeUtf8Encodings()
{
    std::vector<std::uint32_t> encodings(65536);
    for (std::uint32_t u = 0; u < 65536; ++u) {
        if (u < 0x80)
            encodings[u] = 1u << 24 | u;
        else if (u < 0x800)
            encodings[u] = 2u << 24 | (0x80 | (u & 0x3F)) << 8 | (0xC0 | u >> 6);
        else if (u < 0xD800 || u > 0xDFFF)
            encodings[u] = 3u << 24 | (0x80 | (u & 0x3F)) << 16 | (0x80 | (u >> 6 & 0x3F)) << 8 | (0xE0 | u >> 12);
    }
    return encodings;
}

const std::uint32_t* Utf8Encodings()
{
    static const std::vector<std::uint32_t> encodings = MakeUtf8Encodings();
    return encodings.data();
}

// Writes the character of the surrogate pair at `p` in four bytes and steps past it, or
// returns false where no such pair starts: only a high surrogate followed by a low one
// is a character.
inline bool NarrowSurrogatePair(const wchar_t* text, int& p, int length, unsigned char* TOVREL_RESTRICT& o)
{
    const unsigned high = text[p];
    if (high < 0xD800 || high > 0xDBFF || length - p < 2) return false;
    const unsigned low = text[p + 1];
    if (low < 0xDC00 || low > 0xDFFF) return false;
    const std::uint32_t c = 0x10000 + ((high - 0xD800) << 10 | (low - 0xDC00));
    o[0] = static_cast<unsigned char>(0xF0 | c >> 18);
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    o += 4;
    p += 2;
    return true;
}

}  // namespace

// `room`: the units `out` has room for; the last bytes before `limit` go in one more
// vector step where 32 (or sixteen) units of room are left.
int WidenUtf8(const unsigned char* TOVREL_RESTRICT text, int start, int limit, int length, wchar_t* TOVREL_RESTRICT out,
              int room, bool zeroStops, int* written)
{
    const bool blocks = UseAsciiBlocks();
    const bool utf8Blocks = UseUtf8Blocks();
    wchar_t* TOVREL_RESTRICT o = out;
    wchar_t* const roomEnd = out + room;
    int p = start;
    // Where the vector blocks may be tried again after a block they left alone.
    int blocksFrom = start;
    while (p < limit) {
        // Mixed text, ASCII included, in vector blocks with no branch on the kind of
        // character; where they stop, one character (or run) at a time below.
        if (utf8Blocks && p >= blocksFrom && limit - p >= kUtf8BlocksFrom) {
            wchar_t* units = o;
            const int taken =
                static_cast<int>(tovrel::framework::WidenUtf8Blocks(text + p, static_cast<size_t>(limit - p), units, roomEnd));
            p += taken;
            o = units;
            if (taken) continue;
            blocksFrom = p + 16;
        }
        if (zeroStops) {
            // The blocks leave zeros alone: where they stop, the text's zero is looked for
            // in the rest before `limit`, and the text ends there.
            const int end = p + ZeroIn(text + p, limit - p, blocks);
            if (end < limit) limit = length = end;
            zeroStops = false;
            continue;
        }
        const unsigned b = text[p];  // whole words: no narrow spills reloaded wide
        if (b < 0x80) {
            p = WidenAsciiAt(text, p, limit, o, blocks);
            continue;
        }
        if (length - p >= 4) {
            // The common case first, from one load per character, for the whole run.
            std::uint32_t bytes;
            std::memcpy(&bytes, text + p, sizeof bytes);
            if (IsCommonThreeByteSequence(bytes)) {
                do {
                    *o++ = static_cast<wchar_t>((bytes & 0x0F) << 12 | (bytes & 0x3F00) >> 2 | (bytes >> 16 & 0x3F));
                    p += 3;
                    if (p >= limit || length - p < 4) break;
                    std::memcpy(&bytes, text + p, sizeof bytes);
                } while (IsCommonThreeByteSequence(bytes));
                continue;
            }
        }
        const Utf8Lead& lead = kUtf8Leads[b];
        if (lead.length == 0 || length - p < lead.length) break;
        const unsigned b1 = text[p + 1];
        if (b1 < lead.low || b1 > lead.high) break;
        if (lead.length == 2) {
            *o++ = static_cast<wchar_t>((b & 0x1F) << 6 | (b1 & 0x3F));
            p += 2;
            continue;
        }
        const unsigned b2 = text[p + 2];
        if (!IsContinuation(b2)) break;
        if (lead.length == 3) {
            *o++ = static_cast<wchar_t>((b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
            p += 3;
            continue;
        }
        const unsigned b3 = text[p + 3];
        if (!IsContinuation(b3)) break;
        const std::uint32_t above = ((b & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F)) - 0x10000;
        o[0] = static_cast<wchar_t>(0xD800 + (above >> 10));
        o[1] = static_cast<wchar_t>(0xDC00 + (above & 0x3FF));
        o += 2;
        p += 4;
    }
    *written = static_cast<int>(o - out);
    return p;
}

// As NarrowGbk: chunks that start with their ASCII run in vector blocks, then each unit's
// bytes from the table, all four stored and the output advanced by their number, with
// no branch on the kind of character; surrogates leave that loop by a branch almost
// never taken. The last unit before `limit` stores only its own bytes, so that nothing
// is written past the room the caller has.
int NarrowUtf8(const wchar_t* TOVREL_RESTRICT text, int start, int limit, int length, unsigned char* TOVREL_RESTRICT out,
               int* written)
{
    const std::uint32_t* TOVREL_RESTRICT const table = Utf8Encodings();
    const bool blocks = UseAsciiBlocks();
    unsigned char* TOVREL_RESTRICT o = out;
    int p = start;
    while (p < limit) {
        if (blocks && limit - p >= 16 && LikelyAsciiRun(text + p)) {
            const size_t run = tovrel::framework::NarrowAsciiRun(text + p, static_cast<size_t>(limit - p), o);
            o += run;
            p += static_cast<int>(run);
        }
        const int chunkEnd = limit - 1 - p > kNarrowChunk ? p + kNarrowChunk : limit - 1;
        for (; p < chunkEnd; ++p) {
            const std::uint32_t encoding = table[text[p]];
            if (encoding == 0) break;
            std::memcpy(o, &encoding, 4);
            o += encoding >> 24;
        }
        if (p >= limit) break;
        const std::uint32_t encoding = table[text[p]];
        if (encoding == 0) {
            if (!NarrowSurrogatePair(text, p, length, o)) break;
        } else if (p == limit - 1) {
            for (std::uint32_t i = 0; i < encoding >> 24; ++i) *o++ = static_cast<unsigned char>(encoding >> 8 * i);
            ++p;
        }  // else a whole chunk is done and the next starts here
    }
    *written = static_cast<int>(o - out);
    return p;
}

}  // namespace code_page
}  // namespace framework
}  // namespace tovrel
