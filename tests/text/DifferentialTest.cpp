// Every conversion held against the platform converter on very many random and
// adversarial inputs: the library's fast path must give the platform's result byte for
// byte, and leave to the platform whatever it does not validate.
#include "CommonOperation.h"
#include "TextFunctions.h"
#include "TextTestSupport.h"
#include "framework/CodePage.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

using tovrel::framework::NarrowInto;
using tovrel::framework::NarrowText;
using tovrel::framework::WidenInto;
using tovrel::framework::WidenTerminated;
using tovrel::framework::WidenText;

namespace {

// One call of the platform converter over exactly `length` units, sized by a query.
std::wstring PlatformWiden(const std::string& text, UINT codePage)
{
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(size), L'\0');
    return MultiByteToWideChar(codePage, 0, text.data(), length, &out[0], size) == size ? out : std::wstring();
}

std::string PlatformNarrow(const std::wstring& text, UINT codePage)
{
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    return WideCharToMultiByte(codePage, 0, text.data(), length, &out[0], size, nullptr, nullptr) == size ? out
                                                                                                           : std::string();
}

// What the converter makes of zero-terminated text (the text up to its first zero),
// handed over with its zero: the zero-terminated forms' reference.
std::wstring PlatformWidenToZero(const std::string& text, UINT codePage)
{
    const std::wstring wide = PlatformWiden(std::string(text.c_str(), std::strlen(text.c_str()) + 1), codePage);
    return wide.substr(0, wide.find(L'\0'));
}

std::string PlatformNarrowToZero(const std::wstring& text, UINT codePage)
{
    const std::string narrow = PlatformNarrow(std::wstring(text.c_str(), std::wcslen(text.c_str()) + 1), codePage);
    return narrow.substr(0, narrow.find('\0'));
}

// Random text made of pieces that the fast path takes and pieces it must leave alone.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    int Below(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }
    unsigned char Byte(int low, int high) { return static_cast<unsigned char>(low + Below(high - low + 1)); }

    std::string Gbk(int pieces)
    {
        std::string text;
        for (int i = 0; i < pieces; ++i) {
            switch (Below(12)) {
            case 0: case 1: case 2: Ascii(text); break;
            case 3: case 4: case 5: case 6:  // common characters, lead A1-F7 and trail A1-FE
                text += static_cast<char>(Byte(0xB0, 0xF7));
                text += static_cast<char>(Byte(0xA1, 0xFE));
                break;
            case 7:  // any lead with any trail byte, the extension's low trails included
                text += static_cast<char>(Byte(0x81, 0xFE));
                text += static_cast<char>(Byte(0x40, 0xFF));
                break;
            case 8:  // a lead byte before an ASCII byte that cannot be its trail, or at the end
                text += static_cast<char>(Byte(0x81, 0xFE));
                if (Below(2)) text += static_cast<char>(Byte(0x00, 0x3F));
                break;
            case 9: text += static_cast<char>(Below(2) ? 0x80 : 0xFF); break;
            case 10: text += '\0'; break;
            default: text += static_cast<char>(Byte(0x00, 0xFF)); break;
            }
        }
        return text;
    }

    std::string Utf8(int pieces)
    {
        std::string text;
        for (int i = 0; i < pieces; ++i) {
            switch (Below(14)) {
            case 0: case 1: case 2: Ascii(text); break;
            case 3: case 4: case 5: Encode(text, static_cast<unsigned>(0x4E00 + Below(0x5200))); break;
            case 6: Encode(text, static_cast<unsigned>(0x80 + Below(0x780))); break;
            case 7: Encode(text, static_cast<unsigned>(0x10000 + Below(0x100000))); break;
            case 8: Encode(text, static_cast<unsigned>(Below(2) ? 0xE000 + Below(0x2000) : 0xFFFE + Below(2))); break;
            case 9: {  // a sequence cut short, at the end or before another character
                std::string whole;
                Encode(whole, static_cast<unsigned>(0x800 + Below(0x10F800)));
                text += whole.substr(0, static_cast<size_t>(1 + Below(static_cast<int>(whole.size()) - 1)));
                break;
            }
            case 10: {  // ill-formed: overlong forms, surrogates, past U+10FFFF, stray continuations
                static const char* const bad[] = {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
                                                  "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                                                  "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF", "\x80", "\xBF"};
                text += bad[Below(sizeof bad / sizeof bad[0])];
                break;
            }
            case 11: text += '\0'; break;
            default: text += static_cast<char>(Byte(0x00, 0xFF)); break;
            }
        }
        return text;
    }

    std::wstring Utf16(int pieces)
    {
        std::wstring text;
        for (int i = 0; i < pieces; ++i) {
            switch (Below(13)) {
            case 0: case 1: case 2: {
                std::string ascii;
                Ascii(ascii);
                text.append(ascii.begin(), ascii.end());
                break;
            }
            case 3: case 4: case 5: text += static_cast<wchar_t>(0x4E00 + Below(0x5200)); break;
            case 6: text += static_cast<wchar_t>(0x80 + Below(0x3000)); break;  // Latin, Greek, Cyrillic, Thai, symbols
            case 7: text += static_cast<wchar_t>(0xD800 + Below(0x400)); text += static_cast<wchar_t>(0xDC00 + Below(0x400)); break;
            case 8: text += static_cast<wchar_t>(0xD800 + Below(0x800)); break;  // a lone surrogate, either half
            case 9: text += static_cast<wchar_t>(0xDC00 + Below(0x400)); text += static_cast<wchar_t>(0xD800 + Below(0x400)); break;
            case 10: text += static_cast<wchar_t>(0xE000 + Below(0x2000)); break;  // private use, compatibility forms
            case 11: text += L'\0'; break;
            default: text += static_cast<wchar_t>(Below(0x10000)); break;
            }
        }
        return text;
    }

private:
    // ASCII: mostly short runs, sometimes runs long enough for vector blocks.
    void Ascii(std::string& text)
    {
        const int length = Below(4) ? 1 + Below(6) : 16 + Below(40);
        for (int i = 0; i < length; ++i) text += static_cast<char>(Byte(0x01, 0x7F));
    }

    static void Encode(std::string& text, unsigned c)
    {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | c >> 18);
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::mt19937 m_random;
};

