// The framework string types: the members the library and its clients rely on, with
// their clamping rules, and conversions through the thread ANSI code page (936 here).
#include <gtest/gtest.h>

#include "framework/CString.h"
#include "LogPrintf.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

// --- shared blocks: copies share until one side changes ---------------------------

TEST(CString, IsOnePointerToItsCharacters)
{
    static_assert(sizeof(CString) == sizeof(wchar_t*), "a CString is one pointer");
    static_assert(sizeof(CStringA) == sizeof(char*), "a CStringA is one pointer");
    const CString s(L"text");
    wchar_t* bits = nullptr;
    std::memcpy(&bits, &s, sizeof bits);
    EXPECT_EQ(bits, s.GetString());
    // The empty text is a real zero-terminated text, never a null pointer.
    const CString empty;
    std::memcpy(&bits, &empty, sizeof bits);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0], L'\0');
}

TEST(CString, CopiesShareUntilOneSideChanges)
{
    const CString original(L"shared text of some length");
    CString copy = original;
    EXPECT_EQ(copy.GetString(), original.GetString());  // no characters copied
    CString assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetString(), original.GetString());

    // Every kind of change unshares first and leaves the others as they were.
    struct Change { const char* name; void (*apply)(CString&); const wchar_t* expected; };
    const Change changes[] = {
        {"SetAt", [](CString& s) { s.SetAt(0, L'S'); }, L"Shared text of some length"},
        {"+=", [](CString& s) { s += L"!"; }, L"shared text of some length!"},
        {"AppendChar", [](CString& s) { s.AppendChar(L'?'); }, L"shared text of some length?"},
        {"Replace", [](CString& s) { s.Replace(L"text", L"words"); }, L"shared words of some length"},
        {"Replace char", [](CString& s) { s.Replace(L'e', L'E'); }, L"sharEd tExt of somE lEngth"},
        {"Remove", [](CString& s) { s.Remove(L' '); }, L"sharedtextofsomelength"},
        {"Insert", [](CString& s) { s.Insert(0, L'>'); }, L">shared text of some length"},
        {"Delete", [](CString& s) { s.Delete(0, 7); }, L"text of some length"},
        {"MakeUpper", [](CString& s) { s.MakeUpper(); }, L"SHARED TEXT OF SOME LENGTH"},
        {"MakeReverse", [](CString& s) { s.MakeReverse(); }, L"htgnel emos fo txet derahs"},
        {"TrimLeft", [](CString& s) { s.TrimLeft(L's'); }, L"hared text of some length"},
        {"TrimRight", [](CString& s) { s.TrimRight(L"hgt"); }, L"shared text of some len"},
        {"Format", [](CString& s) { s.Format(L"%d", 7); }, L"7"},
        {"AppendFormat", [](CString& s) { s.AppendFormat(L"%d", 7); }, L"shared text of some length7"},
        {"SetString", [](CString& s) { s.SetString(s.GetString() + 7, 4); }, L"text"},
        {"assign", [](CString& s) { s = L"other"; }, L"other"},
        {"Empty", [](CString& s) { s.Empty(); }, L""},
        {"GetBuffer", [](CString& s) { s.GetBuffer()[1] = L'H'; }, L"sHared text of some length"},
        {"GetBuffer(n)", [](CString& s) { s.GetBuffer(40)[0] = L'X'; s.ReleaseBuffer(); }, L"Xhared text of some length"},
        {"GetBufferSetLength", [](CString& s) { s.GetBufferSetLength(6); }, L"shared"},
        {"Preallocate", [](CString& s) { s.Preallocate(500); s.GetBuffer()[0] = L'P'; }, L"Phared text of some length"},
    };
    for (const Change& change : changes) {
        CString changed = original;
        CString witness = original;
        change.apply(changed);
        EXPECT_STREQ(changed, change.expected) << change.name;
        EXPECT_STREQ(witness, L"shared text of some length") << change.name;
        EXPECT_STREQ(original, L"shared text of some length") << change.name;
    }
}

TEST(CString, WritableBuffersAreTheStringsOwn)
{
    CString a(L"abc");
    const CString b = a;
    wchar_t* buffer = a.GetBuffer(10);
    EXPECT_NE(buffer, b.GetString());
    EXPECT_EQ(a.GetLength(), 3);  // the length stays until ReleaseBuffer
    EXPECT_EQ(buffer[3], L'\0');   // room beyond the text is zeros
    EXPECT_GE(a.GetAllocLength(), 10);
    wcscpy(buffer, L"abcdefghij");
    a.ReleaseBuffer();
    EXPECT_STREQ(a, L"abcdefghij");
    EXPECT_STREQ(b, L"abc");

    // A buffer asked of the empty text is a block of its own, never the shared empty text.
    CString empty1, empty2;
    empty1.GetBuffer(4)[0] = L'z';
    empty1.ReleaseBuffer(1);
    EXPECT_STREQ(empty1, L"z");
    EXPECT_STREQ(empty2, L"");
    EXPECT_STREQ(CString(), L"");

    // A buffer that is not changed comes back as it was; ReleaseBuffer(n) sets the length.
    CString c(L"keep");
    c.GetBuffer(100);
    c.ReleaseBuffer();
    EXPECT_STREQ(c, L"keep");
    wchar_t* room = c.GetBuffer(8);
    wcscpy(room + 4, L"ing");
    c.ReleaseBuffer(6);
    EXPECT_STREQ(c, L"keepin");
}

