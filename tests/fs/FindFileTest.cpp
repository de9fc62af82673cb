// The recursive file search and its ready-made handler.
#include "FindFile.h"
#include "FsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using fstest::MakeFolder;
using fstest::TempFolder;
using fstest::WriteFile;

namespace {

using Handler = std::unique_ptr<CFindFile::CDealWithFileIsExist>;

// The result of IsExist goes straight into the unique_ptr, so the test owns the handler and frees
// it when the pointer leaves scope, even if an assertion ends the test early.
Handler Search(const std::wstring& folder, const wchar_t* suffix, const wchar_t* nameText)
{
    return Handler(CFindFile::IsExist(folder.c_str(), suffix, nameText));
}

// The recorded paths, sorted (the walk's order is the file system's).
std::vector<std::wstring> Sorted(const Handler& handler)
{
    std::vector<std::wstring> paths;
    for (const CString& path : handler->matches) paths.push_back(path.Str());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A tree with the cases of the suffix and name rules.
class FindFileTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names cover one rule each: App.EXE has its suffix in capitals, setup.exe.exe holds
        // the suffix twice, readme.txt has another one, and .hidden.exe starts with a dot. The
        // expectations below depend on this exact set, so a new .exe file here changes the first
        // test's list.
        for (const wchar_t* file : {L"App.EXE", L"setup.exe.exe", L"tool.exe", L"readme.txt", L".hidden.exe"})
            WriteFile(m_temp / file, "x");
        MakeFolder(m_temp / L"sub");
        WriteFile(m_temp / L"sub\\Deep.exe", "x");
        WriteFile(m_temp / L"sub\\app-old.exe", "x");
        MakeFolder(m_temp / L".git");
        WriteFile(m_temp / L".git\\inside.exe", "x");
        MakeFolder(m_temp / L"empty");
    }
    std::wstring Path(const wchar_t* relative) const { return m_temp / relative; }

    TempFolder m_temp;
};

}  // namespace

TEST_F(FindFileTree, SuffixWithoutCaseNameTextWithCase)
{
    // The suffix is given in capitals and still has to find tool.exe. Four paths are recorded
    // while found is 1, so found is a flag and matches.size() is the count.
    Handler all = Search(m_temp.Path(), L".EXE", nullptr);
    EXPECT_EQ(all->found, 1);
    const std::vector<std::wstring> expected{Path(L"App.EXE"), Path(L"sub\\Deep.exe"), Path(L"sub\\app-old.exe"),
                                             Path(L"tool.exe")};
    std::vector<std::wstring> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(Sorted(all), sortedExpected);  // setup.exe.exe and the dotted names are not among them

    // The name text respects case: "app" finds app-old.exe but not App.EXE, and "APP-OLD" finds
    // nothing at all.
    Handler app = Search(m_temp.Path(), L".exe", L"app");
    EXPECT_EQ(Sorted(app), std::vector<std::wstring>{Path(L"sub\\app-old.exe")});
    Handler none = Search(m_temp.Path(), L".exe", L"APP-OLD");
    EXPECT_EQ(none->found, 0);
    EXPECT_TRUE(none->matches.empty());
}

TEST_F(FindFileTree, EmptyOrNullSuffixRecordsNothing)
{
    // The cast gives both list elements the type const wchar_t*. A bare nullptr next to L"" would
    // leave the element type of the braced list undeducible.
    for (const wchar_t* suffix : {static_cast<const wchar_t*>(nullptr), L""}) {
        Handler handler = Search(m_temp.Path(), suffix, nullptr);
        EXPECT_EQ(handler->found, 0);
        EXPECT_TRUE(handler->matches.empty());
    }
}

TEST_F(FindFileTree, TrailingBackslashDoublesTheSeparator)
{
    // The folder text is joined as given, with a further backslash, so one at its end shows up
    // twice in the recorded path. Callers that compare paths have to expect this.
    Handler handler = Search(m_temp.Path() + L"\\", L".txt", L"");
    ASSERT_EQ(handler->matches.size(), 1u);
    EXPECT_EQ(handler->matches[0].Str(), m_temp.Path() + L"\\\\readme.txt");
}

