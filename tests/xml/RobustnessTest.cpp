// Robustness: thousands of documents made by mutating a few seeds, each parsed, checked
// against the record invariants and walked node by node and element by element. The
// parse must not crash or hang and every walk must end; every attribute read along the
// way gives what a scan of its tag from the start gives.
#include "AttributeReference.h"
#include "MarkupTestSupport.h"

#include <random>

namespace {

const wchar_t* const kSeeds[] = {
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE cfg [ <!ELEMENT cfg ANY> ]>\r\n"
    L"<cfg a=\"1\" b='2'>\r\n<net port=\"80\" host=x/>\r\n<!-- note -->\r\n<data><![CDATA[<x>]]>t&amp;x</data>\r\n</cfg>\r\n",
    L"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head>"
    L"<body><p>one<br><p>two &nbsp; <img src=a.png alt='x > y'><table><tr><td>1<td>2</table></body></html>",
    L"<a><b><c/></b><d e=\"f\">g</d><h></h></a>",
    L"<r>\x4E2D\x6587<s \x00E9=\"\xD83D\xDE00\"/></r>",
};

const wchar_t* const kInserts[] = {L"<", L">", L"&", L"\"", L"'", L"]]>", L"<!--", L"<?", L"<!DOCTYPE", L"</",
                                   L"/>", L"<![CDATA[", L"=", L"<a>", L"</a>", L"&#x1F600;"};

std::wstring Mutate(std::wstring text, std::mt19937& random)
{
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int s = 0; s < steps; ++s) {
        const size_t size = text.size();
        const size_t at = size ? random() % (size + 1) : 0;
        const size_t span = size ? random() % (size / 4 + 2) : 0;
        switch (random() % 6) {
        case 0:  // cut
            if (at < size) text.erase(at, span);
            break;
        case 1:  // duplicate
            if (at < size) text.insert(at, text.substr(at, span));
            break;
        case 2: {  // swap two ranges
            if (size < 4) break;
            size_t a = random() % (size / 2), b = size / 2 + random() % (size / 2);
            size_t n = std::min(span, std::min(size / 2 - a, size - b));
            for (size_t i = 0; i < n; ++i) std::swap(text[a + i], text[b + i]);
            break;
        }
        case 3:  // markup characters
            text.insert(at, kInserts[random() % (sizeof kInserts / sizeof kInserts[0])]);
            break;
        case 4: {  // random code units: unpaired surrogates, zeros, controls
            const wchar_t units[] = {0xD800, 0xDC00, 0, 1, 0xFFFF, 0x80, L'\t', L'\n', 0x4E2D};
            text.insert(at, 1, units[random() % (sizeof units / sizeof units[0])]);
            break;
        }
        default:  // a random byte-sized character
            text.insert(at, 1, static_cast<wchar_t>(random() % 128));
            break;
        }
    }
    return text;
}

// Every node at every level, going into each element; fails if it runs longer than
// the text allows.
::testing::AssertionResult WalkNodes(Inspect& doc)
{
    const int limit = doc.GetDoc().GetLength() * 2 + 16;
    int steps = 0, depth = 0;
    doc.ResetPos();
    for (;;) {
        if (++steps > limit) return ::testing::AssertionFailure() << "node walk does not end";
        const int type = doc.FindNode();
        if (type == CMarkup::NodeElement) {
            doc.GetTagName();
            const ::testing::AssertionResult attributes = attribute_reference::ReadAsBefore(doc);
            if (!attributes) return attributes;
            doc.GetData();
            if (doc.IntoElem()) ++depth;
            continue;
        }
        if (type) {
            doc.GetTagName();
            if (type == CMarkup::NodeProcessingInstruction) {
                const ::testing::AssertionResult attributes = attribute_reference::ReadAsBefore(doc);
                if (!attributes) return attributes;
            }
            doc.GetData();
            continue;
        }
        if (!depth) return ::testing::AssertionSuccess();
        if (!doc.OutOfElem()) return ::testing::AssertionFailure() << "cannot leave a level";
        --depth;
    }
}

