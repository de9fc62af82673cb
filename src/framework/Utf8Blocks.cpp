// Built with SSSE3 enabled (see this folder's CMakeLists.txt); its vector code runs only after the
// processor was found to have it.
#include "framework/Utf8Blocks.h"
#include "framework/LanePack.h"
#include "framework/ProcessorFeatures.h"

#if defined(_M_IX86) || defined(_M_X64) || defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include <cstdint>

namespace tovrel {
namespace framework {

namespace {

// Shuffles that move 32 bytes held in two blocks, low and high, s places down (s from 0
// to 31), zeros coming in at the top: `down[s]` takes a block's own bytes s places on
// (a lane it cannot fill gets zero), `across[s]` takes the high block's bytes into the
// low one's lanes that lie below them.
struct ShiftTable {
    alignas(16) std::uint8_t down[32][16];
    alignas(16) std::uint8_t across[32][16];
};

constexpr ShiftTable MakeShiftTable()
{
    ShiftTable table = {};
    for (int shift = 0; shift < 32; ++shift) {
        for (int i = 0; i < 16; ++i) {
            const int from = i + shift;
            table.down[shift][i] = static_cast<std::uint8_t>(from < 16 ? from : 0x80);
            table.across[shift][i] = static_cast<std::uint8_t>(from >= 16 && from < 32 ? from - 16 : 0x80);
        }
    }
    return table;
}

constexpr ShiftTable kShift = MakeShiftTable();

inline unsigned Mask(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }

inline __m128i Bytes(int value) { return _mm_set1_epi8(static_cast<char>(value)); }

inline __m128i Is(__m128i bytes, int bits, int value)
{
    return _mm_cmpeq_epi8(_mm_and_si128(bytes, Bytes(bits)), Bytes(value));
}

// The UTF-16 units of the characters that end at each of a block's sixteen bytes `b`
// (the others give no unit that counts), built as low and high bytes for all sixteen at
// once: ASCII is the byte itself; otherwise the low byte is the last byte's six bits and
// two from the byte before, the high byte four bits of the byte before and, for three
// bytes, four of the lead. `p1` and `p2` hold the byte one and two places before.
// The first eight units go to `low`, the last eight to `high`.
inline void Units(__m128i b, __m128i p1, __m128i p2, __m128i& low, __m128i& high)
{
    const __m128i ascii = _mm_cmpgt_epi8(b, _mm_set1_epi8(-1));
    const __m128i tail = _mm_or_si128(_mm_and_si128(b, _mm_set1_epi8(0x3F)),
                                      _mm_and_si128(_mm_slli_epi16(p1, 6), _mm_set1_epi8(static_cast<char>(0xC0))));
    const __m128i lowBytes = _mm_or_si128(_mm_and_si128(ascii, b), _mm_andnot_si128(ascii, tail));
    const __m128i three = _mm_cmpeq_epi8(_mm_and_si128(p2, _mm_set1_epi8(static_cast<char>(0xF0))),
                                         _mm_set1_epi8(static_cast<char>(0xE0)));
    const __m128i lead = _mm_and_si128(three, _mm_and_si128(_mm_slli_epi16(p2, 4), _mm_set1_epi8(static_cast<char>(0xF0))));
    const __m128i highBytes =
        _mm_andnot_si128(ascii, _mm_or_si128(_mm_and_si128(_mm_srli_epi16(p1, 2), _mm_set1_epi8(0x0F)), lead));
    low = _mm_unpacklo_epi8(lowBytes, highBytes);
    high = _mm_unpackhi_epi8(lowBytes, highBytes);
}

inline wchar_t* Pack(__m128i units, unsigned ends, wchar_t* out)
{
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kLanePack.shuffles[ends]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(units, shuffle));
    return out + kLanePack.counts[ends];
}

// Stores the units of the characters that end where the low 16 bits of `ends` are set,
// packed, at `out`; returns the end of them.
inline wchar_t* PackBoth(__m128i b, __m128i p1, __m128i p2, unsigned ends, wchar_t* out)
{
    __m128i low, high;
    Units(b, p1, p2, low, high);
    out = Pack(low, ends & 0xFF, out);
    return Pack(high, ends >> 8 & 0xFF, out);
}


// The bytes that rule a block out, given the byte after each: from F0 (four-byte leads,
// F5-FF), the overlong C0 C1 and E0 80-9F, the surrogates ED A0-BF, and zero bytes,
// which may end zero-terminated text.
inline unsigned Bad(__m128i bytes, __m128i next)
{
    const __m128i fourOrMore =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, Bytes(0xF0)), bytes), _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    const __m128i overlong2 = _mm_cmpeq_epi8(_mm_and_si128(bytes, Bytes(0xFE)), Bytes(0xC0));
    const __m128i overlong3 = _mm_and_si128(_mm_cmpeq_epi8(bytes, Bytes(0xE0)), Is(next, 0xE0, 0x80));
    const __m128i surrogate = _mm_and_si128(_mm_cmpeq_epi8(bytes, Bytes(0xED)), Is(next, 0xE0, 0xA0));
    return Mask(_mm_or_si128(_mm_or_si128(fourOrMore, overlong2), _mm_or_si128(overlong3, surrogate)));
}

