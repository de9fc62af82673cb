// Whole text files: reading with encoding detection, the bytes written in each text
// mode, and writes that fail or are cut short leaving the old content.
#include "SettingFile.h"

#include "../text/TextTestSupport.h"
#include "SettingsTestSupport.h"
#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using tovrel::framework::FileHandle;
using tovrel::framework::KernelHandle;

namespace {

// Takes the length from the CString, so zero units inside the text take part in comparisons; "zero
// units stay" below depends on it.
std::wstring Text(const CString& text) { return std::wstring(text.GetString(), static_cast<size_t>(text.GetLength())); }

std::wstring HelperPath(const wchar_t* name)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path = self;
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

// Another program's hold on a file, with the given sharing.
FileHandle Hold(const std::wstring& path, DWORD share)
{
    // The share flags say what others may still do while the handle is open, and this process
    // counts as another opener too. The hold lasts until the returned handle is reset or
    // destroyed.
    return FileHandle(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

TEST(ReadFile, DetectionOverridesTheCallersTextMode)
{
    struct Case {
        const char* name;
        std::string bytes;
        CSettingFile::TextMode asked;
        std::wstring expected;
    };
    // A mark decides first; without one, an even length with zero odd bytes means UTF-16, and the
    // other unmarked rows are read as ANSI, here GBK, even when UTF-8 was asked for. "A\0\0" has
    // three bytes, so it is ANSI and ends at its first zero. With no detection, FF and FE are
    // invalid UTF-8 and each becomes U+FFFD. Literals are split after an escape where a following
    // "a" would be read as another hexadecimal digit.
    const Case cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF" "a" UTF8_ZHONG, CSettingFile::TextAnsi, L"a" W_ZHONG},
        {"UTF-8 mark, asked UTF-16", "\xEF\xBB\xBF" "a", CSettingFile::TextUtf16, L"a"},
        {"UTF-16 mark", "\xFF\xFE" "A\0\x2D\x4E"s, CSettingFile::TextAnsi, L"A" W_ZHONG},
        {"UTF-16 mark only", "\xFF\xFE", CSettingFile::TextUtf8, L""},
        {"odd bytes zero", "A\0B\0"s, CSettingFile::TextAnsi, L"AB"},
        {"odd bytes zero, asked UTF-8", "k\0=\0v\0"s, CSettingFile::TextUtf8, L"k=v"},
        {"empty file counts as UTF-16", "", CSettingFile::TextAnsi, L""},
        {"GBK, asked UTF-8", GBK_ZHONG "a", CSettingFile::TextUtf8, W_ZHONG L"a"},
        {"GBK, asked UTF-16", GBK_ZHONG GBK_WEN, CSettingFile::TextUtf16, W_ZHONG W_WEN},
        {"odd length is not UTF-16", "A\0\0"s, CSettingFile::TextUtf16, L"A"},
        {"short UTF-8 mark is not one", "\xEF\xBB", CSettingFile::TextUtf8, L"\x9518"},  // GBK EF BB
        // Zero bytes end ANSI and UTF-8 text; zero units stay in UTF-16 text.
        {"zero ends ANSI", "ab\0cd"s, CSettingFile::TextAnsi, L"ab"},
        {"zero ends UTF-8", "\xEF\xBB\xBF" "ab\0cd"s, CSettingFile::TextAnsi, L"ab"},
        {"zero units stay", "\xFF\xFE" "a\0\0\0b\0"s, CSettingFile::TextAnsi, L"a\0b"s},
        {"odd last byte dropped", "\xFF\xFE" "a\0b"s, CSettingFile::TextAnsi, L"a"},
        {"U+FEFF removed once", "\xFF\xFE\xFF\xFE" "a\0"s, CSettingFile::TextAnsi, L"\xFEFF" L"a"},
        // No detection: always UTF-8, a leading mark skipped.
        {"no detection, odd bytes zero", "A\0B\0"s, CSettingFile::TextUtf8NoDetect, L"A"},
        {"no detection, mark", "\xEF\xBB\xBF" "x" UTF8_WEN, CSettingFile::TextUtf8NoDetect, L"x" W_WEN},
        {"no detection, UTF-16 mark", "\xFF\xFE" "a\0"s, CSettingFile::TextUtf8NoDetect, L"\xFFFD\xFFFD" L"a"},
    };
    ScratchFolder folder;
    const std::wstring path = folder.File(L"read.txt");
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        // Filled beforehand so that the rows expecting an empty text show that the old content is
        // replaced, not just left or added to.
        CString text = L"old";
        EXPECT_EQ(CSettingFile::ReadFile(path.c_str(), text, c.asked), 1) << c.name;
        EXPECT_EQ(Text(text), c.expected) << c.name;
    }
}

// One text passes through all the failing calls, so the comparison after them covers each one: a
// call that changed or cleared it would show up there.
TEST(ReadFile, UnreadableFileLeavesTheTextAsItWas)
{
    ScratchFolder folder;
    CString text = L"kept";
    EXPECT_EQ(CSettingFile::ReadFile(folder.File(L"missing.txt").c_str(), text, CSettingFile::TextAnsi), 0);
    EXPECT_EQ(CSettingFile::ReadFile(folder.File(L"no\\such.txt").c_str(), text, CSettingFile::TextUtf8NoDetect), 0);
    EXPECT_EQ(CSettingFile::ReadFile(folder.File(L"").c_str(), text, CSettingFile::TextAnsi), 0);  // the folder
    EXPECT_EQ(CSettingFile::ReadFile(nullptr, text, CSettingFile::TextAnsi), 0);
    EXPECT_EQ(text, L"kept");

    const std::wstring held = folder.File(L"held.txt");
    ASSERT_TRUE(WriteBytes(held, "a=1"));
    // Share mode 0 refuses every further open, so the file exists and has content but cannot be
    // read while this handle lives.
    FileHandle exclusive = Hold(held, 0);
    ASSERT_TRUE(exclusive);
    EXPECT_EQ(CSettingFile::ReadFile(held.c_str(), text, CSettingFile::TextAnsi), 0);
    EXPECT_EQ(text, L"kept");
}

TEST(WriteFile, BytesOfEachTextMode)
{
    struct Case {
        std::wstring text;
        CSettingFile::TextMode mode;
        std::string expected;
    };
    // The mark is written even for an empty text, which gives three bytes in UTF-8 and two in
    // UTF-16, while an empty ANSI file has none. TextUtf8NoDetect differs from TextUtf8 only in
    // reading; both write the same bytes.
    const Case cases[] = {
        {L"a" W_ZHONG L"\r\n", CSettingFile::TextAnsi, "a" GBK_ZHONG "\r\n"},
        {L"a" W_ZHONG, CSettingFile::TextUtf8, "\xEF\xBB\xBF" "a" UTF8_ZHONG},
        {L"a" W_ZHONG, CSettingFile::TextUtf8NoDetect, "\xEF\xBB\xBF" "a" UTF8_ZHONG},
        {L"a" W_ZHONG, CSettingFile::TextUtf16, "\xFF\xFE" "a\0\x2D\x4E"s},
        {L"", CSettingFile::TextAnsi, ""},
        {L"", CSettingFile::TextUtf8, "\xEF\xBB\xBF"},
        {L"", CSettingFile::TextUtf16, "\xFF\xFE"},
        // Every U+FEFF is left out: only the mark written first remains.
        {L"\xFEFF" L"a\xFEFF" L"b\xFEFF", CSettingFile::TextUtf8, "\xEF\xBB\xBF" "ab"},
        {L"\xFEFF" L"a\xFEFF" L"b", CSettingFile::TextUtf16, "\xFF\xFE" "a\0b\0"s},
        {L"\xFEFF\xFEFF", CSettingFile::TextUtf16, "\xFF\xFE"},
    };
    ScratchFolder folder;
    const std::wstring path = folder.File(L"write.txt");
    for (const Case& c : cases) {
        // All cases write to the same path, so a shorter text also has to remove the tail of the
        // longer one before it.
        EXPECT_EQ(CSettingFile::WriteFile(path.c_str(), c.text.c_str(), c.mode), 1);
        EXPECT_EQ(FileBytes(path), c.expected) << testing::PrintToString(c.text) << " mode " << c.mode;
    }
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"write.txt"});  // no temporary file left
}

