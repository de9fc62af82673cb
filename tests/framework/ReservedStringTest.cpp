// Strings whose block lives in reserved address space (the kind the launcher collects
// long output in): every string operation on them, growth in place and past taken
// address space, giving back what lies past the text, and release on another thread.
#include <gtest/gtest.h>

#include "framework/CString.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <string>
#include <thread>

using tovrel::framework::FreeStringData;
using tovrel::framework::GrowReservedStringData;
using tovrel::framework::ReserveStringData;
using tovrel::framework::StringData;
using tovrel::framework::TrimReservedStringData;

namespace {

const int kUnit = static_cast<int>(sizeof(wchar_t));

wchar_t PatternAt(size_t i) { return static_cast<wchar_t>(L'a' + i % 23); }

// A reserved block of `length` pattern units with room for `room` and address space
// for `reserve`.
StringData* PatternBlock(size_t length, size_t room, size_t reserve)
{
    StringData* data = ReserveStringData(room, reserve, kUnit);
    if (!data) return nullptr;
    wchar_t* chars = reinterpret_cast<wchar_t*>(data + 1);
    for (size_t i = 0; i < length; ++i) chars[i] = PatternAt(i);
    chars[length] = 0;
    data->length = static_cast<int>(length);
    return data;
}

bool HasPattern(const CString& text, size_t length)
{
    if (static_cast<size_t>(text.GetLength()) != length || text.GetString()[length] != 0) return false;
    for (size_t i = 0; i < length; ++i) {
        if (text.GetString()[i] != PatternAt(i)) return false;
    }
    return true;
}

DWORD StateAt(const void* at)
{
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(at, &region, sizeof region);
    return region.State;
}

}  // namespace

TEST(ReservedString, CopiesShareAndChangesUnshare)
{
    CString text = CString::Adopt(PatternBlock(100000, 100000, 100000));
    ASSERT_TRUE(HasPattern(text, 100000));
    CString copy = text;
    EXPECT_EQ(copy.GetString(), text.GetString()) << "a copy shares the block";

    copy.SetAt(5, L'!');  // copy on write
    EXPECT_NE(copy.GetString(), text.GetString());
    EXPECT_TRUE(HasPattern(text, 100000));
    EXPECT_EQ(copy[5], L'!');
    EXPECT_EQ(copy.Mid(6), text.Mid(6));

    CString third = text;
    wchar_t* buffer = third.GetBuffer();  // unshares too
    EXPECT_NE(buffer, text.GetString());
    buffer[0] = L'#';
    third.ReleaseBuffer(10);
    EXPECT_STREQ(third, (L"#" + text.Mid(1, 9).Str()).c_str());
    EXPECT_TRUE(HasPattern(text, 100000));

    // Operations that keep the length or shorten it work in the block itself.
    const wchar_t* const own = text.GetString();
    EXPECT_EQ(text.GetBufferSetLength(50000), own);
    text.ReleaseBuffer(50000);
    EXPECT_TRUE(HasPattern(text, 50000));
    text.MakeUpper();
    EXPECT_EQ(text.GetString(), own);
    EXPECT_EQ(text[0], L'A');
    text.Empty();
    EXPECT_TRUE(text.IsEmpty());
}

TEST(ReservedString, GrowsInPlaceWhileTheReservationLasts)
{
    // Room for 64 Ki units committed, address space for 4 Mi.
    CString text = CString::Adopt(PatternBlock(60000, 65536, 4 << 20));
    const wchar_t* const own = text.GetString();
    wchar_t* buffer = text.GetBuffer(1 << 20);
    EXPECT_EQ(buffer, own) << "grown by committing pages, not moved";
    EXPECT_GE(text.GetAllocLength(), 1 << 20);
    for (size_t i = 60000; i < (1u << 20); ++i) {
        ASSERT_EQ(buffer[i], 0) << i;  // room beyond the text is zero-filled
        buffer[i] = PatternAt(i);
    }
    text.ReleaseBuffer(1 << 20);
    EXPECT_TRUE(HasPattern(text, 1 << 20));

    // Appends grow it on; past the reservation it goes on elsewhere, text kept.
    for (size_t i = text.GetLength(); i < (3u << 20); ++i) text.AppendChar(PatternAt(i));
    EXPECT_TRUE(HasPattern(text, 3 << 20));
    text += L"end";
    EXPECT_EQ(text.Right(3), L"end");
    EXPECT_EQ(text.GetLength(), (3 << 20) + 3);
}

