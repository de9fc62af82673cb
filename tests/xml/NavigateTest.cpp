// Navigation and reading: element paths, the three positions, nodes, data, attributes,
// content and sub-documents.
#include "AttributeReference.h"
#include "MarkupTestSupport.h"

#include <memory>
#include <thread>
#include <type_traits>

namespace {

// Only the first name of a path selects an element, but the rest must still be well formed. So a/b
// is found although no a has a child b, while a[1 and a/@x/y are refused.
TEST(Navigate, PathsMatchTheFirstName)
{
    // Records are numbered in document order: r is 1, the first a 2, b 3, the second a 4 and c 5.
    // The Main() values below rely on this.
    Inspect doc(MCD_CSTR(L"<r><a/><b/><a x='2'/><c/></r>"));
    ASSERT_TRUE(doc.FindElem(L"r"));
    ASSERT_TRUE(doc.IntoElem());
    const struct {
        const wchar_t* path;
        bool found;
    } paths[] = {{L"a/b", true}, {L"a[2]", true}, {L"a[@x='2']", true}, {L"a/@x", true}, {L"/a", false},
                 {L"//a", false}, {L"a b", false}, {L"a[", false}, {L"a[1", false}, {L"a]", false},
                 {L"a/@x/y", false}, {L"a//b", true}, {L"A", false}, {L"zz", false}};
    // The main position is cleared before each path, so every search starts at the first child of
    // r and one row cannot affect the next.
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        doc.ResetMainPos();
        EXPECT_EQ(p.found, doc.FindElem(p.path));
        if (p.found) {
            EXPECT_EQ(L"a", W(doc.GetTagName()));
        }
    }
    // Repeated finds step through the siblings of that name and stop on the last one.
    doc.ResetMainPos();
    ASSERT_TRUE(doc.FindElem(L"a"));
    EXPECT_EQ(2, doc.Main());
    ASSERT_TRUE(doc.FindElem(L"a"));
    EXPECT_EQ(4, doc.Main());
    // A failed find leaves the main position where it was, on record 4.
    EXPECT_FALSE(doc.FindElem(L"a"));
    EXPECT_EQ(4, doc.Main());
    // Empty and null paths take the next element of any name.
    EXPECT_TRUE(doc.FindElem(L""));
    // The search went on from record 4, so the next element is c, the last child, and the find
    // after it fails.
    EXPECT_EQ(L"c", W(doc.GetTagName()));
    EXPECT_FALSE(doc.FindElem());
}

TEST(Navigate, IgnoreCase)
{
    Inspect doc(CMarkup::DocIgnoreCase);
    doc.SetDoc(L"<list><item/><ITEM/><\x00E9t\x00E9/><ab\x00E9/></list>");
    ASSERT_TRUE(doc.FindElem(L"LIST"));
    ASSERT_TRUE(doc.FindChildElem(L"ITEM"));
    EXPECT_EQ(L"item", W(doc.GetChildTagName()));
    ASSERT_TRUE(doc.FindChildElem(L"item"));
    EXPECT_EQ(L"ITEM", W(doc.GetChildTagName()));
    // Only ASCII letters fold, and only until a pair of equal characters from U+0080 up.
    EXPECT_FALSE(doc.FindChildElem(L"\x00C9t\x00E9"));
    EXPECT_FALSE(doc.FindChildElem(L"\x00E9T\x00E9"));
    EXPECT_TRUE(doc.FindChildElem(L"AB\x00E9"));

    Inspect exact(MCD_CSTR(L"<list><item/></list>"));
    exact.FindElem();
    EXPECT_FALSE(exact.FindChildElem(L"ITEM"));

    // The flags constructor converts, as client code written for the class expects.
    EXPECT_TRUE((std::is_convertible<int, CMarkup>::value));
    CMarkup byFlags = CMarkup::DocIgnoreCase;
    EXPECT_EQ(CMarkup::DocIgnoreCase, byFlags.GetDocFlags());
}

