// What the code-page converter's files share: the fast path's dispatch (CodePage.cpp)
// over the UTF-8 fast path (CodePageUtf8.cpp) and the GBK fast path (CodePageGbk.cpp),
// and the platform calls over whole texts that the GBK tables are built with.
#pragma once

#include "framework/AsciiBlocks.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace tovrel {
namespace framework {
namespace code_page {

const UINT kGbkCodePage = 936;

enum class FastPath { None, Utf8, Gbk };

// One call of the converter over the whole text, into a result sized by a size query.
bool WidenWhole(const char* text, int length, UINT codePage, std::wstring& result);
// One call of the platform's narrowing. With `usedDefault`, it is set when the code
// page's default character stood in for a character the code page lacks (and left as it
// was otherwise, so that several calls add up).
int PlatformNarrow(UINT codePage, const wchar_t* text, int length, char* out, int capacity, BOOL* usedDefault);
bool NarrowWhole(const wchar_t* text, int length, UINT codePage, std::string& result, BOOL* usedDefault = nullptr);

// The tables of code page 936 (CodePageGbk.cpp): built at the first call, null when the
// platform has no such code page or converts in ways the fast path does not expect.
struct GbkTables;
const GbkTables* Gbk();

inline bool UseAsciiBlocks()
{
    static const bool available = HasAsciiBlocks();
    return available;
}

// The fast converters: from `start` while the position is below `limit`, where a
// character that starts before `limit` may end past it but not past `length`. Each
// returns the position reached, below `limit` when it stopped before input it does not
// validate, and sets *written to the units or bytes written to `out`. Room in `out`:
// widening, a unit per byte from `start` to `limit`, and 3 more when `limit` is below
// `length` (a character that starts before `limit` and ends past it); narrowing, 3 bytes
// (GBK: 2) per unit, and one more when `limit` is below `length` (a surrogate pair across
// it). FastWiden and FastNarrow, through which every call goes, check these in debug
// builds.
//
// Text comes in runs of ASCII and runs of other characters: each kind has its own inner
// loop, so that a branch mispredicts at most where a run ends.
#if defined(_MSC_VER) || defined(__GNUC__)
#define TOVREL_RESTRICT __restrict
#else
#define TOVREL_RESTRICT
#endif

int WidenUtf8(const unsigned char* TOVREL_RESTRICT text, int start, int limit, int length, wchar_t* TOVREL_RESTRICT out,
              int room, bool zeroStops, int* written);
// With `zeroStops`, WidenUtf8 and WidenGbk stop at the text's first zero too (the end of
// zero-terminated text), and return its position where they converted all before it.
int WidenGbk(const unsigned char* TOVREL_RESTRICT text, int start, int limit, int length, wchar_t* TOVREL_RESTRICT out,
             int room, bool zeroStops, int* written);
int NarrowUtf8(const wchar_t* TOVREL_RESTRICT text, int start, int limit, int length, unsigned char* TOVREL_RESTRICT out,
               int* written);
// With `zeroStops`, NarrowGbk stops before a zero unit too (the end of zero-terminated text).
int NarrowGbk(const wchar_t* TOVREL_RESTRICT text, int start, int limit, int length, unsigned char* TOVREL_RESTRICT out,
              int room, bool zeroStops, int* written);

// The bytes before the first zero among the first `count` at `text`, or `count`.
inline int ZeroIn(const unsigned char* text, int count, bool blocks)
{
    const char* bytes = reinterpret_cast<const char*>(text);
    if (blocks) return static_cast<int>(BytesBeforeZero(bytes, static_cast<size_t>(count)));
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(count));
    return zero ? static_cast<int>(static_cast<const char*>(zero) - bytes) : count;
}

// Widens the ASCII run at `p` (WidenAscii, framework/AsciiBlocks.h), at most to `limit`.
inline int WidenAsciiAt(const unsigned char* TOVREL_RESTRICT text, int p, int limit, wchar_t* TOVREL_RESTRICT& o, bool blocks)
{
    const size_t run = WidenAscii(text + p, static_cast<size_t>(limit - p), o, blocks);
    o += run;
    return p + static_cast<int>(run);
}

// Units converted one by one between two looks for an ASCII run to take in vector blocks.
const int kNarrowChunk = 64;

// Whether the sixteen units at `text` (readable) look like an ASCII run worth the vector
// blocks: the first and the last are ASCII. Where the run is short, the units go one by
// one at once, without first waiting for the blocks to find its end.
inline bool LikelyAsciiRun(const wchar_t* text) { return (text[0] | text[15]) < 0x80; }

}  // namespace code_page
}  // namespace framework
}  // namespace tovrel
