// Document files: the exact bytes written in each encoding, the exact notes of each read
// and write, files read back as written, and a save that never leaves half a document.
#include "MarkupTestSupport.h"

#include <windows.h>

#include "TempFolder.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// A folder of its own for each test, removed with what is in it.
class Folder : public testing_support::TempFolder {
public:
    Folder() : TempFolder(L"tovrel-xml-") {}
    std::wstring File(const wchar_t* name) const { return Path(name); }
    // The names in the folder, those starting with a dot left out.
    std::vector<std::wstring> Names() const
    {
        // Counts and lists taken from this cover only names that do not start with a dot.
        std::vector<std::wstring> names = TempFolder::Names();
        // remove_if only moves the kept names to the front and returns where they end; erase then
        // cuts off the leftover tail.
        names.erase(std::remove_if(names.begin(), names.end(), [](const std::wstring& name) { return name[0] == L'.'; }),
                    names.end());
        return names;
    }
};

// Opening for output empties an existing file, so a shorter document leaves nothing of a longer
// one behind. The stream closes when the function returns, before the path is opened again. A
// failed open or write is not reported here.
void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // Binary mode keeps the bytes exact; in text mode Windows would turn each line feed into two
    // bytes.
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// only a comparison with non-empty bytes also proves that the file was there.
std::string ReadBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    // The streambuf iterator hands over every byte, white space and nulls included, where a
    // formatted istream_iterator would skip white space.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ReadCase {
    const char* name;
    // A std::string with an explicit length where the bytes hold nulls; a plain literal would end
    // at the first one.
    std::string bytes;
    bool loaded;  // Load's answer
    // Null means the text is not compared, for a case where only the notes and the flags matter.
    const wchar_t* text;
    // The notes in the order they are made. The read length leaves out the mark and counts units
    // of the file's encoding: ten bytes of UTF-16 are two of mark and eight of text, so length 4.
    const wchar_t* result;
    // Just the flags that tell which mark was found; 0 for a file without one.
    int markFlags;
};

// The lengths can be checked by hand: 3 + 1100 + 2 + 4 = 1109 bytes of GBK become 1108 units, as
// one character took two bytes. The ANSI cases expect D6 D0 to become U+4E2D, so they need a
// system whose ANSI code page is GBK or agrees with it there. The HTML case is converted in full,
// yet Load answers false because its meta tag is never ended.
const ReadCase kReads[] = {
    {"empty file", "", false, L"", L"<read encoding=\"\" length=\"0\"/>", 0},
    {"only a mark", "\xEF\xBB\xBF", false, L"", L"<bom/><read encoding=\"UTF-8\" length=\"0\"/>", CMarkup::DocUtf8Preamble},
    {"UTF-8 with mark", "\xEF\xBB\xBF<r/>", true, L"<r/>",
     L"<bom/><read encoding=\"UTF-8\" length=\"4\"/><converted_to encoding=\"UTF-16\" length=\"4\"/>",
     CMarkup::DocUtf8Preamble},
    {"UTF-16LE with mark", std::string("\xFF\xFE<\0r\0/\0>\0", 10), true, L"<r/>",
     L"<bom/><read encoding=\"UTF-16LE\" length=\"4\"/>", CMarkup::DocUtf16LeFile},
    {"UTF-16BE with mark", std::string("\xFE\xFF\0<\0r\0/\0>", 10), true, L"<r/>",
     L"<bom/><read encoding=\"UTF-16BE\" length=\"4\"/><endian_swap/>", CMarkup::DocUtf16BeFile},
    {"declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", true,
     L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\x00E9</r>",
     L"<read encoding=\"ISO-8859-1\" length=\"51\"/><converted_to encoding=\"UTF-16\" length=\"51\"/>", 0},
    {"declared GB2312", "<?xml version=\"1.0\" encoding=\"GB2312\"?><r>\xD6\xD0</r>", true,
     L"<?xml version=\"1.0\" encoding=\"GB2312\"?><r>\x4E2D</r>",
     L"<read encoding=\"GB2312\" length=\"48\"/><converted_to encoding=\"UTF-16\" length=\"47\"/>", 0},
    {"begins with < : UTF-8 without detection", "<r>\xE4\xB8\xAD</r>", true, L"<r>\x4E2D</r>",
     L"<read encoding=\"UTF-8\" length=\"10\"/><converted_to encoding=\"UTF-16\" length=\"8\"/>", 0},
    {"begins with < but is GBK: the ANSI code page", "<a><b n=\"x\">\xD6\xD0\xCE\xC4</b></a>", true,
     L"<a><b n=\"x\">\x4E2D\x6587</b></a>",
     L"<read encoding=\"\" length=\"24\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"22\"/>", 0},
    {"begins with <, GBK only after the first 1024 bytes", "<r>" + std::string(1100, 'x') + "\xB0\xA1</r>", true,
     nullptr, L"<read encoding=\"\" length=\"1109\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"1108\"/>",
     0},
    {"detected UTF-8", " <r>\xE4\xB8\xAD</r>", true, L" <r>\x4E2D</r>",
     L"<read encoding=\"UTF-8\" length=\"11\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"9\"/>", 0},
    {"ANSI fallback", " <r>\xB0\xA1</r>", true, L" <r>\x554A</r>",
     L"<read encoding=\"\" length=\"10\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"9\"/>", 0},
    {"HTML meta charset", "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head>"
                          "<body>\xD6\xD0</body></html>",
     false, nullptr,
     L"<read encoding=\"gbk\" length=\"106\"/><converted_to encoding=\"UTF-16\" length=\"105\"/>"
     L"<unended_start_tag tagname=\"meta\" offset=\"12\" offset2=\"78\"/>",
     0},
    {"nulls removed", std::string("<r>a\0b</r>", 10), true, L"<r>ab</r>",
     L"<read encoding=\"UTF-8\" length=\"10\"/><nulls_removed count=\"1\"/><converted_to encoding=\"UTF-16\" length=\"9\"/>",
     0},
};

