// Conversions between UTF-16 and narrow text in a given code page: the one place
// where the framework and the library call the platform converter.
//
// Both convert `length` units (-1: up to the first zero, which is not converted) with
// flags 0 and no default character. A failed conversion gives an empty result.
//
// Speed: the result's memory is reserved once and written once. Text is converted in
// pieces into a small buffer that stays in cache and appended from there, which saves
// zero-filling an oversized result and asking the converter for the size first. Pieces
// end only where a character cannot continue, so the result is the same as converting
// the text in one call; code pages where no such place is known are converted whole.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace tovrel {
namespace framework {
namespace detail {

const int kPieceUnits = 8192;  // 16 KiB of UTF-16, 24 KiB of UTF-8

// How narrow text in a code page may be cut between characters.
enum class NarrowCut {
    Anywhere,         // single-byte code pages
    AfterLowByte,     // the Windows double-byte code pages: after a byte below 0x40, never lead nor trail
    Utf8,             // UTF-8: where no sequence reaches across
    Never,            // stateful or multi-byte code pages (GB18030, ISO-2022, UTF-7): convert whole
};

inline NarrowCut NarrowCutFor(UINT codePage, CPINFO* info)
{
    if (codePage == CP_UTF8) return NarrowCut::Utf8;
    if (!GetCPInfo(codePage, info)) return NarrowCut::Never;
    if (info->MaxCharSize == 1) return NarrowCut::Anywhere;
    switch (codePage) {
    case 932: case 936: case 949: case 950: return NarrowCut::AfterLowByte;
    default: return NarrowCut::Never;
    }
}

// Whether converting up to `end` treats the bytes before it as converting the whole
// text would: no sequence that starts before `end` reaches past it. A decoder looks at
// most three bytes past a lead byte, as many as the lead's pattern announces.
inline bool NoUtf8SequenceCrosses(const unsigned char* bytes, int start, int end)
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
inline int NarrowPieceEnd(const char* text, int start, int length, NarrowCut cut)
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
inline int WidePieceEnd(const wchar_t* text, int start, int length)
{
    if (length - start <= kPieceUnits) return length;
    int end = start + kPieceUnits;
    if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    return end;
}

// One call of the converter over the whole text, into a result sized by a size query.
inline bool WidenWhole(const char* text, int length, UINT codePage, std::wstring& result)
{
    const int units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (units <= 0) return false;
    const size_t start = result.size();
    result.resize(start + static_cast<size_t>(units));
    return MultiByteToWideChar(codePage, 0, text, length, &result[start], units) == units;
}

inline bool NarrowWhole(const wchar_t* text, int length, UINT codePage, std::string& result)
{
    const int bytes = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    const size_t start = result.size();
    result.resize(start + static_cast<size_t>(bytes));
    return WideCharToMultiByte(codePage, 0, text, length, &result[start], bytes, nullptr, nullptr) == bytes;
}

// The most bytes one UTF-16 code unit can need in a code page.
inline int MaxBytesPerUnit(UINT codePage, const CPINFO& info)
{
    if (codePage == CP_UTF8) return 3;  // a surrogate pair, two units, takes four bytes
    return info.MaxCharSize > 0 ? static_cast<int>(info.MaxCharSize) : 4;
}

// Reserving by an upper bound leaves most of it unused for some texts; give that back
// when it is large.
template <typename Text> void GiveBackSurplus(Text& text)
{
    if (text.capacity() > 2 * text.size() + 65536) text.shrink_to_fit();
}

}  // namespace detail

inline std::wstring WidenText(const char* text, int length, UINT codePage)
{
    using namespace detail;
    std::wstring result;
    if (!text) return result;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    if (length == 0) return result;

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

inline std::string NarrowText(const wchar_t* text, int length, UINT codePage)
{
    using namespace detail;
    std::string result;
    if (!text) return result;
    if (length < 0) length = static_cast<int>(std::wcslen(text));
    if (length == 0) return result;

    CPINFO info = {};
    const NarrowCut cut = NarrowCutFor(codePage, &info);
    const int perUnit = MaxBytesPerUnit(codePage, info);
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

}  // namespace framework
}  // namespace tovrel
