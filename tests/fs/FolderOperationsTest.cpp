// Folder and path operations: the shell's file operation, the folder members of
// CCommonOperation and the free folder functions.
#include "CommonOperation.h"
#include "FileOperation.h"
#include "FolderFunctions.h"
#include "FsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using fstest::Attributes;
using fstest::Exists;
using fstest::MakeFolder;
using fstest::ReadFile;
using fstest::TempFolder;
using fstest::WriteFile;

namespace {

// What "only the normal attribute" clears. Wine reports every plain file as archived.
const DWORD kSpecialAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.rfind(L'\\') + 1);
}

std::vector<std::wstring> Texts(const std::vector<CString>& paths)
{
    std::vector<std::wstring> texts;
    for (const CString& path : paths) texts.push_back(path.Str());
    return texts;
}

// a.txt, b.log, sub\c.txt, sub\d.log, sub\deeper\e.txt
void MakeSampleTree(const std::wstring& root)
{
    WriteFile(root + L"\\a.txt", "a");
    WriteFile(root + L"\\b.log", "b");
    MakeFolder(root + L"\\sub");
    WriteFile(root + L"\\sub\\c.txt", "c");
    WriteFile(root + L"\\sub\\d.log", "d");
    MakeFolder(root + L"\\sub\\deeper");
    WriteFile(root + L"\\sub\\deeper\\e.txt", "e");
}

}  // namespace

TEST(ExeFileDirectory, IsTheExecutablesFolderWithItsBackslash)
{
    const CString folder = CCommonOperation::GetExeFileDirectory();
    EXPECT_EQ(folder.Str(), ExecutableFolder());
    EXPECT_EQ(CCommonOperation::GetExeFileDirectory().Str(), folder.Str());  // the cached copy
}

TEST(ExeFileDirectory, FreeFormIsTheLibraryModulesFolder)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"tovrel.dll"), path, MAX_PATH);
    std::wstring text(path);
    EXPECT_EQ(GetExeFileDirectory().Str(), text.substr(0, text.rfind(L'\\') + 1));
}

TEST(PathSplitting, FileNameAndFolderEachByTheirOwnSeparators)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\a\\b.txt", L"b.txt", L"C:\\a\\"},
        {L"C:/a/b.txt", L"C:/a/b.txt", L"C:/a/"},
        {L"b.txt", L"b.txt", L""},
        {L"C:\\a\\", L"", L"C:\\a\\"},
        {L"C:\\a/b\\c/d", L"c/d", L"C:\\a/b\\"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCommonOperation::GetFileName(c.path).Str(), c.name) << c.path;
        EXPECT_EQ(CCommonOperation::GetFileDir(c.path).Str(), c.folder) << c.path;
        EXPECT_EQ(GetFileDir(c.path).Str(), c.folder) << c.path;
    }
}

TEST(IsDirectory, FoldersOnlyWithOneTrailingBackslashAllowed)
{
    TempFolder temp;
    WriteFile(temp / L"file.txt", "x");
    MakeFolder(temp / L"sub");
    EXPECT_EQ(CCommonOperation::IsDirectory(temp.Path().c_str()), 1);
    EXPECT_EQ(CCommonOperation::IsDirectory((temp.Path() + L"\\").c_str()), 1);
    EXPECT_EQ(CCommonOperation::IsDirectory((temp.Path() + L"\\\\").c_str()), 0);
    EXPECT_EQ(CCommonOperation::IsDirectory((temp / L"file.txt").c_str()), 0);
    EXPECT_EQ(CCommonOperation::IsDirectory((temp / L"missing").c_str()), 0);
    EXPECT_EQ(CCommonOperation::IsDirectory((temp / L"s*").c_str()), 1);  // judged by the first match
    EXPECT_EQ(CCommonOperation::IsDirectory(L""), 0);
    EXPECT_EQ(CCommonOperation::IsDirectory(nullptr), 0);
}

TEST(CheckIsOemVersion, FilesAndFoldersExist)
{
    TempFolder temp;
    WriteFile(temp / L"file.txt", "x");
    EXPECT_EQ(CheckIsOemVersion(temp.Path().c_str()), 1);
    EXPECT_EQ(CheckIsOemVersion((temp / L"file.txt").c_str()), 1);
    EXPECT_EQ(CheckIsOemVersion((temp / L"missing").c_str()), 0);
}

