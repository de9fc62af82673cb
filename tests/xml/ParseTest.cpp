// Parsing: the record table after a parse (every field, every link), the repairs of the
// forgiving parser, and the result document and error line for each kind of note.
#include "MarkupTestSupport.h"

namespace {

// Offsets and lengths count units of the text, and length runs from the start tag's '<' to the end
// of the end tag. In <a><b>x</b><c/></a>, b is {3, 8, 3, 4, 1, 1, F}: it starts at 3, covers 8
// units with tags of 3 and 4, and lies at level 1 under record 1. An endTag of 0 means there is no
// separate end tag.
struct ExpectedRecord {
    int start, length, startTag, endTag, level, parent;
    unsigned int flags;  // RecFirstChild, RecUnended, RecContentError as expected
};

// One text with all that its parse must yield. The records follow the order of the start tags, and
// result and error are compared exactly, so a change to the wording of a note shows up here.
struct ParseCase {
    const wchar_t* name;
    const wchar_t* text;
    std::vector<ExpectedRecord> records;  // records 1, 2, ... in order
    const wchar_t* result;
    // The value SetDoc returns. It is false for an empty text too, although that leaves no note
    // and no error.
    bool wellFormed;
    const wchar_t* error;
};

// Set on the first element of each child chain, the top level included: in <a/><b/> it is on a and
// not on b.
const unsigned int F = CMarkup::RecFirstChild;
// An unended element shrinks to its start tag, and what it contained moves up beside it. In
// <a><b><c/></a>, b keeps the 3 units at offset 3, while c becomes a child of a at level 1 and
// loses its first-child mark.
const unsigned int U = CMarkup::RecUnended;
// Marks the element whose content holds a lone end tag or a syntax error. If that element proves
// to be unended, the mark moves to the element that takes over its content: in <r><a></x></r> it
// ends up on r.
const unsigned int E = CMarkup::RecContentError;

// In the notes, offset is where the tag starts. offset2 is one past the '<' of the end tag that
// showed an element to be unended, or the text's length if the text ran out. In <a><b></a> that
// end tag starts at 6, which gives 7; in <a><b><c/></b> nothing closes a, which gives 14. The
// innermost unended element is noted first, and GetError describes only the first note.
const ParseCase kCases[] = {
    {L"empty", L"", {}, L"", false, L""},
    {L"text only", L"hello", {}, L"<no_root_element/>", false, L"no root element"},
    {L"one element", L"<a/>", {{0, 4, 4, 0, 0, 0, F}}, L"", true, L""},
    {L"nested",
     L"<a><b>x</b><c/></a>",
     {{0, 19, 3, 4, 0, 0, F}, {3, 8, 3, 4, 1, 1, F}, {11, 4, 4, 0, 1, 1, 0}},
     L"",
     true,
     L""},
    {L"root has sibling", L"<a/><b/>", {{0, 4, 4, 0, 0, 0, F}, {4, 4, 4, 0, 0, 0, 0}}, L"<root_has_sibling/>", false,
     L"root element has sibling"},
    {L"unended inner",
     L"<a><b></a>",
     {{0, 10, 3, 4, 0, 0, F}, {3, 3, 3, 0, 1, 1, F | U}},
     L"<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>",
     false,
     L"start tag 'b' at offset 3 expecting end tag at offset 7"},
    {L"lone end tag",
     L"<a></b></a>",
     {{0, 11, 3, 4, 0, 0, F | E}},
     L"<lone_end_tag tagname=\"b\" offset=\"3\"/>",
     false,
     L"lone end tag 'b' at offset 3"},
    {L"unended at the end",
     L"<a><b><c/></b>",
     {{0, 3, 3, 0, 0, 0, F | U}, {3, 11, 3, 4, 0, 0, 0}, {6, 4, 4, 0, 1, 2, F}},
     L"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"14\"/><root_has_sibling/>",
     false,
     L"start tag 'a' at offset 0 expecting end tag at offset 14"},
    {L"children of an unended element become its siblings",
     L"<a><b><c/></a>",
     {{0, 14, 3, 4, 0, 0, F}, {3, 3, 3, 0, 1, 1, F | U}, {6, 4, 4, 0, 1, 1, 0}},
     L"<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"11\"/>",
     false,
     L"start tag 'b' at offset 3 expecting end tag at offset 11"},
    {L"several unended, grandchildren flattened",
     L"<r><a><b><c><d/></c><e/></r>",
     {{0, 28, 3, 4, 0, 0, F}, {3, 3, 3, 0, 1, 1, F | U}, {6, 3, 3, 0, 1, 1, U},
      {9, 11, 3, 4, 1, 1, 0}, {12, 4, 4, 0, 2, 4, F}, {20, 4, 4, 0, 1, 1, 0}},
     L"<unended_start_tag tagname=\"b\" offset=\"6\" offset2=\"25\"/>"
     L"<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"25\"/>",
     false,
     L"start tag 'b' at offset 6 expecting end tag at offset 25"},
    {L"content error moves out of an unended element",
     L"<r><a></x></r>",
     {{0, 14, 3, 4, 0, 0, F | E}, {3, 3, 3, 0, 1, 1, F | U}},
     L"<lone_end_tag tagname=\"x\" offset=\"6\"/><unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"11\"/>",
     false,
     L"lone end tag 'x' at offset 6"},
    {L"unquoted value ending in a slash", L"<a href=x/>", {{0, 11, 11, 0, 0, 0, F | U}},
     L"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"11\"/>", false,
     L"start tag 'a' at offset 0 expecting end tag at offset 11"},
    {L"quoted value then slash", L"<a href=\"x\"/>", {{0, 13, 13, 0, 0, 0, F}}, L"", true, L""},
    {L"space before slash", L"<a href=x />", {{0, 12, 12, 0, 0, 0, F}}, L"", true, L""},
    {L"> inside quotes", L"<a b=\"1>2\"></a>", {{0, 15, 11, 4, 0, 0, F}}, L"", true, L""},
    {L"first tag syntax", L"<1a><r/>", {{4, 4, 4, 0, 0, 0, F}}, L"<first_tag_syntax offset=\"0\"/>", false,
     L"tag syntax error at offset 0 expecting tag name / ! or ?"},
    {L"exclamation syntax", L"<r><!x></r>", {{0, 11, 3, 4, 0, 0, F | E}}, L"<exclamation_tag_syntax offset=\"3\"/>",
     false, L"tag syntax error at offset 3 expecting 'DOCTYPE' [ or -"},
    {L"comment syntax", L"<r><!-x></r>", {{0, 12, 3, 4, 0, 0, F | E}}, L"<comment_tag_syntax offset=\"3\"/>", false,
     L"tag syntax error at offset 3 expecting - to begin comment"},
    {L"cdata syntax", L"<r><![x></r>", {{0, 12, 3, 4, 0, 0, F | E}}, L"<cdata_section_syntax offset=\"3\"/>", false,
     L"tag syntax error at offset 3 expecting 'CDATA'"},
    // A bad declaration inside a complete document type leaves the node a document type.
    {L"doctype syntax inside a complete doctype", L"<!DOCTYPE r [<!x>]><r/>", {{19, 4, 4, 0, 0, 0, F}}, L"", true,
     L""},
    {L"doctype syntax", L"<!DOCTYPE r [<!x>", {},
     L"<doctype_tag_syntax offset=\"0\"/><unterminated_tag_syntax type=\"document_type\" offset=\"0\"/>"
     L"<no_root_element/>",
     false, L"tag syntax error at offset 0 expecting markup declaration"},
    {L"doctype with internal subset", L"<!DOCTYPE r [ <!ELEMENT r ANY> ]><r/>", {{33, 4, 4, 0, 0, 0, F}}, L"", true,
     L""},
    {L"unterminated comment", L"<r/><!--x", {{0, 4, 4, 0, 0, 0, F}},
     L"<unterminated_tag_syntax type=\"comment\" offset=\"4\"/>", false, L"unterminated tag at offset 4"},
    {L"unterminated start tag", L"<r><a b=\"", {{0, 3, 3, 0, 0, 0, F | U}},
     L"<unterminated_tag_syntax type=\"start_tag\" offset=\"3\"/>"
     L"<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"9\"/>",
     false, L"unterminated tag at offset 3"},
    {L"unterminated kinds", L"<r/></x", {{0, 4, 4, 0, 0, 0, F}}, L"<unterminated_tag_syntax type=\"end_tag\" offset=\"4\"/>",
     false, L"unterminated tag at offset 4"},
    {L"unterminated cdata and pi",
     L"<r><![CDATA[x",
     {{0, 3, 3, 0, 0, 0, F | U}},
     L"<unterminated_tag_syntax type=\"cdata_section\" offset=\"3\"/>"
     L"<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"13\"/>",
     false,
     L"unterminated tag at offset 3"},
    {L"unterminated pi", L"<?xml", {}, L"<unterminated_tag_syntax type=\"processing_instruction\" offset=\"0\"/><no_root_element/>",
     false, L"unterminated tag at offset 0"},
    {L"unterminated doctype", L"<!DOCTYPE r", {}, L"<unterminated_tag_syntax type=\"document_type\" offset=\"0\"/><no_root_element/>",
     false, L"unterminated tag at offset 0"},
    {L"lone <", L"<", {}, L"<unterminated_tag_syntax type=\"tag\" offset=\"0\"/><no_root_element/>", false,
     L"unterminated tag at offset 0"},
    {L"two syntax errors, one message",
     L"<r><!x><1></r>",
     {{0, 14, 3, 4, 0, 0, F | E}},
     L"<exclamation_tag_syntax offset=\"3\"/><first_tag_syntax offset=\"7\"/>",
     false,
     L"tag syntax error at offset 3 expecting 'DOCTYPE' [ or -"},
    {L"names with markup characters are escaped in notes",
     L"<r></a&\"></r>",
     {{0, 13, 3, 4, 0, 0, F | E}},
     L"<lone_end_tag tagname=\"a&amp;&quot;\" offset=\"3\"/>",
     false,
     L"lone end tag 'a&\"' at offset 3"},
    {L"HTML-like text",
     L"<html><body><p>one<br><p>two<img src=x.png></body></html>",
     {{0, 57, 6, 7, 0, 0, F}, {6, 44, 6, 7, 1, 1, F}, {12, 3, 3, 0, 2, 2, F | U}, {18, 4, 4, 0, 2, 2, U},
      {22, 3, 3, 0, 2, 2, U}, {28, 15, 15, 0, 2, 2, U}},
     L"<unended_start_tag tagname=\"img\" offset=\"28\" offset2=\"44\"/>"
     L"<unended_start_tag tagname=\"p\" offset=\"22\" offset2=\"44\"/>"
     L"<unended_start_tag tagname=\"br\" offset=\"18\" offset2=\"44\"/>"
     L"<unended_start_tag tagname=\"p\" offset=\"12\" offset2=\"44\"/>",
     false,
     L"start tag 'img' at offset 28 expecting end tag at offset 44"},
    {L"processing instruction, comment, cdata, text",
     L"<?xml version=\"1.0\"?>\r\n<!--c--><r a='1'><![CDATA[<x>]]>t&amp;</r>\r\n",
     {{31, 34, 9, 4, 0, 0, F}},
     L"",
     true,
     L""},
    {L"end tag matching is by token", L"<a=b></a>", {{0, 9, 5, 4, 0, 0, F}}, L"", true, L""},
};

TEST(Parse, RecordTableAndResults)
{
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each case, so no flags or records carry over from the case before.
        Inspect doc;
        EXPECT_EQ(c.wellFormed, doc.SetDoc(c.text));
        // Covers the sibling and child links, which the case table does not list.
        EXPECT_TRUE(RecordsHold(doc));
        EXPECT_EQ(std::wstring(c.result), W(doc.GetResult()));
        EXPECT_EQ(std::wstring(c.error), W(doc.GetError()));
        // Record 0 is the extra one. The count has to be right before going on, since the loop
        // below reads a record for each expected entry.
        ASSERT_EQ(static_cast<int>(c.records.size()) + 1, doc.Used());
        // Every note but the two about the top level comes from an error inside the text.
        std::wstring notes = c.result;
        // Takes out the two top-level notes, since these do not mark record 0 as ill-formed. For
        // <a/><b/> nothing remains and the mark must be clear; an unended a in front of b leaves
        // its own note, and the mark must be set.
        for (const wchar_t* top : {L"<root_has_sibling/>", L"<no_root_element/>"}) {
            const size_t at = notes.find(top);
            // Erasing at npos would throw, so a note that is not present is skipped.
            if (at != std::wstring::npos) notes.erase(at, std::wcslen(top));
        }
        EXPECT_EQ(!notes.empty(), doc.Rec(0).Has(CMarkup::RecIllFormed));
        for (size_t i = 0; i < c.records.size(); ++i) {
            // Names the record number in a failure; entry i describes record i + 1.
            SCOPED_TRACE(i + 1);
            const ExpectedRecord& e = c.records[i];
            const CMarkup::ElementRecord& r = doc.Rec(static_cast<int>(i) + 1);
            EXPECT_EQ(e.start, r.start);
            EXPECT_EQ(e.length, r.length);
            EXPECT_EQ(e.startTag, r.StartTagLength());
            EXPECT_EQ(e.endTag, r.EndTagLength());
            EXPECT_EQ(e.level, r.Level());
            EXPECT_EQ(e.parent, r.parent);
            // The same field also holds the level, compared above, and other marks, so only these
            // three bits are looked at.
            EXPECT_EQ(e.flags, r.flagsLevel & (F | U | E));
        }
    }
}

