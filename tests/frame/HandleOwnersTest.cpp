// The framework's handle owners: what counts as empty, and that an owner closes what it
// holds exactly once.
#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

namespace {

using tovrel::framework::FileHandle;
using tovrel::framework::KernelHandle;

bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != 0;
}

// Both NULL and INVALID_HANDLE_VALUE hold nothing for either kernel owner: the calls that
// make handles fail with one or the other, and an owner of a failed call's result must
// neither test true nor close anything.
template <typename Owner>
void ExpectEmptyValues()
{
    for (HANDLE nothing : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
        SCOPED_TRACE(nothing == nullptr ? "NULL" : "INVALID_HANDLE_VALUE");
        ::SetLastError(ERROR_SUCCESS);
        {
            Owner owner(nothing);
            EXPECT_FALSE(owner);
            owner.reset();
            EXPECT_FALSE(owner);
        }
        // CloseHandle(NULL) would have set ERROR_INVALID_HANDLE.
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ::GetLastError());
    }
}

TEST(HandleOwners, KernelAndFileOwnersTreatNullAndInvalidHandleValueAsEmpty)
{
    ExpectEmptyValues<KernelHandle>();
    ExpectEmptyValues<FileHandle>();
    EXPECT_EQ(nullptr, KernelHandle().get());
    EXPECT_EQ(INVALID_HANDLE_VALUE, FileHandle().get());
}

TEST(HandleOwners, AnOwnerClosesWhatItHoldsOnceAndGivesItUpOnRelease)
{
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(IsOpen(event));
    {
        KernelHandle owner(event);
        EXPECT_TRUE(owner);
        KernelHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_TRUE(moved);
    }
    EXPECT_FALSE(IsOpen(event));

    wchar_t folder[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, folder));
    ASSERT_NE(0u, ::GetTempFileNameW(folder, L"tvh", 0, path));
    HANDLE file = ::CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    FileHandle owner(file);
    EXPECT_TRUE(owner);
    HANDLE released = owner.release();
    EXPECT_FALSE(owner);
    EXPECT_TRUE(IsOpen(released));
    owner.reset(released);
    owner.reset();
    EXPECT_FALSE(IsOpen(file));
    EXPECT_TRUE(::DeleteFileW(path));  // no handle left open on it
}

}  // namespace
