// The edited table against a fresh parse of the edited text: the same elements in the
// same order with the same offsets, lengths, levels and links.
#pragma once

#include "MarkupTestSupport.h"

#include <algorithm>
#include <functional>
#include <tuple>

// Lists the elements in document order as plain values. Record numbers are left out, because an
// edited table may number the same elements differently from a fresh parse. Record 0 stands for
// the document, and a link of 0 ends a chain.
inline std::vector<std::tuple<int, int, int, int, int, bool, bool>> PreOrder(const Inspect& doc)
{
    std::vector<std::tuple<int, int, int, int, int, bool, bool>> out;
    std::vector<int> stack;
    for (int c = doc.Rec(0).firstChild; c; c = doc.Rec(c).next) stack.insert(stack.begin(), c);
    // Document order: a stack of siblings, last first.
    std::vector<int> pending;
    for (int c = doc.Rec(0).firstChild; c; c = doc.Rec(c).next) pending.push_back(c);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        const CMarkup::ElementRecord& r = doc.Rec(at);
        // SameAsReparse reads these fields by position, so a change of order must be made there
        // too.
        out.emplace_back(r.start, r.length, r.StartTagLength(), r.EndTagLength(), r.Level(),
                         r.Has(CMarkup::RecFirstChild), r.Has(CMarkup::RecUnended));
        std::vector<int> children;
        for (int c = r.firstChild; c; c = doc.Rec(c).next) children.push_back(c);
        // Children go on in reverse, so the first one is taken next and its whole subtree comes
        // before its siblings.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

inline ::testing::AssertionResult SameAsReparse(const Inspect& doc)
{
    // The same flags, so that both tables follow the same parsing rules.
    Inspect fresh(doc.GetDocFlags());
    fresh.SetDoc(doc.GetDoc());
    const auto edited = PreOrder(doc), parsed = PreOrder(fresh);
    // Record 0 is not in the lists and is compared on its own.
    if (doc.Rec(0).length != fresh.Rec(0).length) return ::testing::AssertionFailure() << "document length";
    // Equal sizes are required before the loop indexes both lists.
    if (edited.size() != parsed.size())
        return ::testing::AssertionFailure() << edited.size() << " elements, a fresh parse finds " << parsed.size();
    for (size_t i = 0; i < edited.size(); ++i) {
        if (edited[i] != parsed[i]) {
            return ::testing::AssertionFailure()
                   << "element " << i << ": start " << std::get<0>(edited[i]) << "/" << std::get<0>(parsed[i])
                   << " length " << std::get<1>(edited[i]) << "/" << std::get<1>(parsed[i]) << " stag "
                   << std::get<2>(edited[i]) << "/" << std::get<2>(parsed[i]) << " etag " << std::get<3>(edited[i])
                   << "/" << std::get<3>(parsed[i]) << " level " << std::get<4>(edited[i]) << "/"
                   << std::get<4>(parsed[i]) << " first " << std::get<5>(edited[i]) << "/" << std::get<5>(parsed[i])
                   << " unended " << std::get<6>(edited[i]) << "/" << std::get<6>(parsed[i]);
        }
    }
    return ::testing::AssertionSuccess();
}