TEST(Parse, LinksOfManyChildren)
{
    Inspect doc;
    // The records are r 1, a 2, b 3 and c 4.
    ASSERT_TRUE(doc.SetDoc(L"<r><a/><b/><c/></r>"));
    const CMarkup::ElementRecord& r = doc.Rec(1);
    EXPECT_EQ(2, r.firstChild);
    EXPECT_EQ(4, doc.Rec(2).prev);  // first child points at the last
    EXPECT_EQ(3, doc.Rec(2).next);
    EXPECT_EQ(2, doc.Rec(3).prev);
    EXPECT_EQ(4, doc.Rec(3).next);
    EXPECT_EQ(3, doc.Rec(4).prev);
    // Only prev wraps around to the last child. next ends at 0, which is how a walk along the
    // children knows where to stop.
    EXPECT_EQ(0, doc.Rec(4).next);
    EXPECT_EQ(1, doc.Rec(0).firstChild);
    EXPECT_EQ(1, doc.Rec(1).prev);  // an only child points at itself
}

TEST(Parse, CapacityAndGrowth)
{
    // The parse reserves length / 64 + 8 records; more elements grow the table.
    std::wstring text = L"<r>";
    // The text is 3 + 4 * 70000 + 4 = 280007 units long, so the first reservation is 280007 / 64 +
    // 8 = 4383 records and the table has to grow many times.
    for (int i = 0; i < 70000; ++i) text += L"<a/>";
    text += L"</r>";
    Inspect doc;
    ASSERT_TRUE(doc.SetDoc(text.c_str()));
    // The 70,000 elements, r and record 0.
    EXPECT_EQ(70002, doc.Used());
    EXPECT_GE(doc.Capacity(), 70002);
    EXPECT_TRUE(RecordsHold(doc));
    // Records across the block boundary are addressed in the second block.
    EXPECT_EQ(3 + 4 * 65534, doc.Rec(65536).start);
    // Record 65536 is element number 65534 counted from zero, since records 0 and 1 come first.
    // Its prev link reaches back over the block boundary.
    EXPECT_EQ(65535, doc.Rec(65536).prev);

    Inspect small;
    // Four units give 4 / 64 + 8 = 8 records.
    small.SetDoc(L"<a/>");
    EXPECT_EQ(8, small.Capacity());
}

