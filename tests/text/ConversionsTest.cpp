// Text conversions between UTF-16, the ANSI code page (GBK here) and UTF-8.
#include "CommonOperation.h"
#include "TextFunctions.h"
#include "TextTestSupport.h"
#include "framework/CodePage.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The converter used the long way, for comparison: a size query over the zero-terminated
// text, a zero-filled buffer of that size plus one, and the text up to its first zero.
std::wstring WidenBySizeQuery(const std::string& text, UINT codePage)
{
    const int size = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    std::wstring buffer(static_cast<size_t>(size) + 1, L'\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, &buffer[0], size);
    return buffer.c_str();
}

std::string NarrowBySizeQuery(const std::wstring& text, UINT codePage)
{
    const int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), -1, &buffer[0], size, nullptr, nullptr);
    return buffer.c_str();
}

unsigned char* Bytes(const std::string& text) { return reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())); }

}  // namespace

TEST(StandardStringConversions, GbkAndUtf8Text)
{
    EXPECT_EQ(ANSIToUnicode(GBK_ZHONG GBK_WEN "a"), W_ZHONG W_WEN L"a");
    EXPECT_EQ(UnicodeToANSI(W_ZHONG W_WEN L"a"), GBK_ZHONG GBK_WEN "a");
    EXPECT_EQ(UTF8ToUnicode(UTF8_ZHONG UTF8_WEN "a"), W_ZHONG W_WEN L"a");
    EXPECT_EQ(UnicodeToUTF8(W_ZHONG W_WEN L"a"), UTF8_ZHONG UTF8_WEN "a");
    // A surrogate pair is one four-byte UTF-8 sequence.
    EXPECT_EQ(UnicodeToUTF8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(UTF8ToUnicode("\xF0\x9F\x98\x80"), L"\xD83D\xDE00");
}

TEST(StandardStringConversions, EmptyInputAndEmbeddedZeros)
{
    EXPECT_EQ(ANSIToUnicode(""), L"");
    EXPECT_EQ(UnicodeToANSI(L""), "");
    EXPECT_EQ(UTF8ToUnicode(""), L"");
    EXPECT_EQ(UnicodeToUTF8(L""), "");
    // A zero character ends the input.
    EXPECT_EQ(ANSIToUnicode("ab\0cd"s), L"ab");
    EXPECT_EQ(UnicodeToANSI(L"ab\0cd"s), "ab");
    EXPECT_EQ(UTF8ToUnicode("ab\0cd"s), L"ab");
    EXPECT_EQ(UnicodeToUTF8(L"ab\0cd"s), "ab");

    // Wherever the first zero stands.
    for (size_t zero = 0; zero < 40; ++zero) {
        std::string narrow(40, 'x');
        narrow[zero] = '\0';
        EXPECT_EQ(ANSIToUnicode(narrow), std::wstring(zero, L'x')) << zero;
        std::wstring wide(40, L'\x4E2D');
        wide[zero] = L'\0';
        std::string expected;
        for (size_t i = 0; i < zero; ++i) expected += UTF8_ZHONG;
        EXPECT_EQ(UnicodeToUTF8(wide), expected) << zero;
    }
}

TEST(StandardStringConversions, CharacterOutsideTheCodePageBecomesQuestionMark)
{
    // U+0E01 (Thai) has no GBK form.
    EXPECT_EQ(UnicodeToANSI(L"a\x0E01" L"b"), "a?b");
    EXPECT_EQ(WChar2Char(CString(L"a\x0E01" L"b")), "a?b");
}

// Malformed input is whatever the platform converter makes of it; the one-pass
// conversion must give exactly what a size query and a second call give.
TEST(StandardStringConversions, MalformedInputMatchesTheConverterUsedTheLongWay)
{
    const std::vector<std::string> gbk = {"a\x81", "\x81", "\x81\x30", "\x80", "\xFF", "a\xD6\xD0\xD6", "\xA1\x7F"};
    for (const std::string& text : gbk) {
        EXPECT_EQ(ANSIToUnicode(text), WidenBySizeQuery(text, CP_ACP)) << testing::PrintToString(text);
        EXPECT_EQ(Char2WChar(CStringA(text.c_str())).Str(), WidenBySizeQuery(text, CP_ACP));
    }
    const std::vector<std::string> utf8 = {"\xE4\xB8", "a\xE4\xB8", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                           "\xFF", "a\x80" "b", "\xF8\x88\x80\x80\x80", "\xE4\xB8\xE4\xB8\xAD"};
    for (const std::string& text : utf8) {
        EXPECT_EQ(UTF8ToUnicode(text), WidenBySizeQuery(text, CP_UTF8)) << testing::PrintToString(text);
        EXPECT_EQ(ConvertUtf8ToGBK(Bytes(text), -1).Str(), WidenBySizeQuery(text, CP_UTF8));
    }
    const std::vector<std::wstring> utf16 = {L"\xD800", L"a\xDC00" L"b", L"\xDE00\xD83D", L"\xD83D",
                                             L"\x0E01\x20AC", L"\xFFFF", L"\xE000"};
    for (const std::wstring& text : utf16) {
        EXPECT_EQ(UnicodeToANSI(text), NarrowBySizeQuery(text, CP_ACP)) << testing::PrintToString(text);
        EXPECT_EQ(UnicodeToUTF8(text), NarrowBySizeQuery(text, CP_UTF8)) << testing::PrintToString(text);
        EXPECT_EQ(WChar2Char(CString(text.c_str())).Str(), NarrowBySizeQuery(text, CP_ACP));
    }
}

TEST(FrameworkStringConversions, GbkTextAndEmbeddedZeros)
{
    EXPECT_EQ(WChar2Char(CString(W_ZHONG W_WEN)), GBK_ZHONG GBK_WEN);
    EXPECT_EQ(Char2WChar(CStringA(GBK_ZHONG GBK_WEN)), W_ZHONG W_WEN);
    EXPECT_TRUE(WChar2Char(CString()).IsEmpty());
    EXPECT_TRUE(Char2WChar(CStringA()).IsEmpty());
    EXPECT_EQ(WChar2Char(CString(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(Char2WChar(CStringA("ab\0cd", 5)), L"ab");
}

TEST(FrameworkStringConversions, Utf8BytesWithLength)
{
    struct Case {
        std::string bytes;
        int length;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {UTF8_ZHONG, 3, W_ZHONG},
        {UTF8_ZHONG UTF8_WEN, 6, W_ZHONG W_WEN},
        {UTF8_ZHONG "\0A"s, -1, W_ZHONG},  // -1: up to the first zero byte
        {UTF8_ZHONG "\0A"s, 5, W_ZHONG},   // a counted zero ends the text too
        {UTF8_ZHONG "A", 3, W_ZHONG},      // bytes past the length are not read
        {UTF8_ZHONG, 0, L""},
        {UTF8_ZHONG, -2, L""},
        {"", -1, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertUtf8ToGBK(Bytes(c.bytes), c.length), c.expected)
            << testing::PrintToString(c.bytes) << " length " << c.length;
    }
    EXPECT_TRUE(ConvertUtf8ToGBK(nullptr, 3).IsEmpty());
    EXPECT_TRUE(ConvertUtf8ToGBK(nullptr, -1).IsEmpty());
}

// The byte-buffer conversions hand over a new buffer; `out` keeps its value when they fail.
class BufferConversion : public testing::Test {
protected:
    ~BufferConversion() override
    {
        if (out != &sentinel) delete[] out;
    }
    unsigned char sentinel = 0;
    unsigned char* out = &sentinel;
};

TEST_F(BufferConversion, AnsiToUnicodeConvertsEveryByteAndTerminates)
{
    std::string bytes = "a\0b"s;
    ASSERT_EQ(AnsiToUnicode(Bytes(bytes), 3, &out), 3);
    const wchar_t expected[] = {L'a', 0, L'b', 0};
    EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
    delete[] out;

    bytes = GBK_ZHONG GBK_WEN;
    out = &sentinel;
    ASSERT_EQ(AnsiToUnicode(Bytes(bytes), 4, &out), 2);
    const wchar_t chinese[] = {0x4E2D, 0x6587, 0};
    EXPECT_EQ(std::memcmp(out, chinese, sizeof chinese), 0);
}

TEST_F(BufferConversion, UnicodeToAnsiConvertsEveryUnitAndTerminates)
{
    const wchar_t units[] = {0x4E2D, L'a', 0, 0x0E01};
    // Units given at an odd address, as a caller's byte buffer may hold them.
    unsigned char unaligned[sizeof units + 1];
    std::memcpy(unaligned + 1, units, sizeof units);
    ASSERT_EQ(UnicodeToAnsi(unaligned + 1, 4, &out), 5);
    EXPECT_EQ(std::memcmp(out, GBK_ZHONG "a\0?\0", 6), 0);
}

TEST_F(BufferConversion, BadArgumentsReturnZeroAndLeaveOutAlone)
{
    std::string bytes = "abc";
    EXPECT_EQ(AnsiToUnicode(nullptr, 5, &out), 0);
    EXPECT_EQ(AnsiToUnicode(Bytes(bytes), 0, &out), 0);
    EXPECT_EQ(AnsiToUnicode(Bytes(bytes), -1, &out), 0);
    EXPECT_EQ(AnsiToUnicode(Bytes(bytes), 3, nullptr), 0);
    EXPECT_EQ(UnicodeToAnsi(nullptr, 5, &out), 0);
    EXPECT_EQ(UnicodeToAnsi(Bytes(bytes), 0, &out), 0);
    EXPECT_EQ(UnicodeToAnsi(Bytes(bytes), -4, &out), 0);
    EXPECT_EQ(UnicodeToAnsi(Bytes(bytes), 1, nullptr), 0);
    EXPECT_EQ(out, &sentinel);
}

// Bytes placed at the very end of a readable page, with a page after it that may not be
// read: a decoder that reads past the given bytes faults.
class BytesAtPageEnd {
public:
    explicit BytesAtPageEnd(const std::string& bytes)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        m_base = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (m_base) VirtualProtect(m_base + page, page, PAGE_NOACCESS, &old);
        m_text = m_base ? m_base + page - bytes.size() : nullptr;
        if (m_text) std::memcpy(m_text, bytes.data(), bytes.size());
    }
    ~BytesAtPageEnd() { VirtualFree(m_base, 0, MEM_RELEASE); }
    BytesAtPageEnd(const BytesAtPageEnd&) = delete;
    BytesAtPageEnd& operator=(const BytesAtPageEnd&) = delete;
    char* Text() const { return m_text; }

private:
    char* m_base = nullptr;
    char* m_text = nullptr;
};

TEST(Utf8Decode, EveryLeadByteClassAndCutSequences)
{
    struct Case {
        std::string bytes;  // each ends the readable memory
        unsigned int start;
        unsigned int codePoint;
        unsigned int advance;
    };
    const Case cases[] = {
        {"A\0"s, 0, 0x41, 1},
        {"\x7F\0"s, 0, 0x7F, 1},
        {"\0"s, 0, 0, 1},
        {"\xC3\xA9\0"s, 0, 0xE9, 2},
        {"\xE4\xB8\xAD\0"s, 0, 0x4E2D, 3},
        {"a\xE4\xB8\xAD\0"s, 1, 0x4E2D, 3},
        {"\xF0\x9F\x98\x80\0"s, 0, 0x1F600, 4},
        {"\xF8\x88\x80\x80\x80\0"s, 0, 0x200000, 5},
        {"\xFB\xBF\xBF\xBF\xBF\0"s, 0, 0x3FFFFFF, 5},
        {"\xFC\x84\x80\x80\x80\x80\0"s, 0, 0x4000000, 6},
        {"\xFD\xBF\xBF\xBF\xBF\xBF\0"s, 0, 0x7FFFFFFF, 6},
        // Bytes that cannot lead a sequence.
        {"\x80\0"s, 0, 63, 1},
        {"\xBF\0"s, 0, 63, 1},
        {"\xFE\0"s, 0, 63, 1},
        {"\xFF\0"s, 0, 63, 1},
        // Following bytes are not checked: only their low 6 bits count.
        {"\xC3\x41\0"s, 0, 0xC1, 2},
        {"\xE4\xFF\xC0\0"s, 0, 0x4FC0, 3},
        // Cut short by the terminator: the missing bytes are zero, the position moves the full length.
        {"\xC3\0"s, 0, 0xC0, 2},
        {"\xE4\xB8\0"s, 0, 0x4E00, 3},
        {"\xF0\x9F\0"s, 0, 0x1F000, 4},
        {"\xFD\0"s, 0, 0x40000000, 6},
        {"\xE4\0\xBF\xBF"s, 0, 0x4000, 3},  // nothing after the zero byte is used
    };
    for (const Case& c : cases) {
        BytesAtPageEnd memory(c.bytes);
        ASSERT_NE(memory.Text(), nullptr);
        unsigned int position = c.start;
        EXPECT_EQ(utf8_decode(memory.Text(), &position), c.codePoint) << testing::PrintToString(c.bytes);
        EXPECT_EQ(position, c.start + c.advance) << testing::PrintToString(c.bytes);
    }
}

// The conversions read no unit past the length they are given: texts that end in a lead
// byte, a cut sequence, a high surrogate or a long ASCII run, at the very end of readable memory.
TEST(ConversionBounds, NothingPastTheGivenLengthIsRead)
{
    using tovrel::framework::NarrowInto;
    using tovrel::framework::NarrowText;
    using tovrel::framework::WidenInto;
    using tovrel::framework::WidenText;
    const std::string ascii(40, 'a');
    const std::pair<std::string, UINT> narrow[] = {
        {"ab\x81", 936},       {"\xD6", CP_ACP},       {GBK_ZHONG "\xD6", CP_ACP}, {ascii, CP_ACP},
        {ascii + "\xB0", 936}, {"\xE4\xB8", CP_UTF8}, {"abc\xF0\x9F\x98", CP_UTF8}, {"\xE4\xB8\xAD", CP_UTF8},
        {ascii, CP_UTF8},      {ascii + "\xE4", CP_UTF8},
    };
    for (const auto& c : narrow) {
        BytesAtPageEnd memory(c.first);
        ASSERT_NE(memory.Text(), nullptr);
        const int length = static_cast<int>(c.first.size());
        EXPECT_EQ(WidenText(memory.Text(), length, c.second), WidenBySizeQuery(c.first, c.second))
            << testing::PrintToString(c.first);
        std::vector<wchar_t> out(c.first.size());
        const int units = WidenInto(memory.Text(), length, c.second, out.data(), length);
        EXPECT_EQ(std::wstring(out.data(), static_cast<size_t>(units)), WidenBySizeQuery(c.first, c.second));
    }
    const std::wstring wideAscii(40, L'a');
    const std::wstring wide[] = {L"a\xD83D", L"\x4E2D\xD800", wideAscii, wideAscii + L"\xD83D", L"\x4E2D"};
    for (const std::wstring& text : wide) {
        const std::string bytes(reinterpret_cast<const char*>(text.data()), 2 * text.size());
        BytesAtPageEnd memory(bytes);
        ASSERT_NE(memory.Text(), nullptr);
        const wchar_t* units = reinterpret_cast<const wchar_t*>(memory.Text());
        const int length = static_cast<int>(text.size());
        for (UINT codePage : {static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_UTF8)}) {
            EXPECT_EQ(NarrowText(units, length, codePage), NarrowBySizeQuery(text, codePage)) << codePage;
            std::vector<char> out(3 * text.size());
            const int count = NarrowInto(units, length, codePage, out.data(), static_cast<int>(out.size()));
            EXPECT_EQ(std::string(out.data(), static_cast<size_t>(count)), NarrowBySizeQuery(text, codePage));
        }
    }
}

TEST(Utf8Decode, NullArgumentsGiveZero)
{
    unsigned int position = 2;
    EXPECT_EQ(utf8_decode(nullptr, &position), 0u);
    EXPECT_EQ(position, 2u);
    char text[] = "abc";
    EXPECT_EQ(utf8_decode(text, nullptr), 0u);
}

TEST(Utf8InWideStrings, AsciiTextIsUnchanged)
{
    for (const wchar_t* text : {L"", L"abc", L"a b\t~{}"}) {
        CString value(text);
        CCommonOperation::ConvertGBKToUtf8(value);
        EXPECT_EQ(value, text);
        CCommonOperation::ConvertUtf8ToGBK(value);
        EXPECT_EQ(value, text);
    }
}

TEST(Utf8InWideStrings, CarriesUtf8BytesThatGbkPairsUp)
{
    // U+00E9 is GBK A8 A6; its UTF-8 bytes C3 A9 read as GBK are one character, so
    // they survive the thread code page's widening and narrowing.
    CString text(L"\x00E9\x00E9");
    CCommonOperation::ConvertGBKToUtf8(text);
    EXPECT_EQ(CStringA(text), "\xC3\xA9\xC3\xA9");
    CCommonOperation::ConvertUtf8ToGBK(text);
    EXPECT_EQ(text, L"\x00E9\x00E9");

    // A character that GBK lacks is "?" before it is encoded.
    text = L"a\x0E01";
    CCommonOperation::ConvertGBKToUtf8(text);
    EXPECT_EQ(text, L"a?");
}

TEST(ServerStrToLocalStr, ReadsCodeUnitsAsBytePairs)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"\xD0D6\xC4CE", W_ZHONG W_WEN},       // D6 D0 CE C4
        {L"\x6261\x6463", L"abcd"},
        {L"\x6261\x0063\x6564", L"abc"},        // the zero high byte of "c" ends the text
        {L"abc", L"a"},                          // ASCII: the first character only
        {L"\x6100", L""},                        // a zero low byte first
        {L"", L""},
    };
    for (const Case& c : cases) {
        CString text(c.text);
        EXPECT_EQ(CCommonOperation::ServerStrToLocalStr(text), c.expected) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(text, c.text);
    }
}