TEST(Navigate, Positions)
{
    // In document order a is record 1, b 2, c 3, d 4 and e 5.
    Inspect doc(MCD_CSTR(L"<a><b><c/><d/></b><e/></a>"));
    // FindChildElem with no main position first finds the main element.
    ASSERT_TRUE(doc.FindChildElem());
    EXPECT_EQ(L"a", W(doc.GetTagName()));
    EXPECT_EQ(L"b", W(doc.GetChildTagName()));
    // Moves every position one level down: the main element a becomes the parent, the child b
    // becomes the main element, and the child position is cleared.
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(1, doc.Parent());
    EXPECT_EQ(2, doc.Main());
    EXPECT_EQ(0, doc.Child());
    EXPECT_EQ(CMarkup::NodeElement, doc.GetNodeType());
    ASSERT_TRUE(doc.FindChildElem(L"d"));
    EXPECT_EQ(4, doc.Child());
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(L"d", W(doc.GetTagName()));
    // IntoElem succeeds even on an element without children and leaves no main position; it is
    // FindElem that fails. The OutOfElem below therefore comes back to d and not to b.
    EXPECT_FALSE(doc.IntoElem() && doc.FindElem());  // d has no children
    ASSERT_TRUE(doc.OutOfElem());
    EXPECT_EQ(L"d", W(doc.GetTagName()));
    ASSERT_TRUE(doc.OutOfElem());
    EXPECT_EQ(L"b", W(doc.GetTagName()));
    EXPECT_EQ(L"b", W(doc.GetTagName()));
    // The way out keeps the element just left as the child position, so a is the main element
    // again with b as its child.
    ASSERT_TRUE(doc.OutOfElem());
    EXPECT_EQ(L"a", W(doc.GetTagName()));
    EXPECT_EQ(L"b", W(doc.GetChildTagName()));
    // The parent is the document itself by now, so there is nothing left to step out of.
    EXPECT_FALSE(doc.OutOfElem());
    doc.ResetChildPos();
    EXPECT_EQ(0, doc.Child());
    EXPECT_EQ(CMarkup::NodeElement, doc.GetNodeType());
    // Without a main position there is no node type, and IntoElem has no element to enter.
    doc.ResetMainPos();
    EXPECT_EQ(0, doc.GetNodeType());
    EXPECT_FALSE(doc.IntoElem());
    doc.ResetPos();
    EXPECT_TRUE(doc.FindElem(L"a"));
    // The root has no sibling, so a second find from it fails.
    EXPECT_FALSE(doc.FindElem(L"a"));
}

TEST(Navigate, Nodes)
{
    // Only r and e get records, 1 and 2. The other nodes are found by walking the text between
    // elements.
    Inspect doc(MCD_CSTR(L"<?xml version=\"1.0\"?><!DOCTYPE r><r> x<!--c--><![CDATA[<d>]]><e/></y>tail</r>"));
    EXPECT_EQ(CMarkup::NodeProcessingInstruction, doc.FindNode());
    EXPECT_EQ(L"xml", W(doc.GetTagName()));
    EXPECT_EQ(L"1.0", W(doc.GetAttrib(L"version")));
    EXPECT_EQ(L"version", W(doc.GetAttribName(0)));
    // The data of a processing instruction is all that stands between its delimiters, target name
    // included.
    EXPECT_EQ(L"xml version=\"1.0\"", W(doc.GetData()));
    EXPECT_EQ(CMarkup::NodeDocType, doc.FindNode());
    EXPECT_EQ(L"r", W(doc.GetTagName()));
    EXPECT_EQ(CMarkup::NodeElement, doc.FindNode());
    EXPECT_EQ(L"r", W(doc.GetTagName()));
    ASSERT_TRUE(doc.IntoElem());
    // Expected type, name and data of each node inside r, in text order. The end tag without a
    // start is a node of its own, with its name as its data.
    const struct {
        int type;
        const wchar_t* name;
        const wchar_t* data;
    } walk[] = {{CMarkup::NodeText, L"#text", L" x"},       {CMarkup::NodeComment, L"#comment", L"c"},
                {CMarkup::NodeCData, L"#cdata-section", L"<d>"}, {CMarkup::NodeElement, L"e", L""},
                {CMarkup::NodeLoneEndTag, L"y", L"y"},      {CMarkup::NodeText, L"#text", L"tail"}};
    for (const auto& step : walk) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.type, doc.FindNode());
        EXPECT_EQ(std::wstring(step.name), W(doc.GetTagName()));
        EXPECT_EQ(std::wstring(step.data), W(doc.GetData()));
    }
    EXPECT_EQ(0, doc.FindNode());  // the parent's end tag ends the walk
    // The failed step keeps the last node, so its type and data can still be read.
    EXPECT_EQ(CMarkup::NodeText, doc.GetNodeType());
    EXPECT_EQ(L"tail", W(doc.GetData()));
    // After the text node the main position is the element before it.
    EXPECT_EQ(2, doc.Main());

    // A bit set skips other nodes and elements whole.
    doc.ResetPos();
    doc.FindElem();
    doc.IntoElem();
    EXPECT_EQ(CMarkup::NodeComment, doc.FindNode(CMarkup::NodeComment));
    // There is no second comment in r, so the search fails and the position stays on the first
    // one.
    EXPECT_EQ(0, doc.FindNode(CMarkup::NodeComment));
    EXPECT_EQ(CMarkup::NodeComment, doc.GetNodeType());
    // An empty parent has no nodes.
    Inspect empty(MCD_CSTR(L"<a/>"));
    empty.FindElem();
    // Entering an empty element succeeds, and the node walk inside it ends at once.
    empty.IntoElem();
    EXPECT_EQ(0, empty.FindNode());
}

