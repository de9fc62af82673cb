// Editing: the exact text after each edit, and after every edit a record table equal to
// the one a fresh parse of the edited text gives. Saved positions across edits.
#include "MarkupTestSupport.h"

#include "EditSupport.h"

namespace {

// One row of the table: a text, an edit on it, and the result and text expected. The same row also
// drives the record checks in the test below.
struct EditCase {
    const wchar_t* name;
    const wchar_t* before;
    // Finds its own position first, since the document is freshly set. The calls are chained with
    // &&, so a failed search also makes the whole edit false.
    std::function<bool(Inspect&)> edit;
    // False does not mean that the text is unchanged: two sub-documents and ill-formed content are
    // both set although the call returns false.
    bool answer;
    const wchar_t* after;
};

// Add places the new piece after the current position and Insert before it; the Child forms work
// one level below. Without EditNoLines a new element gets a line of its own, and an empty element
// such as <a/> is opened into a start and an end tag to take it in. Each row without a comment of
// its own follows from its name and its two texts.
const EditCase kEdits[] = {
    {L"first element of an empty document", L"", [](Inspect& d) { return d.AddElem(L"root"); }, true, L"<root/>\r\n"},
    {L"second top-level element", L"<root/>\r\n",
     [](Inspect& d) { return d.FindElem() && d.AddElem(L"x"); }, true, L"<root/>\r\n<x/>\r\n"},
    {L"child with escaped value under an empty element", L"<a/>",
     [](Inspect& d) { return d.FindElem() && d.AddChildElem(L"b", L"1 < 2"); }, true, L"<a>\r\n<b>1 &lt; 2</b>\r\n</a>"},
    {L"child under a contentless element", L"<a></a>",
     [](Inspect& d) { return d.FindElem() && d.AddChildElem(L"b"); }, true, L"<a>\r\n<b/>\r\n</a>"},
    {L"child under a contentless element without lines", L"<a></a>",
     [](Inspect& d) { return d.FindElem() && d.AddChildElem(L"b", MCD_CSTR(), CMarkup::EditNoLines); }, true,
     L"<a><b/></a>"},
    {L"child without lines", L"<a/>",
     [](Inspect& d) { return d.FindElem() && d.AddChildElem(L"b", MCD_CSTR(), CMarkup::EditNoLines); }, true,
     L"<a><b/></a>"},
    {L"after a sibling without lines", L"<a><x/></a>",
     [](Inspect& d) { return d.FindChildElem() && d.IntoElem() && d.AddElem(L"b", MCD_CSTR(), CMarkup::EditNoLines); },
     true, L"<a><x/><b/></a>"},
    {L"after a sibling with lines", L"<a>\r\n<x/>\r\n</a>",
     [](Inspect& d) { return d.FindChildElem() && d.IntoElem() && d.AddElem(L"b"); }, true,
     L"<a>\r\n<x/>\r\n<b/>\r\n</a>"},
    {L"insert before the main element", L"<a>\r\n<b/>\r\n</a>",
     [](Inspect& d) { return d.FindChildElem(L"b") && d.IntoElem() && d.InsertElem(L"c"); }, true,
     L"<a>\r\n<c/>\r\n<b/>\r\n</a>"},
    {L"insert first child", L"<a><b/></a>",
     [](Inspect& d) { return d.FindElem() && d.InsertChildElem(L"c", 7, CMarkup::EditNoLines); }, true,
     L"<a><c>7</c><b/></a>"},
    {L"space before slash", L"<a/>",
     [](Inspect& d) { return d.FindElem() && d.AddChildElem(L"b", MCD_CSTR(), CMarkup::EditSpaceBeforeSlash); }, true,
     L"<a>\r\n<b />\r\n</a>"},
    {L"start tag only refuses a value", L"<a/>",
     [](Inspect& d) { return d.FindElem() && d.AddChildElem(L"b", L"x", CMarkup::EditStartTagOnly); }, false, L"<a/>"},
    {L"start tag only, then closed by a child", L"<a/>",
     [](Inspect& d) {
         // The new br is the child position, and IntoElem makes it the main one, so c is added
         // below br. The lone start tag then needs an end: <br> becomes <br><c/></br>.
         return d.FindElem() && d.AddChildElem(L"br", MCD_CSTR(), CMarkup::EditStartTagOnly) && d.IntoElem() &&
                d.AddChildElem(L"c", MCD_CSTR(), CMarkup::EditNoLines);
     },
     true, L"<a>\r\n<br><c/></br>\r\n</a>"},
    {L"CDATA value", L"<a/>",
     [](Inspect& d) { return d.FindElem() && d.AddChildElem(L"b", L"x]]>y", CMarkup::EditCData); }, true,
     L"<a>\r\n<b><![CDATA[x]]]]><![CDATA[>y]]></b>\r\n</a>"},
    {L"child without main position refused", L"<a/>", [](Inspect& d) { return d.AddChildElem(L"b"); }, false, L"<a/>"},
    {L"empty name refused", L"<a/>", [](Inspect& d) { return d.FindElem() && d.AddChildElem(L""); }, false, L"<a/>"},
    {L"set attribute on an empty element", L"<a/>", [](Inspect& d) { return d.FindElem() && d.SetAttrib(L"b", L"x\"y"); },
     true, L"<a b=\"x&quot;y\"/>"},
    {L"replace an unquoted value", L"<a b=1 />", [](Inspect& d) { return d.FindElem() && d.SetAttrib(L"b", L"x\"y"); },
     true, L"<a b=\"x&quot;y\" />"},
    {L"replace a quoted value", L"<a b='1' c=\"2\"><d/></a>",
     [](Inspect& d) { return d.FindElem() && d.AddAttrib(L"b", 42); }, true, L"<a b=\"42\" c=\"2\"><d/></a>"},
    {L"add after the last attribute", L"<a b='1'  ></a>",
     [](Inspect& d) { return d.FindElem() && d.AddAttrib(L"c", L"<&>"); }, true,
     L"<a b='1' c=\"&lt;&amp;&gt;\"  ></a>"},
    {L"value for an attribute written without one", L"<a b c='1'/>",
     [](Inspect& d) { return d.FindElem() && d.SetAttrib(L"b", L"v"); }, true, L"<a b=\"v\" c='1'/>"},
    {L"child attribute", L"<a><b/></a>", [](Inspect& d) { return d.FindChildElem() && d.SetChildAttrib(L"k", L"v"); },
     true, L"<a><b k=\"v\"/></a>"},
    {L"keep references", L"<a/>",
     [](Inspect& d) { return d.FindElem() && d.SetAttrib(L"k", L"&amp; &", CMarkup::EditKeepRefs); }, true,
     L"<a k=\"&amp; &amp;\"/>"},
    {L"attribute of a processing instruction", L"<?xml version=\"1.0\"?><r/>",
     [](Inspect& d) { return d.FindNode() == CMarkup::NodeProcessingInstruction && d.SetAttrib(L"encoding", L"UTF-8"); },
     true, L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"},
    {L"a stray quote does not carry the edit beyond the tag", L"<r><a \"><b \"c=2/></r>",
     [](Inspect& d) { return d.FindChildElem(L"a") && d.GetChildAttrib(L"c").IsEmpty() && d.SetChildAttrib(L"c", L"v"); },
     false, L"<r><a \"><b \"c=2/></r>"},
    {L"set data", L"<a>old</a>", [](Inspect& d) { return d.FindElem() && d.SetData(L"a & b"); }, true,
     L"<a>a &amp; b</a>"},
    {L"set data as CDATA", L"<a>old</a>", [](Inspect& d) { return d.FindElem() && d.SetData(L"x]]>y", CMarkup::EditCData); },
     true, L"<a><![CDATA[x]]]]><![CDATA[>y]]></a>"},
    {L"set data of an empty element", L"<r><a/><b/></r>",
     [](Inspect& d) { return d.FindChildElem() && d.SetChildData(5); }, true, L"<r><a>5</a><b/></r>"},
    {L"set data refused with child elements", L"<a><b/></a>", [](Inspect& d) { return d.FindElem() && d.SetData(L"x"); },
     false, L"<a><b/></a>"},
    {L"set data of a comment node", L"<r><!--old--></r>",
     [](Inspect& d) { return d.FindElem() && d.IntoElem() && d.FindNode() && d.SetData(L"new one"); }, true,
     L"<r><!--new one--></r>"},
    {L"comment node after the main element", L"<r>\r\n<a/>\r\n</r>",
     [](Inspect& d) {
         // AddNode leaves the position on the new node, so its type and data can be read without
         // another search.
         return d.FindChildElem() && d.IntoElem() && d.AddNode(CMarkup::NodeComment, L"c") &&
                d.GetNodeType() == CMarkup::NodeComment && d.GetData() == L"c";
     },
     true, L"<r>\r\n<a/>\r\n<!--c-->\r\n</r>"},
    {L"text node, escaped, no line break", L"<r><a/></r>",
     [](Inspect& d) { return d.FindChildElem() && d.IntoElem() && d.AddNode(CMarkup::NodeText, L"1<2"); }, true,
     L"<r><a/>1&lt;2</r>"},
    {L"insert node before", L"<r><a/></r>",
     [](Inspect& d) { return d.FindChildElem() && d.IntoElem() && d.InsertNode(CMarkup::NodeText, L"t"); }, true,
     L"<r>t<a/></r>"},
    {L"element node", L"<r>x</r>",
     [](Inspect& d) { return d.FindElem() && d.IntoElem() && d.FindNode() && d.AddNode(CMarkup::NodeElement, L"e"); },
     true, L"<r>x<e/></r>"},
    {L"CDATA node with ]]> refused", L"<r/>",
     [](Inspect& d) { return d.FindElem() && d.IntoElem() && d.AddNode(CMarkup::NodeCData, L"a]]>b"); }, false, L"<r/>"},
    {L"sub-document: only the elements", L"<r/>",
     [](Inspect& d) { return d.FindElem() && d.AddChildSubDoc(L"<?xml version=\"1.0\"?><x><y/></x>"); }, true,
     L"<r>\r\n<x><y/></x>\r\n</r>"},
    {L"sub-document of two elements", L"<r/>",
     [](Inspect& d) { return d.FindElem() && d.AddChildSubDoc(L"<x/><y/>"); }, false, L"<r>\r\n<x/><y/>\r\n</r>"},
    {L"sub-document of text", L"<r><a/></r>",
     [](Inspect& d) { return d.FindChildElem() && d.IntoElem() && !d.AddSubDoc(L"hello") && d.GetNodeType() == 0; },
     true, L"<r><a/>hello</r>"},
    {L"insert sub-document", L"<r>\r\n<a/>\r\n</r>",
     [](Inspect& d) { return d.FindChildElem() && d.IntoElem() && d.InsertSubDoc(L"<n k='1'>t</n>"); }, true,
     L"<r>\r\n<n k='1'>t</n>\r\n<a/>\r\n</r>"},
    {L"element content", L"<a>old<c/></a>", [](Inspect& d) { return d.FindElem() && d.SetElemContent(L"<b/>text"); },
     true, L"<a><b/>text</a>"},
    {L"ill-formed content still set", L"<a/>", [](Inspect& d) { return d.FindElem() && d.SetElemContent(L"<b>"); }, false,
     L"<a><b></a>"},
    {L"remove element", L"<a>\r\n<b/>\r\n<c/>\r\n</a>",
     [](Inspect& d) { return d.FindChildElem(L"b") && d.IntoElem() && d.RemoveElem() && d.GetNodeType() == 0; }, true,
     L"<a>\r\n<c/>\r\n</a>"},
    {L"remove child element", L"<a><b/><c>x</c></a>",
     [](Inspect& d) { return d.FindChildElem(L"c") && d.RemoveChildElem() && d.GetChildTagName() == L"b"; }, true,
     L"<a><b/></a>"},
    {L"remove comment node", L"<r><a/>t<!--c--></r>",
     [](Inspect& d) {
         // After the removal the position falls back to the node before, the text "t", and not to
         // the element a.
         return d.FindElem() && d.IntoElem() && d.FindNode(CMarkup::NodeComment) && d.RemoveNode() &&
                d.GetNodeType() == CMarkup::NodeText && d.GetData() == L"t";
     },
     true, L"<r><a/>t</r>"},
    {L"remove element as node", L"<r><a/><b/></r>",
     [](Inspect& d) { return d.FindChildElem(L"b") && d.IntoElem() && d.RemoveNode() && d.GetTagName() == L"a"; }, true,
     L"<r><a/></r>"},
    {L"removing the only lone end tag clears the error", L"<r></x></r>",
     [](Inspect& d) {
         // Record 1 is r, the first element parsed. Its error flag is read before the edit, so the
         // row also fails if the stray </x> was not marked in the first place.
         const bool marked = d.FindElem() && d.Rec(1).Has(CMarkup::RecContentError);
         // The flag belongs to the parent, so removing the node has to update r as well as the
         // text. With no other lone end tag left inside r, the flag must go.
         return marked && d.IntoElem() && d.FindNode() == CMarkup::NodeLoneEndTag && d.RemoveNode() &&
                !d.Rec(1).Has(CMarkup::RecContentError);
     },
     true, L"<r></r>"},
};

TEST(Edit, ExactTextAndTableAfterEachEdit)
{
    // A new document for each row keeps positions and records of one edit out of the next.
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.name);
        Inspect doc;
        // The result is not checked, because some rows start from an empty or ill-formed text on
        // purpose.
        doc.SetDoc(c.before);
        // The checks are EXPECT and not ASSERT, so one wrong row still shows its text and records,
        // and the later rows run too.
        EXPECT_EQ(c.answer, c.edit(doc));
        EXPECT_EQ(std::wstring(c.after), W(doc.GetDoc()));
        // The two record checks differ: this one looks at the table by itself, the next compares
        // it with a new parse. A table can be consistent and still not describe the text.
        EXPECT_TRUE(RecordsHold(doc));
        EXPECT_TRUE(SameAsReparse(doc));
    }
}