// The code pages the library converts through, as it names them, and the ones they stand for here.
const UINT kCodePages[] = {CP_ACP, 936, CP_UTF8, CP_THREAD_ACP};

testing::AssertionResult WidensAsPlatform(const std::string& text, UINT codePage)
{
    const std::wstring expected = PlatformWiden(text, codePage);
    const std::wstring ours = WidenText(text.data(), static_cast<int>(text.size()), codePage);
    if (ours != expected)
        return testing::AssertionFailure() << "WidenText, code page " << codePage << ": " << testing::PrintToString(text);
    std::vector<wchar_t> out(text.size() + 1, 0xBEEF);
    const int units = text.empty() ? 0 : WidenInto(text.data(), static_cast<int>(text.size()), codePage, out.data(),
                                                   static_cast<int>(text.size()));
    if (std::wstring(out.data(), static_cast<size_t>(units)) != expected || out[text.size()] != 0xBEEF)
        return testing::AssertionFailure() << "WidenInto, code page " << codePage << ": " << testing::PrintToString(text);
    return testing::AssertionSuccess();
}

testing::AssertionResult NarrowsAsPlatform(const std::wstring& text, UINT codePage)
{
    const std::string expected = PlatformNarrow(text, codePage);
    const std::string ours = NarrowText(text.data(), static_cast<int>(text.size()), codePage);
    if (ours != expected)
        return testing::AssertionFailure() << "NarrowText, code page " << codePage << ": " << testing::PrintToString(text);
    const size_t capacity = 3 * text.size();
    std::vector<char> out(capacity + 1, '\x5A');
    const int bytes = text.empty() ? 0 : NarrowInto(text.data(), static_cast<int>(text.size()), codePage, out.data(),
                                                    static_cast<int>(capacity));
    if (std::string(out.data(), static_cast<size_t>(bytes)) != expected || out[capacity] != '\x5A')
        return testing::AssertionFailure() << "NarrowInto, code page " << codePage << ": " << testing::PrintToString(text);
    return testing::AssertionSuccess();
}

