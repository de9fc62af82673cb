// Escaping for markup, decoding of entity and character references, CDATA sections.
#include "MarkupTestSupport.h"

namespace {

// Quotes are escaped only with EditQuotes. With EditKeepRefs an ampersand stays if it starts
// something shaped like a reference, with a name or number and a semicolon, whether or not the
// name is known. An empty name, a name starting with a digit or a missing semicolon gets the
// ampersand escaped. The row of ten marks grows to four times its length, so the result can't be
// sized from the input alone.
TEST(Escape, EscapeText)
{
    const struct {
        const wchar_t* text;
        int flags;
        const wchar_t* escaped;
    } cases[] = {
        {L"a<b & \"c\"", 0, L"a&lt;b &amp; \"c\""},
        {L"a<b & \"c\"", CMarkup::EditQuotes, L"a&lt;b &amp; &quot;c&quot;"},
        {L"it's > that", CMarkup::EditQuotes, L"it&apos;s &gt; that"},
        {L"&amp; & &#169; &x", CMarkup::EditKeepRefs, L"&amp; &amp; &#169; &amp;x"},
        {L"&; &1; &a-b.c:d_e; &\x4E2D;", CMarkup::EditKeepRefs, L"&amp;; &amp;1; &a-b.c:d_e; &\x4E2D;"},
        {L"&amp", CMarkup::EditKeepRefs, L"&amp;amp"},
        {L"&amp;", 0, L"&amp;amp;"},
        {L"", 0, L""},
        {L"<<<<<<<<<<", 0, L"&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::wstring(c.escaped), W(CMarkup::EscapeText(c.text, c.flags)));
    }
    // Null text gives an empty string, as it does for UnescapeText.
    EXPECT_TRUE(CMarkup::EscapeText(nullptr, 0).IsEmpty());
}

// The length limits the source characters read, not the result, and -1 means the whole text. With
// 6, the source is cut to "&lt;&g", so the first reference decodes and the cut one stays as text.
// Unknown names, zero and numbers above 0x10FFFF also stay as written. Case picks between names
// such as eacute and Eacute, yet a spelling that matches neither, such as EACUTE, still decodes.
TEST(Escape, UnescapeText)
{
    const struct {
        const wchar_t* text;
        int length;
        const wchar_t* decoded;
    } cases[] = {
        {L"&lt;&gt;&amp;&apos;&quot;", -1, L"<>&'\""},
        {L"&#65;&#x42;&#X43;", -1, L"ABC"},
        {L"&#x1F600;", -1, L"\xD83D\xDE00"},
        {L"&#128512;", -1, L"\xD83D\xDE00"},
        {L"&eacute;&Eacute;&EACUTE;", -1, L"\x00E9\x00C9\x00C9"},
        {L"&nbsp;&euro;&copy;&reg;&thetasym;", -1, L"\x00A0\x20AC\x00A9\x00AE\x03D1"},
        {L"&AMP;&Lt;&Nbsp;", -1, L"&<\x00A0"},
        {L"&larr;&lArr;&LARR;&Dagger;&dagger;&yuml;&Yuml;", -1, L"\x2190\x21D0\x21D0\x2021\x2020\x00FF\x0178"},
        {L"&Oslash;&oslash;&ugrave;&Ugrave;", -1, L"\x00D8\x00F8\x00F9\x00D9"},
        {L"&nosuch; &verylongname; &amp &", -1, L"&nosuch; &verylongname; &amp &"},
        {L"&#0; &#; &#x;", -1, L"&#0; &#; &#x;"},
        {L"&#x110000; &#99999999999;", -1, L"&#x110000; &#99999999999;"},
        {L"&#65x;", -1, L"A"},
        {L"&\x00E9;", -1, L"&\x00E9;"},
        {L"&lt;&gt;", 4, L"<"},
        {L"&lt;&gt;", 6, L"<&g"},
        {L"&lt;", 3, L"&lt"},
        {L"x&lt;y", 0, L""},
        {L"a&b;c", -1, L"a&b;c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::wstring(c.decoded), W(CMarkup::UnescapeText(c.text, c.length)));
    }
    EXPECT_TRUE(CMarkup::UnescapeText(nullptr, -1).IsEmpty());
}

// The third text is the telling one: its ampersands must be escaped again, to "&amp;amp;&amp;lt;",
// so that one decoding gives back "&amp;&lt;" and not the bare characters. This holds because
// EditKeepRefs is not set.
TEST(Escape, RoundTrip)
{
    const wchar_t* texts[] = {L"plain", L"<a href=\"x\">&'</a>", L"&amp;&lt;", L"\x4E2D\x6587 & more"};
    for (const wchar_t* text : texts) {
        EXPECT_EQ(std::wstring(text), W(CMarkup::UnescapeText(CMarkup::EscapeText(text, CMarkup::EditQuotes))));
    }
}

TEST(Escape, CDataSection)
{
    // A section can't contain its own end mark, so the mark is split: the brackets close one
    // section and the ">" opens the next.
    EXPECT_EQ(L"<![CDATA[a]]]]><![CDATA[>b]]>", W(Inspect::x_EncodeCDATASection(L"a]]>b")));
    EXPECT_EQ(L"<![CDATA[]]>", W(Inspect::x_EncodeCDATASection(L"")));
    // Two end marks need two splits and so three sections.
    EXPECT_EQ(L"<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>", W(Inspect::x_EncodeCDATASection(L"]]>]]>")));
    // The sections parse back to the text.
    Inspect doc;
    // This text gives two sections, which GetData must join, with the "<" and "&" in them taken as
    // plain characters.
    const CString section = Inspect::x_EncodeCDATASection(L"x]]>y<z>&");
    ASSERT_TRUE(doc.SetDoc(L"<a>" + section + L"</a>"));
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(L"x]]>y<z>&", W(doc.GetData()));
}

}  // namespace