TEST(Edit, AppendLandsAfterRepairedChildren)
{
    // b is unended and c became its sibling: an append to a lands after c.
    Inspect doc(MCD_CSTR(L"<a><b><c/></a>"));
    // The main position is a, so d is added as its last child.
    ASSERT_TRUE(doc.FindElem());
    ASSERT_TRUE(doc.AddChildElem(L"d", MCD_CSTR(), CMarkup::EditNoLines));
    // Appending after b, the first child, would have put d before <c/>. The new element has to
    // follow the last sibling, directly before </a>.
    EXPECT_EQ(L"<a><b><c/><d/></a>", W(doc.GetDoc()));
    EXPECT_TRUE(RecordsHold(doc));
}

TEST(Edit, ContentOfTextKeepsTheTopLevelInPlace)
{
    Inspect doc(MCD_CSTR(L"<a>old</a>\r\n"));
    ASSERT_TRUE(doc.FindElem());
    // The content grows from 3 to 10 characters, so everything behind it moves by 7. New content
    // without elements is the special case: there is no child to link.
    ASSERT_TRUE(doc.SetElemContent(L"plain text"));
    // A link of 0 means no child; a stale number would lead to a record that no longer belongs to
    // a.
    EXPECT_EQ(0, doc.Rec(1).firstChild);
    doc.ResetPos();
    ASSERT_TRUE(doc.FindElem());
    // Adding after a depends on the moved end of a. The line end already there is used, so no
    // blank line appears between </a> and <z/>.
    ASSERT_TRUE(doc.AddElem(L"z"));
    EXPECT_EQ(L"<a>plain text</a>\r\n<z/>\r\n", W(doc.GetDoc()));
    EXPECT_TRUE(SameAsReparse(doc));
}