TEST(Parse, IgnoreCaseMatchesEndTags)
{
    Inspect doc;
    EXPECT_FALSE(doc.SetDoc(L"<A></a>"));
    // The flag acts while end tags are matched, so the text is parsed again after setting it.
    doc.SetDocFlags(CMarkup::DocIgnoreCase);
    EXPECT_TRUE(doc.SetDoc(L"<A></a>"));
    // The element now spans both tags, 3 + 4 units.
    EXPECT_EQ(7, doc.Rec(1).length);
}

TEST(Parse, DeepNestingIsIterative)
{
    std::wstring text;
    const int depth = 100000;
    // Record n is the n-th element and lies n - 1 levels deep, so the last one would need level
    // 99999.
    for (int i = 0; i < depth; ++i) text += L"<d>";
    for (int i = 0; i < depth; ++i) text += L"</d>";
    Inspect doc;
    ASSERT_TRUE(doc.SetDoc(text.c_str()));
    EXPECT_EQ(65535, doc.Rec(depth).Level());  // the level saturates; the flags stay clear
    EXPECT_TRUE(doc.Rec(depth).Has(CMarkup::RecFirstChild));
    // Level and flags share one field, so a level that ran past its own bits would show up here as
    // flags nobody set.
    EXPECT_FALSE(doc.Rec(depth).Has(CMarkup::RecUnended | CMarkup::RecContentError | CMarkup::RecReleased));
    // Never closed: every element becomes unended, all of them top-level, in one pass.
    std::wstring open;
    for (int i = 0; i < depth; ++i) open += L"<p>";
    EXPECT_FALSE(doc.SetDoc(open.c_str()));
    EXPECT_TRUE(RecordsHold(doc));
    EXPECT_EQ(0, doc.Rec(depth).Level());
    EXPECT_GE(doc.GetResult().GetLength(), 1000);  // stopped growing after 1,000 characters
    // The note that crosses the limit is still written whole. Here a note takes about 65
    // characters, so the result stays below 1,100.
    EXPECT_LT(doc.GetResult().GetLength(), 1100);
}

