// Random sequences of edits and navigation on seed documents and mutated ones: after every
// step the record invariants hold, the table equals a fresh parse of the text, and the
// attributes read are those a scan of the tag from its start finds.
#include "AttributeReference.h"
#include "EditSupport.h"

#include <random>

namespace {

const wchar_t* const kDocuments[] = {
    L"",
    L"<r/>",
    L"<cfg a=\"1\">\r\n<net port=\"80\"/>\r\n<!-- note -->\r\n<data>t&amp;x</data>\r\n</cfg>\r\n",
    L"<?xml version=\"1.0\"?>\r\n<a><b><c/></b><d e='f'>g</d><h></h></a>",
    L"<html><body><p>one<br><p>two</body></html>",
    L"<a><b></a>",
    L"<r></x><y/></r>",
    L"<a/><b/>",
};
const wchar_t* const kNames[] = {L"item", L"x", L"data", L"n\x4E2D"};
const wchar_t* const kValues[] = {L"", L"v", L"1 < 2 & 3", L"q\"'", L"]]>", L"\x4E2D\x6587"};
const wchar_t* const kSubDocs[] = {L"<s/>", L"<s><t/>x</s>", L"<u/><v/>", L"text", L"<?pi?><w a='1'/>"};

// A document with a few pieces of markup dropped in at random places, or cut.
std::wstring Mutate(std::wstring text, std::mt19937& random)
{
    static const wchar_t* const pieces[] = {L"<", L">", L"&", L"\"", L"'", L"]]>", L"<!--", L"<?", L"</", L"/>",
                                            L"<![CDATA[", L"<x>", L"</r>", L"<!DOCTYPE d>"};
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
        const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        if (random() % 4 == 0 && at < text.size()) text.erase(at, 1 + random() % 8);
        else text.insert(at, pieces[random() % (sizeof pieces / sizeof pieces[0])]);
    }
    return text;
}

// One random step; the answer does not matter, only what the step leaves behind.
int Step(Inspect& doc, std::mt19937& random)
{
    auto pick = [&](auto& table) { return table[random() % (sizeof table / sizeof table[0])]; };
    const int flags = (random() % 2 ? CMarkup::EditNoLines : 0) | (random() % 4 == 0 ? CMarkup::EditCData : 0);
    const int kind = static_cast<int>(random() % 22);
    switch (kind) {
    case 0: doc.FindElem(); break;
    case 1: doc.FindChildElem(); break;
    case 2: doc.IntoElem(); break;
    case 3: doc.OutOfElem(); break;
    case 4: doc.FindNode(); break;
    case 5: doc.ResetPos(); break;
    case 6: doc.AddElem(pick(kNames), pick(kValues), flags); break;
    case 7: doc.InsertElem(pick(kNames), pick(kValues), flags); break;
    case 8: doc.AddChildElem(pick(kNames), pick(kValues), flags); break;
    case 9: doc.InsertChildElem(pick(kNames), random() % 100, flags); break;
    case 10: doc.SetAttrib(pick(kNames), pick(kValues)); break;
    case 11: doc.SetChildAttrib(pick(kNames), pick(kValues)); break;
    case 12: doc.SetData(pick(kValues), flags); break;
    case 13: doc.SetChildData(pick(kValues), flags); break;
    case 14: doc.AddSubDoc(pick(kSubDocs)); break;
    case 15: doc.AddChildSubDoc(pick(kSubDocs)); break;
    case 16: doc.InsertSubDoc(pick(kSubDocs)); break;
    case 17: {
        const int types[] = {CMarkup::NodeText, CMarkup::NodeComment, CMarkup::NodeProcessingInstruction,
                             CMarkup::NodeCData, CMarkup::NodeElement};
        doc.AddNode(types[random() % 5], random() % 2 ? L"n" : L"x y='1'");
        break;
    }
    case 18: doc.RemoveElem(); break;
    case 19: doc.RemoveChildElem(); break;
    case 20: doc.RemoveNode(); break;
    default: doc.SetElemContent(random() % 2 ? L"<k/>text<k>2</k>" : L"plain"); break;
    }
    if (random() % 3 == 0) doc.SavePos(L"p");
    if (random() % 5 == 0) doc.RestorePos(L"p");
    return kind;
}

TEST(EditRobustness, RandomEditSequences)
{
    std::mt19937 random(10);
    int steps = 0, compared = 0;
    for (int round = 0; round < 150; ++round) {
        for (const wchar_t* seed : kDocuments) {
            const std::wstring text = round % 2 ? Mutate(seed, random) : std::wstring(seed);
            Inspect doc;
            doc.SetDoc(text.c_str());
            bool comparable = true;
            for (int s = 0; s < 30; ++s, ++steps) {
                const std::wstring before = W(doc.GetDoc());
                const int kind = Step(doc, random);
                SCOPED_TRACE(::testing::Message() << "round " << round << " step " << s << " (kind " << kind
                                                  << ") from:\n" << before.c_str() << "\nto:\n" << W(doc.GetDoc()).c_str());
                ASSERT_TRUE(RecordsHold(doc));
                ASSERT_TRUE(attribute_reference::ReadAsBefore(doc));
                // Markup that runs into the end of the text takes in whatever an edit adds
                // after it, so from then on a fresh parse reads the text differently.
                Inspect previous;
                previous.SetDoc(before.c_str());
                comparable = comparable && previous.GetResult().Find(L"unterminated_tag_syntax") < 0;
                if (comparable) {
                    ASSERT_TRUE(SameAsReparse(doc));
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(150 * 8 * 30, steps);
    EXPECT_GT(compared, steps * 3 / 4);  // most steps are compared with a fresh parse
}

TEST(EditRobustness, ManyEditsOnALargeDocument)
{
    // 10,000 attribute changes and element insertions, each in proportion to what moves.
    std::wstring text = L"<r>";
    for (int i = 0; i < 20000; ++i) text += L"<e i=\"" + std::to_wstring(i) + L"\">some data here</e>";
    text += L"</r>";
    Inspect doc;
    ASSERT_TRUE(doc.SetDoc(text.c_str()));
    ASSERT_TRUE(doc.FindElem());
    ASSERT_TRUE(doc.IntoElem());
    int edits = 0;
    while (doc.FindElem() && edits < 10000) {
        ASSERT_EQ(std::to_wstring(edits), W(doc.GetAttrib(L"i")));
        ASSERT_TRUE(doc.SetAttrib(L"i", L"changed"));
        ASSERT_EQ(L"changed", W(doc.GetAttrib(L"i")));
        ASSERT_EQ(L"i", W(doc.GetAttribName(0)));
        ASSERT_TRUE(doc.AddElem(L"n", edits++, CMarkup::EditNoLines));
    }
    EXPECT_EQ(10000, edits);
    EXPECT_TRUE(RecordsHold(doc));
    EXPECT_TRUE(SameAsReparse(doc));
}

}  // namespace