TEST(Edit, RefusedInReadingMode)
{
    // In this mode each editing call must return false and leave the document empty, even AddElem,
    // which on an empty document would otherwise create the root.
    Inspect doc(CMarkup::DocReadMode);
    EXPECT_FALSE(doc.AddElem(L"a"));
    EXPECT_FALSE(doc.SetAttrib(L"a", L"b"));
    EXPECT_FALSE(doc.SetData(L"a"));
    EXPECT_FALSE(doc.AddSubDoc(L"<a/>"));
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeComment, L"a"));
    EXPECT_FALSE(doc.RemoveElem());
    EXPECT_FALSE(doc.RemoveNode());
    EXPECT_FALSE(doc.SetElemContent(L"x"));
    EXPECT_TRUE(doc.GetDoc().IsEmpty());
    // No position: nothing to set or remove.
    Inspect none(MCD_CSTR(L"<a/>"));
    // No Find call came before, so there is no main element, although the document has one.
    EXPECT_FALSE(none.SetAttrib(L"x", L"1"));
    EXPECT_FALSE(none.RemoveElem());
    EXPECT_FALSE(none.RemoveChildElem());
    // A null name is refused as well, without being read.
    EXPECT_FALSE(none.SetAttrib(nullptr, L"1"));
    EXPECT_EQ(L"<a/>", W(none.GetDoc()));
}

