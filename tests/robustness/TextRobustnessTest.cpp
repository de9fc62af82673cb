// The text readers on random input: UTF-8-like byte sequences (valid, truncated,
// overlong, surrogates, beyond U+10FFFF, five- and six-byte forms, stray continuation
// bytes, zeros, GBK pairs) and random UTF-16 through every conversion, held against the
// platform converter; utf8_decode against its table; random Base64 text through both
// decoders and random bytes through the encoders; random percent-coded text through both
// URL decoders. Buffer inputs and outputs end at an inaccessible page, so reading or
// writing one byte too far is a crash the guard reports.
#include "CommonOperation.h"
#include "TextFunctions.h"

#include "Guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring Widen(UINT codePage, const char* bytes, int length)
{
    if (length <= 0) return std::wstring();
    const int size = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    if (size > 0) MultiByteToWideChar(codePage, 0, bytes, length, &wide[0], size);
    return wide;
}

std::string Narrow(UINT codePage, const wchar_t* units, int length)
{
    if (length <= 0) return std::string();
    const int size = WideCharToMultiByte(codePage, 0, units, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0) WideCharToMultiByte(codePage, 0, units, length, &bytes[0], size, nullptr, nullptr);
    return bytes;
}

// Text up to its first zero, as a zero-terminated converter input sees it.
std::string UpToZero(const std::string& s) { return s.substr(0, s.find('\0')); }
std::wstring UpToZero(const std::wstring& s) { return s.substr(0, s.find(L'\0')); }
// What the converter makes of zero-terminated text, the terminator included (-1), as
// the conversions of standard and framework strings are documented to hand it over.
std::wstring WidenZ(UINT cp, const std::string& s)
{
    const std::string text = UpToZero(s);
    return UpToZero(Widen(cp, text.c_str(), static_cast<int>(text.size()) + 1));
}
std::string NarrowZ(UINT cp, const std::wstring& s)
{
    const std::wstring text = UpToZero(s);
    return UpToZero(Narrow(cp, text.c_str(), static_cast<int>(text.size()) + 1));
}
// The text before its first zero, converted by its exact length: what the framework
// string's own conversions hand over.
std::wstring WidenExact(UINT cp, const std::string& s)
{
    const std::string text = UpToZero(s);
    return Widen(cp, text.data(), static_cast<int>(text.size()));
}
std::string NarrowExact(UINT cp, const std::wstring& s)
{
    const std::wstring text = UpToZero(s);
    return Narrow(cp, text.data(), static_cast<int>(text.size()));
}