// Many short texts (a few pieces each, so that every kind of piece meets every other at
// the start, in the middle and at the end) and some long ones that cross the pieces the
// long texts are converted in.
void HoldEveryConversion(unsigned seed, int shortTexts)
{
    Generator generate(seed);
    for (int i = 0; i < shortTexts; ++i) {
        const int pieces = 1 + generate.Below(8);
        const std::string gbk = generate.Gbk(pieces), utf8 = generate.Utf8(pieces);
        const std::wstring utf16 = generate.Utf16(pieces);
        for (UINT codePage : kCodePages) {
            ASSERT_TRUE(WidensAsPlatform(codePage == CP_UTF8 ? utf8 : gbk, codePage));
            ASSERT_TRUE(NarrowsAsPlatform(utf16, codePage));
        }
        ASSERT_TRUE(WidensAsPlatform(utf8, CP_ACP));  // UTF-8 bytes read as GBK, and the reverse
        ASSERT_TRUE(WidensAsPlatform(gbk, CP_UTF8));
    }
    for (int i = 0; i < 40; ++i) {
        const int pieces = 100 + generate.Below(6000);
        for (UINT codePage : kCodePages) {
            ASSERT_TRUE(WidensAsPlatform(codePage == CP_UTF8 ? generate.Utf8(pieces) : generate.Gbk(pieces), codePage));
            ASSERT_TRUE(NarrowsAsPlatform(generate.Utf16(pieces), codePage));
        }
    }
}

}  // namespace

TEST(Differential, EveryConversionGivesThePlatformsResult)
{
    HoldEveryConversion(1, 250000);
}

// With an en-US thread locale, CP_THREAD_ACP is 1252: the fast path must not take it for GBK.
TEST(Differential, EveryConversionUnderAnotherThreadCodePage)
{
    ThreadLocale english(kEnglishUs);
    ASSERT_TRUE(english.ThreadUsesWindows1252());
    HoldEveryConversion(2, 15000);
}

// Valid text long enough for vector blocks and for several pieces, with one thing the
// fast path does not take at every position near a piece boundary and a block edge.
TEST(Differential, OneUnvalidatedCharacterAnywhere)
{
    std::string gbk, utf8;
    std::wstring utf16;
    for (int i = 0; gbk.size() < 8300; ++i) {
        gbk += i % 3 ? GBK_ZHONG "ab" : "configuration ";
        utf8 += i % 3 ? UTF8_ZHONG "ab" : "configuration ";
        utf16 += i % 3 ? W_ZHONG L"ab" : L"configuration ";
    }
    std::vector<size_t> positions;
    for (size_t p = 0; p < 40; ++p) positions.push_back(p);
    for (size_t p = 8150; p < 8230; ++p) positions.push_back(p);
    for (size_t p : positions) {
        std::string badGbk = gbk;
        badGbk[p] = '\x80';
        ASSERT_TRUE(WidensAsPlatform(badGbk, CP_ACP)) << p;
        ASSERT_TRUE(WidensAsPlatform(gbk.substr(0, p) + "\x81", CP_ACP)) << p;
        std::string badUtf8 = utf8;
        badUtf8[p] = '\xFF';
        ASSERT_TRUE(WidensAsPlatform(badUtf8, CP_UTF8)) << p;
        ASSERT_TRUE(WidensAsPlatform(utf8.substr(0, p) + "\xE4\xB8", CP_UTF8)) << p;
        std::wstring badUtf16 = utf16;
        badUtf16[p] = 0xD800;
        for (UINT codePage : kCodePages) ASSERT_TRUE(NarrowsAsPlatform(badUtf16, codePage)) << p;
        badUtf16[p] = 0x0E01;  // not in GBK
        for (UINT codePage : kCodePages) ASSERT_TRUE(NarrowsAsPlatform(badUtf16, codePage)) << p;
    }
}

// UTF-8 long enough for the vector blocks, mixing one-, two- and three-byte characters,
// with each sequence they must check or leave alone put at every position of the first
// blocks: the edge cases of E0 and ED, four-byte characters, ill-formed and cut sequences.
TEST(Differential, Utf8BlocksCheckEverySequenceAtEveryPosition)
{
    std::string valid;
    for (int i = 0; valid.size() < 400; ++i) {
        valid += i % 4 == 0 ? "ab " : i % 4 == 1 ? UTF8_ZHONG UTF8_ZHONG : i % 4 == 2 ? "\xC3\xA9\xD0\x96" : "\xEF\xBC\x8C";
    }
    const char* const sequences[] = {
        "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xEF\xBF\xBF", "\xEF\xBF\xBE",
        "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xC0\xAF", "\xC1\x81", "\xC2\x80",
        "\xDF\xBF", "\x80", "\xBF", "\xE4\xB8", "\xE4", "\xC3", "\xFE", "\xFF", "\xF8\x88\x80\x80\x80", "\x00",
    };
    for (const char* sequence : sequences) {
        for (size_t p = 0; p < 64; ++p) {
            std::string text = valid;
            text.insert(p, sequence, std::strlen(sequence) + (*sequence ? 0 : 1));
            ASSERT_TRUE(WidensAsPlatform(text, CP_UTF8)) << p << " " << testing::PrintToString(std::string(sequence));
        }
    }
}