TEST(SavedPositions, SaveAndRestore)
{
    // Records are numbered in the order of parsing: r is 1, a is 2, b is 3 and c is 4. The numbers
    // checked below are these.
    Inspect doc(MCD_CSTR(L"<r><a><b/></a><c/></r>"));
    ASSERT_TRUE(doc.FindElem());
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.FindElem(L"a"));
    // Saved before any child was found, so this entry holds parent 1, main 2 and no child.
    ASSERT_TRUE(doc.SavePos(L"main"));
    ASSERT_TRUE(doc.FindChildElem(L"b"));
    // An entry holds the whole position, not just the child: parent 1, main 2 and child 3.
    ASSERT_TRUE(doc.SavePos(L"child"));
    doc.ResetPos();
    // Having no position is a state that can be saved too, with parent, main and child all 0.
    ASSERT_TRUE(doc.SavePos(L"top"));
    ASSERT_TRUE(doc.SavePos(L"main", 1));  // another map, another entry
    ASSERT_TRUE(doc.RestorePos(L"main"));
    EXPECT_EQ(1, doc.Parent());
    EXPECT_EQ(2, doc.Main());
    // Restoring replaces the child as well: it goes back to 0 and is not carried over.
    EXPECT_EQ(0, doc.Child());
    ASSERT_TRUE(doc.RestorePos(L"child"));
    EXPECT_EQ(1, doc.Parent());
    EXPECT_EQ(2, doc.Main());
    EXPECT_EQ(3, doc.Child());
    ASSERT_TRUE(doc.RestorePos(L"top"));
    EXPECT_EQ(0, doc.Parent());
    EXPECT_EQ(0, doc.Main());
    EXPECT_EQ(0, doc.GetNodeType());
    // Succeeds although the position it brings back is empty: the result tells whether the name
    // was found. Map 0 still has its own "main" with element a.
    ASSERT_TRUE(doc.RestorePos(L"main", 1));
    EXPECT_EQ(0, doc.Main());
    EXPECT_FALSE(doc.RestorePos(L"MAIN"));  // names are exact
    EXPECT_FALSE(doc.RestorePos(nullptr));
    EXPECT_FALSE(doc.SavePos(nullptr));
    // Saving again overwrites.
    doc.RestorePos(L"child");
    // The name "main" in map 0 now stands for the position with child 3, in place of the one
    // without a child.
    doc.SavePos(L"main");
    doc.ResetPos();
    doc.RestorePos(L"main");
    EXPECT_EQ(3, doc.Child());
    // A copy restores the same names.
    Inspect copy;
    copy = doc;
    // Clears the position that came with the copy, so that the checks below depend on the saved
    // names alone.
    copy.ResetPos();
    ASSERT_TRUE(copy.RestorePos(L"top"));
    ASSERT_TRUE(copy.RestorePos(L"child"));
    // Tag name b is read from the copy's own records, which shows that the saved numbers fit them.
    EXPECT_EQ(L"b", W(copy.GetChildTagName()));
}

