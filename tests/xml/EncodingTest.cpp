// Encodings: charset names, declared encodings, UTF-8 detection, the UTF-8 and UTF-16 coders.
#include "MarkupTestSupport.h"

namespace {

// Holds the static encoding helpers of CMarkup to fixed answers, without building a document: a
// charset name becomes a code page number, the head of a text yields its declared encoding, raw
// bytes are judged as UTF-8, and text is converted between UTF-8 and UTF-16. Tables drive the
// cases that differ only in data, with a trace naming the row that failed. The tests are
// independent of one another, but inside the last two, output variables and buffers are reused
// from call to call, so moving a line can change what a later check proves.
TEST(Encodings, CodePages)
{
    // Spelling can decide the answer: UTF-32 gives 65005 and utf-32 gives 12000. An empty name
    // gives 0, an unknown one -1.
    const struct {
        const wchar_t* name;
        int codePage;
    } cases[] = {{L"UTF-8", 65001}, {L"utf8", 65001}, {L"UTF-32", 65005}, {L"utf-32", 12000}, {L"cp500", 500},
                 {L"", 0}, {L"nonsense", -1}, {L"GB2312", 936}, {L"gbk", 936}, {L"ISO-8859-1", 28591},
                 {L"Shift_JIS", 932}, {L"_iso-2022-jp$sio", 50222}, {L"pc-multilingual-850+euro", 858},
                 {L"extended_unix_code_packed_format_for_japanese", 20932}, {L"x-mac-ce", 10029},
                 {L"windows-1252", 1252}, {L"UTF-16", 1200}, {L"unicodeFFFE", 1201}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.codePage, CMarkup::GetEncodingCodePage(c.name));
    }
    // Null counts as the empty name, while a name longer than any in the table is merely unknown.
    EXPECT_EQ(0, CMarkup::GetEncodingCodePage(nullptr));
    EXPECT_EQ(-1, CMarkup::GetEncodingCodePage(std::wstring(100, L'a').c_str()));
}