void AppendToken(std::string& out, std::mt19937& random)
{
    static const char* const tokens[] = {
        "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE4\xB8", "\xF0\x9F\x98", "\xC3", "\xC0\x80", "\xC1\xBF",
        "\xE0\x80\x80", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80",
        "\xFC\x84\x80\x80\x80\x80", "\x80", "\xBF", "\xFE", "\xFF", "\xD6\xD0", "\xCE\xC4", "\x81\x40", "\xEF\xBB\xBF",
        "\xEF\xBF\xBD", "\xEF\xBF\xBF"};
    switch (random() % 6) {
    case 0:
    case 1: {  // an ASCII run, long enough at times for block-wise paths
        const size_t length = random() % 4 ? random() % 12 : random() % 80;
        for (size_t i = 0; i < length; ++i) out += static_cast<char>(0x20 + random() % 0x5F);
        break;
    }
    case 2: out += tokens[random() % (sizeof tokens / sizeof tokens[0])]; break;
    case 3: out += static_cast<char>(random() % 256); break;
    case 4: if (random() % 4 == 0) out += '\0'; else out += static_cast<char>(random() % 0x80); break;
    default: {  // a well-formed sequence of a random code point
        const unsigned c = random() % 3 ? 0x80 + random() % 0xFF80 : 0x10000 + random() % 0x100000;
        std::wstring w;
        if (c >= 0x10000) w = {static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
        else w = {static_cast<wchar_t>(c)};
        out += Narrow(CP_UTF8, w.data(), static_cast<int>(w.size()));
    }
    }
}

std::string RandomBytes(std::mt19937& random)
{
    std::string bytes;
    // Now and then long enough to be converted in several pieces.
    const int tokens = static_cast<int>(random() % 8 ? random() % 24 : random() % 40 ? random() % 400 : 4000 + random() % 4000);
    for (int i = 0; i < tokens; ++i) AppendToken(bytes, random);
    return bytes;
}

// The code point utf8_decode gives at `at` and the bytes it takes, from its table.
unsigned DecodeOne(const unsigned char* text, unsigned at, unsigned& taken)
{
    const unsigned char b = text[at];
    unsigned length = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6 : 0;
    if (length <= 1) {
        taken = 1;
        return length ? b : '?';
    }
    taken = length;
    unsigned value = b & (0xFFu >> (length + 1));
    bool ended = false;
    for (unsigned i = 1; i < length; ++i) {
        ended = ended || text[at + i] == 0;
        value = value << 6 | (ended ? 0 : text[at + i] & 0x3Fu);
    }
    return value;
}

void CheckConversions(const std::string& input)
{
    const std::string& bytes = input;
    // The same bytes read as UTF-16 little-endian code units.
    std::wstring units(bytes.size() / 2, L'\0');
    if (!units.empty()) std::memcpy(&units[0], bytes.data(), units.size() * 2);

    // Standard strings.
    EXPECT_EQ(UTF8ToUnicode(bytes), WidenZ(CP_UTF8, bytes)) << "UTF8ToUnicode";
    EXPECT_EQ(ANSIToUnicode(bytes), WidenZ(CP_ACP, bytes)) << "ANSIToUnicode";
    EXPECT_EQ(UnicodeToUTF8(units), NarrowZ(CP_UTF8, units)) << "UnicodeToUTF8";
    EXPECT_EQ(UnicodeToANSI(units), NarrowZ(CP_ACP, units)) << "UnicodeToANSI";
    const std::wstring decoded = WidenZ(CP_UTF8, bytes);
    EXPECT_EQ(UnicodeToUTF8(decoded), NarrowZ(CP_UTF8, decoded)) << "UnicodeToUTF8 of decoded UTF-8";
    EXPECT_EQ(UnicodeToANSI(decoded), NarrowZ(CP_ACP, decoded)) << "UnicodeToANSI of decoded UTF-8";

    // Framework strings.
    EXPECT_EQ(Char2WChar(CStringA(bytes)).Str(), WidenZ(CP_ACP, bytes)) << "Char2WChar";
    EXPECT_EQ(WChar2Char(CString(units)).Str(), NarrowZ(CP_ACP, units)) << "WChar2Char";

    // Byte buffers, ending at an inaccessible page.
    const int length = static_cast<int>(bytes.size());
    {
        robust::GuardedBuffer buffer(bytes.size());
        if (length) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
        EXPECT_EQ(ConvertUtf8ToGBK(buffer.Data(), length).Str(), UpToZero(Widen(CP_UTF8, bytes.data(), length))) << "ConvertUtf8ToGBK with a length";
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        const std::wstring expected = Widen(CP_ACP, bytes.data(), length);
        const int count = AnsiToUnicode(buffer.Data(), length, &out);
        EXPECT_EQ(count, static_cast<int>(expected.size())) << "AnsiToUnicode";
        if (count > 0) {
            EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(out), static_cast<size_t>(count)), expected) << "AnsiToUnicode";
            EXPECT_EQ(reinterpret_cast<wchar_t*>(out)[count], L'\0') << "AnsiToUnicode's terminator";
            delete[] out;
        } else {
            EXPECT_EQ(out, reinterpret_cast<unsigned char*>(1)) << "AnsiToUnicode touched its output on 0";
        }
    }
    {
        robust::GuardedBuffer buffer(units.size() * 2);
        if (!units.empty()) std::memcpy(buffer.Data(), units.data(), units.size() * 2);
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        const std::string expected = Narrow(CP_ACP, units.data(), static_cast<int>(units.size()));
        const int count = UnicodeToAnsi(buffer.Data(), static_cast<int>(units.size()), &out);
        EXPECT_EQ(count, static_cast<int>(expected.size())) << "UnicodeToAnsi";
        if (count > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(count)), expected) << "UnicodeToAnsi";
            EXPECT_EQ(out[count], 0) << "UnicodeToAnsi's terminator";
            delete[] out;
        }
    }
    {
        // Zero-terminated at the very end of the accessible page.
        const std::string text = UpToZero(bytes);
        robust::GuardedBuffer buffer(text.size() + 1);
        std::memcpy(buffer.Data(), text.c_str(), text.size() + 1);
        EXPECT_EQ(ConvertUtf8ToGBK(buffer.Data(), -1).Str(), WidenZ(CP_UTF8, text)) << "ConvertUtf8ToGBK with -1";
        // utf8_decode from every sequence start up to the text's length.
        char* chars = reinterpret_cast<char*>(buffer.Data());
        for (unsigned position = 0; position < text.size();) {
            unsigned taken = 0;
            const unsigned expected = DecodeOne(buffer.Data(), position, taken);
            const unsigned before = position;
            EXPECT_EQ(utf8_decode(chars, &position), expected) << "utf8_decode at " << before;
            ASSERT_EQ(position, before + taken) << "utf8_decode's position from " << before;
        }
    }

    // The members that carry UTF-8 in wide strings, and the byte-packing one: framework
    // string conversions, by exact length, at either end of zero-terminated ones.
    {
        CString text(units);
        CCommonOperation::ConvertUtf8ToGBK(text);
        const std::wstring viaUtf8 = WidenZ(CP_UTF8, NarrowExact(CP_THREAD_ACP, units));
        EXPECT_EQ(text.Str(), WidenExact(CP_THREAD_ACP, NarrowZ(CP_ACP, viaUtf8))) << "member ConvertUtf8ToGBK";
        CString back(units);
        CCommonOperation::ConvertGBKToUtf8(back);
        const std::wstring viaAnsi = WidenZ(CP_ACP, NarrowExact(CP_THREAD_ACP, units));
        EXPECT_EQ(back.Str(), WidenExact(CP_THREAD_ACP, NarrowZ(CP_UTF8, viaAnsi))) << "ConvertGBKToUtf8";
        CString packed(units);
        EXPECT_EQ(CCommonOperation::ServerStrToLocalStr(packed).Str(),
                  WidenExact(CP_THREAD_ACP, bytes.substr(0, units.size() * 2)))
            << "ServerStrToLocalStr";
        EXPECT_EQ(packed.Str(), units) << "ServerStrToLocalStr changed its argument";
    }
}