TEST(SavedPositions, PrunedAfterRemoval)
{
    // Three siblings, so that one can be removed between two saved ones: a lies before the change
    // and c behind it.
    Inspect doc(MCD_CSTR(L"<r><a>x</a><b>y</b><c>z</c></r>"));
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem(L"a");
    doc.SavePos(L"a");
    doc.FindElem(L"c");
    doc.SavePos(L"c");
    // FindElem goes on from the main position, which is c; without the reset it would not come
    // back to b.
    doc.ResetMainPos();
    doc.FindElem(L"b");
    // Removing <b>y</b> moves c forward by 8 characters. No name was saved for b, so both entries
    // must survive.
    ASSERT_TRUE(doc.RemoveElem());
    ASSERT_TRUE(doc.RestorePos(L"c"));
    // The data is read through the moved offsets, so "z" shows that the entry still leads to the
    // right element.
    EXPECT_EQ(L"z", W(doc.GetData()));
    ASSERT_TRUE(doc.RestorePos(L"a"));
    ASSERT_TRUE(doc.RemoveElem());
    // The name goes with its element. Restoring it would otherwise give a position on something
    // already removed.
    EXPECT_FALSE(doc.RestorePos(L"a"));
    ASSERT_TRUE(doc.RestorePos(L"c"));
    // The entry for c has now outlived two removals in front of it.
    EXPECT_EQ(L"z", W(doc.GetData()));
    // Content replaced: saved children are forgotten.
    Inspect content(MCD_CSTR(L"<a>old<c/></a>"));
    content.FindChildElem(L"c");
    // This position has a as its main element and c as its child.
    content.SavePos(L"c");
    content.SetElemContent(L"<b/>text");
    // Element a itself is still there, but the entry also named its child c, which the new content
    // replaced. The whole entry is dropped, not reduced to a.
    EXPECT_FALSE(content.RestorePos(L"c"));
}