::testing::AssertionResult WalkElements(Inspect& doc)
{
    const int limit = doc.Used() * 2 + 4;
    int steps = 0, depth = 0;
    doc.ResetPos();
    for (;;) {
        if (++steps > limit) return ::testing::AssertionFailure() << "element walk does not end";
        if (doc.FindElem()) {
            doc.GetAttrib(L"a");
            doc.GetElemContent();
            doc.GetSubDoc();
            if (doc.FindChildElem()) {
                doc.GetChildData();
                const ::testing::AssertionResult attributes = attribute_reference::ReadAsBefore(doc);
                if (!attributes) return attributes;
                doc.ResetChildPos();
            }
            doc.IntoElem();
            ++depth;
            continue;
        }
        if (!depth) return ::testing::AssertionSuccess();
        doc.OutOfElem();
        --depth;
    }
}

TEST(Robustness, MutatedDocuments)
{
    std::mt19937 random(8);
    int documents = 0;
    for (int round = 0; round < 750; ++round) {
        for (const wchar_t* seed : kSeeds) {
            std::wstring text = Mutate(seed, random);
            if (round % 3 == 0) text = Mutate(text, random);
            SCOPED_TRACE(::testing::Message() << "document " << documents);
            Inspect doc;
            // Through a framework string, so that zero units stay in the document.
            doc.SetDoc(CString(std::wstring(text)));
            ASSERT_TRUE(RecordsHold(doc)) << "after parsing";
            ASSERT_TRUE(WalkNodes(doc));
            ASSERT_TRUE(WalkElements(doc));
            doc.GetError();
            doc.SetDocFlags(CMarkup::DocIgnoreCase);
            doc.SetDoc(text.c_str());
            ASSERT_TRUE(RecordsHold(doc)) << "after parsing without case";
            ASSERT_TRUE(WalkElements(doc));
            ++documents;
        }
    }
    EXPECT_EQ(3000, documents);
}

// Tags whose attribute names match one another: the same name twice, names that differ
// in case only, names that hold brackets, a value that runs past the tag.
TEST(Robustness, AttributeNamesThatMatchEachOther)
{
    const wchar_t* const tags[] = {
        L"<a x=\"1\" x=\"2\"/>",
        L"<a X=\"1\" x=\"2\" x=\"3\"/>",
        L"<a xy=\"1\" x=\"2\" y x=3/>",
        L"<a b[=\"1\" b=\"2\" b[c=\"3\" b]=4/>",
        L"<a \x00E9=\"1\" \x00C9=\"2\" \x00E9x=\"3\"/>",
        L"<a n \"q\" m='v' =\"w\" k=>t</a>",
        L"<a p=\"&amp;&lt;&#x4E2D;\" r=\"x &bogus; y\"/>",
        L"<a s=\"open>x</a><b t=\"2\">",
        L"<?xml version=\"1.0\" encoding=\"UTF-8\" encoding='x'?><r/>",
    };
    for (const wchar_t* tag : tags) {
        for (int flags : {0, int(CMarkup::DocIgnoreCase)}) {
            SCOPED_TRACE(::testing::Message() << W(CString(tag)) << " flags " << flags);
            Inspect doc(flags);
            doc.SetDoc(tag);
            ASSERT_TRUE(WalkNodes(doc));
            ASSERT_TRUE(WalkElements(doc));
        }
    }
}

TEST(Robustness, TinyDocuments)
{
    // Every document of one or two characters from a set of markup characters.
    const wchar_t set[] = L"<>/!?-[]&\"'= aZ";
    for (const wchar_t a : set) {
        for (const wchar_t b : set) {
            const wchar_t text[] = {a, b, 0};
            Inspect doc{MCD_CSTR(text)};
            ASSERT_TRUE(RecordsHold(doc));
            ASSERT_TRUE(WalkNodes(doc));
        }
    }
}

}  // namespace