// Widens the last `count` bytes (1 to 15) of a text in one block, when they are
// well-formed one- to three-byte characters that all end inside them: returns `count`,
// else 0 (nothing counted written). The sixteen bytes that end at in + count must be
// readable. Writes up to sixteen units at `out`.
inline size_t WidenTail(const unsigned char* in, size_t count, wchar_t*& out)
{
    // The last sixteen bytes, moved down so that the tail starts the block; zeros after it.
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + count - 16));
    const __m128i bytes =
        _mm_shuffle_epi8(last, _mm_load_si128(reinterpret_cast<const __m128i*>(kShift.down[16 - count])));
    const unsigned inside = (1u << count) - 1;
    const unsigned continuation = Mask(Is(bytes, 0xC0, 0x80));
    const unsigned lead2 = Mask(Is(bytes, 0xE0, 0xC0));
    const unsigned lead3 = Mask(Is(bytes, 0xF0, 0xE0));
    // Every lead followed by exactly its continuation bytes, all of them inside the tail.
    const unsigned expected = (lead2 | lead3) << 1 | lead3 << 2;
    const unsigned bad = Bad(bytes, _mm_srli_si128(bytes, 1));
    if (((expected ^ continuation) & inside) != 0 || (expected & ~inside) != 0 || (bad & inside) != 0) return 0;

    // A position ends a character where the next one starts one, and the tail's last does.
    const unsigned starts = ~continuation & inside;
    const unsigned ends = ((starts >> 1) | 1u << (count - 1)) & inside;
    const __m128i p1 = _mm_slli_si128(bytes, 1), p2 = _mm_slli_si128(bytes, 2);
    wchar_t* o = out;
    o = PackBoth(bytes, p1, p2, ends, o);
    out = o;
    return count;
}

// As WidenTail for the last `count` bytes (1 to 31) in two blocks: the 32 bytes that end
// at in + count must be readable. Writes up to 32 units at `out`.
inline size_t WidenTail32(const unsigned char* in, size_t count, wchar_t*& out)
{
    const size_t shift = 32 - count;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + count - 32));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + count - 16));
    const __m128i down = _mm_load_si128(reinterpret_cast<const __m128i*>(kShift.down[shift]));
    const __m128i across = _mm_load_si128(reinterpret_cast<const __m128i*>(kShift.across[shift]));
    const __m128i a = _mm_or_si128(_mm_shuffle_epi8(low, down), _mm_shuffle_epi8(high, across));
    const __m128i b = _mm_shuffle_epi8(high, down);
    const unsigned inside = (1u << count) - 1;
    const unsigned continuation = Mask(Is(a, 0xC0, 0x80)) | Mask(Is(b, 0xC0, 0x80)) << 16;
    const unsigned lead2 = Mask(Is(a, 0xE0, 0xC0)) | Mask(Is(b, 0xE0, 0xC0)) << 16;
    const unsigned lead3 = Mask(Is(a, 0xF0, 0xE0)) | Mask(Is(b, 0xF0, 0xE0)) << 16;
    // In 64 bits: a lead in the last two places expects bytes past the 32nd.
    const std::uint64_t expected = static_cast<std::uint64_t>(lead2 | lead3) << 1 | static_cast<std::uint64_t>(lead3) << 2;
    const unsigned bad = Bad(a, _mm_alignr_epi8(b, a, 1)) | Bad(b, _mm_srli_si128(b, 1)) << 16;
    if (((expected ^ continuation) & inside) != 0 || (expected & ~static_cast<std::uint64_t>(inside)) != 0 ||
        (bad & inside) != 0)
        return 0;

    const unsigned starts = ~continuation & inside;
    const unsigned ends = ((starts >> 1) | 1u << (count - 1)) & inside;
    wchar_t* o = PackBoth(a, _mm_slli_si128(a, 1), _mm_slli_si128(a, 2), ends, out);
    out = PackBoth(b, _mm_alignr_epi8(b, a, 15), _mm_alignr_epi8(b, a, 14), ends >> 16, o);
    return count;
}

}  // namespace