TEST(Files, ReadEachEncoding)
{
    Folder folder;
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder.File(L"read.xml");
        WriteBytes(path, c.bytes);
        // A new document for each case, so that no flag or note of the case before can pass for
        // one of this case.
        Inspect doc;
        EXPECT_EQ(c.loaded, doc.Load(path.c_str()));
        if (c.text) {
            EXPECT_EQ(std::wstring(c.text), W(doc.GetDoc()));
        }
        EXPECT_EQ(std::wstring(c.result), W(doc.GetResult()));
        // The mask leaves the three mark flags; other document flags are not judged here.
        EXPECT_EQ(c.markFlags, doc.GetDocFlags() & (CMarkup::DocUtf8Preamble | CMarkup::DocUtf16LeFile | CMarkup::DocUtf16BeFile));
        EXPECT_TRUE(RecordsHold(doc));
    }
}

// A GBK document without mark or declaration keeps its characters through Load and Save
// (written back as UTF-8, the text declaring no encoding); valid UTF-8 reads as before.
TEST(Files, TextThatIsNotUtf8KeepsItsCharacters)
{
    Folder folder;
    const std::wstring path = folder.File(L"gbk.xml");
    WriteBytes(path, "<a><b n=\"x\">\xD6\xD0\xCE\xC4</b></a>");
    Inspect doc;
    ASSERT_TRUE(doc.Load(path.c_str()));
    // The first find sets the main position and the second the child position below it, which the
    // two GetChild calls then read.
    ASSERT_TRUE(doc.FindElem(L"a") && doc.FindChildElem(L"b"));
    EXPECT_EQ(L"\x4E2D\x6587", W(doc.GetChildData()));
    EXPECT_EQ(L"x", W(doc.GetChildAttrib(L"n")));
    // Save without a path writes to the path given to Load, so the GBK bytes are replaced in
    // place.
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ("<a><b n=\"x\">\xE4\xB8\xAD\xE6\x96\x87</b></a>", ReadBytes(path));
    ASSERT_TRUE(doc.Load(path.c_str()));
    // The four GBK bytes have become six, so 24 bytes are now 26, while the text is still 22
    // units. The detection note is gone because the text begins with '<' and is valid UTF-8.
    EXPECT_EQ(L"<read encoding=\"UTF-8\" length=\"26\"/><converted_to encoding=\"UTF-16\" length=\"22\"/>",
              W(doc.GetResult()));
    EXPECT_EQ(L"<a><b n=\"x\">\x4E2D\x6587</b></a>", W(doc.GetDoc()));

    // The caller learns the encoding the bytes were read in: the ANSI code page (empty).
    WriteBytes(path, "<r>\xD6\xD0</r>");
    // The encoding argument works both ways: passed empty it comes back with what was found,
    // passed with a name it decides how the bytes are read.
    CString text, encoding;
    ASSERT_TRUE(CMarkup::ReadTextFile(path.c_str(), text, nullptr, nullptr, &encoding));
    EXPECT_EQ(L"<r>\x4E2D</r>", W(text));
    EXPECT_EQ(L"", W(encoding));
    // An encoding the caller names is used as it is.
    CString named(L"UTF-8");
    ASSERT_TRUE(CMarkup::ReadTextFile(path.c_str(), text, nullptr, nullptr, &named));
    // D6 opens a two-byte sequence, but D0 cannot continue it and has no continuation byte of its
    // own, so each byte becomes one replacement character.
    EXPECT_EQ(L"<r>\xFFFD\xFFFD</r>", W(text));
}

