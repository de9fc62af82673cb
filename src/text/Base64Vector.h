// Base64 encoding sixteen or thirty-two characters at a time, with the processor's
// vector instructions (SSSE3, AVX2) where it has them.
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

}  // namespace text
}  // namespace tovrel
