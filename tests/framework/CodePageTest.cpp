// Piecewise conversion must give exactly what one call of the platform converter gives,
// also for invalid input cut at piece boundaries, in every kind of code page.
#include <gtest/gtest.h>

#include "framework/CodePage.h"

#include <random>
#include <string>

namespace {

// Calls the converter twice, first with no buffer to learn the length, then to fill it. The size
// is explicit, so zeros inside the text are converted and no ending zero is added. With flags 0,
// invalid bytes are converted rather than refused.
std::wstring PlatformWiden(const std::string& text, UINT codePage)
{
    const int size = static_cast<int>(text.size());
    std::wstring result(static_cast<size_t>(MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0)), L'\0');
    if (!result.empty()) MultiByteToWideChar(codePage, 0, text.data(), size, &result[0], static_cast<int>(result.size()));
    return result;
}

std::string PlatformNarrow(const std::wstring& text, UINT codePage)
{
    const int size = static_cast<int>(text.size());
    // The last two arguments must stay null, because the platform rejects a default character for
    // UTF-8.
    std::string result(static_cast<size_t>(WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
                       '\0');
    if (!result.empty())
        WideCharToMultiByte(codePage, 0, text.data(), size, &result[0], static_cast<int>(result.size()), nullptr, nullptr);
    return result;
}

// Bytes that exercise lead, trail and continuation handling: mostly high bytes, some ASCII.
std::string RandomBytes(size_t count, unsigned seed)
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes) {
        const unsigned r = random();
        // One value in five becomes 0x20 to 0x7F, the rest 0x80 to 0xFF. The choice uses r itself
        // and the byte its higher bits.
        b = static_cast<char>(r % 5 == 0 ? 0x20 + (r >> 8) % 0x60 : 0x80 + (r >> 8) % 0x80);
    }
    return bytes;
}

// UTF-16 with CJK, ASCII, pairs and lone surrogates.
std::wstring RandomUnits(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::wstring units;
    // A pair adds two units, so the result can be one longer than asked.
    while (units.size() < count) {
        const unsigned r = random();
        switch (r % 6) {
        case 0: units += static_cast<wchar_t>(0x20 + (r >> 8) % 0x5F); break;
        // The two halves use separate bits of r, 8 to 17 and 18 to 27, so they vary independently.
        case 1: units += static_cast<wchar_t>(0xD800 + (r >> 8) % 0x400); units += static_cast<wchar_t>(0xDC00 + (r >> 18) % 0x400); break;
        // Covers high and low surrogates alike; two neighbours can still happen to form a valid
        // pair.
        case 2: units += static_cast<wchar_t>(0xD800 + (r >> 8) % 0x800); break;  // unpaired
        default: units += static_cast<wchar_t>(0x4E00 + (r >> 8) % 0x5000); break;
        }
    }
    return units;
}

// Mixes code pages with one byte per character (1252), up to two (such as 932) and up to four
// (UTF-8 and 54936).
const UINT kCodePages[] = {936, CP_UTF8, 1252, 932, 949, 950, 54936, 1361};

}  // namespace

TEST(CodePage, WideningInPiecesEqualsOneCall)
{
    for (UINT codePage : kCodePages) {
        // The code page number doubles as the seed, giving each page its own input.
        const std::string bytes = RandomBytes(100000, codePage);
        EXPECT_EQ(tovrel::framework::WidenText(bytes.data(), static_cast<int>(bytes.size()), codePage),
                  PlatformWiden(bytes, codePage))
            << "code page " << codePage;
    }
}

TEST(CodePage, NarrowingInPiecesEqualsOneCall)
{
    for (UINT codePage : kCodePages) {
        const std::wstring units = RandomUnits(100000, codePage);
        EXPECT_EQ(tovrel::framework::NarrowText(units.data(), static_cast<int>(units.size()), codePage),
                  PlatformNarrow(units, codePage))
            << "code page " << codePage;
    }
}

TEST(CodePage, StopsAtTheFirstZeroOnlyWithoutALength)
{
    using tovrel::framework::WidenText;
    using tovrel::framework::NarrowText;
    EXPECT_EQ(WidenText("ab\0cd", -1, 936), L"ab");
    // The expected text needs its length as well, or it would end at the zero inside.
    EXPECT_EQ(WidenText("ab\0cd", 5, 936), std::wstring(L"ab\0cd", 5));
    EXPECT_EQ(NarrowText(L"ab\0cd", -1, CP_UTF8), "ab");
    EXPECT_EQ(NarrowText(L"ab\0cd", 5, CP_UTF8), std::string("ab\0cd", 5));
    // Null input with a positive count gives empty text, as does an unknown code page; neither
    // throws.
    EXPECT_TRUE(WidenText(nullptr, 3, 936).empty());
    EXPECT_TRUE(NarrowText(L"abc", 3, 12345).empty());  // no such code page
}
