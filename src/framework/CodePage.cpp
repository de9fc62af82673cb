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
// at first use, GBK text from 16 bytes in vector blocks of mixed ASCII and double-byte
// characters. The fast path stops before anything else (invalid or
// truncated sequences, lone surrogates, bytes and characters the tables lack) and the
// platform converter takes the rest of the text from there. That cut falls between two
// whole characters of a stateless code page, so the result is the platform's own.
//
// This file holds the pieces and the dispatch; the UTF-8 fast path is in CodePageUtf8.cpp,
// the GBK fast path in CodePageGbk.cpp, what they share in CodePageFast.h.
#include "framework/CodePage.h"

#include "CodePageFast.h"
#include "framework/Utf8Cut.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <vector>

namespace tovrel {
namespace framework {

using namespace code_page;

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

}  // namespace

namespace code_page {

bool WidenWhole(const char* text, int length, UINT codePage, std::wstring& result)
{
    const int units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (units <= 0) return false;
    const size_t start = result.size();
    result.resize(start + static_cast<size_t>(units));
    return MultiByteToWideChar(codePage, 0, text, length, &result[start], units) == units;
}

int PlatformNarrow(UINT codePage, const wchar_t* text, int length, char* out, int capacity, BOOL* usedDefault)
{
    BOOL used = FALSE;
    const int bytes = WideCharToMultiByte(codePage, 0, text, length, out, capacity, nullptr, usedDefault ? &used : nullptr);
    if (used) *usedDefault = TRUE;
    return bytes;
}

bool NarrowWhole(const wchar_t* text, int length, UINT codePage, std::string& result, BOOL* usedDefault)
{
    const int bytes = PlatformNarrow(codePage, text, length, nullptr, 0, nullptr);
    if (bytes <= 0) return false;
    const size_t start = result.size();
    result.resize(start + static_cast<size_t>(bytes));
    return PlatformNarrow(codePage, text, length, &result[start], bytes, usedDefault) == bytes;
}

}  // namespace code_page

namespace {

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

// ---- The fast path's dispatch ----------------------------------------------------------

// The fast path for a code page: UTF-8, and GBK by its number, as the ANSI code page
// (the process's, which never changes) or as the thread's ANSI code page, which follows
// the thread's locale and is looked up at every call. Other code pages go to the platform.
FastPath FastPathFor(UINT codePage)
{
    // The ANSI code page's path, the most asked for, is found once.
    static const FastPath ansiPath = GetACP() == kGbkCodePage && Gbk() ? FastPath::Gbk : FastPath::None;
    if (codePage == CP_ACP) return ansiPath;
    if (codePage == CP_THREAD_ACP) {
        CPINFOEXW info = {};
        if (!GetCPInfoExW(CP_THREAD_ACP, 0, &info)) return FastPath::None;
        codePage = info.CodePage;
    }
    if (codePage == CP_UTF8) return FastPath::Utf8;
    if (codePage == kGbkCodePage) return Gbk() ? FastPath::Gbk : FastPath::None;
    return FastPath::None;
}

// The most bytes the fast path writes for one UTF-16 unit.
int FastBytesPerUnit(FastPath path) { return path == FastPath::Utf8 ? 3 : 2; }

// The fast converters by path, with their rules on room (CodePageFast.h) checked in debug
// builds: `room` is what `out` has.
// `zeroStops`: the text ends at its first zero, at which the fast path stops.
int FastWiden(FastPath path, const char* text, int start, int limit, int length, wchar_t* out, int room, int* written,
              bool zeroStops = false)
{
    assert(path != FastPath::None && 0 <= start && start <= limit && limit <= length);
    assert(room >= limit - start + (limit < length ? 3 : 0));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const int end = path == FastPath::Utf8 ? WidenUtf8(bytes, start, limit, length, out, room, zeroStops, written)
                                           : WidenGbk(bytes, start, limit, length, out, room, zeroStops, written);
    assert(*written >= 0 && *written <= room && *written <= end - start);
    return end;
}

// `zeroStops`: the text ends at its first zero, before which the GBK path stops (the
// UTF-8 path takes text that ends before its zero).
int FastNarrow(FastPath path, const wchar_t* text, int start, int limit, int length, char* out, int room, int* written,
               bool zeroStops = false)
{
    assert(path != FastPath::None && 0 <= start && start <= limit && limit <= length);
    assert(room >= FastBytesPerUnit(path) * (limit - start) + (limit < length ? 1 : 0));
    assert(!zeroStops || path == FastPath::Gbk);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
    const int end = path == FastPath::Utf8 ? NarrowUtf8(text, start, limit, length, bytes, written)
                                           : NarrowGbk(text, start, limit, length, bytes, room, zeroStops, written);
    assert(*written >= 0 && *written <= room);
    return end;
}

}  // namespace

// A short text made from the units converted into a buffer on the stack. The standard
// string's copy of a pointer range calls the runtime's memcpy, whose dispatch on the size
// costs as much as converting a short line; its fill with zeros calls memset, which costs
// next to nothing. So the text is made of zeros first and the units copied over them in
// vector blocks, or, without them (and for texts shorter than a block), copied by this
// file's own loop.
// The units of a range, read one by one; with `Zeros`, zeros in their place, so that a
// text made from the range is a fill with zeros, which the compiler makes one call of
// memset (wmemset, which a count of wide units would call, is the runtime's slow loop).
template <typename Unit, bool Zeros = false> class UnitsIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Unit;
    using difference_type = std::ptrdiff_t;
    using pointer = const Unit*;
    using reference = const Unit&;

