// Splitting, trimming, the longest common substring and the random operations.
#include "CommonOperation.h"
#include "TextFunctions.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Copies every part's text into a std::wstring, so that a test compares the whole result, piece
// count and order included, in one EXPECT_EQ.
std::vector<std::wstring> Texts(const std::vector<CString>& parts)
{
    std::vector<std::wstring> texts;
    for (const CString& part : parts) texts.push_back(part.Str());
    return texts;
}

using Pieces = std::vector<std::wstring>;

}  // namespace

// N occurrences of the separator give N + 1 pieces, empty ones included: the four commas in
// "a,b,,c," give five pieces, the last one empty.
TEST(SplitString, KeepsEveryPieceAroundEachSeparator)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* separator;
        Pieces expected;
    };
    // In "a---b" the separator "--" matches at index 1 and the search resumes at index 3, so the
    // third dash stays at the front of "-b".
    const Case cases[] = {
        {L"a,b,,c,", L",", {L"a", L"b", L"", L"c", L""}},
        {L",a", L",", {L"", L"a"}},
        {L",", L",", {L"", L""}},
        {L"abc", L",", {L"abc"}},
        {L"a--b", L"--", {L"a", L"b"}},
        {L"a--b", L"-", {L"a", L"", L"b"}},
        {L"a---b", L"--", {L"a", L"-b"}},  // occurrences do not overlap
        {L"ab", L"abc", {L"ab"}},
        {W_ZHONG L"|" W_WEN, L"|", {W_ZHONG, W_WEN}},
        // No separator to look for: the whole text.
        {L"a,b", L"", {L"a,b"}},
        {L"a,b", nullptr, {L"a,b"}},
    };
    for (const Case& c : cases) {
        std::vector<CString> parts;
        CCommonOperation::SplitString(c.text, parts, c.separator);
        EXPECT_EQ(Texts(parts), c.expected) << testing::PrintToString(std::wstring(c.text));
    }
}

// A comma is the same character whether the char is sign-extended or converted through a code
// page, so both forms must agree here; they part ways only for bytes from 0x80 up.
TEST(SplitString, CharSeparatorFormsAgreeOnAsciiText)
{
    const Pieces expected = {L"a", L"b", L"", L"c", L""};
    std::vector<CString> member, free;
    CCommonOperation::SplitString(L"a,b,,c,", member, ',');
    SplitString(L"a,b,,c,", free, ',');
    EXPECT_EQ(Texts(member), expected);
    EXPECT_EQ(Texts(free), expected);
}

// Each vector starts with one element, so that a cleared vector can be told from an untouched one.
// A caller that reuses a vector with a free form has to clear it first if the text may be empty.
TEST(SplitString, MemberFormsAlwaysClearFreeFormsKeepPartsForEmptyText)
{
    std::vector<CString> strings = {L"old"};
    CCommonOperation::SplitString(L"", strings, L",");
    EXPECT_TRUE(strings.empty());
    strings = {L"old"};
    CCommonOperation::SplitString(L"", strings, ',');
    EXPECT_TRUE(strings.empty());
    std::vector<int> ints = {7};
    CCommonOperation::SplitString(L"", ints, ',');
    EXPECT_TRUE(ints.empty());
    std::vector<unsigned int> unsignedInts = {7};
    CCommonOperation::SplitString(L"", unsignedInts, ',');
    EXPECT_TRUE(unsignedInts.empty());

    strings = {L"old"};
    SplitString(L"", strings, ',');
    EXPECT_EQ(Texts(strings), Pieces{L"old"});
    ints = {7};
    SplitString(L"", ints, ',');
    EXPECT_EQ(ints, std::vector<int>{7});

    // Non-empty text replaces what was there.
    SplitString(L"x", strings, ',');
    EXPECT_EQ(Texts(strings), Pieces{L"x"});
    SplitString(L"3", ints, ',');
    EXPECT_EQ(ints, std::vector<int>{3});
    CCommonOperation::SplitString(L"4", ints, ',');
    EXPECT_EQ(ints, std::vector<int>{4});
}

TEST(SplitString, NumericFormsParseEachPieceLikeTheRuntime)
{
    // Piece by piece: "x" and the empty piece have no digits and give 0, " 7" loses its leading
    // space, "12ab" stops at the first non-digit and gives 12, and "+5" takes its sign.
    const std::vector<int> expected = {10, 0, -3, 7, 0, 12, 5};
    const wchar_t* text = L"10,x,-3, 7,,12ab,+5";
    std::vector<int> member, free;
    CCommonOperation::SplitString(text, member, ',');
    SplitString(text, free, ',');
    EXPECT_EQ(member, expected);
    EXPECT_EQ(free, expected);

    // The unsigned form stores the same bits.
    std::vector<unsigned int> unsignedInts;
    CCommonOperation::SplitString(L"-1,42", unsignedInts, ',');
    EXPECT_EQ(unsignedInts, (std::vector<unsigned int>{0xFFFFFFFFu, 42u}));

    // A piece is parsed on its own, even when the separator could continue a number.
    CCommonOperation::SplitString(L"12312", member, '3');
    // Cutting at each '3' gives "12" and "12". A parse that ran past the end of the first piece
    // would read 12312 instead.
    EXPECT_EQ(member, (std::vector<int>{12, 12}));
    SplitString(L"1 2", free, ' ');
    EXPECT_EQ(free, (std::vector<int>{1, 2}));
}