TEST(WriteFile, ReadsBackWhatItWrote)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"round.txt");
    // U+1F600 lies outside the basic plane: two units in UTF-16 and four bytes in UTF-8, so a
    // conversion that handles units one by one would damage it.
    const std::wstring text = L"k=" W_ZHONG W_WEN L"\r\nx=\x00E9\U0001F600\r\n";
    for (auto mode : {CSettingFile::TextUtf8, CSettingFile::TextUtf16, CSettingFile::TextUtf8NoDetect}) {
        ASSERT_EQ(CSettingFile::WriteFile(path.c_str(), text.c_str(), mode), 1);
        CString back;
        // TextAnsi is asked for on purpose: the mark at the start of the file has to lead the
        // reader to the right encoding in all three modes.
        ASSERT_EQ(CSettingFile::ReadFile(path.c_str(), back, CSettingFile::TextAnsi), 1);
        EXPECT_EQ(Text(back), text) << "mode " << mode;
    }
}

TEST(WriteFile, FailuresLeaveTheOldContent)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"old.txt");
    ASSERT_TRUE(WriteBytes(path, "old=1\r\n"));

    // An unknown text mode writes nothing.
    EXPECT_EQ(CSettingFile::WriteFile(path.c_str(), L"new", static_cast<CSettingFile::TextMode>(4)), 0);
    // A negative value as well as one that is too large, so the mode has to be checked at both
    // ends.
    EXPECT_EQ(CSettingFile::WriteFile(path.c_str(), L"new", static_cast<CSettingFile::TextMode>(-1)), 0);
    EXPECT_EQ(CSettingFile::WriteFile(path.c_str(), nullptr, CSettingFile::TextAnsi), 0);
    EXPECT_EQ(FileBytes(path), "old=1\r\n");
    const std::wstring never = folder.File(L"never.txt");
    // A refused mode must not create the file either, so it has to be rejected before anything is
    // opened for writing.
    EXPECT_EQ(CSettingFile::WriteFile(never.c_str(), L"new", static_cast<CSettingFile::TextMode>(9)), 0);
    EXPECT_EQ(FileBytes(never), "<missing>");

    // A file another program holds open.
    const DWORD shares[] = {0, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    // Even a holder that shares reading, writing and deleting makes the write return 0.
    for (DWORD share : shares) {
        FileHandle holder = Hold(path, share);
        ASSERT_TRUE(holder);
        EXPECT_EQ(CSettingFile::WriteFile(path.c_str(), L"new", CSettingFile::TextAnsi), 0) << "share " << share;
        // Released before the check because FileBytes could not open the file under share mode 0
        // and would return "<missing>".
        holder.reset();
        EXPECT_EQ(FileBytes(path), "old=1\r\n");
    }

    // A read-only file, a folder, a folder that does not exist, no path.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CSettingFile::WriteFile(path.c_str(), L"new", CSettingFile::TextAnsi), 0);
    EXPECT_EQ(FileBytes(path), "old=1\r\n");
    EXPECT_EQ(CSettingFile::WriteFile(folder.File(L"").c_str(), L"new", CSettingFile::TextAnsi), 0);
    EXPECT_EQ(CSettingFile::WriteFile(folder.File(L"no\\such.txt").c_str(), L"new", CSettingFile::TextAnsi), 0);
    EXPECT_EQ(CSettingFile::WriteFile(nullptr, L"new", CSettingFile::TextAnsi), 0);
    // Neither the refused "never.txt" nor any temporary file may remain after all these failures.
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"old.txt"});
}