TEST(CString, OperationsOnItsOwnText)
{
    CString s(L"abc");
    s += s;
    EXPECT_STREQ(s, L"abcabc");
    s.Append(s.GetString() + 1, 2);
    EXPECT_STREQ(s, L"abcabcbc");
    s.Insert(1, s.GetString() + 6);
    EXPECT_STREQ(s, L"abcbcabcbc");
    s = s.GetString() + 5;
    EXPECT_STREQ(s, L"abcbc");
    s.Format(L"<%s>", s);
    EXPECT_STREQ(s, L"<abcbc>");
    CString copy = s;
    copy += copy;
    EXPECT_STREQ(copy, L"<abcbc><abcbc>");
    EXPECT_STREQ(s, L"<abcbc>");
}

TEST(CString, GrowsOneCharacterAtATime)
{
    CString s;
    std::wstring expected;
    for (int i = 0; i < 100000; ++i) {
        const wchar_t ch = static_cast<wchar_t>(L'a' + i % 26);
        s.AppendChar(ch);
        expected += ch;
    }
    EXPECT_EQ(s.Str(), expected);
    CStringA narrow;
    for (int i = 0; i < 5000; ++i) narrow += static_cast<char>('0' + i % 10);
    EXPECT_EQ(narrow.GetLength(), 5000);
    EXPECT_EQ(narrow.Right(3), CStringA("789"));
}

TEST(CString, KeepsZerosFromStandardStrings)
{
    const std::wstring withZero(L"a\0b", 3);
    const CString s(withZero);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.Str(), withZero);
    EXPECT_TRUE(s != CString(L"a"));
    EXPECT_TRUE(CString(L"a") < s);
}

// --- threads -------------------------------------------------------------------

TEST(CString, CopiesAreUsedAndDroppedOnManyThreadsAtOnce)
{
    const CString shared(L"one text that every thread copies, changes and drops");
    const int kThreads = 8;
    const int kRounds = 20000;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, &wrong, t] {
            for (int i = 0; i < kRounds; ++i) {
                CString copy = shared;
                CString other = copy;
                if (i % 3 == t % 3) other.SetAt(0, L'O');
                if (copy != shared || other.GetLength() != shared.GetLength()) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_STREQ(shared, L"one text that every thread copies, changes and drops");
}

TEST(CString, StringsMadeOnOneThreadAreReleasedOnAnother)
{
    // Texts of every size class and of the heap, made here and released there, then the
    // other way round; the blocks come back to use on both threads.
    for (int round = 0; round < 3; ++round) {
        std::vector<CString> made;
        for (int length = 1; length < 6000; length += 37) made.emplace_back(L'x', length);
        std::thread([moved = std::move(made)]() mutable {
            for (CString& s : moved) s.Empty();
        }).join();

        std::vector<CStringA> fromThread;
        std::thread([&fromThread] {
            for (int length = 1; length < 6000; length += 41) fromThread.emplace_back('y', length);
        }).join();
        int length = 1;
        for (const CStringA& s : fromThread) {
            ASSERT_EQ(s.GetLength(), length);
            ASSERT_EQ(s[length - 1], 'y');
            length += 41;
        }
        fromThread.clear();
    }
    const CString after(L'z', 20);
    EXPECT_EQ(after.GetLength(), 20);
}

TEST(CString, ManyShortTextsOnManyThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&wrong, t] {
            std::vector<CString> kept;
            for (int i = 0; i < 30000; ++i) {
                CString s;
                s.Format(L"thread %d text %d", t, i);
                if (i % 5 == 0) kept.push_back(s);
                if (kept.size() > 500) kept.erase(kept.begin(), kept.begin() + 250);
            }
            for (const CString& s : kept) {
                if (s.Find(L"thread ") != 0) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// --- passed through "..." ------------------------------------------------------

TEST(CString, ReadsAsItsTextForPercentS)
{
    const CString name(L"\u4E2D name");
    const CStringA narrow("narrow");
    wchar_t out[64];
    // %ls: wide text in either runtime's convention (MinGW's swprintf reads %s as narrow).
    ASSERT_GT(swprintf(out, 64, L"[%ls|%d]", name, 5), 0);
    EXPECT_STREQ(out, L"[\u4E2D name|5]");
    ASSERT_GT(_snwprintf(out, 64, L"[%s|%S]", name, narrow), 0);
    EXPECT_STREQ(out, L"[\u4E2D name|narrow]");
    char bytes[64];
    ASSERT_GT(snprintf(bytes, sizeof bytes, "<%s>", narrow), 0);
    EXPECT_STREQ(bytes, "<narrow>");
    const CString empty;
    ASSERT_GE(swprintf(out, 64, L"[%ls]", empty), 0);
    EXPECT_STREQ(out, L"[]");
}

TEST(CString, ReadsAsItsTextInALogRecord)
{
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring path = std::wstring(folder) + L"tovrel_cstring_log.txt";
    DeleteFileW(path.c_str());
    const CString user(L"alice");
    CLogPrintf(path.c_str(), L"Main.cpp", 12)(L"user %s, code %d, again %s", user, 42, CString(L"bob"));
    FILE* file = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(file, nullptr);
    char content[1024] = {};
    fread(content, 1, sizeof content - 1, file);
    fclose(file);
    DeleteFileW(path.c_str());
    EXPECT_NE(std::strstr(content, "user alice, code 42, again bob\r\n"), nullptr) << content;
}
