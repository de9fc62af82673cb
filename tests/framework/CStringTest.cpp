// The framework string types: the members the library and its clients rely on, with
// their clamping rules, and conversions through the thread ANSI code page (936 here).
#include <gtest/gtest.h>

#include "framework/CString.h"

#include <map>
#include <string>

TEST(CString, ConvertsThroughTheThreadAnsiCodePage)
{
    // Two bytes make one character in this code page, so four bytes widen to two units, and
    // narrowing them restores the same bytes.
    const CString wide("\xD6\xD0\xCE\xC4");  // GBK bytes of U+4E2D U+6587
    EXPECT_EQ(wide.Str(), std::wstring(L"\u4E2D\u6587"));
    const CStringA narrow(wide);
    EXPECT_EQ(narrow.Str(), std::string("\xD6\xD0\xCE\xC4"));
    // Characters the code page lacks become "?".
    EXPECT_STREQ(CStringA(L"a\u0E01\u0E02"), "a??");

    CString assigned;
    assigned = "abc";
    EXPECT_STREQ(assigned, L"abc");
    CStringA fromWide;
    fromWide = L"xyz";
    EXPECT_STREQ(fromWide, "xyz");
    // The casts pick the constructor, as a bare nullptr would not say which width is meant. Null
    // counts as empty text.
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_TRUE(CString(static_cast<const wchar_t*>(nullptr)).IsEmpty());
}

