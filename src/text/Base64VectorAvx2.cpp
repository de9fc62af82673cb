// Built with AVX2 enabled (see src/CMakeLists.txt); entered only through the dispatcher
// in Base64Vector.cpp, after the processor and the system were found to support it.
#include "text/Base64Vector.h"

#if defined(_M_IX86) || defined(_M_X64) || defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace tovrel {
namespace text {

namespace {

// Twenty-four bytes into thirty-two characters, twelve per 128-bit lane: the load starts
// four bytes before the groups, so the low lane finds its bytes at 4..15, the high at 0..11.
__m256i EncodeWideBlock(__m256i bytes)
{
    const __m256i groups = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,  //
                                1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i first =
        _mm256_mulhi_epu16(_mm256_and_si256(groups, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i second =
        _mm256_mullo_epi16(_mm256_and_si256(groups, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(first, second);
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '+' - 62, '/' - 63, 'A', 0, 0,  //
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
}

}  // namespace

int EncodeBase64BlocksAvx2(const unsigned char* in, int done, int groups, unsigned char* out, bool stream)
{
    if (done < 2) return done;
    if (stream) {
        for (; done + 8 <= groups; done += 8) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 3 * done - 4));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 4 * done), EncodeWideBlock(bytes));
        }
        _mm_sfence();  // streamed stores are ordered before the caller's next writes
        return done;
    }
    for (; done + 8 <= groups; done += 8) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 3 * done - 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * done), EncodeWideBlock(bytes));
    }
    return done;
}

}  // namespace text
}  // namespace tovrel

#else

int tovrel::text::EncodeBase64BlocksAvx2(const unsigned char*, int done, int, unsigned char*, bool) { return done; }

#endif