// One document is loaded three times, so every expected line also shows that nothing of the
// previous load's error is left in it.
TEST(Files, ErrorLines)
{
    Folder folder;
    const std::wstring path = folder.File(L"e.xml");
    WriteBytes(path, "");
    Inspect doc;
    doc.Load(path.c_str());
    EXPECT_FALSE(doc.IsWellFormed());
    EXPECT_EQ(L"length 0", W(doc.GetError()));
    // Two bytes of mark and one UTF-16 unit, hence length 1 in the line below.
    WriteBytes(path, std::string("\xFF\xFE<\0", 4));
    doc.Load(path.c_str());
    // Position 0 means the line starts with this text; what follows it is left open.
    EXPECT_EQ(0u, W(doc.GetError()).find(L"BOM + UTF-16LE length 1"));
    WriteBytes(path, "\xEF\xBB\xBFhello world!");
    doc.Load(path.c_str());
    EXPECT_EQ(L"BOM + UTF-8 length 12 to UTF-16 length 12 no root element", W(doc.GetError()));
}

TEST(Files, MissingFile)
{
    Folder folder;
    // The text starts out filled, so finding it empty afterwards proves that the failed read
    // cleared it.
    CString text(L"old"), result;
    EXPECT_FALSE(CMarkup::ReadTextFile(folder.File(L"missing.xml").c_str(), text, &result));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(0, result.Find(L"<file_error msg=\""));
    // 2 is the system's code for a file that was not found.
    EXPECT_NE(-1, result.Find(L" n=\"2\"/>"));
    // Find gives the first match, so a first "/>" in the last two characters means that no other
    // entry comes before it.
    EXPECT_EQ(result.GetLength() - 2, result.Find(L"/>"));  // one entry
    Inspect doc;
    EXPECT_FALSE(doc.Load(folder.File(L"missing.xml").c_str()));
    EXPECT_EQ(0, doc.Used());
    EXPECT_FALSE(doc.FindElem());
    EXPECT_FALSE(CMarkup::ReadTextFile(nullptr, text, &result));
    // Building on the empty document a failed Load leaves.
    EXPECT_TRUE(doc.AddElem(L"root"));
    EXPECT_EQ(L"<root/>\r\n", W(doc.GetDoc()));
    EXPECT_TRUE(RecordsHold(doc));
    Inspect again;
    again.Load(folder.File(L"missing.xml").c_str());
    EXPECT_FALSE(again.AddSubDoc(L"<a/><b/>"));
    EXPECT_TRUE(RecordsHold(again));
    // AddSubDoc answers false for two root elements but does not undo its work: record 0 has a
    // first child afterwards, and the records are still consistent.
    EXPECT_NE(0, again.Rec(0).firstChild);
}