TEST(CommonCopyFolder, ExclusionsApplyToFilesAtEveryDepthNeverToFolders)
{
    TempFolder temp;
    const std::wstring source = temp / L"source";
    MakeFolder(source);
    MakeSampleTree(source);
    MakeFolder(source + L"\\x.log");  // a folder whose name holds the pattern is still copied
    WriteFile(source + L"\\x.log\\inside.txt", "i");
    const std::wstring target = temp / L"target";

    EXPECT_EQ(CCommonOperation::CopyFolder(source.c_str(), target.c_str(), {L".log"}), 1);
    EXPECT_EQ(ReadFile(target + L"\\a.txt"), "a");
    EXPECT_EQ(ReadFile(target + L"\\sub\\c.txt"), "c");
    EXPECT_EQ(ReadFile(target + L"\\sub\\deeper\\e.txt"), "e");
    EXPECT_FALSE(Exists(target + L"\\b.log"));
    EXPECT_FALSE(Exists(target + L"\\sub\\d.log"));
    EXPECT_TRUE(Exists(target + L"\\x.log"));
    EXPECT_FALSE(Exists(target + L"\\x.log\\inside.txt"));  // its path contains the pattern

    // Copying again overwrites the files.
    WriteFile(source + L"\\a.txt", "changed");
    EXPECT_EQ(CCommonOperation::CopyFolder(source.c_str(), target.c_str(), {}), 1);
    EXPECT_EQ(ReadFile(target + L"\\a.txt"), "changed");
    EXPECT_EQ(ReadFile(target + L"\\b.log"), "b");
}

TEST(CommonCopyFolder, RefusesWhatItCannotDo)
{
    TempFolder temp;
    const std::wstring source = temp / L"source";
    MakeFolder(source);
    WriteFile(source + L"\\a.txt", "a");

    // The same folder, once with a trailing backslash: 1 and nothing copied.
    EXPECT_EQ(CCommonOperation::CopyFolder(source.c_str(), (source + L"\\").c_str(), {}), 1);
    // A missing source, a file as source, null arguments.
    EXPECT_EQ(CCommonOperation::CopyFolder((temp / L"missing").c_str(), (temp / L"t1").c_str(), {}), 0);
    EXPECT_EQ(CCommonOperation::CopyFolder((source + L"\\a.txt").c_str(), (temp / L"t2").c_str(), {}), 0);
    EXPECT_EQ(CCommonOperation::CopyFolder(nullptr, (temp / L"t3").c_str(), {}), 0);
    EXPECT_EQ(CCommonOperation::CopyFolder(source.c_str(), nullptr, {}), 0);
    // The destination is made one level deep only.
    EXPECT_EQ(CCommonOperation::CopyFolder(source.c_str(), (temp / L"no\\such\\target").c_str(), {}), 0);
    EXPECT_FALSE(Exists(temp / L"no"));
    // A destination inside the source would copy into its own output without end.
    EXPECT_EQ(CCommonOperation::CopyFolder(source.c_str(), (source + L"\\inner").c_str(), {}), 0);
    EXPECT_FALSE(Exists(source + L"\\inner"));
    EXPECT_FALSE(Exists(temp / L"t1"));
}

