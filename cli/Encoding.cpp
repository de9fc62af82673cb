#include "Encoding.h"

#include <windows.h>

#include <climits>

namespace tovrel {
namespace cli {

namespace {

// The length of the UTF-8 sequence that `lead` begins, 0 when it begins none.
size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `next` may follow the bytes before it at `index` (1, 2 or 3) of a sequence led by `lead`.
bool IsContinuation(unsigned char lead, size_t index, unsigned char next)
{
    if ((next & 0xC0) != 0x80) return false;
    if (index != 1) return true;
    if (lead == 0xE0) return next >= 0xA0;  // no overlong forms
    if (lead == 0xED) return next <= 0x9F;  // no surrogates
    if (lead == 0xF0) return next >= 0x90;
    if (lead == 0xF4) return next <= 0x8F;  // nothing above U+10FFFF
    return true;
}

// Decodes UTF-8; each maximal piece that begins no character, or a character cut short,
// becomes one '?', and the byte after it is read afresh.
std::wstring DecodeUtf8(const unsigned char* bytes, size_t size, bool& exact)
{
    std::wstring text;
    text.reserve(size);
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        const size_t length = SequenceLength(lead);
        if (length == 1) {
            text += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        size_t got = 1;
        while (length && got < length && i + got < size && IsContinuation(lead, got, bytes[i + got])) ++got;
        if (length == 0 || got < length) {
            text += L'?';
            exact = false;
            i += got;
            continue;
        }
        unsigned long code = lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) code = code << 6 | (bytes[i + k] & 0x3F);
        if (code >= 0x10000) {
            code -= 0x10000;
            text += static_cast<wchar_t>(0xD800 + (code >> 10));
            text += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            text += static_cast<wchar_t>(code);
        }
        i += length;
    }
    return text;
}

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string EncodeUtf8(const wchar_t* text, size_t size, bool& exact)
{
    std::string bytes;
    bytes.reserve(size * 3);
    for (size_t i = 0; i < size; ++i) {
        unsigned long code = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < size && IsLowSurrogate(text[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            bytes += '?';
            exact = false;
            continue;
        }
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | code >> 6);
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | code >> 12);
            bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | code >> 18);
            bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

// The platform's converters take int lengths: pieces of at most this many.
const size_t kPiece = 1 << 24;

std::wstring DecodeCodePage(unsigned codePage, const char* bytes, size_t size, bool& exact)
{
    std::wstring text;
    for (size_t done = 0; done < size;) {
        size_t piece = size - done < kPiece ? size - done : kPiece;
        piece = done + piece < size ? WholeCharacters(codePage, bytes + done, piece) : piece;
        if (piece == 0) piece = size - done;
        const int length = static_cast<int>(piece);
        int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes + done, length, nullptr, 0);
        DWORD flags = MB_ERR_INVALID_CHARS;
        if (units == 0) {
            exact = false;
            flags = 0;
            units = MultiByteToWideChar(codePage, 0, bytes + done, length, nullptr, 0);
        }
        const size_t start = text.size();
        text.resize(start + static_cast<size_t>(units));
        if (units) MultiByteToWideChar(codePage, flags, bytes + done, length, &text[start], units);
        done += piece;
    }
    return text;
}

std::string EncodeCodePage(unsigned codePage, const wchar_t* text, size_t size, bool& exact)
{
    std::string bytes;
    for (size_t done = 0; done < size;) {
        size_t piece = size - done < kPiece ? size - done : kPiece;
        if (done + piece < size && IsHighSurrogate(text[done + piece - 1])) --piece;
        const int length = static_cast<int>(piece);
        BOOL defaulted = FALSE;
        const int count = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text + done, length, nullptr, 0,
                                              nullptr, &defaulted);
        const size_t start = bytes.size();
        bytes.resize(start + static_cast<size_t>(count));
        if (count)
            WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text + done, length, &bytes[start], count, nullptr,
                                &defaulted);
        if (defaulted) exact = false;
        done += piece;
    }
    return bytes;
}

}  // namespace

std::wstring DecodeBytes(unsigned codePage, const char* bytes, size_t size, bool& exact)
{
    if (codePage == kCodePageUtf8) return DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), size, exact);
    if (codePage == kCodePageUtf16le) {
        std::wstring text(size / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        for (size_t i = 0; i < text.size(); ++i) {
            if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
            else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) exact = false;
        }
        if (size % 2) {
            text += L'?';
            exact = false;
        }
        return text;
    }
    return DecodeCodePage(codePage, bytes, size, exact);
}

std::string EncodeText(unsigned codePage, const wchar_t* text, size_t size, bool& exact)
{
    if (codePage == kCodePageUtf8) return EncodeUtf8(text, size, exact);
    if (codePage == kCodePageUtf16le) {
        std::string bytes(size * 2, '\0');
        for (size_t i = 0; i < size; ++i) {
            bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        return bytes;
    }
    return EncodeCodePage(codePage, text, size, exact);
}

size_t WholeCharacters(unsigned codePage, const char* bytes, size_t size)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    if (codePage == kCodePageUtf16le) {
        size_t whole = size - size % 2;
        if (whole >= 2 && IsHighSurrogate(static_cast<wchar_t>(data[whole - 2] | data[whole - 1] << 8))) whole -= 2;
        return whole;
    }
    if (codePage == kCodePageUtf8) {
        // A lead byte among the last three whose sequence is longer than what follows it.
        for (size_t back = 1; back <= 3 && back <= size; ++back) {
            const unsigned char byte = data[size - back];
            if ((byte & 0xC0) == 0x80) continue;
            const size_t length = SequenceLength(byte);
            return length > back ? size - back : size;
        }
        return size;
    }
    CPINFO info;
    if (!GetCPInfo(codePage, &info) || info.MaxCharSize < 2) return size;
    size_t i = 0;
    while (i < size) i += IsDBCSLeadByteEx(codePage, data[i]) ? 2 : 1;
    return i > size ? size - 1 : size;
}

bool IsUtf8(const std::string& bytes)
{
    bool exact = true;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), exact);
    return exact;
}

bool HasNonAscii(const std::string& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

}  // namespace cli
}  // namespace tovrel