TEST(Encodings, DeclaredEncoding)
{
    // An XML declaration counts only at the very first character, so a leading space or comment
    // yields an empty result. In HTML the charset comes from a content-type meta, and one placed
    // after the closing head tag is ignored.
    const struct {
        const wchar_t* text;
        const wchar_t* encoding;
    } cases[] = {
        {L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", L"ISO-8859-1"},
        {L"<?xml version=\"1.0\"?><r/>", L""},
        {L"<r/>", L""},
        {L"<?XML encoding='gbk'?>", L"gbk"},
        {L" <?xml encoding=\"gbk\"?>", L""},
        {L"<!--c--><?xml encoding=\"gbk\"?><r/>", L""},
        {L"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=gb2312\"></head>", L"gb2312"},
        {L"<HTML><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; Charset = big5\">", L"big5"},
        {L"<html><head><meta name=\"x\"><meta http-equiv=\"Content-Type\" content=\"text/html\"></head>", L""},
        {L"<html><head></head><meta http-equiv=\"Content-Type\" content=\"charset=gbk\">", L""},
        {L"<html><body>", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::wstring(c.encoding), W(CMarkup::GetDeclaredEncoding(c.text)));
    }
}

TEST(Encodings, DetectUtf8)
{
    // Both start at values the first call must change, so an output left unwritten fails.
    int nonAscii = -1;
    bool atEnd = true;
    EXPECT_TRUE(CMarkup::DetectUTF8("\xC3\xA9", 2, &nonAscii, &atEnd));
    EXPECT_EQ(1, nonAscii);
    EXPECT_FALSE(atEnd);
    // Input that stops inside a sequence fails with atEnd set, which tells a cut buffer from a
    // wrong byte, as in the 0x41 case below.
    EXPECT_FALSE(CMarkup::DetectUTF8("\xC3", 1, &nonAscii, &atEnd));
    EXPECT_TRUE(atEnd);
    EXPECT_FALSE(CMarkup::DetectUTF8("\xC3\x41", 2, &nonAscii, &atEnd));
    EXPECT_FALSE(atEnd);
    EXPECT_FALSE(CMarkup::DetectUTF8("a\xF8\x80", 3, nullptr, nullptr));
    EXPECT_TRUE(CMarkup::DetectUTF8("ab\0\xFF", 4, nullptr, nullptr));  // stops at the zero
    EXPECT_TRUE(CMarkup::DetectUTF8("\xF0\x9F\x98\x80", 4, &nonAscii, nullptr));
    EXPECT_EQ(1, nonAscii);

    // Only valid UTF-8 passes: text in another code page is not taken for it.
    const struct {
        const char* name;
        // A std::string carries its own length, so a row can contain a zero byte.
        std::string bytes;
        bool utf8;
        bool atEnd;
    } cases[] = {
        {"GBK 'zhong wen': continuation bytes not 10xxxxxx", "\xD6\xD0\xCE\xC4", false, false},
        {"GBK 'a a': leads that are continuation bytes", "\xB0\xA1\xB0\xA1", false, false},
        {"GBK inside markup", "<a><b n=\"x\">\xD6\xD0\xCE\xC4</b></a>", false, false},
        {"Chinese in UTF-8 after a long ASCII run", std::string(37, 'a') + "\xE4\xB8\xAD\xE6\x96\x87" + std::string(9, 'b'), true, false},
        {"overlong two bytes", "\xC0\xAF", false, false},
        {"overlong three bytes", "\xE0\x80\xAF", false, false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false, false},
        {"surrogate", "\xED\xA0\x80", false, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, false},
        {"lead F5", "\xF5\x80\x80\x80", false, false},
        {"last code points of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, false},
        {"a sequence cut by the end", "abc\xE4\xB8", false, true},
        {"a sequence cut by a zero byte", std::string("\xE4\0\xAD", 3), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so the call has to write it.
        bool end = !c.atEnd;
        EXPECT_EQ(c.utf8, CMarkup::DetectUTF8(c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, &end));
        EXPECT_EQ(c.atEnd, end);
    }
}

TEST(Encodings, Utf8AndUtf16)
{
    const unsigned short text[] = {0x00E9, 0xD83D, 0xDE00, 0};
    // A null buffer only measures: 2 bytes for 0x00E9 and 4 for the surrogate pair, without the
    // closing zero.
    EXPECT_EQ(6, CMarkup::UTF16To8(nullptr, text, 0));
    char out[8];
    std::memset(out, 'x', sizeof out);
    // After the first 2 bytes one is left, too few for the 4-byte character, so it is dropped
    // whole.
    EXPECT_EQ(2, CMarkup::UTF16To8(out, text, 3));
    EXPECT_EQ(std::string("\xC3\xA9xx", 4), std::string(out, 4));  // no zero after a cut
    EXPECT_EQ(6, CMarkup::UTF16To8(out, text, 7));
    EXPECT_EQ(std::string("\xC3\xA9\xF0\x9F\x98\x80\0", 7), std::string(out, 7));
    const unsigned short lone[] = {0x41, 0xD800, 0};
    EXPECT_EQ(2, CMarkup::UTF16To8(out, lone, 8));
    EXPECT_EQ("A?", std::string(out));

    const char bytes[] = "\x41\xC3\xA9\xF0\x9F\x98\x80";
    unsigned short units[8] = {};
    // With a buffer the result matches the 7 input bytes; with null, below, it is the 4 units
    // needed.
    EXPECT_EQ(7, CMarkup::UTF8To16(units, bytes, 7));
    EXPECT_EQ(0x41, units[0]);
    EXPECT_EQ(0xE9, units[1]);
    EXPECT_EQ(0xD83D, units[2]);
    EXPECT_EQ(0xDE00, units[3]);
    EXPECT_EQ(4, CMarkup::UTF8To16(nullptr, bytes, 7));
    EXPECT_EQ(2, CMarkup::UTF8To16(nullptr, "\xFF" "a", 2));  // an invalid byte becomes '?'

    int n = 0;
    CMarkup::EncodeCharUTF8(0x20AC, nullptr, n);
    EXPECT_EQ(3, n);
    const char* p = "\xE2\x82\xAC";
    EXPECT_EQ(0x20AC, CMarkup::DecodeCharUTF8(p, p + 3));
    const char* cut = "\xE2\x82";
    EXPECT_EQ(-1, CMarkup::DecodeCharUTF8(cut, cut + 2));
    const unsigned short pair[] = {0xD83D, 0xDE00};
    const unsigned short* q = pair;
    // 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
    EXPECT_EQ(0x1F600, CMarkup::DecodeCharUTF16(q, pair + 2));
    const unsigned short* r = pair;
    // Half a pair gives -1 here, whereas UTF16To8 turns a lone surrogate into a question mark.
    EXPECT_EQ(-1, CMarkup::DecodeCharUTF16(r, pair + 1));
    unsigned short written[2];
    int m = 0;
    CMarkup::EncodeCharUTF16(0x1F600, written, m);
    EXPECT_EQ(2, m);
    EXPECT_EQ(0xD83D, written[0]);
}

}  // namespace
