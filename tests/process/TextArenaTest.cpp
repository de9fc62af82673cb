// The capture's text arena (internal, compiled in): growing in place, growing when the
// address space after it is taken (a second reservation, or a move), and giving pages
// back while the text moves into its final buffer.
#include "process/TextArena.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using tovrel::process::TextArena;

namespace {

// Appends `count` units of a pattern that tells each unit's place.
bool AppendUnits(TextArena& arena, size_t count)
{
    if (!arena.MakeRoom(count)) return false;
    wchar_t* out = arena.End();
    const size_t start = arena.Length();
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<wchar_t>((start + i) * 7919 % 65521);
    arena.Grow(count);
    return true;
}

// Where the reservation that holds `at` ends.
char* ReservationEnd(const void* at)
{
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(at, &region, sizeof region);
    const void* const base = region.AllocationBase;
    char* end = static_cast<char*>(region.BaseAddress) + region.RegionSize;
    while (VirtualQuery(end, &region, sizeof region) == sizeof region && region.AllocationBase == base)
        end = static_cast<char*>(region.BaseAddress) + region.RegionSize;
    return end;
}

bool Intact(const TextArena& arena)
{
    for (size_t i = 0; i < arena.Length(); ++i) {
        if (arena.Text()[i] != static_cast<wchar_t>(i * 7919 % 65521)) return false;
    }
    return true;
}

}  // namespace

TEST(TextArena, GrowsAcrossReservationsAndMovesWhenBlocked)
{
    TextArena arena;
    ASSERT_TRUE(AppendUnits(arena, 1000));
    ASSERT_TRUE(Intact(arena));
    // Take the address space right after the first reservation (if nothing else has): the
    // next growth cannot extend it in place and must move the text.
    void* blocker = VirtualAlloc(ReservationEnd(arena.Text()), 64 * 1024, MEM_RESERVE, PAGE_NOACCESS);
    const wchar_t* before = arena.Text();
    ASSERT_TRUE(AppendUnits(arena, 3 << 20));  // 6 MiB of text
    EXPECT_TRUE(Intact(arena));
    EXPECT_NE(arena.Text(), before) << "moved past the taken space";
    // Growing on, in steps that cross commits and reservations.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(AppendUnits(arena, 300001));
    EXPECT_TRUE(Intact(arena));
    EXPECT_EQ(arena.Length(), 1000u + (3u << 20) + 40u * 300001u);
    if (blocker) VirtualFree(blocker, 0, MEM_RELEASE);

    // Pages before a point are given back; the text after it stays.
    const size_t half = arena.Length() / 2;
    arena.ReleaseBefore(half);
    const wchar_t* text = arena.Text();
    // The page of the block's header stays; the text's pages after it are given back.
    const char* const firstTextPage =
        reinterpret_cast<const char*>((reinterpret_cast<std::uintptr_t>(text) + 4095) / 4096 * 4096);
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(firstTextPage, &region, sizeof region);
    EXPECT_NE(region.State, static_cast<DWORD>(MEM_COMMIT)) << "the first page of text is given back";
    const size_t firstKept = (half * sizeof(wchar_t) + 4095) / 4096 * 4096 / sizeof(wchar_t);
    for (size_t i = firstKept; i < arena.Length(); i += 4099)
        ASSERT_EQ(text[i], static_cast<wchar_t>(i * 7919 % 65521)) << i;
}

TEST(TextArena, RefusesWhatCannotBeHadAndKeepsTheText)
{
    TextArena arena;
    ASSERT_TRUE(AppendUnits(arena, 5000));
    EXPECT_FALSE(arena.MakeRoom(static_cast<size_t>(-1) / 4));  // more than the address space
    EXPECT_FALSE(arena.MakeRoom(static_cast<size_t>(-1)));
    EXPECT_EQ(arena.Length(), 5000u);
    EXPECT_TRUE(Intact(arena));
    EXPECT_TRUE(AppendUnits(arena, 10));
}

TEST(TextArena, SizesNearTheEndOfTheAddressSpaceAreRefused)
{
    TextArena arena;
    ASSERT_TRUE(AppendUnits(arena, 10));
    for (size_t units : {static_cast<size_t>(-1) / 8, static_cast<size_t>(-1) / 8 + 12345, static_cast<size_t>(-1) / 5})
        EXPECT_FALSE(arena.MakeRoom(units)) << units;
    EXPECT_TRUE(Intact(arena));
    EXPECT_TRUE(AppendUnits(arena, 1 << 20));
    EXPECT_TRUE(Intact(arena));
}

TEST(TextArena, HandsALongTextOverAsItsBlockAndCopiesAShortOne)
{
    TextArena arena;
    ASSERT_TRUE(AppendUnits(arena, 3 << 20));
    const wchar_t* const collected = arena.Text();
    CString output;
    ASSERT_TRUE(arena.HandOver(output));
    EXPECT_EQ(output.GetString(), collected) << "no copy";
    EXPECT_EQ(arena.Length(), 0u);
    ASSERT_EQ(output.GetLength(), 3 << 20);
    for (int i = 0; i < output.GetLength(); i += 997)
        ASSERT_EQ(output[i], static_cast<wchar_t>(i * 7919 % 65521)) << i;
    EXPECT_EQ(output.GetString()[3 << 20], 0);
    // The string goes on as any other: shared, changed, grown.
    CString copy = output;
    copy += L"tail";
    EXPECT_EQ(copy.GetLength(), (3 << 20) + 4);
    EXPECT_EQ(output.GetLength(), 3 << 20);
    output += L"more";
    EXPECT_EQ(output.Right(4), L"more");

    TextArena small;
    ASSERT_TRUE(AppendUnits(small, 1000));
    CString shortText;
    ASSERT_TRUE(small.HandOver(shortText));
    EXPECT_NE(shortText.GetString(), small.Text());
    ASSERT_EQ(shortText.GetLength(), 1000);
    EXPECT_EQ(shortText[999], static_cast<wchar_t>(999 * 7919 % 65521));

    TextArena empty;
    CString none = L"old";
    ASSERT_TRUE(empty.HandOver(none));
    EXPECT_TRUE(none.IsEmpty());
}