struct WriteCase {
    const char* name;
    // Passed in to choose the form of the file, and expected back unchanged after the write and
    // again from reading the file.
    int flags;
    const wchar_t* text;
    std::string bytes;
    // The converted_from length counts UTF-16 units, the write length units of the file without
    // its mark: in the GBK case 36 of declaration and 8 of element give 44, and the one two-byte
    // character makes that 45 bytes.
    const wchar_t* result;
};

const WriteCase kWrites[] = {
    {"UTF-8 without mark", 0, L"<r>\x4E2D</r>", "<r>\xE4\xB8\xAD</r>",
     L"<converted_from encoding=\"UTF-16\" length=\"8\"/><write encoding=\"UTF-8\" length=\"10\"/>"},
    {"UTF-8 with mark", CMarkup::DocUtf8Preamble, L"<r/>", "\xEF\xBB\xBF<r/>",
     L"<bom/><converted_from encoding=\"UTF-16\" length=\"4\"/><write encoding=\"UTF-8\" length=\"4\"/>"},
    {"UTF-16LE", CMarkup::DocUtf16LeFile, L"<r>\x4E2D</r>", std::string("\xFF\xFE<\0r\0>\0\x2D\x4E<\0/\0r\0>\0", 18),
     L"<bom/><write encoding=\"UTF-16LE\" length=\"8\"/>"},
    {"UTF-16BE", CMarkup::DocUtf16BeFile, L"<r/>", std::string("\xFE\xFF\0<\0r\0/\0>", 10),
     L"<bom/><endian_swap/><write encoding=\"UTF-16BE\" length=\"4\"/>"},
    {"GBK", 0, L"<?xml version=\"1.0\" encoding=\"GBK\"?><r>\x4E2D</r>",
     "<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xD6\xD0</r>",
     L"<converted_from encoding=\"UTF-16\" length=\"44\"/><write encoding=\"GBK\" length=\"45\"/>"},
    {"windows-1252", 0, L"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x00E9\x20AC</r>",
     "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE9\x80</r>",
     L"<converted_from encoding=\"UTF-16\" length=\"54\"/><write encoding=\"windows-1252\" length=\"54\"/>"},
    {"conversion loss", 0, L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\x4E2D</r>",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>?</r>",
     L"<converted_from encoding=\"UTF-16\" length=\"51\"/><conversion_loss/><write encoding=\"ISO-8859-1\" length=\"51\"/>"},
    {"GBK: question marks are not losses", 0, L"<?xml version=\"1.0\" encoding=\"GBK\"?><r>?\x4E2D</r>",
     "<?xml version=\"1.0\" encoding=\"GBK\"?><r>?\xD6\xD0</r>",
     L"<converted_from encoding=\"UTF-16\" length=\"45\"/><write encoding=\"GBK\" length=\"46\"/>"},
    {"GBK conversion loss", 0, L"<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xD83D\xDE00</r>",
     "<?xml version=\"1.0\" encoding=\"GBK\"?><r>?" "?</r>",  // the platform writes one mark per unit
     L"<converted_from encoding=\"UTF-16\" length=\"45\"/><conversion_loss/><write encoding=\"GBK\" length=\"45\"/>"},
    {"empty text", 0, L"", "", L"<write encoding=\"\" length=\"0\"/>"},
};

TEST(Files, WriteEachEncodingAndReadBack)
{
    Folder folder;
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder.File(L"write.xml");
        CString result;
        // A copy, because the call may change the flags through the pointer while the table is
        // const.
        int flags = c.flags;
        EXPECT_TRUE(CMarkup::WriteTextFile(path.c_str(), c.text, &result, &flags));
        EXPECT_EQ(c.bytes, ReadBytes(path));
        EXPECT_EQ(std::wstring(c.result), W(result));
        EXPECT_EQ(c.flags, flags);
        // Lost characters cannot be read back, and an empty file is not a successful read. The
        // skip goes by the case's name, so a new lossy case needs "conversion loss" in its name;
        // "question marks are not losses" does not match and is read back.
        if (std::string(c.name).find("conversion loss") != std::string::npos || !*c.text) continue;
        CString text;
        int readFlags = 0;
        EXPECT_TRUE(CMarkup::ReadTextFile(path.c_str(), text, nullptr, &readFlags));
        EXPECT_EQ(std::wstring(c.text), W(text));
        // The flags started at 0, so they were learnt from the mark in the file alone.
        EXPECT_EQ(c.flags, readFlags);
    }
    EXPECT_EQ(1u, folder.Names().size());  // nothing left beside the file
}

