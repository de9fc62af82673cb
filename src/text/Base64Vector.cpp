// Built with SSSE3 enabled (see src/CMakeLists.txt); its vector code runs only after the
// processor was found to have it.
#include "text/Base64Vector.h"

#if defined(_M_IX86) || defined(_M_X64) || defined(__i386__) || defined(__x86_64__)
#define TOVREL_HAS_X86 1
#include <tmmintrin.h>

#include <cstdint>
#if defined(_MSC_VER)
#include <intrin.h>
#include <immintrin.h>
#endif
#endif

namespace tovrel {
namespace text {

#if TOVREL_HAS_X86

namespace {

enum class VectorLevel { None, Ssse3, Avx2 };

VectorLevel ProcessorVectorLevel()
{
#if defined(_MSC_VER)
    int basic[4] = {}, extended[4] = {};
    __cpuid(basic, 1);
    if (!(basic[2] & (1 << 9))) return VectorLevel::None;
    __cpuidex(extended, 7, 0);
    // AVX2 also needs the system to save the wide registers (OSXSAVE, AVX state in XCR0).
    const bool avx2 = (basic[2] & (1 << 27)) && (basic[2] & (1 << 28)) && (extended[1] & (1 << 5)) &&
                      (_xgetbv(0) & 6) == 6;
    return avx2 ? VectorLevel::Avx2 : VectorLevel::Ssse3;
#else
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return VectorLevel::Avx2;
    return __builtin_cpu_supports("ssse3") ? VectorLevel::Ssse3 : VectorLevel::None;
#endif
}

// Twelve bytes (of the sixteen loaded) into sixteen alphabet characters.
__m128i EncodeBlock(__m128i bytes)
{
    // Each 32-bit lane gets the three bytes of one group, in the order the shifts below need.
    const __m128i groups = _mm_shuffle_epi8(bytes, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    // The four 6-bit values of each group, one per byte, most significant first.
    const __m128i first = _mm_mulhi_epu16(_mm_and_si128(groups, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    const __m128i second = _mm_mullo_epi16(_mm_and_si128(groups, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(first, second);
    // Value to character: add an offset chosen by range (A-Z, a-z, 0-9, "+", "/").
    __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));  // 0 for A-z, 1..12 for 52..63
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
    range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values);
}

// Encodes blocks of four groups from group `done` while they fit in `limit` groups.
int EncodeNarrowBlocks(const unsigned char* in, int done, int limit, unsigned char* out)
{
    for (; done + 4 <= limit; done += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * done));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * done), EncodeBlock(bytes));
    }
    return done;
}

}  // namespace

int EncodeBase64Blocks(const unsigned char* in, int first, int groups, unsigned char* out)
{
    static const VectorLevel level = ProcessorVectorLevel();
    switch (level) {
    case VectorLevel::None:
        return first;
    case VectorLevel::Ssse3:
        return EncodeNarrowBlocks(in, first, groups, out);
    case VectorLevel::Avx2: {
        // The wide blocks read four bytes before their groups, and streamed ones start
        // 32-byte aligned: narrow blocks first, as many as that takes.
        const bool stream = groups - first >= kStreamedGroups && StreamAligned(out + 4 * first);
        int done = EncodeNarrowBlocks(in, first, first + 4 <= groups ? first + 4 : first, out);
        if (stream && (reinterpret_cast<std::uintptr_t>(out + 4 * done) & 31) != 0)
            done = EncodeNarrowBlocks(in, done, done + 4, out);
        done = EncodeBase64BlocksAvx2(in, done, groups, out, stream);
        return EncodeNarrowBlocks(in, done, groups, out);
    }
    }
    return first;
}

#else

int EncodeBase64Blocks(const unsigned char*, int first, int, unsigned char*) { return first; }

#endif

}  // namespace text
}  // namespace tovrel