TEST(MakeSureDirPathExists, CreatesTheChainOnceAndOnlyForFullPaths)
{
    TempFolder temp;
    const std::wstring file = temp / L"x\\y\\file.txt";
    EXPECT_EQ(CCommonOperation::MakeSureDirPathExists(file.c_str()), 1);
    EXPECT_EQ(Attributes(temp / L"x\\y") & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(CCommonOperation::MakeSureDirPathExists(file.c_str()), 0);  // already there

    EXPECT_EQ(CCommonOperation::MakeSureDirPathExists((temp / L"p\\q\\r\\").c_str()), 1);
    EXPECT_TRUE(Exists(temp / L"p\\q\\r"));
    EXPECT_EQ(CCommonOperation::MakeSureDirPathExists(L"file.txt"), 0);
    EXPECT_EQ(CCommonOperation::MakeSureDirPathExists(L""), 0);
    EXPECT_EQ(CCommonOperation::MakeSureDirPathExists(nullptr), 0);
}

TEST(ShellFolderOperations, DeleteCopyAndMoveWholeFolders)
{
    TempFolder temp;
    const std::wstring source = temp / L"source";
    MakeFolder(source);
    MakeSampleTree(source);

    // Forward slashes and one trailing slash: the folder named without it is copied.
    std::wstring forward = source + L"/";
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    EXPECT_EQ(CFileOperation::CopyFolder(forward.c_str(), (temp / L"copy").c_str()), 1);
    EXPECT_EQ(ReadFile(temp / L"copy\\sub\\deeper\\e.txt"), "e");
    // Onto an existing folder: the source goes inside it.
    MakeFolder(temp / L"existing");
    EXPECT_EQ(CFileOperation::CopyFolder(source.c_str(), (temp / L"existing\\").c_str()), 1);
    EXPECT_EQ(ReadFile(temp / L"existing\\source\\a.txt"), "a");

    EXPECT_EQ(CFileOperation::MoveFolder((temp / L"copy").c_str(), (temp / L"moved").c_str()), 1);
    EXPECT_FALSE(Exists(temp / L"copy"));
    EXPECT_EQ(ReadFile(temp / L"moved\\sub\\c.txt"), "c");

    // Two trailing backslashes: the folder itself is deleted.
    EXPECT_EQ(CFileOperation::DeleteFolder((temp / L"moved\\\\").c_str()), 1);
    EXPECT_FALSE(Exists(temp / L"moved"));
    EXPECT_EQ(CFileOperation::DeleteFolder((temp / L"missing").c_str()), 0);

    CFileOperation first;
    CFileOperation second(first);
    second = first;
}

TEST(CopyDirectoryFiles, CopiesTheTreeAndLeavesSourceFilesNormal)
{
    TempFolder temp;
    const std::wstring source = temp / L"source";
    MakeFolder(source);
    MakeSampleTree(source);
    SetFileAttributesW((source + L"\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((source + L"\\sub\\c.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);

    EXPECT_EQ(CopyDirectoryFiles((source + L"/").c_str(), (temp / L"target").c_str()), 1);
    EXPECT_EQ(ReadFile(temp / L"target\\a.txt"), "a");
    EXPECT_EQ(ReadFile(temp / L"target\\b.log"), "b");
    EXPECT_EQ(ReadFile(temp / L"target\\sub\\c.txt"), "c");
    EXPECT_EQ(ReadFile(temp / L"target\\sub\\deeper\\e.txt"), "e");
    EXPECT_EQ(Attributes(source + L"\\a.txt") & kSpecialAttributes, 0u);
    EXPECT_EQ(Attributes(source + L"\\sub\\c.txt") & kSpecialAttributes, 0u);

    // A missing source copies nothing and still answers 1.
    EXPECT_EQ(CopyDirectoryFiles((temp / L"missing").c_str(), (temp / L"t2").c_str()), 1);
    EXPECT_FALSE(Exists(temp / L"t2\\a.txt"));
}

// Into a folder inside the source: every file of the source is copied except the
// destination's own subtree, however the two paths are written, and again over an
// earlier copy.
TEST(CopyDirectoryFiles, IntoItsOwnSubFolderCopiesAllButTheDestination)
{
    struct Case {
        const wchar_t* destination;  // under the source
        const wchar_t* written;      // as the caller writes it
    };
    const Case cases[] = {
        {L"inner", L"\\inner"},
        {L"sub\\copy", L"/sub/copy/"},
        {L"sub\\deeper\\copy", L"\\SUB\\.\\deeper\\Copy"},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        const std::wstring source = temp / L"source";
        MakeFolder(source);
        MakeSampleTree(source);
        const std::wstring target = source + L"\\" + c.destination;
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(CopyDirectoryFiles(source.c_str(), (source + c.written).c_str()), 1) << c.written;
            EXPECT_EQ(ReadFile(target + L"\\a.txt"), "a") << c.written;
            EXPECT_EQ(ReadFile(target + L"\\b.log"), "b") << c.written;
            EXPECT_EQ(ReadFile(target + L"\\sub\\c.txt"), "c") << c.written;
            EXPECT_EQ(ReadFile(target + L"\\sub\\d.log"), "d") << c.written;
            EXPECT_EQ(ReadFile(target + L"\\sub\\deeper\\e.txt"), "e") << c.written;
            // The destination's own subtree is not copied into itself.
            EXPECT_FALSE(Exists(target + L"\\" + c.destination)) << c.written;
        }
    }
}

TEST(GetDirectoryAllFilePath, AppendsEveryFileDepthFirst)
{
    TempFolder temp;
    WriteFile(temp / L"one.txt", "1");
    MakeFolder(temp / L"sub");
    WriteFile(temp / L"sub\\two.txt", "2");
    SetFileAttributesW((temp / L"one.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);

    std::vector<CString> paths{L"kept"};
    GetDirectoryAllFilePath(temp.Path().c_str(), paths);
    std::vector<std::wstring> texts = Texts(paths);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"kept");
    std::sort(texts.begin() + 1, texts.end());
    EXPECT_EQ(texts[1], temp / L"one.txt");
    EXPECT_EQ(texts[2], temp / L"sub\\two.txt");
    EXPECT_EQ(Attributes(temp / L"one.txt") & kSpecialAttributes, 0u);

    std::vector<CString> none;
    GetDirectoryAllFilePath((temp / L"missing").c_str(), none);
    EXPECT_TRUE(none.empty());
}

TEST(DeleteDirectory, RemovesTheFolderThroughTheInterpreter)
{
    TempFolder temp;
    const std::wstring folder = temp / L"doomed folder";
    MakeFolder(folder);
    MakeSampleTree(folder);
    SetFileAttributesW((folder + L"\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CCommonOperation::DeleteDirectory(folder.c_str()), 1);
    EXPECT_FALSE(Exists(folder));

    // A missing path, a file, nothing: 0.
    WriteFile(temp / L"file.txt", "x");
    EXPECT_EQ(CCommonOperation::DeleteDirectory((temp / L"missing").c_str()), 0);
    EXPECT_EQ(CCommonOperation::DeleteDirectory((temp / L"file.txt").c_str()), 0);
    EXPECT_TRUE(Exists(temp / L"file.txt"));
    EXPECT_EQ(CCommonOperation::DeleteDirectory(L""), 0);
    EXPECT_EQ(CCommonOperation::DeleteDirectory(nullptr), 0);
}

namespace {

// The process's current folder set to `folder` for one scope: the interpreter that
// removes a folder works there, so a command slipped into a name would act there.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::wstring& folder) : m_previous(fstest::CurrentFolder())
    {
        SetCurrentDirectoryW(folder.c_str());
    }
    ~CurrentFolderScope() { SetCurrentDirectoryW(m_previous.c_str()); }
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
    std::wstring m_previous;
};

// Delayed expansion on by default for the user's command interpreters, for one scope
// (unless the user already chose): the removal must turn it off for its own.
class DelayedExpansionOn {
public:
    DelayedExpansionOn()
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &m_key,
                            nullptr) != ERROR_SUCCESS)
            return;
        if (RegQueryValueExW(m_key, kValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) return;
        const DWORD on = 1;
        m_set = RegSetValueExW(m_key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on) ==
                ERROR_SUCCESS;
    }
    ~DelayedExpansionOn()
    {
        if (m_set) RegDeleteValueW(m_key, kValue);
        if (m_key) RegCloseKey(m_key);
    }
    DelayedExpansionOn(const DelayedExpansionOn&) = delete;
    DelayedExpansionOn& operator=(const DelayedExpansionOn&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Command Processor";
    static constexpr const wchar_t* kValue = L"DelayedExpansion";
    HKEY m_key = nullptr;
    bool m_set = false;
};

}  // namespace

// Inside the double quotes the interpreter's operators, escapes and groups are literal,
// and so is "!" with delayed expansion off: such folders are removed like any other,
// and no name runs a command or expands to another path. Canaries: a folder that a
// command in a name would make, a file and a folder that it would remove.
TEST(DeleteDirectory, NamesWithInterpreterSignsAreRemovedAndRunNothing)
{
    TempFolder temp;
    const CurrentFolderScope here(temp.Path());
    const DelayedExpansionOn delayed;
    WriteFile(temp / L"victim.txt", "kept");
    MakeFolder(temp / L"victim");
    // With delayed expansion on, a!TOVREL_VICTIM!b would name the folder "victim".
    SetEnvironmentVariableW(L"TOVREL_VICTIM", L"\\..\\victim");
    const wchar_t* names[] = {
        L"Program Files (x86)", L"R&D", L"a^b", L"a!b!c", L"(a)", L"^&^&", L"a!TOVREL_VICTIM!b",
        L"x&mkdir canary&rem", L"x)&mkdir canary&rem (", L"x & del victim.txt", L"x&&rd victim&&rem",
        L"x^&mkdir canary", L"@x;y,z=w", L"\x4E2D\x6587 & !x!",
    };
    for (const wchar_t* name : names) {
        const std::wstring folder = temp / name;
        MakeFolder(folder);
        MakeSampleTree(folder);
        EXPECT_EQ(CCommonOperation::DeleteDirectory(folder.c_str()), 1) << folder;
        EXPECT_FALSE(Exists(folder)) << folder;
    }
    SetEnvironmentVariableW(L"TOVREL_VICTIM", nullptr);
    EXPECT_FALSE(Exists(temp / L"canary"));
    EXPECT_FALSE(Exists(temp / L"x"));
    EXPECT_EQ(ReadFile(temp / L"victim.txt"), "kept");
    EXPECT_TRUE(Exists(temp / L"victim"));
}

// What the interpreter would not take as part of the quoted path: a double quote that
// ends the quoting, "%" that expands, a control character that ends the line. Refused,
// nothing started.
TEST(DeleteDirectory, RefusesQuotesPercentSignsAndControlCharacters)
{
    TempFolder temp;
    WriteFile(temp / L"victim.txt", "kept");
    for (const wchar_t* name : {L"100%", L"%TEMP%", L"a%b%c"}) {
        const std::wstring folder = temp / name;
        MakeFolder(folder);
        EXPECT_EQ(CCommonOperation::DeleteDirectory(folder.c_str()), 0) << folder;
        EXPECT_TRUE(Exists(folder)) << folder;
    }
    // Names the file system refuses (quotes, control characters) are refused as well.
    const std::wstring refusedNames[] = {temp / L"a\" & del \"victim.txt", temp / L"a\nb", temp / L"a\rb",
                                         temp / L"a\tb"};
    for (const std::wstring& text : refusedNames)
        EXPECT_EQ(CCommonOperation::DeleteDirectory(text.c_str()), 0);
    EXPECT_EQ(ReadFile(temp / L"victim.txt"), "kept");
}

namespace {

// Runs a copy of the peer program from `folder` and gives its exit code.
DWORD RunPeerFrom(const std::wstring& folder)
{
    const std::wstring here = ExecutableFolder();
    for (const wchar_t* file : {L"fs_shm_peer.exe", L"tovrel.dll", L"libstdc++-6.dll", L"libgcc_s_dw2-1.dll",
                                L"libwinpthread-1.dll"})
        if (!CopyFileW((here + file).c_str(), (folder + L"\\" + file).c_str(), FALSE)) return 1000;
    std::wstring commandLine = L"\"" + folder + L"\\fs_shm_peer.exe\" folders";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
        return 1001;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1002;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

// Both executable folders are read into 260 characters: a path that does not fit gives
// an empty result, never a cut one.
TEST(ExeFileDirectory, PathsBeyondTheBufferGiveNothing)
{
    TempFolder temp;
    std::wstring shallow = temp / L"shallow";
    MakeFolder(shallow);
    EXPECT_EQ(RunPeerFrom(shallow), 16u);

    std::wstring deep = temp.Path();
    while (deep.size() < 280) {
        deep += L"\\" + std::wstring(30, L'd');
        MakeFolder(deep);
    }
    const DWORD code = RunPeerFrom(deep);
    if (code == 1001) GTEST_SKIP() << "programs do not start from folders this deep here";
    EXPECT_EQ(code, 16u + 1u + 2u);
}