TEST(Navigate, ErrorNodes)
{
    // A tag name cannot start with a digit, so the tag becomes an error node. It has no name, and
    // its data is the raw markup.
    Inspect doc(MCD_CSTR(L"<r><1x></r>"));
    doc.FindElem();
    doc.IntoElem();
    EXPECT_EQ(CMarkup::NodeError, doc.FindNode());
    EXPECT_EQ(L"", W(doc.GetTagName()));
    EXPECT_EQ(L"<1x>", W(doc.GetData()));
    EXPECT_EQ(0, doc.FindNode());
}

TEST(Navigate, Attributes)
{
    const struct {
        const wchar_t* doc;
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {
        {L"<a b=\"x &amp; y\"/>", L"b", L"x & y"},
        {L"<a b/>", L"b", L"b"},
        {L"<a b c='2'/>", L"b", L"b"},
        {L"<a c=\"1\"/>", L"b", L""},
        {L"<a b='1' bb='2'/>", L"bb", L"2"},
        {L"<a x=\"b\" b='3'/>", L"b", L"3"},
        {L"<a b=unquoted c=2/>", L"b", L"unquoted"},
        {L"<a b = '1' />", L"b", L"1"},
        {L"<a b=>", L"b", L"b"},
        {L"<a\tb\r\n=\n\"\x4E2D\"/>", L"b", L"\x4E2D"},
        {L"<a b=\"1>2\"></a>", L"b", L"1>2"},
        {L"<a a='self'/>", L"a", L"self"},
    };
    // An attribute without a value yields its own name, as in b and b=, and a missing one yields
    // an empty string. A name must match whole and outside values: b is neither bb nor the quoted
    // value of x.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        Inspect doc(MCD_CSTR(c.doc));
        ASSERT_TRUE(doc.FindElem());
        EXPECT_EQ(std::wstring(c.value), W(doc.GetAttrib(c.name)));
    }
    Inspect doc(MCD_CSTR(L"<a x=\"1\" y='2' z/>"));
    doc.FindElem();
    EXPECT_EQ(L"x", W(doc.GetAttribName(0)));
    EXPECT_EQ(L"y", W(doc.GetAttribName(1)));
    EXPECT_EQ(L"z", W(doc.GetAttribName(2)));
    EXPECT_EQ(L"", W(doc.GetAttribName(3)));
    // An index below zero or past the last attribute gives an empty name.
    EXPECT_EQ(L"", W(doc.GetAttribName(-1)));
    EXPECT_EQ(L"", W(doc.GetAttrib(nullptr)));
    // The child position's attributes.
    Inspect parent(MCD_CSTR(L"<p><c k='v'/></p>"));
    parent.FindChildElem();
    EXPECT_EQ(L"v", W(parent.GetChildAttrib(L"k")));
    // The main element p has no attribute k; the value read above belongs to the child c.
    EXPECT_EQ(L"", W(parent.GetAttrib(L"k")));
    // No position: nothing.
    parent.ResetPos();
    EXPECT_EQ(L"", W(parent.GetAttrib(L"k")));
    EXPECT_EQ(L"", W(parent.GetAttribName(0)));
}