TEST(CString, ExtractionClampsToTheText)
{
    const CString s(L"abcdef");
    // A negative start is raised to 0 without shortening the count, so (-2, 2) gives "ab". A count
    // past the end is cut to what remains, and a negative count or a start at or past the end
    // gives empty text.
    struct Case { int first, count; const wchar_t* expected; } cases[] = {
        {0, 3, L"abc"}, {2, 10, L"cdef"}, {-2, 2, L"ab"}, {6, 1, L""}, {9, 1, L""}, {1, -1, L""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(s.Mid(c.first, c.count), c.expected) << c.first << "," << c.count;
    }
    EXPECT_STREQ(s.Mid(3), L"def");
    EXPECT_STREQ(s.Left(2), L"ab");
    EXPECT_STREQ(s.Left(99), L"abcdef");
    EXPECT_STREQ(s.Left(-1), L"");
    EXPECT_STREQ(s.Right(2), L"ef");
    EXPECT_STREQ(s.Right(99), L"abcdef");
    EXPECT_EQ(s.GetAt(1), L'b');
    EXPECT_EQ(s[5], L'f');
    // Single characters are not clamped: index 6, just past the last character, already throws.
    EXPECT_THROW(s.GetAt(6), std::out_of_range);
    EXPECT_THROW(s.GetAt(-1), std::out_of_range);
}

TEST(CString, Searches)
{
    const CString s(L"a--b--c");
    EXPECT_EQ(s.Find(L'-'), 1);
    EXPECT_EQ(s.Find(L'-', 3), 4);
    // The dash at 2 is followed by "b", so the next full match starts at 4.
    EXPECT_EQ(s.Find(L"--", 2), 4);
    EXPECT_EQ(s.Find(L"x"), -1);
    EXPECT_EQ(s.Find(L'a', 99), -1);
    EXPECT_EQ(s.Find(L"", 2), 2);
    EXPECT_EQ(s.ReverseFind(L'-'), 5);
    // The earliest position in the text wins, not the order of the set: "b" is at 3 and "c" at 6.
    EXPECT_EQ(s.FindOneOf(L"cb"), 3);
}

TEST(CString, EditsReturnCountsAndLengths)
{
    CString s(L"one two one");
    EXPECT_EQ(s.Replace(L"one", L"three"), 2);
    EXPECT_STREQ(s, L"three two three");
    // An empty search text matches nothing, whereas a null replacement, as in the next call,
    // deletes the matches.
    EXPECT_EQ(s.Replace(L"", L"x"), 0);
    EXPECT_EQ(s.Replace(L"two ", nullptr), 1);
    EXPECT_STREQ(s, L"three three");
    EXPECT_EQ(s.Replace(L'e', L'E'), 4);
    EXPECT_STREQ(s, L"thrEE thrEE");

    CString d(L"abcdef");
    // Delete and Insert return the new length, while Replace and Remove return how many matches
    // they handled. The calls build on one another, so their order matters.
    EXPECT_EQ(d.Delete(1, 2), 4);
    EXPECT_STREQ(d, L"adef");
    EXPECT_EQ(d.Delete(2, 99), 2);
    // A start past the end removes nothing and still returns the length, 2.
    EXPECT_EQ(d.Delete(5), 2);
    EXPECT_EQ(d.Insert(1, L"XY"), 4);
    EXPECT_STREQ(d, L"aXYd");
    // Positions are clamped too: 99 appends and -3 inserts at the front.
    EXPECT_EQ(d.Insert(99, L'!'), 5);
    EXPECT_EQ(d.Insert(-3, L'<'), 6);
    EXPECT_STREQ(d, L"<aXYd!");
    EXPECT_EQ(d.Remove(L'X'), 1);
    EXPECT_STREQ(d.MakeUpper(), L"<AYD!");
    EXPECT_STREQ(d.MakeLower(), L"<ayd!");
    EXPECT_STREQ(d.MakeReverse(), L"!dya<");
}

TEST(CString, Trims)
{
    CString s(L" \t\r\nab c \n");
    EXPECT_STREQ(s.Trim(), L"ab c");
    CString only(L" \t ");
    EXPECT_TRUE(only.Trim().IsEmpty());
    CString marks(L"xxaxx");
    EXPECT_STREQ(marks.TrimLeft(L'x'), L"axx");
    // Trimming changes the object itself, so this call starts from "axx".
    EXPECT_STREQ(marks.TrimRight(L"x"), L"a");
    CString ideographic(L"\u3000a\u3000");
    EXPECT_STREQ(ideographic.Trim(), L"a");
}

TEST(CString, FormatsWithTheRuntimeWideConventions)
{
    CString s;
    // In a wide format %s takes wide text and %S narrow text; in the narrow format further down,
    // %s takes narrow text. Width 5 with one decimal turns 3.14159 into "003.1".
    s.Format(L"%s|%S|%d|%05.1f|%I64d|%x", L"wide", "narrow", -7, 3.14159, 1LL << 40, 255u);
    EXPECT_STREQ(s, L"wide|narrow|-7|003.1|1099511627776|ff");
    s.AppendFormat(L"+%c", L'z');
    EXPECT_STREQ(s, L"wide|narrow|-7|003.1|1099511627776|ff+z");
    s.Format(L"");
    EXPECT_TRUE(s.IsEmpty());

    CStringA a;
    a.Format("%s=%d", "n", 3);
    EXPECT_STREQ(a, "n=3");

    // String objects are handed over as their text, of either width.
    const CString name(L"\u4E2D");
    s.Format(L"<%s|%S>", name, a);
    EXPECT_STREQ(s, L"<\u4E2D|n=3>");

    const std::wstring big(100000, L'q');
    // Long results must not be cut: 100000 letters and two brackets give 100002.
    s.Format(L"[%s]", big.c_str());
    EXPECT_EQ(s.GetLength(), 100002);
}

TEST(CString, BufferAccess)
{
    CString s(L"ab");
    // Room for ten characters must include one more for the zero, which wcscpy writes as well.
    wchar_t* buffer = s.GetBuffer(10);
    wcscpy(buffer, L"0123456789");
    s.ReleaseBuffer();
    EXPECT_STREQ(s, L"0123456789");

    buffer = s.GetBuffer(4);
    buffer[3] = 0;
    // Without an argument the length is measured up to the first zero, here at index 3.
    s.ReleaseBuffer();
    EXPECT_STREQ(s, L"012");

    s.GetBufferSetLength(5);
    // An explicit length is taken as given, with no search for a zero.
    s.ReleaseBuffer(2);
    EXPECT_STREQ(s, L"01");
}

TEST(CString, ComparesAndOrdersAsAMapKey)
{
    EXPECT_TRUE(CString(L"abc") == L"abc");
    EXPECT_TRUE(L"abc" != CString(L"abd"));
    // "B" is 0x42 and "a" is 0x61, so upper case sorts first, against dictionary order.
    EXPECT_LT(CString(L"B").Compare(L"a"), 0);  // ordinal, by code unit
    EXPECT_EQ(CString(L"ABC").CompareNoCase(L"abc"), 0);
    EXPECT_GT(CString(L"abd").CompareNoCase(L"ABC"), 0);

    std::map<CString, int> table;
    // Keys go in out of order; the walk below must return them sorted by code unit.
    table[L"b"] = 2;
    table[L"a"] = 1;
    table[L"\u4E2D"] = 3;
    auto it = table.begin();
    EXPECT_STREQ(it->first, L"a");
    EXPECT_STREQ((++it)->first, L"b");
    EXPECT_STREQ((++it)->first, L"\u4E2D");
}

TEST(CString, Concatenates)
{
    const CString a(L"a");
    EXPECT_STREQ(a + L"b" + CString(L"c") + L'd', L"abcd");
    EXPECT_STREQ(L"x" + a, L"xa");
    EXPECT_STREQ(L'y' + a, L"ya");
    CString s;
    // The second argument limits the copy to the first four characters.
    s.Append(L"hello", 4);
    s.AppendChar(L'!');
    EXPECT_STREQ(s, L"hell!");
    EXPECT_STREQ(CString(L'-', 3), L"---");
}