TEST(Text, RandomUtf8AndUtf16ThroughEveryConversion)
{
    robust::Family family("conversions");
    if (family.Replay(CheckConversions)) return;
    std::mt19937 random = robust::Random(2);
    for (int i = 0, n = robust::CaseCount(4000); i < n; ++i)
        if (!family.Run(RandomBytes(random), CheckConversions)) break;
}

// Once found by the random run: the converter must see the terminator after an
// incomplete sequence, which gives U+FFFD U+001C here, where the text by its length
// alone gives U+FFFD under Wine.
TEST(Text, IncompleteUtf8SequenceBeforeTheTerminator)
{
    CheckConversions(std::string("\xE2\x1C", 2));
    EXPECT_EQ(UTF8ToUnicode("\xE2\x1C"), std::wstring(L"\xFFFD\x1C"));
}

// Base64 ---------------------------------------------------------------------------------

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(unsigned char c)
{
    const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
    return at ? static_cast<int>(at - kAlphabet) : -1;
}

// The documented decoding: bytes written within `outSize`, and the reported length.
std::string DecodeBase64(const std::string& text, int outSize, int& reported)
{
    std::string out;
    unsigned bits = 0;
    int pending = 0;
    for (unsigned char c : text) {
        if (static_cast<int>(out.size()) >= outSize) break;
        const int value = Sextet(c);
        if (value < 0) break;
        bits = bits << 6 | static_cast<unsigned>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out += static_cast<char>(bits >> pending);
        }
    }
    int pads = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pads;
    reported = static_cast<int>(text.size()) / 4 * 3 - pads;
    return out;
}

std::string EncodeBase64(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = (std::min)(size_t(3), bytes.size() - i);
        unsigned v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Input: two bytes choosing the output size (as a signed offset from the full size),
// then the text.
void CheckBase64(const std::string& input)
{
    if (input.size() < 2) return;
    const int offset = static_cast<signed char>(input[0]);
    const bool sizeQuery = (input[1] & 1) != 0;
    const std::string text = input.substr(2);
    const int length = static_cast<int>(text.size());

    int reported = 0;
    DecodeBase64(text, 0, reported);
    const int outSize = sizeQuery ? 0 : (std::max)(0, (std::max)(reported, length) + offset);
    const std::string expected = DecodeBase64(text, outSize, reported);
    {
        robust::GuardedBuffer in(text.size()), out(static_cast<size_t>(outSize));
        if (length) std::memcpy(in.Data(), text.data(), text.size());
        std::memset(out.Data(), 0xA5, out.Size());
        const int result = CCommonOperation::Base64Decode(in.Data(), length, sizeQuery ? nullptr : out.Data(), outSize);
        EXPECT_EQ(result, reported) << "Base64Decode's result, output size " << outSize;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.Data()), expected.size()), expected) << "Base64Decode's bytes";
        for (size_t i = expected.size(); i < out.Size(); ++i)
            ASSERT_EQ(out.Data()[i], 0xA5) << "Base64Decode wrote byte " << i << " past the decoded ones";
    }
    {
        // The wide form: the text widened byte for byte, the result cut at its first zero.
        std::wstring wide(text.begin(), text.end());
        for (wchar_t& c : wide) c = static_cast<wchar_t>(static_cast<unsigned char>(c) < 0x80 ? c : L'?');
        wide = UpToZero(wide);
        const std::string narrow(wide.begin(), wide.end());
        int full = 0;
        DecodeBase64(narrow, 0, full);
        CString out(L"old");
        const int result = CCommonOperation::Base64Decode(wide.c_str(), out);
        const std::wstring expectedText = full > 0 ? WidenZ(CP_ACP, DecodeBase64(narrow, full, full)) : std::wstring();
        EXPECT_EQ(out.Str(), expectedText) << "wide Base64Decode";
        EXPECT_EQ(result, out.GetLength()) << "wide Base64Decode's result";
    }
    {
        // The encoders on the same bytes, then back.
        const std::string coded = EncodeBase64(text);
        robust::GuardedBuffer in(text.size()), out(coded.size() + 1);
        if (length) std::memcpy(in.Data(), text.data(), text.size());
        EXPECT_EQ(CCommonOperation::Base64Encode(in.Data(), length, out.Data(), static_cast<int>(out.Size())),
                  static_cast<int>(coded.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.Data())), coded) << "Base64Encode";
        std::string back(text.size() + 3, '\0');
        CCommonOperation::Base64Decode(reinterpret_cast<const unsigned char*>(coded.data()), static_cast<int>(coded.size()),
                                       &back[0], static_cast<int>(back.size()));
        EXPECT_EQ(back.substr(0, text.size()), text) << "Base64Decode of Base64Encode";
    }
}