// A client reads each attribute by the name GetAttribName just gave: the value is still
// that of the first attribute the name matches, also where names share a length and an
// initial, repeat, differ only in case, or are prefixes of one another.
TEST(Navigate, AttributeReadByTheNameJustRead)
{
    const struct {
        const wchar_t* doc;
        int flags;
        const wchar_t* values;  // GetAttrib(GetAttribName(n)) for each n, joined by '|'
    } cases[] = {
        {L"<a name='1' note='2' nope='3'/>", 0, L"1|2|3"},
        {L"<a x='1' y='2' x='3'/>", 0, L"1|2|1"},
        {L"<a X='1' x='2'/>", 0, L"1|2"},
        {L"<a X='1' x='2'/>", CMarkup::DocIgnoreCase, L"1|1"},
        {L"<a ab='1' a='2' abc='3'/>", 0, L"1|2|3"},
        {L"<a n='x &amp; y' m='&lt;&#65;&gt;' n2=\"&bogus; &amp\"/>", 0, L"x & y|<A>|&bogus; &amp"},
        {L"<a k v='1' k='2'/>", 0, L"k|1|k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        Inspect doc(c.flags);
        doc.SetDoc(c.doc);
        ASSERT_TRUE(doc.FindElem());
        std::wstring values;
        for (int n = 0;; ++n) {
            const CString name = doc.GetAttribName(n);
            if (name.IsEmpty()) break;
            if (n) values += L"|";
            values += W(doc.GetAttrib(name));
        }
        EXPECT_EQ(std::wstring(c.values), values);
    }
}

// The attributes located for one element are not those of another: reading moves on with
// the position, back and forth, and follows edits of the tag.
TEST(Navigate, AttributesFollowPositionAndEdits)
{
    Inspect doc(MCD_CSTR(L"<r><e a='1' b='2'/><e a='3' bb='4'/></r>"));
    ASSERT_TRUE(doc.FindChildElem());
    EXPECT_EQ(L"e", W(doc.GetChildTagName()));
    doc.IntoElem();
    EXPECT_EQ(L"b", W(doc.GetAttribName(1)));
    EXPECT_EQ(L"2", W(doc.GetAttrib(L"b")));
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(L"bb", W(doc.GetAttribName(1)));
    EXPECT_EQ(L"", W(doc.GetAttrib(L"b")));
    EXPECT_EQ(L"4", W(doc.GetAttrib(L"bb")));
    doc.ResetMainPos();
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(L"1", W(doc.GetAttrib(L"a")));
    EXPECT_EQ(L"b", W(doc.GetAttribName(1)));
    // An edit of the tag read last: the new text is read, not the located one.
    ASSERT_TRUE(doc.SetAttrib(L"a", L"longer &value"));
    EXPECT_EQ(L"longer &value", W(doc.GetAttrib(L"a")));
    EXPECT_EQ(L"b", W(doc.GetAttribName(1)));
    EXPECT_EQ(L"2", W(doc.GetAttrib(L"b")));
    ASSERT_TRUE(doc.SetAttrib(L"c", L"5"));
    EXPECT_EQ(L"c", W(doc.GetAttribName(2)));
    EXPECT_EQ(L"5", W(doc.GetAttrib(L"c")));
    doc.OutOfElem();
    EXPECT_EQ(L"", W(doc.GetAttribName(0)));
    EXPECT_EQ(L"2", W(doc.GetChildAttrib(L"b")));
    // Main and child positions read in turn.
    Inspect pair(MCD_CSTR(L"<p a='1'><c a='2'/></p>"));
    ASSERT_TRUE(pair.FindChildElem());
    EXPECT_EQ(L"2", W(pair.GetChildAttrib(L"a")));
    EXPECT_EQ(L"1", W(pair.GetAttrib(L"a")));
    EXPECT_EQ(L"2", W(pair.GetChildAttrib(L"a")));
    EXPECT_EQ(L"a", W(pair.GetAttribName(0)));
    // An element read, then moved by an edit before it, read again where it now is.
    Inspect moved(MCD_CSTR(L"<r><e k='v'/></r>"));
    ASSERT_TRUE(moved.FindChildElem());
    moved.IntoElem();
    EXPECT_EQ(L"k", W(moved.GetAttribName(0)));
    ASSERT_TRUE(moved.SavePos(L"e"));
    ASSERT_TRUE(moved.InsertElem(L"first", L"some text"));
    ASSERT_TRUE(moved.RestorePos(L"e"));
    EXPECT_EQ(L"k", W(moved.GetAttribName(0)));
    EXPECT_EQ(L"v", W(moved.GetAttrib(L"k")));
    // A new document: nothing of the old one's tag stays.
    doc.SetDoc(L"<e a='9'/>");
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(L"a", W(doc.GetAttribName(0)));
    EXPECT_EQ(L"9", W(doc.GetAttrib(L"a")));
    EXPECT_EQ(L"", W(doc.GetAttribName(1)));
}

TEST(Navigate, DataAndContent)
{
    const struct {
        const wchar_t* doc;
        const wchar_t* data;
        const wchar_t* content;
    } cases[] = {
        {L"<a>1 &lt; 2</a>", L"1 < 2", L"1 &lt; 2"},
        {L"<a>x<!--c-->y<![CDATA[<z>]]></a>", L"xy<z>", L"x<!--c-->y<![CDATA[<z>]]>"},
        {L"<a> <!--c--> </a>", L"", L" <!--c--> "},
        {L"<a><b/></a>", L"", L"<b/>"},
        {L"<a>x<b/>y</a>", L"", L"x<b/>y"},
        {L"<a/>", L"", L""},
        {L"<a></a>", L"", L""},
        {L"<a>t</a >", L"t", L"t"},
    };
    // Data joins decoded text and CDATA and leaves out comments, but is empty as soon as there is
    // a child element: x<b/>y gives nothing. Content is the raw markup between the tags, with
    // entities kept as written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        Inspect doc(MCD_CSTR(c.doc));
        ASSERT_TRUE(doc.FindElem());
        EXPECT_EQ(std::wstring(c.data), W(doc.GetData()));
        EXPECT_EQ(std::wstring(c.content), W(doc.GetElemContent()));
    }
    Inspect doc(MCD_CSTR(L"<p><c>child</c></p>"));
    doc.FindChildElem();
    EXPECT_EQ(L"child", W(doc.GetChildData()));
    EXPECT_EQ(L"", W(doc.GetData()));
}