// Short texts (lines) from 16 bytes go through the vector blocks too, ASCII included,
// and their last bytes through one more block of 16 or 32 bytes: every length from
// under one block to several, ASCII runs of a whole block beside multi-byte characters,
// with each sequence the blocks must check or leave alone at every position.
TEST(Differential, Utf8BlocksOnShortTextsAtEveryLengthAndPosition)
{
    const std::string valid = std::string("C:\\Program Files\\x ") + UTF8_ZHONG UTF8_ZHONG "\xC3\xA9 ok " UTF8_ZHONG
                              "\xEF\xBC\x8C" "0123456789abcdef" "\xD0\x96" UTF8_ZHONG UTF8_ZHONG UTF8_ZHONG " id=42 "
                              UTF8_ZHONG "\xC3\xA9" UTF8_ZHONG UTF8_ZHONG "\xEF\xBC\x8C" UTF8_ZHONG "\r\n";
    const char* const sequences[] = {"\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80",
                                     "\xF0\x9F\x98\x80", "\xC0\xAF", "\xC2\x80", "\x80", "\xE4\xB8", "\xC3", "\xFF",
                                     "\x00"};
    for (size_t length = 12; length <= valid.size(); ++length) {
        const std::string line = valid.substr(0, length);
        ASSERT_TRUE(WidensAsPlatform(line, CP_UTF8)) << length;
        for (const char* sequence : sequences) {
            for (size_t p = 0; p <= line.size(); ++p) {
                std::string text = line;
                text.insert(p, sequence, std::strlen(sequence) + (*sequence ? 0 : 1));
                ASSERT_TRUE(WidensAsPlatform(text, CP_UTF8)) << length << " " << p << " "
                                                              << testing::PrintToString(std::string(sequence));
            }
        }
    }
}

// A double-byte character of code page 936 that does not come back as itself (so the fast
// path's tables leave it to the platform), looked for among the platform's own results.
std::string GbkPairThatDoesNotRoundTrip()
{
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::wstring wide = PlatformWiden(pair, 936);
            if (wide.size() == 1 && PlatformNarrow(wide, 936) != pair) return pair;
        }
    }
    return std::string();
}

// GBK texts (lines) from 16 bytes go through the vector blocks, mixed ASCII included, and
// their last bytes through one more block: every length from under one block to several,
// so that characters fall across every block edge, with each thing the blocks must check
// or leave alone at every position: leads alone or before a byte that cannot follow them,
// trails below 0x80 (also across a block edge), zeros, pairs the tables lack.
TEST(Differential, GbkBlocksOnShortTextsAtEveryLengthAndPosition)
{
    const std::string valid = std::string("C:\\Program Files\\x ") + GBK_ZHONG GBK_WEN "ok " GBK_ZHONG "\xA3\xAC"
                              "0123456789abcdef" "\xB0\xA1" GBK_ZHONG GBK_WEN GBK_ZHONG " id=42 " GBK_WEN "\xA1\xA3"
                              GBK_ZHONG GBK_ZHONG GBK_WEN "\xA3\xAC" GBK_ZHONG "\r\n";
    const std::string lacking = GbkPairThatDoesNotRoundTrip();
    std::vector<std::string> sequences = {"\x81", "\x81\x40", "\xFE\x7E", "\x81\x7F", "\x81\x30", "\x81\xFF",
                                          "\x80", "\xFF", std::string(1, '\0'), "\x81" + std::string(1, '\0')};
    if (!lacking.empty()) sequences.push_back(lacking);
    for (size_t length = 12; length <= valid.size(); ++length) {
        const std::string line = valid.substr(0, length);
        ASSERT_TRUE(WidensAsPlatform(line, CP_ACP)) << length;
        for (const std::string& sequence : sequences) {
            for (size_t p = 0; p <= line.size(); ++p) {
                std::string text = line;
                text.insert(p, sequence);
                ASSERT_TRUE(WidensAsPlatform(text, CP_ACP))
                    << length << " " << p << " " << testing::PrintToString(sequence);
                ASSERT_EQ(ANSIToUnicode(text), PlatformWidenToZero(text, CP_ACP))
                    << length << " " << p << " " << testing::PrintToString(sequence);
            }
        }
    }
}