TEST(WriteFile, KeepsTheAttributesOfTheFileItReplaces)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"hidden.txt");
    ASSERT_TRUE(WriteBytes(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(CSettingFile::WriteFile(path.c_str(), L"new", CSettingFile::TextAnsi), 1);
    EXPECT_EQ(FileBytes(path), "new");
    // The archive bit is masked out; what counts is that the file is still hidden and has not
    // become read-only.
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), FILE_ATTRIBUTE_HIDDEN);

}

TEST(WriteFile, InPlaceWhereNoFileCanBeCreatedBesideIt)
{
    // A name so long that no longer name fits beside it in the folder.
    ScratchFolder folder;
    // The name has 254 characters, and an NTFS name may have 255, so a temporary name made by
    // adding a suffix of two or more characters cannot exist here. The write still has to succeed.
    const std::wstring path = folder.File(std::wstring(250, L'n') + L".ini");
    ASSERT_TRUE(WriteBytes(path, "old"));
    EXPECT_EQ(CSettingFile::WriteFile(path.c_str(), L"new=1\r\n", CSettingFile::TextUtf8), 1);
    EXPECT_EQ(FileBytes(path), "\xEF\xBB\xBFnew=1\r\n");
    EXPECT_EQ(folder.Names().size(), 1u);
}

