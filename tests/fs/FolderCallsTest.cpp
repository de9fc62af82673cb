// The folder operations behind CFileOperation and MakeSureDirPathExists keep the system's
// error code of a failure, and the exported functions answer as before.
#include "CommonOperation.h"
#include "FileOperation.h"
#include "FsTestSupport.h"
#include "fs/FolderCalls.h"

#include <gtest/gtest.h>

namespace {

using tovrel::framework::Result;

TEST(FolderCalls, AFolderChainIsMadeOnceAndSaysWhyItWasNot)
{
    fstest::TempFolder temp;
    fstest::WriteFile(temp / L"file.txt", "x");
    struct Case {
        const wchar_t* name;
        std::wstring path;
        bool made;
        DWORD error;  // checked when not made and not 0
    } cases[] = {
        {L"a new chain, named by its last folder's path", temp / L"a\\b\\", true, ERROR_SUCCESS},
        {L"a new chain, named by a file's path in it", temp / L"c\\d\\file.txt", true, ERROR_SUCCESS},
        {L"a folder already there", temp / L"a\\b\\", false, ERROR_ALREADY_EXISTS},
        {L"a chain through a file", temp / L"file.txt\\e\\", false, 0},
        {L"an empty path", L"", false, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = tovrel::fs::MakeFolderChain(c.path.c_str());
        EXPECT_EQ(c.made, static_cast<bool>(result));
        EXPECT_EQ(c.made, result.Error() == ERROR_SUCCESS);
        if (!c.made && c.error) {
            EXPECT_EQ(c.error, result.Error());
        }
    }
    EXPECT_TRUE(fstest::Exists(temp / L"a\\b"));
    EXPECT_TRUE(fstest::Exists(temp / L"c\\d"));
    EXPECT_FALSE(fstest::Exists(temp / L"c\\d\\file.txt"));
    // The exported function: 1 only when it made the folder.
    EXPECT_EQ(1, CCommonOperation::MakeSureDirPathExists((temp / L"f\\").c_str()));
    EXPECT_EQ(0, CCommonOperation::MakeSureDirPathExists((temp / L"f\\").c_str()));
    EXPECT_EQ(0, CCommonOperation::MakeSureDirPathExists(nullptr));
}

TEST(FolderCalls, ShellOperationsReportFailureWithACode)
{
    fstest::TempFolder temp;
    fstest::MakeFolder(temp / L"tree");
    fstest::WriteFile(temp / L"tree\\a.txt", "a");

    ASSERT_TRUE(tovrel::fs::CopyFolderTree((temp / L"tree").c_str(), (temp / L"copy\\").c_str()));
    EXPECT_EQ("a", fstest::ReadFile(temp / L"copy\\a.txt"));
    ASSERT_TRUE(tovrel::fs::MoveFolderTree((temp / L"copy").c_str(), (temp / L"moved").c_str()));
    EXPECT_FALSE(fstest::Exists(temp / L"copy"));
    ASSERT_TRUE(tovrel::fs::DeleteFolderTree((temp / L"moved\\").c_str()));
    EXPECT_FALSE(fstest::Exists(temp / L"moved"));

    // (Wine's shell answers a move of a missing folder with success: the tool checks the
    // files at the destination itself.)
    const std::wstring missing = temp / L"missing";
    const Result failures[] = {tovrel::fs::DeleteFolderTree(missing.c_str()),
                               tovrel::fs::CopyFolderTree(missing.c_str(), (temp / L"x").c_str())};
    for (const Result& failed : failures) {
        SCOPED_TRACE(&failed - failures);
        EXPECT_FALSE(failed);
        EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), failed.Error());
    }
    EXPECT_EQ(0, CFileOperation::DeleteFolder(missing.c_str()));
    EXPECT_EQ(1, CFileOperation::CopyFolder((temp / L"tree").c_str(), (temp / L"again").c_str()));
}

}  // namespace