TEST(Parse, OverlongEndTagClosesNothing)
{
    // The end tag has the same name as the start tag but is too long to match. It is noted as a
    // lone end tag, and the element stays unended.
    std::wstring name(1100, L'n');
    const std::wstring text = L"<" + name + L"></" + name + L">";
    Inspect doc;
    EXPECT_FALSE(doc.SetDoc(text.c_str()));
    EXPECT_TRUE(RecordsHold(doc));
    EXPECT_TRUE(doc.Rec(1).Has(CMarkup::RecUnended));
    // Find returns a position, so 0 means that the lone end tag comes first in the result, ahead
    // of the unended element.
    EXPECT_EQ(0, doc.GetResult().Find(L"<lone_end_tag tagname=\"nnn"));
}

TEST(Parse, ResultStopsGrowingAt1000)
{
    std::wstring text = L"<r>";
    // Each note takes at least 38 characters, so 200 of them would need over 7,600 if nothing
    // stopped the growth.
    for (int i = 0; i < 200; ++i) text += L"</x>";
    text += L"</r>";
    Inspect doc;
    doc.SetDoc(text.c_str());
    const int length = doc.GetResult().GetLength();
    EXPECT_GE(length, 1000);
    EXPECT_LT(length, 1100);
}

TEST(Parse, ConstructorsAndNull)
{
    Inspect empty;
    EXPECT_TRUE(empty.GetDoc().IsEmpty());
    EXPECT_TRUE(empty.GetResult().IsEmpty());
    // No root element means not well formed, even though there is no note.
    EXPECT_FALSE(empty.IsWellFormed());
    EXPECT_FALSE(empty.FindElem());
    // Record 0 exists even for an empty document.
    EXPECT_EQ(1, empty.Used());

    Inspect text(MCD_CSTR(L"<a/>"));
    EXPECT_TRUE(text.IsWellFormed());
    // Null counts as an empty text: the old document is dropped and the table goes back to record
    // 0 alone.
    EXPECT_FALSE(text.SetDoc(static_cast<const wchar_t*>(nullptr)));
    EXPECT_TRUE(text.GetDoc().IsEmpty());
    EXPECT_EQ(1, text.Used());

    // Reading and writing modes only through the flags constructor.
    Inspect reading(CMarkup::DocReadMode);
    EXPECT_EQ(CMarkup::DocReadMode, reading.GetDocFlags());
    // In reading mode SetDoc refuses the text and returns false, yet the document still reports
    // itself as well formed.
    EXPECT_FALSE(reading.SetDoc(L"<a/>"));
    EXPECT_TRUE(reading.IsWellFormed());
    Inspect writing(CMarkup::DocWriteMode);
    EXPECT_TRUE(writing.IsWellFormed());
    EXPECT_FALSE(writing.FindElem());
    // Only the low four bits of 0x7F are kept, which leaves 0x0F.
    writing.SetDocFlags(0x7F);
    EXPECT_EQ(0x0F, writing.GetDocFlags());
}

