// The capture's text arena (internal, compiled in): growing in place, growing when the
// address space after it is taken (a second reservation, or a move), and giving pages
// back while the text moves into its final buffer.
#include "process/TextArena.h"

#include <windows.h>

#include <gtest/gtest.h>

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
    // Take the address space right after the first reservation (1 MiB): the next growth
    // cannot extend it in place and must move the text.
    const char* end = reinterpret_cast<const char*>(arena.Text()) + (1 << 20);
    void* blocker = VirtualAlloc(const_cast<char*>(end), 64 * 1024, MEM_RESERVE, PAGE_NOACCESS);
    const wchar_t* before = arena.Text();
    ASSERT_TRUE(AppendUnits(arena, 3 << 20));  // 6 MiB of text
    EXPECT_TRUE(Intact(arena));
    if (blocker) {
        EXPECT_NE(arena.Text(), before) << "moved past the taken space";
    }
    // Growing on, in steps that cross commits and reservations.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(AppendUnits(arena, 300001));
    EXPECT_TRUE(Intact(arena));
    EXPECT_EQ(arena.Length(), 1000u + (3u << 20) + 40u * 300001u);
    if (blocker) VirtualFree(blocker, 0, MEM_RELEASE);

    // Pages before a point are given back; the text after it stays.
    const size_t half = arena.Length() / 2;
    arena.ReleaseBefore(half);
    const wchar_t* text = arena.Text();
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(text, &region, sizeof region);
    EXPECT_NE(region.State, static_cast<DWORD>(MEM_COMMIT)) << "the first page is given back";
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