TEST(Navigate, SubDocuments)
{
    // A sub-document takes in the white space after the element if markup or the end of the text
    // follows. The spaces after b belong to it, but the one after c leads into the text x and is
    // left out.
    Inspect doc(MCD_CSTR(L"<a><b/>  <c/> x</a>"));
    ASSERT_TRUE(doc.FindChildElem(L"b"));
    EXPECT_EQ(L"<b/>  ", W(doc.GetChildSubDoc()));
    ASSERT_TRUE(doc.FindChildElem(L"c"));
    EXPECT_EQ(L"<c/>", W(doc.GetChildSubDoc()));
    EXPECT_EQ(L"<a><b/>  <c/> x</a>", W(doc.GetSubDoc()));
    Inspect tail(MCD_CSTR(L"<a/>\r\n"));
    tail.FindElem();
    EXPECT_EQ(L"<a/>\r\n", W(tail.GetSubDoc()));
    tail.ResetPos();
    EXPECT_EQ(L"", W(tail.GetSubDoc()));
    // In reading mode both calls return an empty string.
    Inspect reading(CMarkup::DocReadMode);
    EXPECT_EQ(L"", W(reading.GetSubDoc()));
    EXPECT_EQ(L"", W(reading.GetElemContent()));
}

TEST(Navigate, Paths)
{
    // A path gets an index only from the second element of a name on, so record 2 is /r/a and
    // record 4 is /r/a[2]. Record 0 has an empty path.
    Inspect doc(MCD_CSTR(L"<r><a/><b/><a><c/></a></r>"));
    EXPECT_EQ(L"/r", W(doc.x_GetPath(1)));
    EXPECT_EQ(L"/r/a", W(doc.x_GetPath(2)));
    EXPECT_EQ(L"/r/b", W(doc.x_GetPath(3)));
    EXPECT_EQ(L"/r/a[2]", W(doc.x_GetPath(4)));
    EXPECT_EQ(L"/r/a[2]/c", W(doc.x_GetPath(5)));
    EXPECT_EQ(L"", W(doc.x_GetPath(0)));
    EXPECT_EQ(4, doc.x_GetParent(5));
}