// Long documents are converted in pieces: a character the code page lacks is noted
// wherever it falls, and nothing is noted where none is lacking.
TEST(Files, ConversionLossIsNotedAnywhereInALongDocument)
{
    Folder folder;
    const std::wstring path = folder.File(L"long.xml");
    const std::wstring head = L"<?xml version=\"1.0\" encoding=\"GBK\"?><r>";
    // The piece is eight units long, so 2500 of them make a body of exactly 20000.
    std::wstring body;
    while (body.size() < 20000) body += L"\x4E2D\x6587 text ";
    // -1 is the control without a foreign character. The other places count from the start of the
    // body, behind 39 units of declaration and root tag, so 8192 is unit 8231 of the text; 19999
    // puts the character just before the body's last one.
    for (int at : {-1, 0, 300, 8191, 8192, 19999}) {
        std::wstring text = head + body + L"</r>";
        if (at >= 0) text.insert(head.size() + static_cast<size_t>(at), 1, L'\x0E01');  // Thai, not in GBK
        CString result;
        int flags = 0;
        ASSERT_TRUE(CMarkup::WriteTextFile(path.c_str(), text.c_str(), &result, &flags));
        // Compares two booleans, so a missing note fails the test just as a needless one does.
        EXPECT_EQ(at >= 0, W(result).find(L"<conversion_loss/>") != std::wstring::npos) << at;
    }
}

// Save without a path reuses what Load found. The same document is loaded first with a mark and
// then without, and the second file has none, so the mark follows the latest load.
TEST(Files, LoadThenSaveKeepsTheForm)
{
    Folder folder;
    const std::wstring path = folder.File(L"doc.xml");
    WriteBytes(path, "\xEF\xBB\xBF<r/>");
    Inspect doc;
    ASSERT_TRUE(doc.Load(path.c_str()));
    ASSERT_TRUE(doc.FindElem());
    ASSERT_TRUE(doc.SetAttrib(L"a", L"\x4E2D"));
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ("\xEF\xBB\xBF<r a=\"\xE4\xB8\xAD\"/>", ReadBytes(path));
    // Read through the ANSI fallback: written back as UTF-8, the text declaring nothing.
    WriteBytes(path, " <r>\xB0\xA1</r>");
    ASSERT_TRUE(doc.Load(path.c_str()));
    ASSERT_TRUE(doc.Save());
    // B0 A1 was read as U+554A, which is E5 95 8A in UTF-8; the leading space is kept.
    EXPECT_EQ(" <r>\xE5\x95\x8A</r>", ReadBytes(path));
    // Save(path) leaves the loaded path as it was.
    ASSERT_TRUE(doc.Save(folder.File(L"other.xml").c_str()));
    WriteBytes(path, "<x/>");
    ASSERT_TRUE(doc.Load(path.c_str()));
    EXPECT_EQ(L"<x/>", W(doc.GetDoc()));
    // Never loaded: nowhere to save.
    Inspect fresh(MCD_CSTR(L"<a/>"));
    EXPECT_FALSE(fresh.Save());
    EXPECT_EQ(0, fresh.GetResult().Find(L"<file_error msg="));
    // The copy has nowhere to save, although the document it was made from was loaded from a file.
    Inspect copy(doc);
    EXPECT_FALSE(copy.Save());
}