TEST(SavedPositions, MapsAndBuckets)
{
    Inspect doc(MCD_CSTR(L"<a/>"));
    // The arguments are the number of buckets and the map. A map can be given its size once.
    EXPECT_TRUE(doc.SetMapSize(3, 0));
    EXPECT_FALSE(doc.SetMapSize(3, 0));
    // Setting a document discards the maps, even with the same text, so the size can be chosen
    // again.
    doc.SetDoc(L"<a/>");
    EXPECT_TRUE(doc.SetMapSize(3, 0));
    EXPECT_TRUE(doc.SetMapSize(5, 2));  // maps 1 and 2 made with 5 buckets
    // Map 1 was made along with map 2 in the call before, so it counts as sized already.
    EXPECT_FALSE(doc.SetMapSize(5, 1));
    // A map needs at least one bucket, and map numbers start at 0.
    EXPECT_FALSE(doc.SetMapSize(0, 4));
    EXPECT_FALSE(doc.SetMapSize(4, -1));
    // A negative map number is refused when saving and restoring too, in line with SetMapSize.
    EXPECT_FALSE(doc.SavePos(L"x", -1));
    EXPECT_FALSE(doc.RestorePos(L"x", -1));
    // Three names in one bucket of map 0 (3 buckets): sums 97, 100 and 103 all give 1.
    doc.FindElem();
    EXPECT_TRUE(doc.SavePos(L"a"));
    EXPECT_TRUE(doc.SavePos(L"d"));
    EXPECT_TRUE(doc.SavePos(L"g"));
    doc.ResetPos();
    // The names are asked for in another order than they were saved, so each search has to compare
    // names within the bucket and not take its first entry.
    EXPECT_TRUE(doc.RestorePos(L"g"));
    EXPECT_TRUE(doc.RestorePos(L"a"));
    EXPECT_TRUE(doc.RestorePos(L"d"));
    // All three entries hold the same position, so this shows that a restore brought back record 1
    // after the reset.
    EXPECT_EQ(1, doc.Main());
}

}  // namespace