// UTF-16 texts (lines) go to GBK in vector blocks of eight units, and their last units
// through one more block made of the text's last eight: every length from under one block
// to several, with each unit the blocks must leave alone at every position (a unit the
// code page lacks, a lone surrogate, a pair, a zero), into a buffer of exactly two bytes a
// unit, the least the fast path takes.
TEST(Differential, GbkNarrowingBlocksOnShortTextsAtEveryLengthAndPosition)
{
    const std::wstring valid = L"C:\\x " W_ZHONG L"\u6587ok " W_ZHONG L"\uFF0C0123456789" W_ZHONG W_ZHONG L"\u6587 id=42 "
                               L"\u3002" W_ZHONG W_ZHONG L"\u6587\uFF0C" W_ZHONG L"\r\n";
    const std::vector<std::wstring> units = {L"\x0E01", L"\xD800", L"\xDC00", L"\xD83D\xDE00", std::wstring(1, L'\0'),
                                             L"\x20AC", L"\x00E9", L"\xFFFF"};
    auto holds = [](const std::wstring& text) -> testing::AssertionResult {
        testing::AssertionResult same = NarrowsAsPlatform(text, CP_ACP);
        if (!same) return same;
        const std::string expected = PlatformNarrow(text, CP_ACP);
        const size_t capacity = 2 * text.size();
        std::vector<char> out(capacity + 16, '\x5A');
        const int bytes = text.empty() ? 0 : NarrowInto(text.data(), static_cast<int>(text.size()), CP_ACP, out.data(),
                                                        static_cast<int>(capacity));
        const int fits = expected.size() <= capacity ? static_cast<int>(expected.size()) : 0;
        if (bytes != fits || std::string(out.data(), static_cast<size_t>(bytes)) != expected.substr(0, static_cast<size_t>(bytes)) ||
            std::string(out.data() + capacity, 16) != std::string(16, '\x5A'))
            return testing::AssertionFailure() << "NarrowInto, two bytes a unit: " << testing::PrintToString(text);
        if (UnicodeToANSI(text) != PlatformNarrowToZero(text, CP_ACP))
            return testing::AssertionFailure() << "UnicodeToANSI: " << testing::PrintToString(text);
        return testing::AssertionSuccess();
    };
    for (size_t length = 1; length <= valid.size(); ++length) {
        const std::wstring line = valid.substr(0, length);
        ASSERT_TRUE(holds(line)) << length;
        for (const std::wstring& unit : units) {
            for (size_t p = 0; p <= line.size(); ++p) {
                std::wstring text = line;
                text.insert(p, unit);
                ASSERT_TRUE(holds(text)) << length << " " << p << " " << testing::PrintToString(unit);
            }
        }
    }
}

// Long standard strings end at their first zero wherever it falls among the pieces they
// are converted in, also right after a character the fast path leaves to the platform.
TEST(Differential, LongStandardStringsEndAtTheirFirstZero)
{
    std::string gbk, utf8;
    std::wstring utf16;
    for (int i = 0; utf16.size() < 17000; ++i) {  // the shortest of the three
        gbk += i % 3 ? GBK_ZHONG "ab" : "configuration ";
        utf8 += i % 3 ? UTF8_ZHONG "ab" : "configuration ";
        utf16 += i % 3 ? W_ZHONG L"ab" : L"configuration ";
    }
    std::vector<size_t> positions = {0, 1, 511, 512, 513, 600, 16380, 16390, 16999};
    for (size_t p = 8180; p < 8200; ++p) positions.push_back(p);
    for (size_t p : positions) {
        for (const char* before : {"", "\x81", "\xE4\xB8", "\xFF"}) {
            std::string narrow = gbk.substr(0, p) + before + '\0' + gbk.substr(p);
            ASSERT_EQ(ANSIToUnicode(narrow), PlatformWidenToZero(narrow, CP_ACP)) << p << ' ' << testing::PrintToString(before);
            narrow = utf8.substr(0, p) + before + '\0' + utf8.substr(p);
            ASSERT_EQ(UTF8ToUnicode(narrow), PlatformWidenToZero(narrow, CP_UTF8)) << p << ' ' << testing::PrintToString(before);
        }
        for (const wchar_t* before : {L"", L"\xD800", L"\x0E01"}) {
            const std::wstring wide = utf16.substr(0, p) + before + L'\0' + utf16.substr(p);
            ASSERT_EQ(UnicodeToANSI(wide), PlatformNarrowToZero(wide, CP_ACP)) << p;
            ASSERT_EQ(UnicodeToUTF8(wide), PlatformNarrowToZero(wide, CP_UTF8)) << p;
        }
    }
    ASSERT_EQ(UTF8ToUnicode(utf8 + "\xE4\xB8"), PlatformWidenToZero(utf8 + "\xE4\xB8", CP_UTF8));
    ASSERT_EQ(ANSIToUnicode(gbk + "\x81"), PlatformWidenToZero(gbk + "\x81", CP_ACP));
}