TEST(SplitString, HighByteSeparatorIsSignExtendedExceptInTheMemberStringForm)
{
    // The thread locale has to be in place before the first split, because the member string form
    // looks the separator up in the thread's code page.
    ThreadLocale english(kEnglishUs);
    ASSERT_TRUE(english.ThreadUsesWindows1252()) << "SetThreadLocale did not change CP_THREAD_ACP";
    const char separator = '\xD6';  // 1252: U+00D6; sign-extended: U+FFD6

    // The member string form converts it through the thread's code page.
    std::vector<CString> parts;
    // The text holds both candidate characters, so the place of the cut shows which one was
    // searched for. The literals are broken up because a hex escape would otherwise take the
    // following "b" or "c" as another digit.
    CCommonOperation::SplitString(L"a\x00D6" L"b\xFFD6" L"c", parts, separator);
    EXPECT_EQ(Texts(parts), (Pieces{L"a", L"b\xFFD6" L"c"}));

    // The others take 0xFF00 + byte.
    SplitString(L"a\x00D6" L"b\xFFD6" L"c", parts, separator);
    EXPECT_EQ(Texts(parts), (Pieces{L"a\x00D6" L"b", L"c"}));
    std::vector<int> ints;
    SplitString(L"1\x00D6" L"2\xFFD6" L"3", ints, separator);
    // Cutting at U+FFD6 leaves a first piece of 1, U+00D6, 2, whose parse stops at U+00D6 and
    // gives 1. Cutting at U+00D6 instead would have given {1, 2}.
    EXPECT_EQ(ints, (std::vector<int>{1, 3}));
    CCommonOperation::SplitString(L"1\x00D6" L"2\xFFD6" L"3", ints, separator);
    EXPECT_EQ(ints, (std::vector<int>{1, 3}));
    std::vector<unsigned int> unsignedInts;
    CCommonOperation::SplitString(L"1\xFFD6" L"2", unsignedInts, separator);
    EXPECT_EQ(unsignedInts, (std::vector<unsigned int>{1, 2}));
}

TEST(SplitString, LargeTextIntoManyPieces)
{
    // 100,000 pieces of 49 characters and a separator each: 5,000,000 characters.
    const int count = 100000;
    std::wstring text;
    text.reserve(50 * count);
    for (int i = 0; i < count; ++i) {
        std::wstring piece = std::to_wstring(i);
        piece.resize(49, L'x');
        text += piece;
        // The separator goes between pieces only, so the split yields exactly `count` parts, with
        // no empty one at the end.
        if (i + 1 < count) text += L';';
    }
    std::vector<CString> parts;
    CCommonOperation::SplitString(CString(text), parts, L";");
    ASSERT_EQ(parts.size(), static_cast<size_t>(count));
    for (int i : {0, 1, 4242, count / 2, count - 1}) {
        EXPECT_EQ(parts[i].GetLength(), 49);
        // The parse stops at the padding: part 4242 reads "4242xxx..." and gives 4242, which shows
        // that the parts are in order.
        EXPECT_EQ(_wtoi(parts[i]), i);
    }

    std::wstring numbers;
    // Here a comma follows the last number too, so one more, empty piece comes out, and it parses
    // to 0.
    for (int i = 0; i < count; ++i) numbers += std::to_wstring(i) + L",";
    std::vector<int> values;
    SplitString(CString(numbers), values, ',');
    ASSERT_EQ(values.size(), static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) ASSERT_EQ(values[i], i);
    EXPECT_EQ(values.back(), 0);
}