std::string RandomBase64(std::mt19937& random)
{
    std::string input(2, '\0');
    input[0] = static_cast<char>(random() % 3 ? static_cast<int>(random() % 9) - 4 : static_cast<int>(random() % 256) - 128);
    input[1] = static_cast<char>(random() % 16 == 0);
    const size_t length = random() % 4 ? random() % 64 : random() % 2000;
    for (size_t i = 0; i < length; ++i) {
        const unsigned r = random() % 100;
        input += r < 94 ? kAlphabet[random() % 64] : r < 96 ? '=' : r < 97 ? "\r\n \t"[random() % 4]
                                                            : static_cast<char>(random() % 256);
    }
    if (random() % 3 == 0) input.append(random() % 4, '=');
    return input;
}

TEST(Text, RandomBase64ThroughTheDecoders)
{
    robust::Family family("base64");
    if (family.Replay(CheckBase64)) return;
    std::mt19937 random = robust::Random(3);
    for (int i = 0, n = robust::CaseCount(4000); i < n; ++i)
        if (!family.Run(RandomBase64(random), CheckBase64)) return;
}

// URL ------------------------------------------------------------------------------------

int HexValue(unsigned char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecode(const std::string& text, bool keepBadPercent)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
                out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
                i += 2;
            } else if (keepBadPercent) {
                out += '%';
            }
        } else {
            out += c == '+' ? ' ' : static_cast<char>(c);
        }
    }
    return out;
}

void CheckUrl(const std::string& text)
{
    EXPECT_EQ(CCommonOperation::UrlDecode(text), PercentDecode(text, true)) << "member UrlDecode";
    const std::string bytes = PercentDecode(text, false);
    std::string expected;
    for (unsigned position = 0; position < bytes.size();) {
        unsigned taken = 0;
        const wchar_t unit = static_cast<wchar_t>(DecodeOne(reinterpret_cast<const unsigned char*>(bytes.c_str()), position, taken));
        position += taken;
        if (unit) expected += Narrow(CP_ACP, &unit, 1);
    }
    EXPECT_EQ(UrlDecode(text), expected) << "free UrlDecode";
    // The encoder's output decodes back to its input, where the input has no "%" (which
    // the encoder copies unchanged).
    if (text.find('%') == std::string::npos) {
        EXPECT_EQ(CCommonOperation::UrlDecode(CCommonOperation::UrlEncode(text)), text) << "UrlEncode, then UrlDecode";
    }
}

std::string RandomUrlText(std::mt19937& random)
{
    std::string text;
    const int tokens = static_cast<int>(random() % 30);
    static const char hex[] = "0123456789ABCDEFabcdefgz%";
    for (int i = 0; i < tokens; ++i) {
        switch (random() % 5) {
        case 0:
        case 1:
            text += '%';
            text += hex[random() % (sizeof hex - 1)];
            if (random() % 4) text += hex[random() % (sizeof hex - 1)];
            break;
        case 2: text += "+ &=~"[random() % 5]; break;
        default: AppendToken(text, random); break;
        }
    }
    return text;
}

TEST(Text, RandomPercentCodedTextThroughTheUrlDecoders)
{
    robust::Family family("url");
    if (family.Replay(CheckUrl)) return;
    std::mt19937 random = robust::Random(4);
    for (int i = 0, n = robust::CaseCount(3000); i < n; ++i)
        if (!family.Run(RandomUrlText(random), CheckUrl)) return;
}

}  // namespace