TEST(Files, FailedSaveKeepsTheOldFile)
{
    Folder folder;
    const std::wstring path = folder.File(L"held.xml");
    WriteBytes(path, "<old/>");
    CString result;
    {
        // Held open by another owner that shares nothing: it cannot be replaced.
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null. Without the handle
        // nothing would block the write, so the test stops here.
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        // EXPECT, not ASSERT: a failure must still reach CloseHandle, or the file stays locked.
        EXPECT_FALSE(CMarkup::WriteTextFile(path.c_str(), L"<new/>", &result));
        // The handle has to be closed before ReadBytes below, which could not open the file either
        // and would return an empty string.
        CloseHandle(held);
    }
    // Refused as the exclusive open refuses it: one file error, the sharing violation, and
    // no note of bytes written.
    EXPECT_EQ(0, result.Find(L"<file_error msg=\""));
    // The text searched for is nine characters long, so its first match nine from the end means
    // the result closes with it.
    EXPECT_EQ(result.GetLength() - 9, result.Find(L" n=\"32\"/>")) << W(result);
    EXPECT_EQ(-1, result.Find(L"<write"));
    EXPECT_EQ("<old/>", ReadBytes(path));
    EXPECT_EQ(1u, folder.Names().size());  // nothing left beside it
    // Replaced whole when it can be.
    EXPECT_TRUE(CMarkup::WriteTextFile(path.c_str(), L"<new/>", &result));
    // The same path can be written as soon as the handle is closed, so the refusal came from the
    // lock and left nothing that blocks a later write.
    EXPECT_EQ("<new/>", ReadBytes(path));
    EXPECT_EQ(1u, folder.Names().size());
    // A folder that does not exist: no file at all.
    EXPECT_FALSE(CMarkup::WriteTextFile(folder.File(L"no\\such\\x.xml").c_str(), L"<a/>", &result));
    EXPECT_EQ(0, result.Find(L"<file_error msg="));
}

// A read-only file is refused, as the system's exclusive open refuses it: false, one file
// error (access denied), the file and its attributes as they were, also when appending.
TEST(Files, ReadOnlyFileIsNotSaved)
{
    Folder folder;
    const std::wstring path = folder.File(L"locked.xml");
    WriteBytes(path, "<old/>");
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
    Inspect doc;
    ASSERT_TRUE(doc.Load(path.c_str()));
    // SetDoc changes only the text in memory, so the Save further down has something new to write
    // to the loaded path and must still fail.
    ASSERT_TRUE(doc.SetDoc(L"<new/>"));
    // The casts give the list a single type, which a braced list in a range-based for needs.
    for (int flags : {0, int(CMarkup::DocUtf8Preamble), int(CMarkup::DocAppend)}) {
        SCOPED_TRACE(flags);
        CString result;
        int used = flags;
        EXPECT_FALSE(CMarkup::WriteTextFile(path.c_str(), L"<new/>", &result, &used));
        EXPECT_EQ(0, result.Find(L"<file_error msg=\""));
        // Eight characters here, as the code 5 has one digit: the entry again ends the result.
        EXPECT_EQ(result.GetLength() - 8, result.Find(L" n=\"5\"/>")) << W(result);
        EXPECT_EQ("<old/>", ReadBytes(path));
        // Only the two attributes set above are compared; the file system may report others.
        EXPECT_EQ(attributes, GetFileAttributesW(path.c_str()) & attributes);
    }
    EXPECT_FALSE(doc.Save());
    EXPECT_EQ(0, doc.GetResult().Find(L"<file_error msg=\""));
    EXPECT_EQ("<old/>", ReadBytes(path));
    EXPECT_EQ(std::vector<std::wstring>{L"locked.xml"}, folder.Names());
    // Windows refuses to delete a read-only file, so the attribute is cleared before the folder is
    // removed with its contents.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Saving replaces the file's content, not the file: it keeps its attributes, and every
// other name of it (a hard link) sees the new content.
TEST(Files, SaveKeepsAttributesAndLinks)
{
    Folder folder;
    const std::wstring path = folder.File(L"doc.xml"), link = folder.File(L"link.xml");
    WriteBytes(path, "<old/>");
    // Hidden is what tells the two ways of saving apart: a newly created file in place of this one
    // would not have it.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    Inspect doc;
    ASSERT_TRUE(doc.Load(path.c_str()));
    ASSERT_TRUE(doc.SetDoc(L"<new/>"));
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ("<new/>", ReadBytes(path));
    // Only the hidden bit is checked; the archive bit set above is not. The cast gives both sides
    // the same unsigned type.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(L"<converted_from encoding=\"UTF-16\" length=\"6\"/><write encoding=\"UTF-8\" length=\"6\"/>",
              W(doc.GetResult()));

    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    // Needs a file system with hard links, such as NTFS; the error code is printed if the link
    // cannot be made.
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), path.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(doc.SetDoc(L"<linked/>"));
    ASSERT_TRUE(doc.Save(link.c_str()));
    // The save went through the link, so finding the new content under the first name proves that
    // both still name one file. Putting a new file in the link's place would have left "<new/>"
    // here.
    EXPECT_EQ("<linked/>", ReadBytes(path));
    EXPECT_EQ("<linked/>", ReadBytes(link));
    EXPECT_EQ(2u, folder.Names().size());
}

