// Built with SSSE3 enabled (see this folder's CMakeLists.txt); its vector code runs only after the
// processor was found to have it.
#include "text/Base64Vector.h"

#include "framework/ProcessorFeatures.h"

#if defined(_M_IX86) || defined(_M_X64) || defined(__i386__) || defined(__x86_64__)
#define TOVREL_HAS_X86 1
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>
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
    const framework::ProcessorFeatures& processor = framework::Processor();
    if (!processor.ssse3) return VectorLevel::None;
    return processor.avx2 ? VectorLevel::Avx2 : VectorLevel::Ssse3;
}

VectorLevel Level()
{
    static const VectorLevel level = ProcessorVectorLevel();
    return level;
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

// Sixteen characters into their twelve bytes, in the low twelve of the result; `bad` gets
// a nonzero byte for each character outside the alphabet. A character's class comes from
// its two nibbles: it is in the alphabet when the classes its low and its high nibble
// allow have nothing in common, and its value is the character plus an offset chosen by
// the high nibble ("/" is the one character that shares its nibble with "+" but not its offset).
__m128i DecodeBlock(__m128i chars, __m128i* bad)
{
    const __m128i lowClasses = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                             0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highClasses = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_set1_epi8(0x2F);
    // Shuffles look at bits 0-3 and 7 of an index: bit 5, kept by the mask, does no harm.
    const __m128i high = _mm_and_si128(_mm_srli_epi32(chars, 4), slash);
    const __m128i low = _mm_and_si128(chars, slash);
    *bad = _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
    const __m128i offset = _mm_shuffle_epi8(offsets, _mm_add_epi8(_mm_cmpeq_epi8(chars, slash), high));
    const __m128i values = _mm_add_epi8(chars, offset);
    // Four 6-bit values per 32-bit lane into 24 bits, then the three bytes of each lane in order.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    return _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

bool AllZero(__m128i bytes) { return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xFFFF; }

int DecodedBytes(int characters) { return characters / 4 * 3; }

// Writes the twelve bytes of a decoded block and nothing past them.
void StoreTwelve(unsigned char* out, __m128i bytes)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    std::memcpy(out + 8, &last, 4);
}

// Decodes single blocks from `read` characters on while one fits before `limit`.
int DecodeNarrowBlocks(const unsigned char* text, int read, int limit, unsigned char* out, int outSize)
{
    for (; limit - read >= 16 && outSize - DecodedBytes(read) >= 12; read += 16) {
        __m128i bad;
        const __m128i bytes = DecodeBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + read)), &bad);
        if (!AllZero(bad)) break;
        StoreTwelve(out + DecodedBytes(read), bytes);
    }
    return read;
}

// Decodes four blocks at a time, 64 characters into three whole 16-byte stores.
int DecodeNarrowQuads(const unsigned char* text, int read, int length, unsigned char* out, int outSize)
{
    for (; length - read >= 64 && outSize - DecodedBytes(read) >= 48; read += 64) {
        const __m128i* in = reinterpret_cast<const __m128i*>(text + read);
        __m128i bad0, bad1, bad2, bad3;
        const __m128i b0 = DecodeBlock(_mm_loadu_si128(in), &bad0);
        const __m128i b1 = DecodeBlock(_mm_loadu_si128(in + 1), &bad1);
        const __m128i b2 = DecodeBlock(_mm_loadu_si128(in + 2), &bad2);
        const __m128i b3 = DecodeBlock(_mm_loadu_si128(in + 3), &bad3);
        if (!AllZero(_mm_or_si128(_mm_or_si128(bad0, bad1), _mm_or_si128(bad2, bad3)))) break;
        __m128i* o = reinterpret_cast<__m128i*>(out + DecodedBytes(read));
        _mm_storeu_si128(o, _mm_or_si128(b0, _mm_slli_si128(b1, 12)));
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_srli_si128(b1, 4), _mm_slli_si128(b2, 8)));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_srli_si128(b2, 8), _mm_slli_si128(b3, 4)));
    }
    return read;
}

}  // namespace

int EncodeBase64Blocks(const unsigned char* in, int first, int groups, unsigned char* out)
{
    switch (Level()) {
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

int DecodeBase64Blocks(const unsigned char* text, int length, unsigned char* out, int outSize)
{
    switch (Level()) {
    case VectorLevel::None:
        return 0;
    case VectorLevel::Ssse3:
        return DecodeNarrowBlocks(text, DecodeNarrowQuads(text, 0, length, out, outSize), length, out, outSize);
    case VectorLevel::Avx2: {
        // Streamed blocks start 32-byte aligned: single blocks of twelve bytes reach that
        // from any 4-byte aligned output in at most seven steps.
        const int writable = DecodedBytes(length) < outSize ? DecodedBytes(length) : outSize;
        const bool stream = writable >= kStreamedDecodedBytes && (reinterpret_cast<std::uintptr_t>(out) & 3) == 0;
        int read = 0;
        while (stream && (reinterpret_cast<std::uintptr_t>(out + DecodedBytes(read)) & 31) != 0) {
            const int next = DecodeNarrowBlocks(text, read, length - read > 16 ? read + 16 : length, out, outSize);
            if (next == read) return read;
            read = next;
        }
        // Then ever smaller blocks for what the wide ones leave: the end, or the blocks
        // before one with a byte outside the alphabet.
        read = DecodeBase64BlocksAvx2(text, read, length, out, outSize, stream);
        read = DecodeNarrowQuads(text, read, length, out, outSize);
        return DecodeNarrowBlocks(text, read, length, out, outSize);
    }
    }
    return 0;
}

#else

int EncodeBase64Blocks(const unsigned char*, int first, int, unsigned char*) { return first; }
int DecodeBase64Blocks(const unsigned char*, int, unsigned char*, int) { return 0; }

#endif

}  // namespace text
}  // namespace tovrel
