// The platform converter in pieces: see framework/CodePage.h.
//
// Text is converted in pieces into a small buffer that stays in cache and appended from
// there to a result whose memory is reserved once and written once: no zero-filling of
// an oversized result, no size query first. Pieces end only where a character cannot
// continue, so the result is the one a single call of the converter gives; code pages
// where no such place is known are converted whole. Short texts take one call.
#include "framework/CodePage.h"

#include <cstring>
#include <cwchar>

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
// text would: no sequence that starts before `end` reaches past it. A decoder looks at
// most three bytes past a lead byte, as many as the lead's pattern announces.
bool NoUtf8SequenceCrosses(const unsigned char* bytes, int start, int end)
{
    for (int p = end - 3 > start ? end - 3 : start; p < end; ++p) {
        const unsigned char b = bytes[p];
        const int length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (p + length > end) return false;
    }
    return true;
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

bool NarrowWhole(const wchar_t* text, int length, UINT codePage, std::string& result)
{
    const int bytes = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    const size_t start = result.size();
    result.resize(start + static_cast<size_t>(bytes));
    return WideCharToMultiByte(codePage, 0, text, length, &result[start], bytes, nullptr, nullptr) == bytes;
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

TOVREL_NOINLINE std::string NarrowLong(const wchar_t* text, int length, UINT codePage)
{
    std::string result;
    CPINFO info = {};
    const NarrowCut cut = NarrowCutFor(codePage, &info);
    const int perUnit = MaxBytesPerUnit(cut, info);
    char piece[kPieceUnits * 4];
    if (cut == NarrowCut::Never || length <= kPieceUnits) {
        if (length <= kPieceUnits && perUnit <= 4) {
            const int bytes = WideCharToMultiByte(codePage, 0, text, length, piece, sizeof piece, nullptr, nullptr);
            if (bytes > 0) return result.assign(piece, static_cast<size_t>(bytes));
        }
        if (!NarrowWhole(text, length, codePage, result)) result.clear();
        return result;
    }

    const long long bound = static_cast<long long>(length) * perUnit;
    result.reserve(static_cast<size_t>(bound < 0x40000000 ? bound : length));
    for (int start = 0; start < length;) {
        const int end = WidePieceEnd(text, start, length);
        const int bytes = WideCharToMultiByte(codePage, 0, text + start, end - start, piece, sizeof piece,
                                              nullptr, nullptr);
        if (bytes <= 0) return std::string();
        result.append(piece, static_cast<size_t>(bytes));
        start = end;
    }
    GiveBackSurplus(result);
    return result;
}

}  // namespace

std::wstring WidenText(const char* text, int length, UINT codePage)
{
    if (!text) return std::wstring();
    if (length < 0) length = static_cast<int>(std::strlen(text));
    if (length == 0) return std::wstring();
    if (length <= kShortUnits) {
        wchar_t units[kShortUnits];
        const int count = MultiByteToWideChar(codePage, 0, text, length, units, kShortUnits);
        if (count > 0) return std::wstring(units, static_cast<size_t>(count));
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
    }
    return WidenLong(text, length, codePage);
}

std::string NarrowText(const wchar_t* text, int length, UINT codePage)
{
    if (!text) return std::string();
    if (length < 0) length = static_cast<int>(std::wcslen(text));
    if (length == 0) return std::string();
    if (length <= kShortUnits) {
        char bytes[kShortUnits * 4];
        const int count = WideCharToMultiByte(codePage, 0, text, length, bytes, sizeof bytes, nullptr, nullptr);
        if (count > 0) return std::string(bytes, static_cast<size_t>(count));
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::string();
    }
    return NarrowLong(text, length, codePage);
}

}  // namespace framework
}  // namespace tovrel
