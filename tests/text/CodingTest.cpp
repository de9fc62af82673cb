// Base64 and URL coding.
#include "CommonOperation.h"
#include "TextFunctions.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// An output buffer with guard bytes, so that a write past `size` shows.
class GuardedBuffer {
public:
    explicit GuardedBuffer(int size) : m_size(size), m_bytes(static_cast<size_t>(size) + kGuard, kUnwritten) {}
    unsigned char* Data() { return m_bytes.data(); }
    int Size() const { return m_size; }
    // The bytes written: everything before the first byte still unwritten.
    std::string Written() const
    {
        std::string text;
        for (unsigned char byte : m_bytes) {
            if (byte == kUnwritten) break;
            text += static_cast<char>(byte);
        }
        return text;
    }
    bool GuardIntact() const
    {
        for (size_t i = static_cast<size_t>(m_size); i < m_bytes.size(); ++i)
            if (m_bytes[i] != kUnwritten) return false;
        return true;
    }

private:
    static constexpr unsigned char kUnwritten = 0xA5;  // not a Base64 or decoded byte in these tests
    static constexpr size_t kGuard = 8;
    int m_size;
    std::vector<unsigned char> m_bytes;
};

int Encode(const std::string& data, GuardedBuffer& out)
{
    return CCommonOperation::Base64Encode(data.data(), static_cast<int>(data.size()), out.Data(), out.Size());
}

int Decode(const std::string& text, GuardedBuffer& out)
{
    return CCommonOperation::Base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                          static_cast<int>(text.size()), out.Data(), out.Size());
}

std::string EncodeAll(const std::string& data)
{
    std::string out(static_cast<size_t>((data.size() + 2) / 3 * 4), '\0');
    CCommonOperation::Base64Encode(data.data(), static_cast<int>(data.size()),
                                   reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    return out;
}

std::string AllByteValues()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The coding written out the plain way, bit by bit, to hold the fast one against.
std::string PlainBase64(const unsigned char* data, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < length; i += 3) {
        const size_t n = length - i < 3 ? length - i : 3;
        unsigned bits = 0;
        for (size_t k = 0; k < 3; ++k) bits = bits << 8 | (k < n ? data[i + k] : 0);
        for (size_t k = 0; k < 4; ++k) text += k <= n ? alphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

std::vector<unsigned char> PseudoRandomBytes(size_t count, unsigned seed = 12345)
{
    std::vector<unsigned char> bytes(count);
    unsigned state = seed;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 16);
    return bytes;
}

// The table decoder the library had before its vector blocks, kept as the reference for
// every result, every byte written and every byte left alone.
int TableBase64Decode(const unsigned char* text, int length, unsigned char* out, int outSize)
{
    static const std::vector<int> values = [] {
        std::vector<int> table(256, -1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
        return table;
    }();
    if (!text || length < 0) length = 0;
    if (!out || outSize < 0) outSize = 0;
    const int groups = std::min(length / 4, outSize / 3);
    int read = 0, written = 0;
    for (int g = 0; g < groups; ++g, read += 4, written += 3) {
        const int a = values[text[read]], b = values[text[read + 1]], c = values[text[read + 2]],
                  d = values[text[read + 3]];
        if (a < 0 || b < 0 || c < 0 || d < 0) break;
        const unsigned bits = static_cast<unsigned>(a << 18 | b << 12 | c << 6 | d);
        out[written] = static_cast<unsigned char>(bits >> 16);
        out[written + 1] = static_cast<unsigned char>(bits >> 8);
        out[written + 2] = static_cast<unsigned char>(bits);
    }
    unsigned pending = 0;
    int pendingBits = 0;
    for (; read < length && written < outSize; ++read) {
        const int value = values[text[read]];
        if (value < 0) break;
        pending = pending << 6 | static_cast<unsigned>(value);
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            out[written++] = static_cast<unsigned char>(pending >> pendingBits);
        }
    }
    int pads = 0;
    while (pads < length && text[length - 1 - pads] == '=') ++pads;
    return length / 4 * 3 - pads;
}

// Decodes `text` with the library and with the table decoder, each into its own copy of
// one prefilled buffer at `outOffset`, the text itself read from `inOffset` of a copy:
// the results and the whole buffers, guard bytes included, must agree.
class DecodeComparison {
public:
    testing::AssertionResult Agrees(const std::string& text, int outSize, size_t inOffset = 0, size_t outOffset = 0)
    {
        m_in.assign(inOffset, '\xEE');
        m_in += text;
        const size_t capacity = outOffset + static_cast<size_t>(std::max(outSize, 0)) + kGuard;
        m_ours.assign(capacity, 0xA5);
        for (size_t i = 0; i < capacity; ++i) m_ours[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
        m_reference = m_ours;
        const unsigned char* in = reinterpret_cast<const unsigned char*>(m_in.data()) + inOffset;
        const int length = static_cast<int>(text.size());
        const int ours = CCommonOperation::Base64Decode(in, length, m_ours.data() + outOffset, outSize);
        const int expected = TableBase64Decode(in, length, m_reference.data() + outOffset, outSize);
        if (ours != expected)
            return testing::AssertionFailure() << "result " << ours << ", expected " << expected << Where(text, outSize, inOffset, outOffset);
        if (m_ours != m_reference) {
            size_t first = 0;
            while (m_ours[first] == m_reference[first]) ++first;
            return testing::AssertionFailure() << "bytes differ from offset " << first << Where(text, outSize, inOffset, outOffset);
        }
        return testing::AssertionSuccess();
    }

private:
    static std::string Where(const std::string& text, int outSize, size_t inOffset, size_t outOffset)
    {
        return " (text of " + std::to_string(text.size()) + " characters, outSize " + std::to_string(outSize) +
               ", input offset " + std::to_string(inOffset) + ", output offset " + std::to_string(outOffset) + ")";
    }
    static constexpr size_t kGuard = 40;
    std::string m_in;
    std::vector<unsigned char> m_ours, m_reference;
};

}  // namespace

TEST(Base64Encode, StandardVectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"a", "YQ=="},
        {"ab", "YWI="},     {"\xFB\xFF", "+/8="},   {"\0\0\0"s, "AAAA"},
    };
    for (const auto& c : cases) {
        GuardedBuffer out(static_cast<int>(c.second.size()) + 1);
        EXPECT_EQ(Encode(c.first, out), static_cast<int>(c.second.size()));
        EXPECT_EQ(out.Written(), c.second + '\0') << c.second;
    }
}

