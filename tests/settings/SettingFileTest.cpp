// The settings table: how a file becomes a table, and when and how it is written back.
#include "SettingFile.h"

#include "../text/TextTestSupport.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace std::string_literals;

namespace {

using Table = std::map<std::wstring, std::wstring>;

// Both strings are built from pointer and length, so a zero inside a value survives the copy:
// L"x\0y" stays three units long, where a copy from the pointer alone would end at L"x".
Table TableOf(CSettingFile& settings)
{
    Table table;
    for (const auto& entry : settings.GetValues())
        table[std::wstring(entry.first.GetString(), entry.first.GetLength())] =
            std::wstring(entry.second.GetString(), entry.second.GetLength());
    return table;
}

// A settings file with "=" and CR LF, in ANSI text unless the mode says otherwise.
CSettingFile Open(const std::wstring& path, CSettingFile::Mode mode,
                  CSettingFile::TextMode textMode = CSettingFile::TextAnsi)
{
    // A caller that gives the result no name holds a temporary, destroyed at the end of its
    // statement. In `Open(path, mode).Set(...)` the write-back has therefore run before the next
    // line reads the file.
    return CSettingFile(path.c_str(), mode, textMode, L"=", L"\r\n");
}

}  // namespace

// Traces one text through the parser. "k=v=w" splits at the first "=" into "k" and "v=w";
// "novalue" and the empty line have no separator and give no entry; "=x" gives an empty key.
// Spaces around "=" stay part of key and value, and the last line counts without a line end.
TEST(SettingTable, OnlyTheFirstSeparatorDividesAndTheFirstLineOfAKeyWins)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"rules.ini");
    ASSERT_TRUE(WriteBytes(path, "k=v=w\r\nnovalue\r\n=x\r\nk2=\r\nkey = value\r\ndup=1\r\ndup=2\r\n\r\n"
                                 "B=upper\r\n" GBK_ZHONG "=" GBK_WEN "\r\nlast=no line end"));
    CSettingFile settings = Open(path, CSettingFile::ModeRead);
    const Table expected = {{L"", L"x"},          {L"B", L"upper"},        {L"dup", L"1"},
                            {L"k", L"v=w"},       {L"k2", L""},            {L"key ", L" value"},
                            {L"last", L"no line end"}, {W_ZHONG, W_WEN}};
    EXPECT_EQ(TableOf(settings), expected);
    // Ordinal order of UTF-16 code units: "" < "B" < "dup" < ... < U+4E2D.
    EXPECT_EQ(settings.GetValues().begin()->first, L"");
    EXPECT_EQ(settings.GetValues().rbegin()->first, W_ZHONG);
}

TEST(SettingTable, SeparatorsOfSeveralCharacters)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"multi.ini");
    // "c:2" holds only half of the ":=" separator, so it gives no entry.
    ASSERT_TRUE(WriteBytes(path, "a:=1||b:=2:=3||c:2||"));
    {
        // The block ends the object's life before the file is compared, because the destructor
        // does the writing.
        CSettingFile settings(path.c_str(), CSettingFile::ModeWrite, CSettingFile::TextAnsi, L":=", L"||");
        EXPECT_EQ(TableOf(settings), (Table{{L"a", L"1"}, {L"b", L"2:=3"}}));
        settings.Set(L"0", L"zero");
    }
    // The file is rebuilt from the table, not edited: the new key "0" sorts first, and "c:2",
    // which never became an entry, is gone.
    EXPECT_EQ(FileBytes(path), "0:=zero||a:=1||b:=2:=3||");
}

TEST(SettingTable, SetGetDel)
{
    ScratchFolder folder;
    CSettingFile settings = Open(folder.File(L"none.ini"), CSettingFile::ModeRead);
    EXPECT_TRUE(settings.GetValues().empty());
    // Set returns 1 both for a new key and for a replaced value, so the result does not tell the
    // two apart.
    EXPECT_EQ(settings.Set(L"k", L"1"), 1);
    EXPECT_EQ(settings.Set(L"k", L"2"), 1);
    EXPECT_EQ(settings.Get(L"k", L"default"), L"2");
    EXPECT_EQ(settings.Get(L"absent", L"default"), L"default");
    // A null default counts as an empty string, and a null key is handled like an absent one.
    EXPECT_EQ(settings.Get(L"absent", nullptr), L"");
    EXPECT_EQ(settings.Get(nullptr, L"default"), L"default");
    EXPECT_EQ(settings.Del(L"k"), 1);
    EXPECT_EQ(settings.Del(L"k"), 0);
    EXPECT_EQ(settings.Del(nullptr), 0);
    EXPECT_EQ(settings.Set(nullptr, L"v"), 0);
    // "k" was deleted above, so the empty table checked below also shows that a refused Set leaves
    // no entry behind.
    EXPECT_EQ(settings.Set(L"k", nullptr), 0);
    EXPECT_TRUE(settings.GetValues().empty());
}

