// Conversions between UTF-16 and narrow text: the ANSI code page, UTF-8, byte buffers,
// and UTF-8 bytes carried inside wide strings.
#include "CommonOperation.h"
#include "TextFunctions.h"

#include "framework/CodePage.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

using tovrel::framework::NarrowInto;
using tovrel::framework::NarrowTerminated;
using tovrel::framework::NarrowText;
using tovrel::framework::WidenInto;
using tovrel::framework::WidenTerminated;
using tovrel::framework::WidenText;

namespace {

// Standard strings are handed over as zero-terminated text: a zero ends the input (the
// string's own terminator, where it has none inside).
std::wstring Widen(const std::string& text, UINT codePage)
{
    return WidenTerminated(text.data(), static_cast<int>(text.size()), codePage);
}
std::string Narrow(const std::wstring& text, UINT codePage)
{
    return NarrowTerminated(text.data(), static_cast<int>(text.size()), codePage);
}

// A new buffer for a converted text of at most `units` units of `unitSize` bytes and a
// zero unit, or null when out of memory. Only the terminator is written here: the
// converter fills the rest.
unsigned char* NewTextBuffer(size_t units, size_t unitSize)
{
    return new (std::nothrow) unsigned char[(units + 1) * unitSize];
}

// Finishes a buffer form: terminates and hands over `buffer` when the conversion gave
// `count` units, else releases it and leaves *out as it was.
int HandOver(unsigned char* buffer, int count, size_t unitSize, unsigned char** out)
{
    if (count <= 0) {
        delete[] buffer;
        return 0;
    }
    std::memset(buffer + static_cast<size_t>(count) * unitSize, 0, unitSize);
    *out = buffer;
    return count;
}

// The most bytes a character takes in the ANSI code page, which is the process's and
// never changes: asked once (0 where the platform does not say).
int AnsiMaxCharSize()
{
    static const int size = [] {
        CPINFO info = {};
        return GetCPInfo(CP_ACP, &info) ? static_cast<int>(info.MaxCharSize) : 0;
    }();
    return size;
}

// Bytes a UTF-8 sequence takes by its lead byte; 0 for a byte that cannot lead one.
unsigned int SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;  // continuation byte
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 0;  // 0xFE, 0xFF
}

}  // namespace

std::wstring ANSIToUnicode(const std::string& text) { return Widen(text, CP_ACP); }
std::string UnicodeToANSI(const std::wstring& text) { return Narrow(text, CP_ACP); }
std::wstring UTF8ToUnicode(const std::string& text) { return Widen(text, CP_UTF8); }
std::string UnicodeToUTF8(const std::wstring& text) { return Narrow(text, CP_UTF8); }

CStringA WChar2Char(const CString& text) { return CStringA(NarrowText(text, -1, CP_ACP)); }
CString Char2WChar(const CStringA& text) { return CString(WidenText(text, -1, CP_ACP)); }

CString ConvertUtf8ToGBK(unsigned char* const bytes, int length)
{
    if (!bytes || length < -1) return CString();
    const char* text = reinterpret_cast<const char*>(bytes);
    if (length < 0) return CString(WidenText(text, -1, CP_UTF8));
    // Every byte the length takes in is converted, zeros too (what follows a zero can
    // change how the converter ends the character before it); the result ends at the
    // first zero unit.
    std::wstring wide = WidenText(text, length, CP_UTF8);
    const size_t zero = std::memchr(text, 0, static_cast<size_t>(length)) ? wide.find(L'\0') : std::wstring::npos;
    if (zero != std::wstring::npos) wide.resize(zero);
    return CString(wide);
}

// The buffer forms convert straight into the buffer they hand over, sized by an upper
// bound: an ANSI code page needs at least one byte per UTF-16 unit and at most
// MaxCharSize bytes for one.
int AnsiToUnicode(unsigned char* bytes, int length, unsigned char** out)
{
    if (!bytes || length <= 0 || !out) return 0;
    unsigned char* buffer = NewTextBuffer(static_cast<size_t>(length), sizeof(wchar_t));
    if (!buffer) {
        *out = nullptr;
        return 0;
    }
    const int units = WidenInto(reinterpret_cast<const char*>(bytes), length, CP_ACP, reinterpret_cast<wchar_t*>(buffer), length);
    return HandOver(buffer, units, sizeof(wchar_t), out);
}

int UnicodeToAnsi(unsigned char* units, int count, unsigned char** out)
{
    if (!units || count <= 0 || !out) return 0;
    const int maxCharSize = AnsiMaxCharSize();
    if (maxCharSize <= 0) return 0;
    const long long capacity = static_cast<long long>(count) * maxCharSize;
    if (capacity > 0x7FFFFFFE) return 0;
    const int bound = static_cast<int>(capacity);
    unsigned char* buffer = NewTextBuffer(static_cast<size_t>(bound), 1);
    if (!buffer) {
        *out = nullptr;
        return 0;
    }
    const int bytes = NarrowInto(reinterpret_cast<const wchar_t*>(units), count, CP_ACP, reinterpret_cast<char*>(buffer), bound);
    return HandOver(buffer, bytes, 1, out);
}

unsigned int utf8_decode(char* text, unsigned int* position)
{
    if (!text || !position) return 0;
    const unsigned char* sequence = reinterpret_cast<const unsigned char*>(text) + *position;
    const unsigned int length = SequenceLength(sequence[0]);
    if (length <= 1) {
        ++*position;
        return length == 1 ? sequence[0] : '?';
    }
    *position += length;
    unsigned int codePoint = sequence[0] & (0x7Fu >> length);
    // Continuation bytes give their low 6 bits unchecked; past the terminator they count as zero.
    bool ended = false;
    for (unsigned int i = 1; i < length; ++i) {
        ended = ended || sequence[i] == 0;
        codePoint = (codePoint << 6) | (ended ? 0u : sequence[i] & 0x3Fu);
    }
    return codePoint;
}

void CCommonOperation::ConvertGBKToUtf8(CString& text)
{
    const CStringA threadAnsi(text);
    const std::wstring wide = WidenText(threadAnsi, -1, CP_ACP);
    text = NarrowText(wide.c_str(), -1, CP_UTF8).c_str();
}

void CCommonOperation::ConvertUtf8ToGBK(CString& text)
{
    const CStringA utf8(text);
    const std::wstring wide = WidenText(utf8, -1, CP_UTF8);
    text = NarrowText(wide.c_str(), -1, CP_ACP).c_str();
}

CString CCommonOperation::ServerStrToLocalStr(CString& text)
{
    // Each code unit holds two bytes of narrow text, low byte first; a zero byte ends it.
    std::string bytes;
    bytes.reserve(2 * static_cast<size_t>(text.GetLength()));
    for (const wchar_t* unit = text.GetString(), *end = unit + text.GetLength(); unit != end; ++unit) {
        const char low = static_cast<char>(*unit & 0xFF), high = static_cast<char>((*unit >> 8) & 0xFF);
        if (low == 0) break;
        bytes += low;
        if (high == 0) break;
        bytes += high;
    }
    return CString(bytes.c_str(), static_cast<int>(bytes.size()));
}