bool HasUtf8Blocks()
{
    static const bool available = Processor().ssse3;
    return available;
}

size_t WidenUtf8Blocks(const unsigned char* in, size_t count, wchar_t*& out, const wchar_t* roomEnd)
{
    wchar_t* o = out;
    size_t done = 0;
    // Two blocks at a time while 32 bytes remain: one step of the position, which depends
    // on the bytes, for 29 to 31 bytes. The same checks as the single blocks below.
    while (count - done >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 16));
        const unsigned continuation = Mask(Is(a, 0xC0, 0x80)) | Mask(Is(b, 0xC0, 0x80)) << 16;
        const unsigned lead2 = Mask(Is(a, 0xE0, 0xC0)) | Mask(Is(b, 0xE0, 0xC0)) << 16;
        const unsigned lead3 = Mask(Is(a, 0xF0, 0xE0)) | Mask(Is(b, 0xF0, 0xE0)) << 16;
        const unsigned starts = ~continuation;
        const unsigned s31 = starts >> 31 & 1, s30 = starts >> 30 & 1, s29 = starts >> 29 & 1;
        const unsigned end = 29 + (s30 | s31) + s31;
        const unsigned expected = (lead2 | lead3) << 1 | lead3 << 2;
        const unsigned bad = Bad(a, _mm_alignr_epi8(b, a, 1)) | Bad(b, _mm_srli_si128(b, 1)) << 16;
        const unsigned before = (1u << end) - 1;
        if ((s29 | s30 | s31) == 0 || ((expected ^ continuation) & ((2u << end) - 1)) != 0 || (bad & before) != 0) break;

        const unsigned ends = (starts >> 1) & before;
        const __m128i a1 = _mm_slli_si128(a, 1), a2 = _mm_slli_si128(a, 2);
        const __m128i b1 = _mm_alignr_epi8(b, a, 15), b2 = _mm_alignr_epi8(b, a, 14);
        o = PackBoth(a, a1, a2, ends, o);
        o = PackBoth(b, b1, b2, ends >> 16, o);
        done += end;
    }
    // Single blocks where two did not fit in a text that short, or where two stopped.
    while ((count < 32 || count - done >= 32) && count - done >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const unsigned continuation = Mask(Is(bytes, 0xC0, 0x80));
        const unsigned lead2 = Mask(Is(bytes, 0xE0, 0xC0));
        const unsigned lead3 = Mask(Is(bytes, 0xF0, 0xE0));
        // The block ends before the last character that starts in its last three bytes
        // (one does, in well-formed text of up to three bytes a character).
        const unsigned starts = ~continuation & 0xFFFF;
        const unsigned s15 = starts >> 15 & 1, s14 = starts >> 14 & 1, s13 = starts >> 13 & 1;
        const unsigned end = 13 + (s14 | s15) + s15;
        // Each lead is followed by exactly its continuation bytes, up to and including the
        // end, which starts a character.
        const unsigned expected = ((lead2 | lead3) << 1 | lead3 << 2) & 0xFFFF;
        // Well formed: no byte from F0 (four-byte leads, F5-FF), no overlong C0 C1 or
        // E0 80-9F, no surrogate ED A0-BF.
        const unsigned bad = Bad(bytes, _mm_srli_si128(bytes, 1));
        const unsigned before = (1u << end) - 1;
        if ((s13 | s14 | s15) == 0 || ((expected ^ continuation) & ((2u << end) - 1)) != 0 || (bad & before) != 0) break;

        // A position ends a character where the next one starts one.
        const unsigned ends = (starts >> 1) & before;
        const __m128i p1 = _mm_slli_si128(bytes, 1), p2 = _mm_slli_si128(bytes, 2);
        o = PackBoth(bytes, p1, p2, ends, o);
        done += end;
    }
    // The last bytes: the 32 (or 16) that end the text are readable, as at least that
    // many were.
    const size_t rest = count - done;
    if (rest > 0 && rest < 32 && count >= 32 && roomEnd - o >= 32)
        done += WidenTail32(in + done, rest, o);
    else if (rest > 0 && rest < 16 && count >= 16 && roomEnd - o >= 16)
        done += WidenTail(in + done, rest, o);
    out = o;
    return done;
}


}  // namespace framework
}  // namespace tovrel

#else

namespace tovrel {
namespace framework {

bool HasUtf8Blocks() { return false; }
size_t WidenUtf8Blocks(const unsigned char*, size_t, wchar_t*&, const wchar_t*) { return 0; }

}  // namespace framework
}  // namespace tovrel

#endif