// Long inputs are encoded in vector blocks (and, from about a megabyte on, written past
// the cache in aligned blocks): every length, alignment and output limit must give the
// plain result, and nothing past the limit.
TEST(Base64Encode, MatchesThePlainCodingAtEveryLengthAlignmentAndLimit)
{
    const std::vector<unsigned char> data = PseudoRandomBytes(200);
    for (size_t offset = 0; offset < 4; ++offset) {
        for (size_t length = 0; length + offset <= data.size(); ++length) {
            const std::string expected = PlainBase64(data.data() + offset, length);
            std::vector<unsigned char> out(offset + expected.size() + 2, 0xA5);
            const int coded = CCommonOperation::Base64Encode(data.data() + offset, static_cast<int>(length),
                                                             out.data() + offset, static_cast<int>(expected.size()) + 1);
            ASSERT_EQ(coded, static_cast<int>(expected.size()));
            ASSERT_EQ(std::string(out.begin() + offset, out.begin() + offset + expected.size()), expected)
                << "offset " << offset << ", length " << length;
            ASSERT_EQ(out[offset + expected.size()], 0);
            ASSERT_EQ(out[offset + expected.size() + 1], 0xA5);
        }
    }

    // Limits that cut through the vector blocks write only the whole groups that fit.
    const std::string bytes(data.begin(), data.end());
    const std::string full = PlainBase64(data.data(), data.size());
    for (int limit = 0; limit <= 100; ++limit) {
        GuardedBuffer out(limit);
        Encode(bytes, out);
        const size_t whole = static_cast<size_t>(limit) / 4 * 4;
        ASSERT_EQ(out.Written().substr(0, whole), full.substr(0, whole)) << limit;
        ASSERT_TRUE(out.GuardIntact()) << limit;
    }

    // Large enough to be streamed, at outputs of several alignments.
    const std::vector<unsigned char> large = PseudoRandomBytes((3 << 20) + 7);
    const std::string expected = PlainBase64(large.data(), large.size());
    std::vector<unsigned char> out(expected.size() + 32);
    for (size_t offset : {0u, 4u, 5u, 8u, 12u, 16u}) {
        std::fill(out.begin(), out.end(), 0xA5);
        CCommonOperation::Base64Encode(large.data(), static_cast<int>(large.size()), out.data() + offset,
                                       static_cast<int>(expected.size()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + offset)) << "offset " << offset;
        EXPECT_EQ(out[offset + expected.size()], 0xA5) << "offset " << offset;
    }
}