TEST(Parse, CopyAndAssignment)
{
    Inspect source(MCD_CSTR(L"<a><b x='1'/><c/></a>"));
    source.FindElem();
    source.FindChildElem(L"c");
    // A copy takes the positions along with the text and the records, so it stands on c without a
    // new search. Assignment does the same.
    Inspect copy(source);
    EXPECT_EQ(W(source.GetDoc()), W(copy.GetDoc()));
    EXPECT_EQ(source.Used(), copy.Used());
    EXPECT_EQ(L"c", W(copy.GetChildTagName()));
    EXPECT_TRUE(RecordsHold(copy));
    Inspect assigned;
    assigned = source;
    EXPECT_EQ(L"a", W(assigned.GetTagName()));
    Inspect reading(CMarkup::DocReadMode);
    reading = source;  // refused in reading mode
    EXPECT_TRUE(reading.GetDoc().IsEmpty());
}

// Long runs of text are passed a block of eight units at a time, from the first aligned
// block on, and a new document's length is found the same way: runs of every length up
// to several blocks, starting at every alignment, ended by each character that ends them
// (including one in the text's last unit, and the end of the text itself).
TEST(Parse, TextRunsAtEveryAlignment)
{
    // Units that end no run, some of them one bit away from '<' (0x3C) or '>' (0x3E).
    const wchar_t pool[] = {L'x', L'=', L'?', 0x013C, 0x3C3E, 0x3E00, L' ', 0x4E2D, L'/', L'"', 0xBC, 0x7E};
    // A '>' in running text ends the node but still belongs to it, so >yy adds one unit and leaves
    // yy to the next node. A '<' belongs to the markup that follows.
    struct Ending {
        const wchar_t* text;
        int taken;  // units of the ending that belong to the text node
    } endings[] = {{L"<x/>", 0}, {L">yy", 1}, {L">", 1}, {L"", 0}};
    // The root takes shift + 4 units, from 4 to 11, so over the eight rounds the run starts at
    // every offset within a block of eight.
    for (int shift = 0; shift < 8; ++shift) {
        const std::wstring root = L"<" + std::wstring(static_cast<size_t>(shift) + 1, L'r') + L"/>";
        // Forty units make five full blocks.
        for (int length = 1; length <= 40; ++length) {
            std::wstring run = L"x";
            // A step of 7 through twelve entries visits each of them before any repeats, and shift
            // changes where it begins. For shift 0, the second unit is entry 7 and the third is
            // entry 14 % 12 = 2.
            for (int i = 1; i < length; ++i) run += pool[static_cast<size_t>(i * 7 + shift) % (sizeof pool / sizeof pool[0])];
            for (const Ending& ending : endings) {
                const std::wstring text = root + run + ending.text;
                Inspect doc;
                doc.SetDoc(text.c_str());
                // The length is itself found block by block, so a miscount would spoil the checks
                // that follow.
                ASSERT_EQ(static_cast<int>(text.size()), doc.GetDoc().GetLength());
                // The search passes over the root element and stops on the first text node.
                ASSERT_EQ(CMarkup::NodeText, doc.FindNode(CMarkup::NodeText)) << "shift " << shift << " length " << length;
                EXPECT_EQ(static_cast<int>(root.size()), doc.NodeOffset());
                EXPECT_EQ(length + ending.taken, doc.NodeLength()) << "shift " << shift << " length " << length
                                                                   << " ending '" << ending.text << "'";
            }
        }
    }
}