// With an en-US thread locale the thread ANSI code page is 1252 while the ANSI code page
// stays GBK: each operation must use the one it names.
TEST(ThreadCodePage, ConversionsUseTheirOwnCodePage)
{
    ThreadLocale english(kEnglishUs);
    ASSERT_TRUE(english.ThreadUsesWindows1252()) << "SetThreadLocale did not change CP_THREAD_ACP";

    // The ANSI code page, whatever the thread's.
    EXPECT_EQ(ANSIToUnicode(GBK_ZHONG), W_ZHONG);
    EXPECT_EQ(UnicodeToANSI(W_ZHONG), GBK_ZHONG);
    EXPECT_EQ(WChar2Char(CString(W_ZHONG)), GBK_ZHONG);
    EXPECT_EQ(Char2WChar(CStringA(GBK_ZHONG)), W_ZHONG);
    std::string bytes = GBK_ZHONG;
    unsigned char* out = nullptr;
    ASSERT_EQ(AnsiToUnicode(Bytes(bytes), 2, &out), 1);
    EXPECT_EQ(reinterpret_cast<wchar_t*>(out)[0], 0x4E2D);
    delete[] out;

    // Narrowed with the thread's code page (1252: D6 D0), widened with GBK, then
    // carried as 1252 text of its UTF-8 bytes E4 B8 AD; and back.
    CString text(W1252_ZHONG);
    CCommonOperation::ConvertGBKToUtf8(text);
    EXPECT_EQ(text, L"\x00E4\x00B8\x00AD");
    CCommonOperation::ConvertUtf8ToGBK(text);
    EXPECT_EQ(text, W1252_ZHONG);

    // The packed bytes D6 D0 are widened with the thread's code page.
    CString packed(L"\xD0D6");
    EXPECT_EQ(CCommonOperation::ServerStrToLocalStr(packed), W1252_ZHONG);
}