// Both names lead to one file. Moving a new file over "link.ini" would break that tie and leave
// "settings.ini" with the old content, so the data has to go into the existing file.
TEST(WriteFile, EveryNameOfALinkedFileSeesTheNewContent)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"settings.ini"), link = folder.File(L"link.ini");
    ASSERT_TRUE(WriteBytes(path, "old"));
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), path.c_str(), nullptr)) << GetLastError();
    EXPECT_EQ(CSettingFile::WriteFile(link.c_str(), L"new", CSettingFile::TextAnsi), 1);
    EXPECT_EQ(FileBytes(path), "new");
    EXPECT_EQ(FileBytes(link), "new");
}

// After each kill the file has to be byte for byte one of three complete contents: the short first
// text or one of the helper's two large ones. They are produced here through the same WriteFile
// call, so marks and encoding match.
TEST(WriteFile, StoppedInTheMiddleOfAWriteLeavesAWholeFile)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"big.txt");
    ASSERT_EQ(CSettingFile::WriteFile(path.c_str(), L"old=1\r\n", CSettingFile::TextAnsi), 1);
    const std::string old = FileBytes(path);
    std::string whole[2];
    for (int i = 0; i < 2; ++i) {
        // L"ab"[i] picks the letter: L'a' in the first pass, L'b' in the second, as in the helper.
        // Each text has 200000 lines of 62 units, so the file is 24,800,002 bytes with its mark.
        ASSERT_EQ(CSettingFile::WriteFile(path.c_str(), RewriteText(L"ab"[i], kRewriteLines).c_str(), CSettingFile::TextUtf16), 1);
        whole[i] = FileBytes(path);
    }

    const std::wstring helper = HelperPath(L"settings_rewrite_helper.exe");
    for (int round = 0; round < 10; ++round) {
        // The quotes keep a path with spaces in one piece; the helper gives up unless it gets
        // exactly one argument. The string is built anew in each round because CreateProcessW may
        // change the buffer it is given.
        std::wstring command = L"\"" + helper + L"\" \"" + path + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        ASSERT_TRUE(CreateProcessW(helper.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &started));
        // Only the process is waited for; closing the thread handle does not stop the thread.
        CloseHandle(started.hThread);
        const KernelHandle process(started.hProcess);
        // The delay grows from 200 to 407 milliseconds over the ten rounds, so that the kill falls
        // at different points of the helper's writing.
        Sleep(200 + 23 * round);
        TerminateProcess(process.get(), 9);
        // TerminateProcess only starts the ending. The file is read after the process is gone,
        // when its handles are closed and it can write no more.
        ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);

        // A file that is gone or cannot be opened gives "<missing>", which matches none of the
        // three contents and so fails as well.
        const std::string now = FileBytes(path);
        EXPECT_TRUE(now == old || now == whole[0] || now == whole[1])
            << "round " << round << ": " << now.size() << " bytes, a file cut short";
    }
}
