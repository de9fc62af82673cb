// Built with SSE2 enabled (see CMakeLists.txt here); its vector code runs only after the
// processor was found to have it.
#include "ScanBlocks.h"
#include "framework/BitScan.h"

#include <cstdint>

#if defined(_M_IX86) || defined(_M_X64) || defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

namespace tovrel {
namespace xml {

namespace {

using tovrel::framework::LowestBit;

bool Aligned(const wchar_t* at, std::uintptr_t alignment)
{
    return (reinterpret_cast<std::uintptr_t>(at) & (alignment - 1)) == 0;
}

// Units up to the first for which `found` holds: one at a time up to the first aligned
// block (or throughout, at an odd address), then a block at a time, `inBlock` giving
// the byte mask of the units found in a block.
template <typename Found, typename InBlock>
size_t UnitsBefore(const wchar_t* text, Found found, InBlock inBlock)
{
    const wchar_t* at = text;
    if (!Aligned(at, 2)) {
        while (!found(*at)) ++at;
        return static_cast<size_t>(at - text);
    }
    for (; !Aligned(at, 16); ++at) {
        if (found(*at)) return static_cast<size_t>(at - text);
    }
    for (;; at += 8) {
        const unsigned mask = inBlock(_mm_load_si128(reinterpret_cast<const __m128i*>(at)));
        if (mask != 0) return static_cast<size_t>(at - text) + LowestBit(mask) / 2;
    }
}

}  // namespace

size_t UnitsBeforeTagMark(const wchar_t* text)
{
    // '<' (0x3C) and '>' (0x3E) are the two units that become '>' with bit 1 set.
    const __m128i bit1 = _mm_set1_epi16(2), greater = _mm_set1_epi16(L'>'), zero = _mm_setzero_si128();
    return UnitsBefore(
        text, [](wchar_t c) { return c == 0 || c == L'<' || c == L'>'; },
        [&](__m128i units) {
            const __m128i marks = _mm_cmpeq_epi16(_mm_or_si128(units, bit1), greater);
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(marks, _mm_cmpeq_epi16(units, zero))));
        });
}

size_t UnitsBeforeEnd(const wchar_t* text)
{
    const __m128i zero = _mm_setzero_si128();
    return UnitsBefore(
        text, [](wchar_t c) { return c == 0; },
        [&](__m128i units) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero))); });
}

size_t UnitsBeforeEither(const wchar_t* text, size_t length, wchar_t a, wchar_t b)
{
    const __m128i first = _mm_set1_epi16(static_cast<short>(a)), second = _mm_set1_epi16(static_cast<short>(b));
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, first), _mm_cmpeq_epi16(units, second))));
        if (mask != 0) return at + LowestBit(mask) / 2;
    }
    while (at < length && text[at] != a && text[at] != b) ++at;
    return at;
}

bool ReadQuotedValue(const wchar_t* text, int start, wchar_t quote, int readable, QuotedValue& read)
{
    // The value ends at the quote or a zero; the first '&' before that is noted.
    const __m128i zero = _mm_setzero_si128();
    const __m128i quotes = _mm_set1_epi16(static_cast<short>(quote)), amps = _mm_set1_epi16(L'&');
    int amp = -1;
    for (int block = start;; block += 8) {
        if (block + 8 > readable) return false;
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + block));
        const unsigned ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, quotes), _mm_cmpeq_epi16(units, zero))));
        const unsigned ampMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, amps)));
        if (amp < 0 && ampMask != 0) {
            const unsigned first = LowestBit(ampMask);
            if (ends == 0 || first < LowestBit(ends)) amp = block + static_cast<int>(first / 2);
        }
        if (ends != 0) {
            read.end = block + static_cast<int>(LowestBit(ends) / 2);
            read.firstAmp = (amp >= 0 ? amp : read.end) - start;
            return true;
        }
    }
}

}  // namespace xml
}  // namespace tovrel

#else

namespace tovrel {
namespace xml {

size_t UnitsBeforeTagMark(const wchar_t* text)
{
    size_t done = 0;
    while (text[done] != 0 && text[done] != L'<' && text[done] != L'>') ++done;
    return done;
}

size_t UnitsBeforeEnd(const wchar_t* text)
{
    size_t done = 0;
    while (text[done] != 0) ++done;
    return done;
}

size_t UnitsBeforeEither(const wchar_t* text, size_t length, wchar_t a, wchar_t b)
{
    size_t at = 0;
    while (at < length && text[at] != a && text[at] != b) ++at;
    return at;
}

bool ReadQuotedValue(const wchar_t*, int, wchar_t, int, QuotedValue&) { return false; }

}  // namespace xml
}  // namespace tovrel

#endif
