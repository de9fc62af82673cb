// Helpers shared by the XML tests: a view of the protected state of a document, and a
// check of every invariant the record table keeps.
#pragma once

#include "Markup.h"
#include "MarkupInternal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Opens the protected members of CMarkup to the tests.
class Inspect : public CMarkup {
public:
    using CMarkup::CMarkup;
    using CMarkup::x_EncodeCDATASection;
    using CMarkup::x_GetPath;
    using CMarkup::x_GetParent;

    // The index is not checked here; valid ones run from 0 to Used() - 1, with record 0 standing
    // for the document itself.
    const ElementRecord& Rec(int index) const { return (*records)[index]; }
    int Used() const { return nextFreeIndex; }
    int Capacity() const { return records->Capacity(); }
    int Parent() const { return parentIndex; }
    int Main() const { return mainIndex; }
    int Child() const { return childIndex; }
    int NodeOffset() const { return nodeOffset; }
    int NodeLength() const { return nodeLength; }
    int ReleasedHead() const { return releasedHead; }
};

// Every invariant of the table against the text; the failures name the record.
inline ::testing::AssertionResult RecordsHold(const Inspect& doc)
{
    using R = CMarkup;
    const CString& text = doc.GetDoc();
    const int length = text.GetLength();
    const int used = doc.Used();
    // With no records even record 0 cannot be read, so this test has to come before Rec(0).
    if (used <= 0) return ::testing::AssertionSuccess() << "no records";
    const CMarkup::ElementRecord& document = doc.Rec(0);
    if (document.start != 0 || document.tagLengths != 0) return ::testing::AssertionFailure() << "record 0 start/tags";
    if (document.length != length)
        return ::testing::AssertionFailure() << "record 0 length " << document.length << " != " << length;
    // Counts how often each record is linked. It catches a record in two chains during the walk
    // and one in no chain after it.
    std::vector<int> seen(static_cast<size_t>(used), 0);
    // Walk the tree from record 0, checking each child chain.
    std::vector<int> pending{0};
    // An explicit stack instead of recursion, because the tests nest elements 100,000 deep.
    while (!pending.empty()) {
        const int p = pending.back();
        pending.pop_back();
        const CMarkup::ElementRecord& parent = doc.Rec(p);
        // Children must lie between the parent's tags. For a parent at 0 of length 19 with tags of
        // 3 and 4 units, that is from 3 up to 15; for record 0 it is the whole text.
        const int contentStart = p ? parent.start + parent.StartTagLength() : 0;
        const int contentEnd = p ? parent.start + parent.length - parent.EndTagLength() : length;
        int previous = 0, position = contentStart, last = 0;
        for (int c = parent.firstChild; c; c = doc.Rec(c).next) {
            if (c <= 0 || c >= used) return ::testing::AssertionFailure() << "link to " << c << " under " << p;
            // The old count is tested, so the first visit passes and the second fails. This also
            // ends the walk if a chain loops back on itself.
            if (seen[static_cast<size_t>(c)]++) return ::testing::AssertionFailure() << "record " << c << " linked twice";
            const CMarkup::ElementRecord& r = doc.Rec(c);
            auto fail = [&](const char* what) {
                return ::testing::AssertionFailure() << "record " << c << " (parent " << p << "): " << what
                                                     << " start=" << r.start << " length=" << r.length
                                                     << " stag=" << r.StartTagLength() << " etag=" << r.EndTagLength();
            };
            if (r.Has(R::RecReleased)) return fail("released but linked");
            if (r.parent != p) return fail("parent link");
            if ((previous == 0) != r.Has(R::RecFirstChild)) return fail("first-child mark");
            // The first child is left out because its prev holds the last child, which is compared
            // after the loop.
            if (previous && r.prev != previous) return fail("prev link");
            // Gaps are allowed, since text and comments between elements have no record; only
            // overlaps fail.
            if (r.start < position) return fail("overlaps what precedes it");
            if (r.StartTagLength() < 1 || r.StartTagLength() > r.length) return fail("start tag length");
            // This bound and the tag length test above keep the reads of text below inside the
            // document.
            if (r.start + r.length > contentEnd) return fail("beyond its parent's content");
            if (text[r.start] != L'<' || text[r.start + r.StartTagLength() - 1] != L'>') return fail("start tag text");
            if (r.EndTagLength()) {
                const int endTag = r.start + r.length - r.EndTagLength();
                if (endTag < r.start + r.StartTagLength()) return fail("end tag inside start tag");
                if (text[endTag] != L'<' || text[endTag + 1] != L'/' || text[r.start + r.length - 1] != L'>')
                    return fail("end tag text");
            }
            // An unended element covers its start tag and nothing else.
            if (r.Has(R::RecUnended) && (r.EndTagLength() || r.length != r.StartTagLength())) return fail("unended");
            // Top-level elements share the level of record 0, and each step down from there adds
            // one.
            const int level = p ? parent.Level() + 1 : doc.Rec(0).Level();
            // Stored levels saturate, so they are not compared from RecLevelMask up.
            if (r.Level() != level && level < R::RecLevelMask) return fail("level");
            position = r.start + r.length;
            previous = last = c;
            pending.push_back(c);
        }
        if (parent.firstChild && doc.Rec(parent.firstChild).prev != last)
            return ::testing::AssertionFailure() << "last-child link of " << p;
    }
    // Starts at 1 because record 0 is in no chain. A record the walk missed must carry the
    // released mark.
    for (int i = 1; i < used; ++i) {
        if (!seen[static_cast<size_t>(i)] && !doc.Rec(i).Has(R::RecReleased))
            return ::testing::AssertionFailure() << "record " << i << " neither linked nor released";
    }
    return ::testing::AssertionSuccess();
}

// The length is passed explicitly so that a null unit inside the text does not cut the copy short.
inline std::wstring W(const CString& text) { return std::wstring(text.GetString(), static_cast<size_t>(text.GetLength())); }
