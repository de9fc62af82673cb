// Base64 coding sixteen or thirty-two characters at a time, with the processor's vector
// instructions (SSSE3, AVX2) where it has them.
#pragma once

#include <cstdint>

namespace tovrel {
namespace text {

// From this many groups on, output is written past the cache (it would only evict the
// input), in blocks aligned to 32 bytes; below it, the result stays in cache for the caller.
const int kStreamedGroups = 1 << 18;  // 1 MiB of output

// Whether output at `out` can reach the alignment of streamed blocks by whole blocks of
// four groups (16 bytes); the encoder's caller takes single groups until it can.
inline bool StreamAligned(const unsigned char* out) { return (reinterpret_cast<std::uintptr_t>(out) & 15) == 0; }

// Encodes whole groups of three bytes, from group `first` to at most `groups`, in blocks
// of four groups, and returns the number of groups done from the start (`first` when the
// processor has no SSSE3). Reads up to four bytes past the groups it encodes, so the
// caller passes `groups` such that 3 * groups + 4 bytes of `in` are readable.
int EncodeBase64Blocks(const unsigned char* in, int first, int groups, unsigned char* out);

// The AVX2 part, for the dispatcher: encodes from group `done` on, eight groups at a
// time, reading from four bytes before group `done` (so `done` must be at least 2) to
// four bytes past the last group encoded; streams past the cache when `stream` is set
// (the output at group `done` must then be 32-byte aligned). Returns the groups done.
int EncodeBase64BlocksAvx2(const unsigned char* in, int done, int groups, unsigned char* out, bool stream);

// From this many bytes of output on, decoded blocks are written past the cache.
const int kStreamedDecodedBytes = 1 << 20;

// Decodes the text from its start in blocks of sixteen characters into twelve bytes, while
// a whole block fits in `length` and its bytes in `outSize`, and stops before the first
// block that holds a byte outside the alphabet. Writes exactly the bytes of the blocks it
// decodes and returns the number of characters they hold (a multiple of 16, 0 when the
// processor has no SSSE3): the caller goes on from there, three bytes per four characters.
int DecodeBase64Blocks(const unsigned char* text, int length, unsigned char* out, int outSize);

// The AVX2 part, for the dispatcher: decodes from `read` characters (and read / 4 * 3
// bytes) on, 128 characters into 96 bytes at a time, on the same terms; streams past the
// cache when `stream` is set (the output there must then be 32-byte aligned). Returns the
// characters done.
int DecodeBase64BlocksAvx2(const unsigned char* text, int read, int length, unsigned char* out, int outSize,
                           bool stream);

}  // namespace text
}  // namespace tovrel