// The text is trimmed in place and the result is 1 even when nothing was removed or nothing is
// left. Inner spaces stay, and the ideographic space U+3000 counts as white space.
TEST(DeleteLeftRightEmptyStr, TrimsWhiteSpaceOnBothSides)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L" \tab c\r\n", L"ab c"}, {L"", L""}, {L" \t\r\n\v\f", L""}, {L"abc", L"abc"}, {L"\x3000" L"a", L"a"},
    };
    for (const Case& c : cases) {
        CString text(c.text);
        EXPECT_EQ(CCommonOperation::DeleteLeftRightEmptyStr(text), 1);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(STR_LCS, LongestCommonRunOfBytes)
{
    struct Case {
        const char* first;
        int firstLength;
        const char* second;
        int secondLength;
        std::string expected;
    };
    // In the first case "xy" and "ab" are both two bytes long; "xy" ends at index 1 of `first` and
    // "ab" at index 3, so "xy" wins.
    const Case cases[] = {
        {"xyab", 4, "abxy", 4, "xy"},       // of equal lengths, the one ending first in `first`
        {"abXcd", 5, "cdYab", 5, "ab"},
        {"abcdef", 3, "zzabcdef", 8, "abc"},  // only the given lengths count
        {"hello world", 11, "yellow", 6, "ello"},
        {"a\0b", 3, "\0b", 2, std::string("\0b", 2)},
        {GBK_ZHONG GBK_WEN, 4, "x" GBK_WEN, 3, GBK_WEN},
    };
    for (const Case& c : cases) {
        char* out = nullptr;
        const int length = STR_LCS(c.first, c.firstLength, c.second, c.secondLength, out);
        ASSERT_EQ(length, static_cast<int>(c.expected.size())) << c.first << " / " << c.second;
        ASSERT_NE(out, nullptr);
        // Built from the returned length, because a common run may itself contain a zero byte.
        EXPECT_EQ(std::string(out, length), c.expected);
        // On a match the function hands over an array that the caller must release with delete[].
        delete[] out;
    }
}

// `out` points at a local, so any write to the pointer shows. After 0 or -1 it still holds what
// the caller put there, so it must not be released as a result.
TEST(STR_LCS, NothingInCommonOrBadInputLeavesOutAlone)
{
    char sentinel = 0;
    char* out = &sentinel;
    EXPECT_EQ(STR_LCS("abc", 3, "xyz", 3, out), 0);
    EXPECT_EQ(STR_LCS("ABC", 3, "abc", 3, out), 0);  // case counts
    EXPECT_EQ(STR_LCS("", 0, "abc", 3, out), 0);
    EXPECT_EQ(STR_LCS("abc", 3, "abc", 0, out), 0);
    EXPECT_EQ(STR_LCS("abc", -1, "abc", 3, out), 0);
    EXPECT_EQ(STR_LCS("abc", 3, "abc", -5, out), 0);
    EXPECT_EQ(STR_LCS(nullptr, 3, "abc", 3, out), -1);
    EXPECT_EQ(STR_LCS("abc", 3, nullptr, 3, out), -1);
    EXPECT_EQ(out, &sentinel);
}

namespace {

// Runs `check` with the clock second it was called in, retrying when the clock ticked
// meanwhile, so that checks of the reseeding see one second.
template <typename Check>
void WithinOneSecond(Check check)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const bool done = check(before);
        // The same second before and after means that a clock reading inside `check` saw it too.
        // Otherwise the outcome is dropped, pass or fail, and the next attempt starts afresh.
        if (std::time(nullptr) == before) {
            EXPECT_TRUE(done);
            return;
        }
    }
    FAIL() << "the clock kept ticking";
}

}  // namespace

// The upper bound is exclusive: 5 and 10 give 5 to 9. Reversed bounds use the distance between
// them, so 10 and 5 give 10 to 14, and equal bounds give the bound itself.
TEST(RandNum, StaysWithinTheSpanFromLow)
{
    for (int i = 0; i < 20; ++i) {
        const int value = CCommonOperation::RandNum(5, 10);
        EXPECT_GE(value, 5);
        EXPECT_LE(value, 9);
        // high below low: still upwards from low, by less than the distance.
        const int reversed = CCommonOperation::RandNum(10, 5);
        EXPECT_GE(reversed, 10);
        EXPECT_LE(reversed, 14);
    }
    EXPECT_EQ(CCommonOperation::RandNum(7, 7), 7);
    EXPECT_EQ(CCommonOperation::RandNum(INT_MIN, INT_MIN), INT_MIN);
    EXPECT_EQ(CCommonOperation::RandNum(3, 4), 3);
    // Bounds whose difference overflows an int: the runtime's values are far below it.
    const int wide = CCommonOperation::RandNum(INT_MIN, INT_MAX);
    EXPECT_GE(wide, INT_MIN);
    EXPECT_LE(wide, INT_MIN + RAND_MAX);
}

TEST(RandNum, ReseedsTheRuntimeGeneratorFromTheClock)
{
    // The call comes first, then the test seeds the generator with the same second and replays the
    // draw: a rand() of 2345 would give 100 + 345 = 445. Calls with the same bounds within one
    // second therefore repeat their value.
    WithinOneSecond([](std::time_t now) {
        const int value = CCommonOperation::RandNum(100, 1100);
        std::srand(static_cast<unsigned int>(now));
        return value == 100 + std::rand() % 1000;
    });
}

TEST(GenerateRandomNumber, HexDigitsReseededFromTheClock)
{
    const CString text = GenerateRandomNumber(8);
    ASSERT_EQ(text.GetLength(), 8);
    EXPECT_EQ(text.Str().find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos) << testing::PrintToString(text.Str());
    // A length of zero or below gives an empty string.
    EXPECT_TRUE(GenerateRandomNumber(0).IsEmpty());
    EXPECT_TRUE(GenerateRandomNumber(-3).IsEmpty());

    WithinOneSecond([](std::time_t now) {
        // Both calls reseed with the same second, so they must give identical text; without the
        // reseeding the second would carry on from where the first stopped.
        const CString first = GenerateRandomNumber(32), second = GenerateRandomNumber(32);
        std::srand(static_cast<unsigned int>(now));
        std::wstring expected;
        // One draw per digit, from left to right; drawing in another order or more often would
        // change the text.
        for (int i = 0; i < 32; ++i) expected += L"0123456789ABCDEF"[std::rand() % 16];
        return first == second && first.Str() == expected;
    });
}