// The encoding found on reading does not carry over to writing. The file starts with a UTF-8 mark,
// yet an object opened as TextAnsi writes it back without one.
TEST(SettingWriteBack, DetectedOnReadingWrittenInTheObjectsTextMode)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"utf8.ini");
    // The literal is split after the mark because "b" is a hexadecimal digit and would otherwise
    // be taken into the \xBF escape.
    ASSERT_TRUE(WriteBytes(path, "\xEF\xBB\xBF" "b=2\r\na=1\r\n"));
    {
        CSettingFile settings = Open(path, CSettingFile::ModeWrite);
        EXPECT_EQ(settings.textMode, CSettingFile::TextAnsi);
        EXPECT_EQ(TableOf(settings), (Table{{L"a", L"1"}, {L"b", L"2"}}));
    }
    EXPECT_EQ(FileBytes(path), "a=1\r\nb=2\r\n");

    struct Case {
        CSettingFile::TextMode mode;
        std::string expected;
    };
    // The UTF-16 row needs the s suffix, since a plain literal would end at its first zero byte.
    // U+4E2D is stored low byte first, as 2D 4E.
    const Case cases[] = {
        {CSettingFile::TextAnsi, "k=" GBK_ZHONG "\r\n"},
        {CSettingFile::TextUtf8, "\xEF\xBB\xBF" "k=" UTF8_ZHONG "\r\n"},
        {CSettingFile::TextUtf8NoDetect, "\xEF\xBB\xBF" "k=" UTF8_ZHONG "\r\n"},
        {CSettingFile::TextUtf16, "\xFF\xFE" "k\0=\0\x2D\x4E\r\0\n\0"s},
    };
    for (const Case& c : cases) {
        // Each mode gets its own file, so every case starts from a missing file and not from the
        // output of the case before.
        const std::wstring file = folder.File(L"mode" + std::to_wstring(c.mode) + L".ini");
        Open(file, CSettingFile::ModeReadWrite, c.mode).Set(L"k", W_ZHONG);
        EXPECT_EQ(FileBytes(file), c.expected) << "mode " << c.mode;
    }
}

TEST(SettingWriteBack, OnlyInTheWritingModesAndOnlyWhenTheTableHoldsEntries)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"modes.ini");
    const std::string original = "a=1\r\nb=2\r\n";
    ASSERT_TRUE(WriteBytes(path, original));

    Open(path, CSettingFile::ModeRead).Set(L"c", L"3");
    EXPECT_EQ(FileBytes(path), original);
    // The value 3 is neither of the two writing modes, as both of those do write further down, so
    // the object only reads.
    Open(path, static_cast<CSettingFile::Mode>(3)).Set(L"c", L"3");
    EXPECT_EQ(FileBytes(path), original);
    {
        CSettingFile settings = Open(path, CSettingFile::ModeWrite);
        settings.Del(L"a");
        settings.Del(L"b");
    }
    EXPECT_EQ(FileBytes(path), original);  // an empty table never empties the file

    Open(path, CSettingFile::ModeWrite).Del(L"a");
    EXPECT_EQ(FileBytes(path), "b=2\r\n");
    // ModeReadWrite also loads the file first: "b" comes from disk and is kept beside the new "a".
    Open(path, CSettingFile::ModeReadWrite).Set(L"a", L"0");
    EXPECT_EQ(FileBytes(path), "a=0\r\nb=2\r\n");

    // A missing file: created when the table has entries, else left missing.
    const std::wstring fresh = folder.File(L"fresh.ini");
    // Created and destroyed in one statement with an empty table, so no file appears.
    Open(fresh, CSettingFile::ModeWrite);
    EXPECT_EQ(FileBytes(fresh), "<missing>");
    Open(fresh, CSettingFile::ModeWrite).Set(L"new", L"1");
    EXPECT_EQ(FileBytes(fresh), "new=1\r\n");
}

TEST(SettingWriteBack, ACopyWritesBackOnItsOwn)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"copy.ini");
    ASSERT_TRUE(WriteBytes(path, "k=file\r\n"));
    {
        CSettingFile first = Open(path, CSettingFile::ModeWrite);
        first.Set(L"k", L"first");
        {
            // The copy starts with the table as it stands now, including the unsaved "first". From
            // here on the two tables are separate, so "only" never reaches the original.
            CSettingFile second(first);
            EXPECT_EQ(second.Get(L"k", nullptr), L"first");
            second.Set(L"k", L"second");
            second.Set(L"only", L"second");
            EXPECT_EQ(first.Get(L"only", L"absent"), L"absent");
        }
        EXPECT_EQ(FileBytes(path), "k=second\r\nonly=second\r\n");
    }
    // The original writes its whole table over the copy's output; nothing is merged, so the line
    // "only=second" disappears.
    EXPECT_EQ(FileBytes(path), "k=first\r\n");  // the one destroyed last decides
}