// The first append finds no file and creates it with its mark; the second adds only its text, so
// the mark stands once at the start and the second result has no bom note.
TEST(Files, Append)
{
    Folder folder;
    const std::wstring path = folder.File(L"log.xml");
    int flags = CMarkup::DocUtf8Preamble | CMarkup::DocAppend;
    CString result;
    ASSERT_TRUE(CMarkup::WriteTextFile(path.c_str(), L"<a/>", &result, &flags));
    // The call takes the append flag out of the caller's flags, so it has to be set again before
    // each append; otherwise the next write would replace the file.
    EXPECT_EQ(CMarkup::DocUtf8Preamble, flags);
    flags |= CMarkup::DocAppend;
    ASSERT_TRUE(CMarkup::WriteTextFile(path.c_str(), L"<b/>", &result, &flags));
    EXPECT_EQ("\xEF\xBB\xBF<a/><b/>", ReadBytes(path));
    EXPECT_EQ(L"<converted_from encoding=\"UTF-16\" length=\"4\"/><write encoding=\"UTF-8\" length=\"4\"/>", W(result));
}

TEST(Files, CallersEncoding)
{
    Folder folder;
    const std::wstring path = folder.File(L"enc.xml");
    CString encoding(L"windows-1252");
    CString result;
    // The text declares no encoding, so the caller's is used and U+00E9 becomes the single byte
    // E9.
    ASSERT_TRUE(CMarkup::WriteTextFile(path.c_str(), L"<r>\x00E9</r>", &result, nullptr, &encoding));
    EXPECT_EQ("<r>\xE9</r>", ReadBytes(path));
    CString text;
    CString found;
    ASSERT_TRUE(CMarkup::ReadTextFile(path.c_str(), text, nullptr, nullptr, &found));
    EXPECT_EQ(L"", W(found));  // learnt: begins with '<' but is not UTF-8, so the ANSI code page
    // The same text with neither a declaration nor a caller's encoding is written as UTF-8.
    ASSERT_TRUE(CMarkup::WriteTextFile(path.c_str(), L"<r>\x00E9</r>", &result));
    // The earlier read left the variable empty, so the encoding is learnt afresh; had it held a
    // name, that name would have been used.
    ASSERT_TRUE(CMarkup::ReadTextFile(path.c_str(), text, nullptr, nullptr, &found));
    EXPECT_EQ(L"UTF-8", W(found));  // learnt: begins with '<' and is UTF-8
    ASSERT_TRUE(CMarkup::WriteTextFile(path.c_str(), L"<r>\x00E9</r>", &result, nullptr, &encoding));
    // Naming the encoding makes the text certain whatever the system's ANSI code page is, which is
    // why the text is compared here and not after the first read.
    CString forced(L"windows-1252");
    ASSERT_TRUE(CMarkup::ReadTextFile(path.c_str(), text, nullptr, nullptr, &forced));
    EXPECT_EQ(L"<r>\x00E9</r>", W(text));
}

}  // namespace