// Names, values and data of every short length, at the end of the document and inside it:
// each text read is exactly its characters, ends in a zero, and can be changed and grown
// on its own (short texts are copied a word at a time, the room after them restored).
// Quoted values are read a block of units at a time where the document's text allows:
// every length across two blocks, an '&' at every place in it (or none), either quote with
// the other one inside, and a value whose closing quote is missing (its scan runs past the
// tag to the end of the text), each read as the scan one unit at a time reads it.
TEST(Navigate, QuotedValuesOfEveryShape)
{
    for (int length = 0; length <= 19; ++length) {
        for (int amp = -1; amp < length; ++amp) {
            for (const wchar_t quote : {L'"', L'\''}) {
                std::wstring value;
                for (int i = 0; i < length; ++i)
                    value += i == amp ? L'&' : i == length / 2 ? (quote == L'"' ? L'\'' : L'"') : L'a' + i;
                const std::wstring q(1, quote), attribute = L"n=" + q + value + q;
                const std::wstring documents[] = {L"<a " + attribute + L" m=" + q + value + q + L"/>",
                                                  L"<r><a " + attribute + L">x</a></r>",
                                                  L"<a " + attribute.substr(0, attribute.size() - 1) + L">" + value,
                                                  L"<a n=" + q + value + L"&amp;" + value + q + L"/>"};
                for (const std::wstring& source : documents) {
                    SCOPED_TRACE(source);
                    Inspect doc(MCD_CSTR(source.c_str()));
                    if (!doc.FindElem()) continue;  // a tag the parse does not take for an element
                    if (doc.GetTagName() == L"r") ASSERT_TRUE(doc.IntoElem() && doc.FindElem());
                    EXPECT_TRUE(attribute_reference::ReadAsBefore(doc));
                }
            }
        }
    }
}

// Short texts come from blocks the document takes a batch at a time: every text read stays
// its own while the others live, across batches, and the blocks a document still holds go
// back when it is released on another thread.
TEST(Navigate, ShortTextsKeptTogether)
{
    std::wstring source = L"<r";
    for (int i = 0; i < 50; ++i) source += L" a" + std::to_wstring(i) + L"='v" + std::to_wstring(i * 7) + L"'";
    source += L"/>";
    std::unique_ptr<CMarkup> doc(new CMarkup(MCD_CSTR(source.c_str())));
    ASSERT_TRUE(doc->FindElem());
    std::vector<CString> read;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 50; ++i) {
            read.push_back(doc->GetAttribName(i));
            read.push_back(doc->GetAttrib(read.back()));
            read.push_back(doc->GetTagName());
        }
    }
    std::thread([&doc] { doc.reset(); }).join();
    for (size_t n = 0; n < read.size(); n += 3) {
        const int i = static_cast<int>(n / 3 % 50);
        EXPECT_EQ(L"a" + std::to_wstring(i), W(read[n]));
        EXPECT_EQ(L"v" + std::to_wstring(i * 7), W(read[n + 1]));
        EXPECT_EQ(L"r", W(read[n + 2]));
    }
}

TEST(Navigate, ShortTextsOfEveryLength)
{
    for (int length = 1; length <= 12; ++length) {
        const std::wstring text(static_cast<size_t>(length), L'v');
        const std::wstring name(static_cast<size_t>(length), L'n');
        const std::wstring documents[] = {L"<" + name + L" " + name + L"='" + text + L"'/>",
                                          L"<" + name + L">" + text + L"</" + name + L">",
                                          L"<r><" + name + L" " + name + L"='" + text + L"'>" + text + L"</" + name +
                                              L"><x/></r>"};
        for (const std::wstring& source : documents) {
            SCOPED_TRACE(source);
            CMarkup doc(MCD_CSTR(source.c_str()));
            ASSERT_TRUE(doc.FindElem());
            if (doc.GetTagName() == L"r") {
                ASSERT_TRUE(doc.IntoElem() && doc.FindElem());
            }
            const CString tag = doc.GetTagName();
            EXPECT_EQ(name, W(tag));
            EXPECT_EQ(static_cast<size_t>(length), std::wcslen(tag.GetString()));
            const CString attribute = doc.GetAttribName(0);
            if (!attribute.IsEmpty()) {
                EXPECT_EQ(name, W(attribute));
                CString value = doc.GetAttrib(attribute);
                EXPECT_EQ(text, W(value));
                EXPECT_EQ(static_cast<size_t>(length), std::wcslen(value.GetString()));
                value += L"+";
                EXPECT_EQ(text + L"+", W(value));
                EXPECT_EQ(text, W(doc.GetAttrib(attribute)));
            }
            CString data = doc.GetData();
            if (source.find(L"</") != std::wstring::npos) {
                EXPECT_EQ(text, W(data));
                EXPECT_EQ(static_cast<size_t>(length), std::wcslen(data.GetString()));
                data.SetAt(0, L'w');
                for (int i = 0; i < 20; ++i) data.AppendChar(L'z');
                EXPECT_EQ(static_cast<size_t>(length) + 20, std::wcslen(data.GetString()));
                EXPECT_EQ(text, W(doc.GetData()));
            }
        }
    }
}

}  // namespace