TEST(Parse, DocumentLengthAtEveryAlignment)
{
    std::wstring buffer(64, L'a');
    // Neighbouring letters differ, so a copy that is off by one unit fails the comparison and not
    // just the length.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<wchar_t>(L'a' + i % 26);
    for (size_t from = 0; from < 8; ++from) {
        // Keeps the terminator inside the buffer: from 0 the lengths go up to 63, from 7 up to 56.
        for (size_t length = 0; from + length < buffer.size(); ++length) {
            std::wstring text = buffer;
            // The letters after the terminator stay in place, so a scan that runs past it yields a
            // longer text.
            text[from + length] = 0;
            Inspect doc;
            doc.SetDoc(text.c_str() + from);
            ASSERT_EQ(static_cast<int>(length), doc.GetDoc().GetLength()) << "from " << from;
            EXPECT_EQ(text.substr(from, length), W(doc.GetDoc()));
        }
    }
    // A document given from its own text.
    Inspect doc(MCD_CSTR(L"<a/> <b><c/></b>"));
    // Skips <a/> and the space, 5 units in all. The pointer leads into the document's own buffer,
    // so the text has to be copied before that buffer is released or overwritten.
    EXPECT_TRUE(doc.SetDoc(doc.GetDoc().GetString() + 5));
    EXPECT_EQ(L"<b><c/></b>", W(doc.GetDoc()));
}

}  // namespace
