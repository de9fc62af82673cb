// Built with SSE2 enabled (see this folder's CMakeLists.txt); its vector code runs only after the
// processor was found to have it.
#include "framework/AsciiBlocks.h"
#include "framework/BitScan.h"
#include "framework/ProcessorFeatures.h"

#if defined(_M_IX86) || defined(_M_X64) || defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace tovrel {
namespace framework {

bool HasAsciiBlocks()
{
    static const bool available = Processor().sse2;
    return available;
}

size_t WidenAsciiRun(const unsigned char* in, size_t count, wchar_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    size_t done = 0;
    for (; count - done >= 16; done += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        __m128i* units = reinterpret_cast<__m128i*>(out + done);
        _mm_storeu_si128(units, _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(units + 1, _mm_unpackhi_epi8(bytes, zero));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (high != 0) return done + LowestBit(high);
    }
    return done;
}

namespace {

inline void CopyBlock(unsigned char* out, const unsigned char* in)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}

}  // namespace

// Up to 64 bytes by a fixed set of blocks for each of two sizes (the first and the last
// blocks overlap as far as needed), so that the copy of a short text has no loop whose
// end, which differs from text to text, would mispredict.
void CopyInBlocks(void* to, const void* from, size_t bytes)
{
    unsigned char* const out = static_cast<unsigned char*>(to);
    const unsigned char* const in = static_cast<const unsigned char*>(from);
    if (bytes <= 32) {
        CopyBlock(out, in);
        CopyBlock(out + bytes - 16, in + bytes - 16);
        return;
    }
    size_t done = 0;
    for (; bytes - done > 64; done += 32) {
        CopyBlock(out + done, in + done);
        CopyBlock(out + done + 16, in + done + 16);
    }
    // From 33 to 64 bytes left: 32 from `done`, and the last 32.
    CopyBlock(out + done, in + done);
    CopyBlock(out + done + 16, in + done + 16);
    CopyBlock(out + bytes - 32, in + bytes - 32);
    CopyBlock(out + bytes - 16, in + bytes - 16);
}

size_t NarrowAsciiRun(const wchar_t* in, size_t count, unsigned char* out)
{
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    size_t done = 0;
    for (; count - done >= 16; done += 16) {
        const __m128i* units = reinterpret_cast<const __m128i*>(in + done);
        const __m128i low = _mm_loadu_si128(units), high = _mm_loadu_si128(units + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(low, high));
        // One byte per unit: 0xFF where the unit is ASCII other than zero.
        const __m128i lowAscii =
            _mm_andnot_si128(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(_mm_and_si128(low, notAscii), zero));
        const __m128i highAscii =
            _mm_andnot_si128(_mm_cmpeq_epi16(high, zero), _mm_cmpeq_epi16(_mm_and_si128(high, notAscii), zero));
        const __m128i ascii = _mm_packs_epi16(lowAscii, highAscii);
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ascii)) & 0xFFFF;
        if (other != 0) return done + LowestBit(other);
    }
    return done;
}

// A text of at least one block ends in one more block, the last one, whose first bytes
// were looked at already: no loop over the last bytes, whose end a branch would mispredict.
size_t BytesBeforeZero(const char* in, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    size_t done = 0;
    for (; count - done >= 16; done += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        if (zeros != 0) return done + LowestBit(zeros);
    }
    if (done == count) return count;
    if (count >= 16) {
        const size_t last = count - 16;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + last));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) >> (done - last);
        return zeros != 0 ? done + LowestBit(zeros) : count;
    }
    while (done < count && in[done] != 0) ++done;
    return done;
}

size_t UnitsBeforeZero(const wchar_t* in, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    size_t done = 0;
    for (; count - done >= 8; done += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)));
        if (zeros != 0) return done + LowestBit(zeros) / 2;
    }
    if (done == count) return count;
    if (count >= 8) {
        const size_t last = count - 8;
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + last));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero))) >> 2 * (done - last);
        return zeros != 0 ? done + LowestBit(zeros) / 2 : count;
    }
    while (done < count && in[done] != 0) ++done;
    return done;
}

size_t CountUtf8Units(const unsigned char* in, size_t count)
{
    // Per block, each byte lane counts down by one for a continuation byte and up by one
    // for a four-byte lead; the lanes are summed before they can overflow.
    const __m128i belowLead = _mm_set1_epi8(-64), fourByteLead = _mm_set1_epi8(-17), zero = _mm_setzero_si128();
    size_t units = count, done = 0;
    while (count - done >= 16) {
        __m128i continuations = zero, fourByteLeads = zero;
        for (int block = 0; block < 255 && count - done >= 16; ++block, done += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
            continuations = _mm_sub_epi8(continuations, _mm_cmplt_epi8(bytes, belowLead));
            fourByteLeads = _mm_sub_epi8(
                fourByteLeads, _mm_and_si128(_mm_cmpgt_epi8(bytes, fourByteLead), _mm_cmplt_epi8(bytes, zero)));
        }
        const __m128i less = _mm_sad_epu8(continuations, zero), more = _mm_sad_epu8(fourByteLeads, zero);
        units -= static_cast<size_t>(_mm_cvtsi128_si32(less) + _mm_cvtsi128_si32(_mm_srli_si128(less, 8)));
        units += static_cast<size_t>(_mm_cvtsi128_si32(more) + _mm_cvtsi128_si32(_mm_srli_si128(more, 8)));
    }
    for (; done < count; ++done) {
        units -= (in[done] & 0xC0) == 0x80;
        units += in[done] >= 0xF0;
    }
    return units;
}

}  // namespace framework
}  // namespace tovrel

#else

namespace tovrel {
namespace framework {
bool HasAsciiBlocks() { return false; }
size_t WidenAsciiRun(const unsigned char*, size_t, wchar_t*) { return 0; }
size_t NarrowAsciiRun(const wchar_t*, size_t, unsigned char*) { return 0; }
void CopyInBlocks(void* to, const void* from, size_t bytes)
{
    unsigned char* const out = static_cast<unsigned char*>(to);
    const unsigned char* const in = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < bytes; ++i) out[i] = in[i];
}
size_t CountUtf8Units(const unsigned char*, size_t count) { return count; }
size_t BytesBeforeZero(const char* in, size_t count)
{
    size_t done = 0;
    while (done < count && in[done] != 0) ++done;
    return done;
}
size_t UnitsBeforeZero(const wchar_t* in, size_t count)
{
    size_t done = 0;
    while (done < count && in[done] != 0) ++done;
    return done;
}
}  // namespace framework
}  // namespace tovrel

#endif