    explicit UnitsIterator(const Unit* unit) : m_unit(unit) {}
    reference operator*() const { return Zeros ? kZero : *m_unit; }
    UnitsIterator& operator++()
    {
        ++m_unit;
        return *this;
    }
    UnitsIterator operator++(int)
    {
        UnitsIterator before = *this;
        ++m_unit;
        return before;
    }
    difference_type operator-(const UnitsIterator& other) const { return m_unit - other.m_unit; }
    bool operator==(const UnitsIterator& other) const { return m_unit == other.m_unit; }
    bool operator!=(const UnitsIterator& other) const { return m_unit != other.m_unit; }

private:
    static constexpr Unit kZero = 0;
    const Unit* m_unit;
};

template <typename Unit> std::basic_string<Unit> ShortText(const Unit* units, int count)
{
    const size_t bytes = static_cast<size_t>(count) * sizeof(Unit);
    if (bytes < 16 || !UseAsciiBlocks())
        return std::basic_string<Unit>(UnitsIterator<Unit>(units), UnitsIterator<Unit>(units + count));
    std::basic_string<Unit> text(UnitsIterator<Unit, true>(units), UnitsIterator<Unit, true>(units + count));
    CopyInBlocks(&text[0], units, bytes);
    return text;
}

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
        if (count > 0) return ShortText(units, count);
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
        if (count > 0) return ShortText(bytes, count);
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
    // The fast path finds the zero that ends the text itself, in the same pass.
    const bool zeroStops = zero == Zero::Ends;
    for (int start = 0; start < length;) {
        int limit = length - start > kPieceUnits ? start + kPieceUnits : length;
        int written = 0;
        const int end = FastWiden(path, text, start, limit, length, piece, kPieceUnits + 32, &written, zeroStops);
        result.append(piece, static_cast<size_t>(written));
        if (zeroStops && end < length && text[end] == 0) break;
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
    // The GBK path finds the zero that ends the text itself, in the same pass.
    const bool zeroStops = zero == Zero::Ends && path == FastPath::Gbk;
    for (int start = 0; start < length;) {
        int limit = length - start > kPieceUnits ? start + kPieceUnits : length;
        if (!zeroStops) CutAtZero(text, start, limit, length, zero);
        int written = 0;
        const int end = FastNarrow(path, text, start, limit, length, piece, sizeof piece, &written, zeroStops);
        result.append(piece, static_cast<size_t>(written));
        if (zeroStops && end < limit && text[end] == 0) break;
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

// Reads the first and the last unit of a short text, so that the memory they are in is on
// its way while the conversion is chosen and set up.
template <typename Unit> void Touch(const Unit* text, int length)
{
    if (length <= 0 || length > kShortUnits) return;
    static_cast<void>(*static_cast<const volatile Unit*>(text));
    static_cast<void>(*static_cast<const volatile Unit*>(text + length - 1));
}

std::wstring Widen(const char* text, int length, UINT codePage, Zero zero)
{
    Touch(text, length);
    const FastPath path = FastPathFor(codePage);
    if (path == FastPath::None) return length > 0 ? WidenByPlatform(text, length, codePage, zero) : std::wstring();
    if (length > kShortUnits) return WidenLongFast(text, length, codePage, path, zero);
    // The fast path finds the zero that ends the text itself.
    const bool zeroStops = zero == Zero::Ends;
    if (length == 0) return std::wstring();
    // A short text is either validated whole or left to the platform whole.
    wchar_t units[kShortUnits + 32];
    int written = 0;
    const int end = FastWiden(path, text, 0, length, length, units, kShortUnits + 32, &written, zeroStops);
    if (end == length || (zeroStops && text[end] == 0)) return ShortText(units, written);
    return WidenByPlatform(text, length, codePage, zero);
}

// The fast path's characters are all in the code page: only the platform's part can
// take its default character.
std::string Narrow(const wchar_t* text, int length, UINT codePage, Zero zero, BOOL* usedDefault = nullptr)
{
    Touch(text, length);
    const FastPath path = FastPathFor(codePage);
    if (path == FastPath::None)
        return length > 0 ? NarrowByPlatform(text, length, codePage, zero, usedDefault) : std::string();
    if (length > kShortUnits) return NarrowLongFast(text, length, codePage, path, zero, usedDefault);
    // The GBK path finds the zero that ends the text itself; the UTF-8 path takes the
    // text before it.
    const bool zeroStops = zero == Zero::Ends && path == FastPath::Gbk;
    if (zero == Zero::Ends && !zeroStops) {
        length = BeforeZero(text, length);
        zero = Zero::Included;
    }
    if (length == 0) return std::string();
    char bytes[kShortUnits * 3];
    int written = 0;
    const int end = FastNarrow(path, text, 0, length, length, bytes, sizeof bytes, &written, zeroStops);
    if (end == length || (zeroStops && text[end] == 0)) return ShortText(bytes, written);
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
    const int end = FastNarrow(path, text, 0, length, length, out, capacity, &written);
    if (end == length) return written;
    const int rest = PlatformNarrow(codePage, text + end, length - end, out + written, capacity - written, nullptr);
    return rest > 0 ? written + rest : 0;
}

}  // namespace framework
}  // namespace tovrel
