// The platform converter in pieces, with a validated fast path ahead of it: see
// framework/CodePage.h.
//
// Text is converted in pieces into a small buffer that stays in cache and appended from
// there to a result whose memory is reserved once and written once: no zero-filling of
// an oversized result, no size query first. Pieces end only where a character cannot
// continue, so the result is the one a single call of the converter gives; code pages
// where no such place is known are converted whole. Short texts take one call.
//
// UTF-8 and GBK (code page 936) are converted here first, as far as the text is
// validated: ASCII runs in vector blocks, UTF-8 from 16 bytes in vector blocks that
// check and widen characters of up to three bytes, other well-formed UTF-8 sequences by
// their lead byte's row of a table, UTF-16 units to UTF-8 by a table of every unit's
// bytes, GBK double-byte characters by tables that the platform's own converter fills
// at first use. The fast path stops before anything else (invalid or
// truncated sequences, lone surrogates, bytes and characters the tables lack) and the
// platform converter takes the rest of the text from there. That cut falls between two
// whole characters of a stateless code page, so the result is the platform's own.
#include "framework/CodePage.h"

#include "framework/AsciiBlocks.h"
#include "framework/Utf8Blocks.h"
#include "framework/Utf8Cut.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

namespace tovrel {
namespace framework {
namespace {

const int kPieceUnits = 8192;  // 16 KiB of UTF-16, 32 KiB of narrow text

// How narrow text in a code page may be cut between characters.
enum class NarrowCut {
    Anywhere,         // single-byte code pages
    AfterLowByte,     // the Windows double-byte code pages: after a byte below 0x40, never lead nor trail
    Utf8,             // UTF-8: where no sequence reaches across
    Never,            // stateful or multi-byte code pages (GB18030, ISO-2022, UTF-7): convert whole
};

// Fills `info` for the code page; CP_ACP, CP_THREAD_ACP and the like are looked up.
NarrowCut NarrowCutFor(UINT codePage, CPINFO* info)
{
    CPINFOEXW named = {};
    if (!GetCPInfoExW(codePage, 0, &named)) return NarrowCut::Never;
    info->MaxCharSize = named.MaxCharSize;
    if (named.CodePage == CP_UTF8) return NarrowCut::Utf8;
    if (named.MaxCharSize == 1) return NarrowCut::Anywhere;
    switch (named.CodePage) {
    case 932: case 936: case 949: case 950: return NarrowCut::AfterLowByte;
    default: return NarrowCut::Never;
    }
}

// Whether converting up to `end` treats the bytes before it as converting the whole
// text would: no sequence that starts before `end` reaches past it.
bool NoUtf8SequenceCrosses(const unsigned char* bytes, int start, int end)
{
    const size_t cut = static_cast<size_t>(end);
    return FirstUtf8SequenceCrossing(bytes, static_cast<size_t>(start), cut) == cut;
}

// The end of the piece that starts at `start`: at most kPieceUnits bytes, or -1 when
// no cut is possible in that span (the rest is then converted whole).
int NarrowPieceEnd(const char* text, int start, int length, NarrowCut cut)
{
    if (length - start <= kPieceUnits) return length;
    int end = start + kPieceUnits;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (cut == NarrowCut::AfterLowByte) {
        while (end > start && bytes[end - 1] >= 0x40) --end;
    } else if (cut == NarrowCut::Utf8) {
        while (end > start && !NoUtf8SequenceCrosses(bytes, start, end)) --end;
    }
    return end > start ? end : -1;
}

// The end of a UTF-16 piece: never between the two halves of a surrogate pair.
int WidePieceEnd(const wchar_t* text, int start, int length)
{
    if (length - start <= kPieceUnits) return length;
    int end = start + kPieceUnits;
    if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    return end;
}

// One call of the converter over the whole text, into a result sized by a size query.
bool WidenWhole(const char* text, int length, UINT codePage, std::wstring& result)
{
    const int units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (units <= 0) return false;
    const size_t start = result.size();
    result.resize(start + static_cast<size_t>(units));
    return MultiByteToWideChar(codePage, 0, text, length, &result[start], units) == units;
}

// One call of the platform's narrowing. With `usedDefault`, it is set when the code
// page's default character stood in for a character the code page lacks (and left as it
// was otherwise, so that several calls add up).
int PlatformNarrow(UINT codePage, const wchar_t* text, int length, char* out, int capacity, BOOL* usedDefault)
{
    BOOL used = FALSE;
    const int bytes = WideCharToMultiByte(codePage, 0, text, length, out, capacity, nullptr, usedDefault ? &used : nullptr);
    if (used) *usedDefault = TRUE;
    return bytes;
}

bool NarrowWhole(const wchar_t* text, int length, UINT codePage, std::string& result, BOOL* usedDefault = nullptr)
{
    const int bytes = PlatformNarrow(codePage, text, length, nullptr, 0, nullptr);
    if (bytes <= 0) return false;
    const size_t start = result.size();
    result.resize(start + static_cast<size_t>(bytes));
    return PlatformNarrow(codePage, text, length, &result[start], bytes, usedDefault) == bytes;
}

// The most bytes one UTF-16 code unit can need in a code page.
int MaxBytesPerUnit(NarrowCut cut, const CPINFO& info)
{
    if (cut == NarrowCut::Utf8) return 3;  // a surrogate pair, two units, takes four bytes
    return info.MaxCharSize > 0 ? static_cast<int>(info.MaxCharSize) : 4;
}

// Reserving by an upper bound leaves most of it unused for some texts; give that back
// when it is large.
template <typename Text> void GiveBackSurplus(Text& text)
{
    if (text.capacity() > 2 * text.size() + 65536) text.shrink_to_fit();
}

// ---- The fast path -------------------------------------------------------------------

const UINT kGbkCodePage = 936;

// What a UTF-8 lead byte starts when the sequence is well formed: its length (0 for a
// byte that starts none) and the range of its second byte, which rules out overlong
// forms, surrogates and code points past U+10FFFF. Later bytes are 0x80-0xBF.
struct Utf8Lead {
    unsigned char length, low, high;
};

constexpr std::array<Utf8Lead, 256> MakeUtf8Leads()
{
    std::array<Utf8Lead, 256> leads{};
    for (int b = 0xC2; b <= 0xDF; ++b) leads[b] = {2, 0x80, 0xBF};
    leads[0xE0] = {3, 0xA0, 0xBF};
    for (int b = 0xE1; b <= 0xEF; ++b) leads[b] = {3, 0x80, 0xBF};
    leads[0xED] = {3, 0x80, 0x9F};
    leads[0xF0] = {4, 0x90, 0xBF};
    for (int b = 0xF1; b <= 0xF3; ++b) leads[b] = {4, 0x80, 0xBF};
    leads[0xF4] = {4, 0x80, 0x8F};
    return leads;
}

constexpr std::array<Utf8Lead, 256> kUtf8Leads = MakeUtf8Leads();

bool IsContinuation(unsigned b) { return (b & 0xC0) == 0x80; }

// Whether four bytes of text (the first in the low byte) start with a three-byte sequence
// led by E1-EF, the most common in Chinese text: E0 needs a check of its own, and ED must
// not give a surrogate.
bool IsCommonThreeByteSequence(std::uint32_t bytes)
{
    return (bytes & 0xC0C0F0) == 0x8080E0 && (bytes & 0x0F) != 0 && (bytes & 0x200F) != 0x200D;
}

// The double-byte characters of code page 936 as the platform converts them, both ways.
struct GbkTables {
    static const int kFirstLead = 0x81, kLastLead = 0xFE;
    // The UTF-16 unit of each byte of 0x80 or above and the byte after it, at
    // (byte - 0x80) * 256 + next; 0 where the pair is not a character that converts to
    // one unit and back (always for 0x80 and 0xFF, which lead none).
    std::vector<wchar_t> units;
    // The bytes of each UTF-16 unit: its one byte below 0x80, or the two bytes of such a
    // character in text order (lead | trail << 8, as a little-endian store writes them);
    // 0 elsewhere (and for the unit 0, which is itself).
    std::vector<std::uint16_t> bytes;
};

// Whether the code page gives every ASCII character, zero included, as itself both ways.
bool AsciiIsItself(UINT codePage)
{
    char bytes[128], back[128];
    wchar_t units[128];
    for (int i = 0; i < 128; ++i) bytes[i] = static_cast<char>(i);
    if (MultiByteToWideChar(codePage, 0, bytes, 128, units, 128) != 128 ||
        WideCharToMultiByte(codePage, 0, units, 128, back, 128, nullptr, nullptr) != 128)
        return false;
    for (int i = 0; i < 128; ++i)
        if (units[i] != i || back[i] != i) return false;
    return true;
}

// Asks the platform for every double-byte character of code page 936 in two calls: all
// lead and trail pairs, each followed by a line feed (a byte no character of the code
// page contains, so it always stands for itself and marks where each pair's result
// ends); then the units found, to keep only the pairs that come back as themselves.
// Null when the platform has no such code page or converts in ways the fast path does not expect.
std::unique_ptr<GbkTables> BuildGbkTables()
{
    if (!AsciiIsItself(kGbkCodePage)) return nullptr;
    const int leads = GbkTables::kLastLead - GbkTables::kFirstLead + 1, firstTrail = 0x40;
    std::string pairs;
    pairs.reserve(static_cast<size_t>(leads) * 3 * (256 - firstTrail));
    for (int lead = GbkTables::kFirstLead; lead <= GbkTables::kLastLead; ++lead) {
        for (int trail = firstTrail; trail < 256; ++trail) {
            pairs += static_cast<char>(lead);
            pairs += static_cast<char>(trail);
            pairs += '\n';
        }
    }
    std::wstring units;
    if (!WidenWhole(pairs.data(), static_cast<int>(pairs.size()), kGbkCodePage, units)) return nullptr;

    // One unit per pair, and the pairs those units came from.
    std::wstring candidates;
    std::vector<int> origins;
    size_t start = 0;
    for (size_t pair = 0; pair < pairs.size() / 3; ++pair) {
        const size_t end = units.find(L'\n', start);
        if (end == std::wstring::npos) return nullptr;
        if (end - start == 1 && units[start] >= 0x80) {
            candidates += units[start];
            candidates += L'\n';
            origins.push_back(static_cast<int>(pair));
        }
        start = end + 1;
    }
    std::string back;
    if (candidates.empty() || !NarrowWhole(candidates.data(), static_cast<int>(candidates.size()), kGbkCodePage, back))
        return nullptr;

    auto tables = std::make_unique<GbkTables>();
    tables->units.assign(128 * 256, 0);
    tables->bytes.assign(65536, 0);
    for (std::uint16_t unit = 1; unit < 0x80; ++unit) tables->bytes[unit] = unit;
    start = 0;
    for (size_t i = 0; i < origins.size(); ++i) {
        const size_t end = back.find('\n', start);
        if (end == std::string::npos) return nullptr;
        const char* pair = &pairs[3 * static_cast<size_t>(origins[i])];
        if (end - start == 2 && back[start] == pair[0] && back[start + 1] == pair[1]) {
            const unsigned lead = static_cast<unsigned char>(pair[0]), trail = static_cast<unsigned char>(pair[1]);
            const wchar_t unit = candidates[2 * i];
            tables->units[(lead - 0x80) * 256 + trail] = unit;
            tables->bytes[unit] = static_cast<std::uint16_t>(trail << 8 | lead);
        }
        start = end + 1;
    }
    return tables;
}

// Built once, at the first conversion that needs them; the initialisation of a local
// static is safe against concurrent first calls.
const GbkTables* Gbk()
{
    static const std::unique_ptr<const GbkTables> tables = BuildGbkTables();
    return tables.get();
}

enum class FastPath { None, Utf8, Gbk };

// The fast path for a code page: UTF-8, and GBK by its number, as the ANSI code page
// (the process's, which never changes) or as the thread's ANSI code page, which follows
// the thread's locale and is looked up at every call. Other code pages go to the platform.
FastPath FastPathFor(UINT codePage)
{
    static const UINT ansiCodePage = GetACP();
    if (codePage == CP_THREAD_ACP) {
        CPINFOEXW info = {};
        if (!GetCPInfoExW(CP_THREAD_ACP, 0, &info)) return FastPath::None;
        codePage = info.CodePage;
    }
    if (codePage == CP_UTF8) return FastPath::Utf8;
    if (codePage == kGbkCodePage || (codePage == CP_ACP && ansiCodePage == kGbkCodePage))
        return Gbk() ? FastPath::Gbk : FastPath::None;
    return FastPath::None;
}

bool UseAsciiBlocks()
{
    static const bool available = tovrel::framework::HasAsciiBlocks();
    return available;
}

bool UseUtf8Blocks()
{
    static const bool available = tovrel::framework::HasUtf8Blocks();
    return available;
}

// The fast converters: from `start` while the position is below `limit`, where a
// character that starts before `limit` may end past it but not past `length`. Each
// returns the position reached, below `limit` when it stopped before input it does not
// validate, and sets *written to the units or bytes written to `out`. Room in `out`:
// widening, a unit per byte from `start` to `limit`, and 3 more when `limit` is below
// `length`; narrowing, 3 bytes (GBK: 2) per unit and one more.
//
// Text comes in runs of ASCII and runs of other characters: each kind has its own inner
// loop, so that a branch mispredicts at most where a run ends.
#if defined(_MSC_VER) || defined(__GNUC__)
#define TOVREL_RESTRICT __restrict
#else
#define TOVREL_RESTRICT
#endif

// Widens the ASCII run at `p` (WidenAscii, framework/AsciiBlocks.h), at most to `limit`.
inline int WidenAsciiAt(const unsigned char* TOVREL_RESTRICT text, int p, int limit, wchar_t* TOVREL_RESTRICT& o, bool blocks)
{
    const size_t run = WidenAscii(text + p, static_cast<size_t>(limit - p), o, blocks);
    o += run;
    return p + static_cast<int>(run);
}

inline int NarrowAscii(const wchar_t* TOVREL_RESTRICT text, int p, int limit, unsigned char* TOVREL_RESTRICT& o, bool blocks)
{
    if (blocks && limit - p >= 16) {
        const size_t run = tovrel::framework::NarrowAsciiRun(text + p, static_cast<size_t>(limit - p), o);
        o += run;
        return p + static_cast<int>(run);
    }
    do *o++ = static_cast<unsigned char>(text[p++]);
    while (p < limit && text[p] < 0x80);
    return p;
}

// The least text, in bytes, worth starting the UTF-8 vector blocks for.
const int kUtf8BlocksFrom = 16;

// `room`: the units `out` has room for; the last bytes before `limit` go in one more
// vector step where 32 (or sixteen) units of room are left.
int WidenUtf8(const unsigned char* TOVREL_RESTRICT text, int start, int limit, int length, wchar_t* TOVREL_RESTRICT out,
              int room, int* written)
{
    const bool blocks = UseAsciiBlocks();
    const bool utf8Blocks = UseUtf8Blocks();
    wchar_t* TOVREL_RESTRICT o = out;
    wchar_t* const roomEnd = out + room;
    int p = start;
    // Where the vector blocks may be tried again after a block they left alone.
    int blocksFrom = start;
    while (p < limit) {
        // Mixed text, ASCII included, in vector blocks with no branch on the kind of
        // character; where they stop, one character (or run) at a time below.
        if (utf8Blocks && p >= blocksFrom && limit - p >= kUtf8BlocksFrom) {
            wchar_t* units = o;
            const int taken =
                static_cast<int>(tovrel::framework::WidenUtf8Blocks(text + p, static_cast<size_t>(limit - p), units, roomEnd));
            p += taken;
            o = units;
            if (taken) continue;
            blocksFrom = p + 16;
        }
        const unsigned b = text[p];  // whole words: no narrow spills reloaded wide
        if (b < 0x80) {
            p = WidenAsciiAt(text, p, limit, o, blocks);
            continue;
        }
        if (length - p >= 4) {
            // The common case first, from one load per character, for the whole run.
            std::uint32_t bytes;
            std::memcpy(&bytes, text + p, sizeof bytes);
            if (IsCommonThreeByteSequence(bytes)) {
                do {
                    *o++ = static_cast<wchar_t>((bytes & 0x0F) << 12 | (bytes & 0x3F00) >> 2 | (bytes >> 16 & 0x3F));
                    p += 3;
                    if (p >= limit || length - p < 4) break;
                    std::memcpy(&bytes, text + p, sizeof bytes);
                } while (IsCommonThreeByteSequence(bytes));
                continue;
            }
        }
        const Utf8Lead& lead = kUtf8Leads[b];
        if (lead.length == 0 || length - p < lead.length) break;
        const unsigned b1 = text[p + 1];
        if (b1 < lead.low || b1 > lead.high) break;
        if (lead.length == 2) {
            *o++ = static_cast<wchar_t>((b & 0x1F) << 6 | (b1 & 0x3F));
            p += 2;
            continue;
        }
        const unsigned b2 = text[p + 2];
        if (!IsContinuation(b2)) break;
        if (lead.length == 3) {
            *o++ = static_cast<wchar_t>((b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
            p += 3;
            continue;
        }
        const unsigned b3 = text[p + 3];
        if (!IsContinuation(b3)) break;
        const std::uint32_t above = ((b & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F)) - 0x10000;
        o[0] = static_cast<wchar_t>(0xD800 + (above >> 10));
        o[1] = static_cast<wchar_t>(0xDC00 + (above & 0x3FF));
        o += 2;
        p += 4;
    }
    *written = static_cast<int>(o - out);
    return p;
}

int WidenGbk(const unsigned char* TOVREL_RESTRICT text, int start, int limit, int length, wchar_t* TOVREL_RESTRICT out,
             int* written)
{
    const bool blocks = UseAsciiBlocks();
    const wchar_t* TOVREL_RESTRICT const units = Gbk()->units.data();
    // Double-byte characters whose second byte is inside the text start before this.
    const int pairLimit = limit < length ? limit : length - 1;
    wchar_t* TOVREL_RESTRICT o = out;
    int p = start;
    while (p < limit) {
        if (text[p] < 0x80) {
            p = WidenAsciiAt(text, p, limit, o, blocks);
            continue;
        }
        do {
            if (p >= pairLimit) goto stop;
            const wchar_t unit = units[(text[p] - 0x80) << 8 | text[p + 1]];
            if (unit == 0) goto stop;
            *o++ = unit;
            p += 2;
        } while (p < limit && text[p] >= 0x80);
    }
stop:
    *written = static_cast<int>(o - out);
    return p;
}

// Units converted one by one between two looks for an ASCII run to take in vector blocks.
const int kNarrowChunk = 64;

// The UTF-8 bytes of every UTF-16 unit that is a character by itself, in text order (the
// first in the low byte), with their number in the high byte; 0 for the surrogates.
std::vector<std::uint32_t> MakeUtf8Encodings()
{
    std::vector<std::uint32_t> encodings(65536);
    for (std::uint32_t u = 0; u < 65536; ++u) {
        if (u < 0x80)
            encodings[u] = 1u << 24 | u;
        else if (u < 0x800)
            encodings[u] = 2u << 24 | (0x80 | (u & 0x3F)) << 8 | (0xC0 | u >> 6);
        else if (u < 0xD800 || u > 0xDFFF)
            encodings[u] = 3u << 24 | (0x80 | (u & 0x3F)) << 16 | (0x80 | (u >> 6 & 0x3F)) << 8 | (0xE0 | u >> 12);
    }
    return encodings;
}

const std::uint32_t* Utf8Encodings()
{
    static const std::vector<std::uint32_t> encodings = MakeUtf8Encodings();
    return encodings.data();
}

// Writes the character of the surrogate pair at `p` in four bytes and steps past it, or
// returns false where no such pair starts: only a high surrogate followed by a low one
// is a character.
inline bool NarrowSurrogatePair(const wchar_t* text, int& p, int length, unsigned char* TOVREL_RESTRICT& o)
{
    const unsigned high = text[p];
    if (high < 0xD800 || high > 0xDBFF || length - p < 2) return false;
    const unsigned low = text[p + 1];
    if (low < 0xDC00 || low > 0xDFFF) return false;
    const std::uint32_t c = 0x10000 + ((high - 0xD800) << 10 | (low - 0xDC00));
    o[0] = static_cast<unsigned char>(0xF0 | c >> 18);
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    o += 4;
    p += 2;
    return true;
}

// As NarrowGbk: chunks that start with their ASCII run in vector blocks, then each unit's
// bytes from the table, all four stored and the output advanced by their number, with
// no branch on the kind of character; surrogates leave that loop by a branch almost
// never taken. The last unit before `limit` stores only its own bytes, so that nothing
// is written past the room the caller has.
int NarrowUtf8(const wchar_t* TOVREL_RESTRICT text, int start, int limit, int length, unsigned char* TOVREL_RESTRICT out,
               int* written)
{
    const std::uint32_t* TOVREL_RESTRICT const table = Utf8Encodings();
    const bool blocks = UseAsciiBlocks();
    unsigned char* TOVREL_RESTRICT o = out;
    int p = start;
    while (p < limit) {
        if (blocks && limit - p >= 16) {
            const size_t run = tovrel::framework::NarrowAsciiRun(text + p, static_cast<size_t>(limit - p), o);
            o += run;
            p += static_cast<int>(run);
        }
        const int chunkEnd = limit - 1 - p > kNarrowChunk ? p + kNarrowChunk : limit - 1;
        for (; p < chunkEnd; ++p) {
            const std::uint32_t encoding = table[text[p]];
            if (encoding == 0) break;
            std::memcpy(o, &encoding, 4);
            o += encoding >> 24;
        }
        if (p >= limit) break;
        const std::uint32_t encoding = table[text[p]];
        if (encoding == 0) {
            if (!NarrowSurrogatePair(text, p, length, o)) break;
        } else if (p == limit - 1) {
            for (std::uint32_t i = 0; i < encoding >> 24; ++i) *o++ = static_cast<unsigned char>(encoding >> 8 * i);
            ++p;
        }  // else a whole chunk is done and the next starts here
    }
    *written = static_cast<int>(o - out);
    return p;
}

// UTF-16 units convert to GBK each on its own, so this loop has no branch on the kind of
// character, which mixed text would mispredict at every change: each unit's bytes come
// from the table, both are stored, and the output advances by the unit's length (the
// next unit overwrites the second byte of an ASCII one). It stops, by a branch that is
// almost never taken, before a unit that the table lacks.
int NarrowGbk(const wchar_t* TOVREL_RESTRICT text, int start, int limit, int, unsigned char* TOVREL_RESTRICT out,
              int* written)
{
    const std::uint16_t* TOVREL_RESTRICT const table = Gbk()->bytes.data();
    const bool blocks = UseAsciiBlocks();
    unsigned char* TOVREL_RESTRICT o = out;
    int p = start;
    while (p < limit) {
        // Chunks start with their ASCII run in vector blocks: whole ASCII texts go there.
        if (blocks && limit - p >= 16) {
            const size_t run = tovrel::framework::NarrowAsciiRun(text + p, static_cast<size_t>(limit - p), o);
            o += run;
            p += static_cast<int>(run);
        }
        const int chunkEnd = limit - p > kNarrowChunk ? p + kNarrowChunk : limit;
        for (; p < chunkEnd; ++p) {
            const std::uint32_t unit = text[p];
            const std::uint16_t bytes = table[unit];
            if (bytes == 0 && unit != 0) goto stop;
            std::memcpy(o, &bytes, 2);
            o += 1 + (unit >= 0x80);
        }
    }
stop:
    *written = static_cast<int>(o - out);
    return p;
}

int FastWiden(FastPath path, const char* text, int start, int limit, int length, wchar_t* out, int room, int* written)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    return path == FastPath::Utf8 ? WidenUtf8(bytes, start, limit, length, out, room, written)
                                  : WidenGbk(bytes, start, limit, length, out, written);
}

int FastNarrow(FastPath path, const wchar_t* text, int start, int limit, int length, char* out, int* written)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
    return path == FastPath::Utf8 ? NarrowUtf8(text, start, limit, length, bytes, written)
                                  : NarrowGbk(text, start, limit, length, bytes, written);
}

// The most bytes the fast path writes for one UTF-16 unit.
int FastBytesPerUnit(FastPath path) { return path == FastPath::Utf8 ? 3 : 2; }

}  // namespace

// The long paths keep their piece buffer out of the short paths' stack frames.
#if defined(_MSC_VER)
#define TOVREL_NOINLINE __declspec(noinline)
#else
#define TOVREL_NOINLINE __attribute__((noinline))
#endif

namespace {

// Texts up to this many units are converted in one call into a buffer on the stack.
const int kShortUnits = 512;

TOVREL_NOINLINE std::wstring WidenLong(const char* text, int length, UINT codePage)
{
    std::wstring result;
    // Every code page needs at least one byte per UTF-16 unit: a piece of n bytes fits n units.
    wchar_t piece[kPieceUnits];
    CPINFO info = {};
    const NarrowCut cut = NarrowCutFor(codePage, &info);
    if (cut == NarrowCut::Never || length <= kPieceUnits) {
        if (length <= kPieceUnits) {
            const int units = MultiByteToWideChar(codePage, 0, text, length, piece, kPieceUnits);
            if (units > 0) return result.assign(piece, static_cast<size_t>(units));
        }
        if (!WidenWhole(text, length, codePage, result)) result.clear();
        return result;
    }

    result.reserve(static_cast<size_t>(length));
    for (int start = 0; start < length;) {
        const int end = NarrowPieceEnd(text, start, length, cut);
        if (end < 0) {
            if (!WidenWhole(text + start, length - start, codePage, result)) return std::wstring();
            break;
        }
        const int units = MultiByteToWideChar(codePage, 0, text + start, end - start, piece, kPieceUnits);
        if (units <= 0) return std::wstring();
        result.append(piece, static_cast<size_t>(units));
        start = end;
    }
    GiveBackSurplus(result);
    return result;
}

TOVREL_NOINLINE std::string NarrowLong(const wchar_t* text, int length, UINT codePage, BOOL* usedDefault)
{
    std::string result;
    CPINFO info = {};
    const NarrowCut cut = NarrowCutFor(codePage, &info);
    const int perUnit = MaxBytesPerUnit(cut, info);
    char piece[kPieceUnits * 4];
    if (cut == NarrowCut::Never || length <= kPieceUnits) {
        if (length <= kPieceUnits && perUnit <= 4) {
            const int bytes = PlatformNarrow(codePage, text, length, piece, sizeof piece, usedDefault);
            if (bytes > 0) return result.assign(piece, static_cast<size_t>(bytes));
        }
        if (!NarrowWhole(text, length, codePage, result, usedDefault)) result.clear();
        return result;
    }

    const long long bound = static_cast<long long>(length) * perUnit;
    result.reserve(static_cast<size_t>(bound < 0x40000000 ? bound : length));
    for (int start = 0; start < length;) {
        const int end = WidePieceEnd(text, start, length);
        const int bytes = PlatformNarrow(codePage, text + start, end - start, piece, sizeof piece, usedDefault);
        if (bytes <= 0) return std::string();
        result.append(piece, static_cast<size_t>(bytes));
        start = end;
    }
    GiveBackSurplus(result);
    return result;
}

// Whether the zero after the text is handed to the converter with it. A converter may
// treat the last character of its input differently from one followed by more (Wine's
// UTF-8 decoder drops the bytes after an incomplete sequence at the very end), so text
// that is zero-terminated is converted with its zero, as a call with length -1 does.
// `Ends`: the text ends at its first zero, which is at `length` at the latest, and is
// converted with it; the zero is looked for piece by piece, just before each piece is
// converted, so that long text is read from memory once.
enum class Zero { Excluded, Included, Ends };

// The units before the first zero among the first `count`, or `count`.
int BeforeZero(const char* text, int count)
{
    if (UseAsciiBlocks()) return static_cast<int>(tovrel::framework::BytesBeforeZero(text, static_cast<size_t>(count)));
    const void* zero = std::memchr(text, 0, static_cast<size_t>(count));
    return zero ? static_cast<int>(static_cast<const char*>(zero) - text) : count;
}

int BeforeZero(const wchar_t* text, int count)
{
    if (UseAsciiBlocks()) return static_cast<int>(tovrel::framework::UnitsBeforeZero(text, static_cast<size_t>(count)));
    const wchar_t* zero = std::wmemchr(text, 0, static_cast<size_t>(count));
    return zero ? static_cast<int>(zero - text) : count;
}

// With `Ends`, cuts [start, limit) at the text's zero where it lies there: the text then
// ends at it, and its zero is known.
template <typename Unit> void CutAtZero(const Unit* text, int start, int& limit, int& length, Zero& zero)
{
    if (zero != Zero::Ends) return;
    const int end = start + BeforeZero(text + start, limit - start);
    if (end == limit) return;
    limit = length = end;
    zero = Zero::Included;
}

// The converted zero, where the conversion gave one, is not part of the result.
template <typename Text> Text WithoutZero(Text text)
{
    if (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

// The platform converter alone: short texts in one call into a buffer on the stack.
std::wstring WidenByPlatform(const char* text, int length, UINT codePage, Zero zero)
{
    if (zero == Zero::Ends) return WidenByPlatform(text, BeforeZero(text, length), codePage, Zero::Included);
    if (zero == Zero::Included) return WithoutZero(WidenByPlatform(text, length + 1, codePage, Zero::Excluded));
    if (length <= kShortUnits) {
        wchar_t units[kShortUnits];
        const int count = MultiByteToWideChar(codePage, 0, text, length, units, kShortUnits);
        if (count > 0) return std::wstring(units, static_cast<size_t>(count));
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
    }
    return WidenLong(text, length, codePage);
}

std::string NarrowByPlatform(const wchar_t* text, int length, UINT codePage, Zero zero, BOOL* usedDefault)
{
    if (zero == Zero::Ends)
        return NarrowByPlatform(text, BeforeZero(text, length), codePage, Zero::Included, usedDefault);
    if (zero == Zero::Included)
        return WithoutZero(NarrowByPlatform(text, length + 1, codePage, Zero::Excluded, usedDefault));
    if (length <= kShortUnits) {
        char bytes[kShortUnits * 4];
        const int count = PlatformNarrow(codePage, text, length, bytes, sizeof bytes, usedDefault);
        if (count > 0) return std::string(bytes, static_cast<size_t>(count));
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::string();
    }
    return NarrowLong(text, length, codePage, usedDefault);
}

// The fast path over long texts, piece by piece; where it stops, the platform converts
// the rest of the text.
TOVREL_NOINLINE std::wstring WidenLongFast(const char* text, int length, UINT codePage, FastPath path, Zero zero)
{
    // UTF-8 text needs far fewer units than bytes: reserve what it needs when well formed.
    std::wstring result;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const bool count = path == FastPath::Utf8 && UseAsciiBlocks();
    result.reserve(count ? tovrel::framework::CountUtf8Units(bytes, static_cast<size_t>(length)) : static_cast<size_t>(length));
    wchar_t piece[kPieceUnits + 32];
    for (int start = 0; start < length;) {
        int limit = length - start > kPieceUnits ? start + kPieceUnits : length;
        CutAtZero(text, start, limit, length, zero);
        int written = 0;
        const int end = FastWiden(path, text, start, limit, length, piece, kPieceUnits + 32, &written);
        result.append(piece, static_cast<size_t>(written));
        if (end < limit) {
            const std::wstring rest = WidenByPlatform(text + end, length - end, codePage, zero);
            if (rest.empty()) return std::wstring();
            result += rest;
            break;
        }
        start = end;
    }
    GiveBackSurplus(result);
    return result;
}

TOVREL_NOINLINE std::string NarrowLongFast(const wchar_t* text, int length, UINT codePage, FastPath path, Zero zero,
                                           BOOL* usedDefault)
{
    std::string result;
    const long long bound = static_cast<long long>(length) * FastBytesPerUnit(path);
    result.reserve(static_cast<size_t>(bound < 0x40000000 ? bound : length));
    char piece[kPieceUnits * 3 + 1];
    for (int start = 0; start < length;) {
        int limit = length - start > kPieceUnits ? start + kPieceUnits : length;
        CutAtZero(text, start, limit, length, zero);
        int written = 0;
        const int end = FastNarrow(path, text, start, limit, length, piece, &written);
        result.append(piece, static_cast<size_t>(written));
        if (end < limit) {
            const std::string rest = NarrowByPlatform(text + end, length - end, codePage, zero, usedDefault);
            if (rest.empty()) return std::string();
            result += rest;
            break;
        }
        start = end;
    }
    GiveBackSurplus(result);
    return result;
}

}  // namespace

namespace {

std::wstring Widen(const char* text, int length, UINT codePage, Zero zero)
{
    const FastPath path = FastPathFor(codePage);
    if (path == FastPath::None) return length > 0 ? WidenByPlatform(text, length, codePage, zero) : std::wstring();
    if (length > kShortUnits) return WidenLongFast(text, length, codePage, path, zero);
    if (zero == Zero::Ends) {
        length = BeforeZero(text, length);
        zero = Zero::Included;
    }
    if (length == 0) return std::wstring();
    // A short text is either validated whole or left to the platform whole.
    wchar_t units[kShortUnits + 32];
    int written = 0;
    if (FastWiden(path, text, 0, length, length, units, kShortUnits + 32, &written) == length)
        return std::wstring(units, static_cast<size_t>(written));
    return WidenByPlatform(text, length, codePage, zero);
}

// The fast path's characters are all in the code page: only the platform's part can
// take its default character.
std::string Narrow(const wchar_t* text, int length, UINT codePage, Zero zero, BOOL* usedDefault = nullptr)
{
    const FastPath path = FastPathFor(codePage);
    if (path == FastPath::None)
        return length > 0 ? NarrowByPlatform(text, length, codePage, zero, usedDefault) : std::string();
    if (length > kShortUnits) return NarrowLongFast(text, length, codePage, path, zero, usedDefault);
    if (zero == Zero::Ends) {
        length = BeforeZero(text, length);
        zero = Zero::Included;
    }
    if (length == 0) return std::string();
    char bytes[kShortUnits * 3];
    int written = 0;
    if (FastNarrow(path, text, 0, length, length, bytes, &written) == length)
        return std::string(bytes, static_cast<size_t>(written));
    return NarrowByPlatform(text, length, codePage, zero, usedDefault);
}

}  // namespace

std::wstring WidenText(const char* text, int length, UINT codePage)
{
    if (!text) return std::wstring();
    if (length >= 0) return Widen(text, length, codePage, Zero::Excluded);
    return Widen(text, static_cast<int>(std::strlen(text)), codePage, Zero::Included);
}

std::string NarrowText(const wchar_t* text, int length, UINT codePage)
{
    if (!text) return std::string();
    if (length >= 0) return Narrow(text, length, codePage, Zero::Excluded);
    return Narrow(text, static_cast<int>(std::wcslen(text)), codePage, Zero::Included);
}

std::string NarrowText(const wchar_t* text, int length, UINT codePage, BOOL* usedDefault)
{
    if (!text || length < 0) return std::string();
    return Narrow(text, length, codePage, Zero::Excluded, usedDefault);
}

std::wstring WidenTerminated(const char* text, int length, UINT codePage)
{
    return text && length >= 0 ? Widen(text, length, codePage, Zero::Ends) : std::wstring();
}

std::string NarrowTerminated(const wchar_t* text, int length, UINT codePage)
{
    return text && length >= 0 ? Narrow(text, length, codePage, Zero::Ends) : std::string();
}

int WidenInto(const char* text, int length, UINT codePage, wchar_t* out, int capacity)
{
    if (!text || length <= 0 || !out || capacity <= 0) return 0;
    const FastPath path = FastPathFor(codePage);
    if (path == FastPath::None || capacity < length) return MultiByteToWideChar(codePage, 0, text, length, out, capacity);
    int written = 0;
    const int end = FastWiden(path, text, 0, length, length, out, capacity, &written);
    if (end == length) return written;
    const int rest = MultiByteToWideChar(codePage, 0, text + end, length - end, out + written, capacity - written);
    return rest > 0 ? written + rest : 0;
}

int NarrowInto(const wchar_t* text, int length, UINT codePage, char* out, int capacity)
{
    if (!text || length <= 0 || !out || capacity <= 0) return 0;
    const FastPath path = FastPathFor(codePage);
    if (path == FastPath::None || capacity / FastBytesPerUnit(path) < length)
        return PlatformNarrow(codePage, text, length, out, capacity, nullptr);
    int written = 0;
    const int end = FastNarrow(path, text, 0, length, length, out, &written);
    if (end == length) return written;
    const int rest = PlatformNarrow(codePage, text + end, length - end, out + written, capacity - written, nullptr);
    return rest > 0 ? written + rest : 0;
}

}  // namespace framework
}  // namespace tovrel
