// Built with AVX2 enabled (see this folder's CMakeLists.txt); entered only through the dispatcher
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

// Thirty-two characters into their twenty-four bytes, the low twelve of each 128-bit lane;
// `bad` gets a nonzero byte for each character outside the alphabet (see DecodeBlock in
// Base64Vector.cpp for the classes and offsets).
__m256i DecodeWideBlock(__m256i chars, __m256i* bad)
{
    const __m256i lowClasses = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                                0x1A, 0x1B, 0x1B, 0x1B, 0x1A,  //
                                                0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                                0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highClasses = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10, 0x10,  //
                                                 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), slash);
    const __m256i low = _mm256_and_si256(chars, slash);
    *bad = _mm256_and_si256(_mm256_shuffle_epi8(lowClasses, low), _mm256_shuffle_epi8(highClasses, high));
    const __m256i offset = _mm256_shuffle_epi8(offsets, _mm256_add_epi8(_mm256_cmpeq_epi8(chars, slash), high));
    const __m256i values = _mm256_add_epi8(chars, offset);
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    return _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

template <bool kStream> void Store(unsigned char* out, __m256i bytes)
{
    if (kStream) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out), bytes);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
}

// Four wide blocks at a time: their 4 x 24 bytes (32-bit words 0-2 and 4-6 of each) are
// gathered into three whole 32-byte stores.
template <bool kStream>
int DecodeWideQuads(const unsigned char* text, int read, int length, unsigned char* out, int outSize)
{
    const __m256i first = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);   // 0-5 of the first store
    const __m256i second = _mm256_setr_epi32(2, 4, 5, 6, 7, 7, 0, 1);  // 6-7 of the first, 0-3 of the second
    const __m256i third = _mm256_setr_epi32(5, 6, 7, 7, 0, 1, 2, 4);   // 4-7 of the second, 0-1 of the third
    const __m256i fourth = _mm256_setr_epi32(7, 7, 0, 1, 2, 4, 5, 6);  // 2-7 of the third
    for (; length - read >= 128 && outSize - read / 4 * 3 >= 96; read += 128) {
        const __m256i* in = reinterpret_cast<const __m256i*>(text + read);
        __m256i bad0, bad1, bad2, bad3;
        const __m256i b0 = DecodeWideBlock(_mm256_loadu_si256(in), &bad0);
        const __m256i b1 = DecodeWideBlock(_mm256_loadu_si256(in + 1), &bad1);
        const __m256i b2 = DecodeWideBlock(_mm256_loadu_si256(in + 2), &bad2);
        const __m256i b3 = DecodeWideBlock(_mm256_loadu_si256(in + 3), &bad3);
        const __m256i bad = _mm256_or_si256(_mm256_or_si256(bad0, bad1), _mm256_or_si256(bad2, bad3));
        if (!_mm256_testz_si256(bad, bad)) break;
        const __m256i p0 = _mm256_permutevar8x32_epi32(b0, first);
        const __m256i p1 = _mm256_permutevar8x32_epi32(b1, second);
        const __m256i p2 = _mm256_permutevar8x32_epi32(b2, third);
        const __m256i p3 = _mm256_permutevar8x32_epi32(b3, fourth);
        unsigned char* o = out + read / 4 * 3;
        Store<kStream>(o, _mm256_blend_epi32(p0, p1, 0xC0));
        Store<kStream>(o + 32, _mm256_blend_epi32(p1, p2, 0xF0));
        Store<kStream>(o + 64, _mm256_blend_epi32(p2, p3, 0xFC));
    }
    return read;
}

}  // namespace

int DecodeBase64BlocksAvx2(const unsigned char* text, int read, int length, unsigned char* out, int outSize,
                           bool stream)
{
    if (!stream) return DecodeWideQuads<false>(text, read, length, out, outSize);
    read = DecodeWideQuads<true>(text, read, length, out, outSize);
    _mm_sfence();  // streamed stores are ordered before the caller's next writes
    return read;
}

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
int tovrel::text::DecodeBase64BlocksAvx2(const unsigned char*, int read, int, unsigned char*, int, bool) { return read; }

#endif