TEST(ReservedString, MovesWhenTheAddressSpaceAfterItIsTaken)
{
    StringData* data = PatternBlock(1000, 1000, 1000);
    ASSERT_NE(data, nullptr);
    // The block reserved 64 KiB; the space after it is taken.
    char* const base = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(data) / 65536 * 65536);
    void* blocker = VirtualAlloc(base + 65536, 65536, MEM_RESERVE, PAGE_NOACCESS);
    StringData* grown = GrowReservedStringData(data, 200000, 200000, kUnit);
    ASSERT_NE(grown, nullptr);
    if (blocker) {
        EXPECT_NE(grown, data);
    }
    CString text = CString::Adopt(grown);
    EXPECT_TRUE(HasPattern(text, 1000));
    EXPECT_GE(text.GetAllocLength(), 200000);
    if (blocker) {
        EXPECT_EQ(StateAt(base), static_cast<DWORD>(MEM_FREE)) << "the old reservation is released";
        VirtualFree(blocker, 0, MEM_RELEASE);
    }
}

TEST(ReservedString, TrimGivesBackWhatLiesPastTheText)
{
    StringData* data = PatternBlock(0, 1 << 20, 8 << 20);
    ASSERT_NE(data, nullptr);
    data = GrowReservedStringData(data, 6 << 20, 6 << 20, kUnit);  // across reservations
    ASSERT_NE(data, nullptr);
    wchar_t* chars = reinterpret_cast<wchar_t*>(data + 1);
    for (size_t i = 0; i < 300000; ++i) chars[i] = PatternAt(i);
    data->length = 300000;
    chars[300000] = 0;
    const char* const farEnd = reinterpret_cast<const char*>(chars) + (6u << 21) - 4096;
    EXPECT_EQ(StateAt(farEnd), static_cast<DWORD>(MEM_COMMIT));
    TrimReservedStringData(data, kUnit);
    EXPECT_NE(StateAt(farEnd), static_cast<DWORD>(MEM_COMMIT));
    EXPECT_LT(data->capacity, 300000 + 4096);
    EXPECT_GE(data->capacity, 300000);

    CString text = CString::Adopt(data);
    EXPECT_TRUE(HasPattern(text, 300000));
    for (size_t i = 300000; i < 400000; ++i) text.AppendChar(PatternAt(i));  // grows again
    EXPECT_TRUE(HasPattern(text, 400000));
}

TEST(ReservedString, ReleasedOnAnotherThread)
{
    StringData* data = PatternBlock(200000, 200000, 200000);
    ASSERT_NE(data, nullptr);
    const void* const block = data;
    CString* text = new CString(CString::Adopt(data));
    CString shared = *text;
    bool intact = false;
    std::thread other([&] {
        CString mine = *text;  // one more owner on this thread
        delete text;
        intact = HasPattern(mine, 200000);
    });
    other.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(StateAt(block), static_cast<DWORD>(MEM_COMMIT));
    // The last owner goes on a thread of its own.
    std::thread last([moved = std::move(shared)]() mutable { moved.Empty(); });
    last.join();
    EXPECT_EQ(StateAt(block), static_cast<DWORD>(MEM_FREE));
}

TEST(ReservedString, OutOfAddressSpaceIsNullNotAnException)
{
    EXPECT_EQ(ReserveStringData(static_cast<size_t>(-1) / 4, 0, kUnit), nullptr);
    EXPECT_EQ(ReserveStringData(0x7FFFFFF0, 0, kUnit), nullptr);
    StringData* data = PatternBlock(10, 10, 10);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GrowReservedStringData(data, static_cast<size_t>(-1) / 4, 0, kUnit), nullptr);
    CString text = CString::Adopt(data);
    EXPECT_TRUE(HasPattern(text, 10));
    EXPECT_THROW(text.GetBuffer(0x7FFFFFF0), std::bad_alloc);
    EXPECT_TRUE(HasPattern(text, 10));
}