TEST(SettingWriteBack, UnusableSeparatorsTextModesAndFilesLeaveTheFileAsItWas)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"kept.ini");
    const std::string original = "a=1\r\n";
    ASSERT_TRUE(WriteBytes(path, original));

    // Each pair has one usable separator and one that is empty or null, so either fault alone must
    // be enough to stop both reading and writing.
    const wchar_t* separators[][2] = {{L"", L"\r\n"}, {L"=", L""}, {nullptr, L"\r\n"}, {L"=", nullptr}};
    for (const auto& pair : separators) {
        CSettingFile settings(path.c_str(), CSettingFile::ModeWrite, CSettingFile::TextAnsi, pair[0], pair[1]);
        EXPECT_TRUE(settings.GetValues().empty());
        // Without this entry the file would be left alone merely because the table is empty.
        settings.Set(L"b", L"2");
    }
    EXPECT_EQ(FileBytes(path), original);

    {
        // The unknown mode 7 does no harm on reading, where detection decides, but it stops the
        // write-back.
        CSettingFile settings = Open(path, CSettingFile::ModeWrite, static_cast<CSettingFile::TextMode>(7));
        EXPECT_EQ(TableOf(settings), (Table{{L"a", L"1"}}));  // reading detected ANSI
        settings.Set(L"b", L"2");
    }
    EXPECT_EQ(FileBytes(path), original);

    // This comes last because a read-only file would also stay unchanged in the steps above,
    // whatever their separators or text mode.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    Open(path, CSettingFile::ModeWrite).Set(L"b", L"2");
    EXPECT_EQ(FileBytes(path), original);
}

TEST(SettingWriteBack, ZeroUnitsOfUtf16TextEndTheirPieceWhenWritten)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"zero.ini");
    // The literal is split before "2" because "\02" would be read as one octal escape instead of a
    // zero byte and a digit.
    ASSERT_TRUE(WriteBytes(path, "\xFF\xFE" "a\0=\0x\0\0\0y\0\r\0\n\0b\0=\0" "2\0\r\0\n\0"s));
    {
        CSettingFile settings = Open(path, CSettingFile::ModeWrite, CSettingFile::TextUtf16);
        EXPECT_EQ(TableOf(settings), (Table{{L"a", L"x\0y"s}, {L"b", L"2"}}));
        settings.Set(L"c", L"3");
    }
    // Each piece as far as its first zero, as the "%s" format of the entries takes it.
    EXPECT_EQ(FileBytes(path), "\xFF\xFE" "a\0=\0x\0\r\0\n\0b\0=\0" "2\0\r\0\n\0c\0=\0" "3\0\r\0\n\0"s);
}

TEST(SettingTable, FilesThatAreNotSettingsAndHugeLines)
{
    ScratchFolder folder;
    const std::wstring binary = folder.File(L"binary.dat");
    std::string noise(65536, '\0');
    unsigned int state = 12345;
    // A fixed start value gives the same noise on each run, so a failure can be repeated. The
    // unsigned product wraps by definition, and the top byte is taken because the low bits of such
    // a generator repeat quickly.
    for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    noise[5000] = '=';
    ASSERT_TRUE(WriteBytes(binary, noise));
    for (auto mode : {CSettingFile::TextAnsi, CSettingFile::TextUtf8NoDetect}) {
        CSettingFile settings(binary.c_str(), CSettingFile::ModeRead, mode, L"=", L"\r\n");
        EXPECT_LE(settings.GetValues().size(), 1u);
    }
    EXPECT_EQ(FileBytes(binary), noise);

    const std::wstring huge = folder.File(L"huge.ini");
    // The value has 3,145,728 characters, after a first line of 1,048,576 without a separator.
    const std::string value(3 << 20, 'v');
    ASSERT_TRUE(WriteBytes(huge, std::string(1 << 20, 'x') + "\r\nk=" + value + "\r\n"));
    {
        CSettingFile settings = Open(huge, CSettingFile::ModeWrite);
        EXPECT_EQ(settings.GetValues().size(), 1u);
        EXPECT_EQ(settings.Get(L"k", nullptr).GetLength(), static_cast<int>(value.size()));
    }
    // No entry was changed, yet the file is written: the long first line is dropped because it
    // never became an entry.
    EXPECT_EQ(FileBytes(huge), "k=" + value + "\r\n");
}