TEST(Base64Encode, WritesOnlyWholeGroupsThatFit)
{
    struct Case {
        std::string data;
        int outSize;
        std::string written;
    };
    const Case cases[] = {
        {"abc", 5, "YWJj\0"s},
        {"abc", 4, "YWJj"},  // no room for the zero byte
        {"abc", 3, "\0"s},   // no whole group fits: only the zero byte
        {"abc", 1, "\0"s},
        {"abcdef", 7, "YWJj\0"s},
        {"abcd", 7, "YWJj\0"s},
        {"abcd", 8, "YWJjZA=="},
        {"", 1, "\0"s},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        GuardedBuffer out(c.outSize);
        // Always the full coded length.
        EXPECT_EQ(Encode(c.data, out), static_cast<int>((c.data.size() + 2) / 3 * 4));
        EXPECT_EQ(out.Written(), c.written) << c.data << " into " << c.outSize;
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(Base64Encode, SizeQueryAndBadArguments)
{
    EXPECT_EQ(CCommonOperation::Base64Encode("abc", 3, nullptr, 0), 4);
    EXPECT_EQ(CCommonOperation::Base64Encode("abcd", 4, nullptr, 100), 8);  // no buffer: nothing written
    GuardedBuffer out(8);
    EXPECT_EQ(CCommonOperation::Base64Encode(nullptr, 3, out.Data(), out.Size()), 0);
    EXPECT_EQ(CCommonOperation::Base64Encode("abc", -3, out.Data(), out.Size()), 0);
    EXPECT_EQ(out.Written(), "\0"s);  // treated as empty input
    GuardedBuffer none(4);
    EXPECT_EQ(CCommonOperation::Base64Encode("abc", 3, none.Data(), -1), 4);
    EXPECT_EQ(none.Written(), "");
}

TEST(Base64Decode, ReturnsTheCodedLengthAndWritesWhatDecodes)
{
    struct Case {
        std::string text;
        int result;
        std::string written;
    };
    const Case cases[] = {
        {"YQ==", 1, "a"},
        {"YWI=", 2, "ab"},
        {"YWJj", 3, "abc"},
        {"Zm9vYmFy", 6, "foobar"},
        {"+/8=", 2, "\xFB\xFF"},
        {"YW Jj", 3, "a"},        // stops at the space
        {"YWJj\r\nYWJj", 6, "abc"},  // and at a line break
        {"YQ", 0, "a"},           // shorter than a group: result 0, the byte still written
        {"====", -1, ""},
        {"A===", 0, ""},
        {"Y", 0, ""},
        {"", 0, ""},
        {"\xC1\xC2\xC3\xC4", 3, ""},
    };
    for (const Case& c : cases) {
        GuardedBuffer out(16);
        EXPECT_EQ(Decode(c.text, out), c.result) << c.text;
        EXPECT_EQ(out.Written(), c.written) << c.text;
    }
}

TEST(Base64Decode, StopsWhereTheBufferIsFull)
{
    for (int size : {0, 1, 2, 3, 4, 5}) {
        GuardedBuffer out(size);
        EXPECT_EQ(Decode("Zm9vYmFy", out), 6);
        EXPECT_EQ(out.Written(), std::string("foobar").substr(0, static_cast<size_t>(size)));
        EXPECT_TRUE(out.GuardIntact()) << size;
    }
    EXPECT_EQ(CCommonOperation::Base64Decode(reinterpret_cast<const unsigned char*>("YWJj"), 4, nullptr, 10), 3);
    EXPECT_EQ(CCommonOperation::Base64Decode(nullptr, 4, nullptr, 0), 0);
    GuardedBuffer out(4);
    EXPECT_EQ(CCommonOperation::Base64Decode(reinterpret_cast<const unsigned char*>("YWJj"), -4, out.Data(), 4), 0);
    EXPECT_EQ(out.Written(), "");
}

// Long texts are decoded in vector blocks (and, from a megabyte of output on, written past
// the cache in aligned blocks): every length, alignment and output limit must give the
// table decoder's result and bytes, and leave every other byte alone.
TEST(Base64Decode, MatchesTheTableDecoderAtEveryLengthAlignmentAndLimit)
{
    const std::vector<unsigned char> data = PseudoRandomBytes(330);
    const std::string text = PlainBase64(data.data(), data.size());  // 440 characters
    DecodeComparison compare;
    for (size_t length = 0; length <= text.size(); ++length) {
        const std::string prefix = text.substr(0, length);
        const int full = static_cast<int>(length / 4 * 3);
        for (size_t inOffset = 0; inOffset < 4; ++inOffset)
            for (size_t outOffset = 0; outOffset < 4; ++outOffset)
                ASSERT_TRUE(compare.Agrees(prefix, full + 2, inOffset, outOffset));
        for (int limit = -1; limit <= full + 1; ++limit) ASSERT_TRUE(compare.Agrees(prefix, limit, length % 4, limit & 3));
    }
    // Padded texts of every length, and the pads inside a text.
    for (size_t length = 0; length <= 200; ++length) {
        const std::string padded = PlainBase64(data.data(), length);
        ASSERT_TRUE(compare.Agrees(padded, static_cast<int>(length) + 2));
        ASSERT_TRUE(compare.Agrees(padded + padded, 2 * static_cast<int>(length) + 2));
    }
}

// A byte outside the alphabet anywhere stops decoding exactly where the table decoder
// stops: every byte value at every position of a text that spans several blocks.
TEST(Base64Decode, StopsWhereTheTableDecoderStopsForEveryByteAtEveryPosition)
{
    const std::vector<unsigned char> data = PseudoRandomBytes(300, 777);
    const std::string text = PlainBase64(data.data(), data.size());  // 400 characters
    DecodeComparison compare;
    for (size_t position = 0; position < 300; ++position) {
        std::string changed = text;
        for (int byte = 0; byte < 256; ++byte) {
            changed[position] = static_cast<char>(byte);
            ASSERT_TRUE(compare.Agrees(changed, 302)) << "byte " << byte << " at " << position;
        }
        // Two bad bytes: the first one counts.
        changed[position] = '*';
        changed[(position * 7 + 13) % changed.size()] = '\n';
        ASSERT_TRUE(compare.Agrees(changed, 302, position % 4, position % 3));
    }
}

TEST(Base64Decode, LargeTextsAtEveryOutputAlignmentLimitAndStop)
{
    const std::vector<unsigned char> data = PseudoRandomBytes((3 << 20) + 5, 4242);
    const std::string text = PlainBase64(data.data(), data.size());
    const int full = static_cast<int>(data.size());
    DecodeComparison compare;
    for (size_t outOffset = 0; outOffset < 36; outOffset += (outOffset < 8 ? 1 : 4))
        ASSERT_TRUE(compare.Agrees(text, full, outOffset & 3, outOffset));
    for (int limit : {(1 << 20) - 1, 1 << 20, (1 << 20) + 95, full - 97, full - 1, full + 3})
        ASSERT_TRUE(compare.Agrees(text, limit, 1, 12));
    for (size_t stop : {size_t{0}, size_t{5}, size_t{130}, size_t{1} << 20, text.size() / 2 + 3, text.size() - 130,
                        text.size() - 2}) {
        std::string changed = text;
        changed[stop] = '.';
        ASSERT_TRUE(compare.Agrees(changed, full, 0, 4)) << "stop at " << stop;
        ASSERT_TRUE(compare.Agrees(changed, full, 3, 0)) << "stop at " << stop;
    }
}

TEST(Base64, EveryByteValueRoundTripsAndAStopAnywhereKeepsThePrefix)
{
    const std::string data = AllByteValues() + AllByteValues().substr(0, 100);
    const std::string text = EncodeAll(data);
    GuardedBuffer whole(static_cast<int>(data.size()));
    EXPECT_EQ(Decode(text, whole), static_cast<int>(data.size()));
    EXPECT_EQ(std::memcmp(whole.Data(), data.data(), data.size()), 0);

    // A byte outside the alphabet after k characters: exactly the bytes of those k.
    for (size_t k = 0; k < 40; ++k) {
        std::string broken = text;
        broken[k] = '\n';
        GuardedBuffer out(static_cast<int>(data.size()));
        Decode(broken, out);
        const size_t decoded = k * 6 / 8;
        EXPECT_EQ(std::memcmp(out.Data(), data.data(), decoded), 0) << k;
        EXPECT_EQ(out.Data()[decoded], 0xA5) << "wrote past the stop at " << k;
    }
}

TEST(Base64WideForms, TextInTheAnsiCodePage)
{
    CString out(L"old");
    EXPECT_EQ(CCommonOperation::Base64Encode(W_ZHONG W_WEN, out), 8);
    EXPECT_EQ(out, L"1tDOxA==");  // the GBK bytes D6 D0 CE C4
    EXPECT_EQ(CCommonOperation::Base64Encode(L"", out), 0);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(CCommonOperation::Base64Encode(nullptr, out), 0);
    EXPECT_TRUE(out.IsEmpty());

    EXPECT_EQ(CCommonOperation::Base64Decode(L"1tDOxA==", out), 2);
    EXPECT_EQ(out, W_ZHONG W_WEN);
    EXPECT_EQ(CCommonOperation::Base64Decode(L"YQBi", out), 1);  // a, zero, b: cut at the zero
    EXPECT_EQ(out, L"a");
    EXPECT_EQ(CCommonOperation::Base64Decode(L"YW Jj", out), 1);
    EXPECT_EQ(out, L"a");

    for (const wchar_t* empty : {L"====", L"", L"YQ", L"\x4E2D\x4E2D\x4E2D\x4E2D"}) {
        out = L"old";
        EXPECT_EQ(CCommonOperation::Base64Decode(empty, out), 0) << testing::PrintToString(std::wstring(empty));
        EXPECT_TRUE(out.IsEmpty());
    }
    out = L"old";
    EXPECT_EQ(CCommonOperation::Base64Decode(nullptr, out), 0);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(UrlEncode, EscapesReservedAndHighBytes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a b&c", "a%20b%26c"},
        {"50%", "50%"},
        {GBK_ZHONG, "%D6%D0"},
        {"~-_.azAZ09", "~-_.azAZ09"},
        {"!#$&'()*+,/:;=?@[] ", "%21%23%24%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5D%20"},
        {"\"<>\\^`{|}\x7F\t", "\"<>\\^`{|}\x7F\t"},
        {"a\0b"s, "a\0b"s},
        {"\x80\xFF", "%80%FF"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CCommonOperation::UrlEncode(c.first), c.second) << c.first;
}

TEST(UrlDecode, MemberGivesRawBytesAndKeepsAStrayPercent)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b+c", "a b c"},  {"100%", "100%"},   {"%zz", "%zz"},     {"%41BC", "ABC"},
        {"%4", "%4"},          {"%%41", "%A"},     {"%e4%B8%aD", UTF8_ZHONG}, {"%00", "\0"s},
        {"%\xC1\xC2", "%\xC1\xC2"}, {"%D6%D0", GBK_ZHONG}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CCommonOperation::UrlDecode(c.first), c.second) << c.first;

    // Decoding undoes encoding for every byte value.
    const std::string bytes = AllByteValues();
    EXPECT_EQ(CCommonOperation::UrlDecode(CCommonOperation::UrlEncode(bytes)), bytes);
}

TEST(UrlDecode, FreeFunctionReadsUtf8AndGivesAnsiText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"%E4%B8%AD", GBK_ZHONG},
        {"%E4%B8%AD%E6%96%87a+b", GBK_ZHONG GBK_WEN "a b"},
        {UTF8_ZHONG, GBK_ZHONG},
        {"100%", "100"},  // a stray "%" is dropped
        {"%zz", "zz"},
        {"%4", "4"},
        {"a+b", "a b"},
        {"%00a", "a"},          // code point 0 adds nothing
        {"%80a", "?a"},         // a byte that cannot lead a sequence
        {"%E0%B8%81", "?"},     // U+0E01 is not in GBK
        {"%E4%B8", "\xD2\xBB"},  // cut at the end: E4 B8 00 is U+4E00
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.first), c.second) << c.first;
}

// With an en-US thread locale the thread ANSI code page is 1252 while the ANSI code page
// stays GBK: each operation must use the one it names.
TEST(ThreadCodePage, CodingUsesItsOwnCodePage)
{
    ThreadLocale english(kEnglishUs);
    ASSERT_TRUE(english.ThreadUsesWindows1252()) << "SetThreadLocale did not change CP_THREAD_ACP";

    // The wide forms narrow and widen text with the ANSI code page...
    CString out;
    EXPECT_EQ(CCommonOperation::Base64Encode(W_ZHONG W_WEN, out), 8);
    EXPECT_EQ(out, L"1tDOxA==");
    EXPECT_EQ(CCommonOperation::Base64Decode(L"1tDOxA==", out), 2);
    EXPECT_EQ(out, W_ZHONG W_WEN);
    // ...except the decoder's input, narrowed with the thread's: 1252 maps the
    // fullwidth letters to ASCII ones, GBK does not.
    EXPECT_EQ(CCommonOperation::Base64Decode(L"\xFF39\xFF31==", out), 1);
    EXPECT_EQ(out, L"a");

    EXPECT_EQ(UrlDecode("%E4%B8%AD"), GBK_ZHONG);
}