TEST(FindFile, MissingFolderGivesAnEmptyHandler)
{
    TempFolder temp;
    Handler handler = Search(temp / L"missing", L".exe", L"");
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->found, 0);
    EXPECT_TRUE(handler->matches.empty());
}

TEST(FindFile, PathsBeyondTheBufferArePassedOver)
{
    TempFolder temp;
    // A chain of folders whose file path passes 259 characters; the walk skips it.
    std::wstring folder = temp.Path();
    // Each round adds 21 characters, a backslash and 20 letters, and the loop ends with the folder
    // between 219 and 239 long. The 10 characters of \short.dat then give at most 249, which fits,
    // while the 45 of the long name give at least 264, which does not.
    while (folder.size() + 21 < 240) {
        folder += L"\\" + std::wstring(20, L'd');
        MakeFolder(folder);
    }
    WriteFile(folder + L"\\short.dat", "x");
    WriteFile(folder + L"\\" + std::wstring(40, L'n') + L".dat", "x");
    Handler handler = Search(temp.Path(), L".dat", L"");
    ASSERT_EQ(handler->matches.size(), 1u);
    EXPECT_EQ(handler->matches[0].Str(), folder + L"\\short.dat");
    // Here the starting folder alone is too long, and the result is still a handler, with nothing
    // found.
    Handler tooLong = Search(std::wstring(300, L'x'), L".dat", L"");
    EXPECT_EQ(tooLong->found, 0);
}

// The walk from a drive root: a file and a folder of this test's own at the root of C:.
TEST(FindFile, DriveRootHasNoDoubledSeparator)
{
    // The process id keeps two runs at the same time apart. The tag is also the name text of the
    // search, so other .mark files on the drive don't match.
    const std::wstring tag = L"tovrel_root_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring file = L"C:\\" + tag + L".mark", folder = L"C:\\" + tag;
    WriteFile(file, "x");
    MakeFolder(folder);
    WriteFile(folder + L"\\" + tag + L"-low.mark", "x");
    Handler handler = Search(L"C:\\", L".mark", tag.c_str());
    // Both entries go before the comparison, since the handler already holds the paths as text and
    // no longer needs the files.
    fstest::RemoveTree(folder);
    fstest::RemoveTree(file);
    const std::vector<std::wstring> expected{file, folder + L"\\" + tag + L"-low.mark"};
    EXPECT_EQ(Sorted(handler), expected);
}

// An empty folder is the current folder: the names under it are recorded relative to it.
TEST(FindFile, EmptyFolderIsTheCurrentFolder)
{
    TempFolder temp;
    WriteFile(temp / L"only.txt", "x");
    MakeFolder(temp / L"sub");
    WriteFile(temp / L"sub\\two.txt", "x");
    WriteFile(temp / L"sub\\other.dat", "x");
    const std::wstring previous = fstest::CurrentFolder();
    ASSERT_TRUE(SetCurrentDirectoryW(temp.Path().c_str()));
    Handler handler = Search(L"", L".txt", L"");
    SetCurrentDirectoryW(previous.c_str());
    EXPECT_EQ(handler->found, 1);
    EXPECT_EQ(Sorted(handler), (std::vector<std::wstring>{L"only.txt", L"sub\\two.txt"}));
}

// A handler of the caller's own sees every file when the suffix is null.
TEST(FindFile, HandlerDeletedThroughTheInterface)
{
    TempFolder temp;
    WriteFile(temp / L"a.txt", "x");
    CFindFile::IDealWithFile* handler = CFindFile::IsExist(temp.Path().c_str(), L".TXT", L"a");
    EXPECT_EQ(static_cast<CFindFile::CDealWithFileIsExist*>(handler)->found, 1);
    // Deleting through the interface pointer is defined only with a virtual destructor in
    // IDealWithFile.
    delete handler;
    CFindFile first, second;
    second = first;
}