// The exported functions over the same kinds of text: the standard-string forms end at
// the first zero, which the converter sees; the buffer forms convert every unit.
TEST(Differential, ExportedFunctionsGiveThePlatformsResult)
{
    Generator generate(3);
    for (int i = 0; i < 20000; ++i) {
        const int pieces = 1 + generate.Below(10);
        const std::string gbk = generate.Gbk(pieces), utf8 = generate.Utf8(pieces);
        const std::wstring utf16 = generate.Utf16(pieces);
        ASSERT_EQ(ANSIToUnicode(gbk), PlatformWidenToZero(gbk, CP_ACP)) << testing::PrintToString(gbk);
        ASSERT_EQ(UTF8ToUnicode(utf8), PlatformWidenToZero(utf8, CP_UTF8)) << testing::PrintToString(utf8);
        ASSERT_EQ(UnicodeToANSI(utf16), PlatformNarrowToZero(utf16, CP_ACP)) << testing::PrintToString(utf16);
        ASSERT_EQ(UnicodeToUTF8(utf16), PlatformNarrowToZero(utf16, CP_UTF8)) << testing::PrintToString(utf16);
        ASSERT_EQ(Char2WChar(CStringA(gbk.c_str())).Str(), PlatformWidenToZero(gbk, CP_ACP));
        ASSERT_EQ(WChar2Char(CString(utf16.c_str())).Str(), PlatformNarrowToZero(utf16, CP_ACP));
        ASSERT_EQ(ConvertUtf8ToGBK(reinterpret_cast<unsigned char*>(const_cast<char*>(utf8.data())), -1).Str(),
                  PlatformWidenToZero(utf8, CP_UTF8));
        ASSERT_EQ(ConvertUtf8ToGBK(reinterpret_cast<unsigned char*>(const_cast<char*>(utf8.data())),
                                   static_cast<int>(utf8.size())).Str(),
                  PlatformWiden(utf8, CP_UTF8).substr(0, PlatformWiden(utf8, CP_UTF8).find(L'\0')));
        for (UINT codePage : kCodePages) {
            ASSERT_EQ(WidenText(gbk.c_str(), -1, codePage), PlatformWidenToZero(gbk, codePage));
            ASSERT_EQ(WidenTerminated(utf8.c_str(), static_cast<int>(std::strlen(utf8.c_str())), codePage),
                      PlatformWidenToZero(utf8, codePage));
            ASSERT_EQ(NarrowText(utf16.c_str(), -1, codePage), PlatformNarrowToZero(utf16, codePage));
        }

        if (!gbk.empty()) {
            unsigned char* out = nullptr;
            const std::wstring expected = PlatformWiden(gbk, CP_ACP);
            const int units = AnsiToUnicode(reinterpret_cast<unsigned char*>(const_cast<char*>(gbk.data())),
                                            static_cast<int>(gbk.size()), &out);
            ASSERT_EQ(units, static_cast<int>(expected.size()));
            ASSERT_EQ(std::wstring(reinterpret_cast<wchar_t*>(out), static_cast<size_t>(units) + 1), expected + L'\0');
            delete[] out;
        }
        if (!utf16.empty()) {
            unsigned char* out = nullptr;
            const std::string expected = PlatformNarrow(utf16, CP_ACP);
            const int bytes = UnicodeToAnsi(reinterpret_cast<unsigned char*>(const_cast<wchar_t*>(utf16.data())),
                                            static_cast<int>(utf16.size()), &out);
            ASSERT_EQ(bytes, static_cast<int>(expected.size()));
            ASSERT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(bytes) + 1), expected + '\0');
            delete[] out;
        }
    }
}
