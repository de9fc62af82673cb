// Attribute reads held against the scan they were first built on: every read rescanning
// the tag from its start for the one attribute asked for. The document keeps the
// attributes of the tag read last; whatever it reads must be what this scan finds, on
// any document and after any edit.
#pragma once

#include "MarkupTestSupport.h"

#include <cwchar>
#include <string>
#include <vector>

namespace attribute_reference {

inline bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }
inline wchar_t FoldUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }
inline bool EndsName(wchar_t c) { return c == 0 || c == L' ' || c == L'=' || c == L'/' || c == L'[' || c == L']'; }
inline bool EndsAttributeName(wchar_t c) { return c == L'=' || IsSpace(c) || c == L'>' || c == L'/' || c == L'?'; }

// The token text[start..end] against `name`, as element and attribute names compare.
inline bool Matches(const wchar_t* text, int start, int end, const wchar_t* name, bool ignoreCase)
{
    const int n = end - start + 1;
    text += start;
    if (ignoreCase) {
        bool exact = false;
        for (int i = 0; i < n; ++i) {
            const wchar_t a = text[i], b = name[i];
            if (b == 0) return false;
            if (exact) {
                if (a != b) return false;
            } else if (a >= 0x80 && a == b) {
                exact = true;
            } else if (FoldUpper(a) != FoldUpper(b)) {
                return false;
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            if (name[i] == 0 || text[i] != name[i]) return false;
        }
    }
    return EndsName(name[n]);
}

// One scan of a tag from `next` for attribute `name`, or (name null) for attribute number
// `index`; true with the answer in start..end.
inline bool Locate(const wchar_t* text, int next, const wchar_t* name, int index, bool ignoreCase, int& start, int& end)
{
    int count = -1;
    bool found = false, expectValue = false;
    int foundStart = 0, foundEnd = -1;
    for (;;) {
        while (IsSpace(text[next])) ++next;
        const wchar_t c = text[next];
        if (c == 0) break;
        start = next;
        const bool quoted = c == L'"' || c == L'\'';
        if (quoted) {
            start = ++next;
            while (text[next] && text[next] != c) ++next;
            end = next - 1;
            if (text[next]) ++next;
        } else {
            if (c == L'>') break;
            if (!expectValue && c == L'=') {
                ++next;
                expectValue = true;
                continue;
            }
            ++next;
            if (expectValue) {
                while (text[next] && !IsSpace(text[next]) && text[next] != L'>') ++next;
            } else {
                while (text[next] && !EndsAttributeName(text[next])) ++next;
            }
            end = next - 1;
        }
        if (expectValue || quoted) {
            const bool announced = expectValue;
            expectValue = false;
            if (!found) continue;
            if (announced) return true;
            break;
        }
        if (c == L'/' || c == L'?') break;
        if (found) break;
        if (count >= 0) {
            if (!name) {
                if (count == index) return true;
            } else if (Matches(text, start, end, name, ignoreCase)) {
                found = true;
                foundStart = start;
                foundEnd = end;
            }
        }
        ++count;
    }
    if (!found) return false;
    start = foundStart;
    end = foundEnd;
    return true;
}

// The tag of element `index` (or of the current processing instruction).
inline bool TagBounds(const Inspect& doc, int index, int& scanFrom, int& tagEnd)
{
    if (index && doc.GetNodeType() == CMarkup::NodeElement) {
        scanFrom = doc.Rec(index).start + 1;
        tagEnd = doc.Rec(index).start + doc.Rec(index).StartTagLength();
        return true;
    }
    if (index == doc.Main() && doc.NodeLength() && doc.GetNodeType() == CMarkup::NodeProcessingInstruction) {
        scanFrom = doc.NodeOffset() + 2;
        tagEnd = doc.NodeOffset() + doc.NodeLength();
        return true;
    }
    return false;
}

inline std::wstring Attrib(const Inspect& doc, int index, const wchar_t* name)
{
    int scanFrom, tagEnd, start, end;
    if (!TagBounds(doc, index, scanFrom, tagEnd)) return std::wstring();
    const wchar_t* text = doc.GetDoc().GetString();
    const bool ignoreCase = (doc.GetDocFlags() & CMarkup::DocIgnoreCase) != 0;
    if (!Locate(text, scanFrom, name, 0, ignoreCase, start, end) || end >= tagEnd - 1) return std::wstring();
    return W(CMarkup::UnescapeText(text + start, end - start + 1));
}

inline std::wstring AttribName(const Inspect& doc, int n)
{
    int scanFrom, tagEnd, start, end;
    if (n < 0 || !TagBounds(doc, doc.Main(), scanFrom, tagEnd)) return std::wstring();
    const wchar_t* text = doc.GetDoc().GetString();
    if (!Locate(text, scanFrom, nullptr, n, false, start, end) || end >= tagEnd - 1) return std::wstring();
    return std::wstring(text + start, static_cast<size_t>(end - start + 1));
}

// Every attribute name of the main position in turn, then names that match in part, in
// another case or not at all, read through GetAttribName, GetAttrib and GetChildAttrib;
// and the data of an element that holds only text.
inline ::testing::AssertionResult ReadAsBefore(Inspect& doc)
{
    std::vector<std::wstring> probes = {L"a", L"A", L"b", L"e", L"i", L"n", L"x", L"x y", L"port", L"host", L"href",
                                        L"src", L"alt", L"encoding", L"\x00E9", L"\x00C9", L""};
    for (int n = -1; n < 40; ++n) {
        const std::wstring expected = AttribName(doc, n);
        const std::wstring read = W(doc.GetAttribName(n));
        if (read != expected)
            return ::testing::AssertionFailure() << "GetAttribName(" << n << ") is \"" << read << "\", not \"" << expected
                                                 << "\"";
        if (n >= 0 && expected.empty() && AttribName(doc, n + 1).empty()) break;
        if (expected.empty()) continue;
        // A client reads each attribute by the name it was just given.
        const std::wstring value = Attrib(doc, doc.Main(), expected.c_str()), readValue = W(doc.GetAttrib(expected.c_str()));
        if (readValue != value)
            return ::testing::AssertionFailure() << "GetAttrib(\"" << expected << "\") after GetAttribName(" << n << ") is \""
                                                 << readValue << "\", not \"" << value << "\"";
        probes.push_back(expected);
        probes.push_back(expected + L" x");
        probes.push_back(expected.substr(0, 1));
        std::wstring upper = expected;
        for (wchar_t& c : upper) c = attribute_reference::FoldUpper(c);
        probes.push_back(upper);
    }
    // The data of an element without child elements and without markup inside: its
    // content with references decoded.
    if (doc.Main() && doc.GetNodeType() == CMarkup::NodeElement && !doc.Rec(doc.Main()).firstChild) {
        const CMarkup::ElementRecord& element = doc.Rec(doc.Main());
        const int length = element.length - element.StartTagLength() - element.EndTagLength();
        const std::wstring content =
            length > 0 ? W(doc.GetDoc()).substr(static_cast<size_t>(element.start + element.StartTagLength()),
                                                static_cast<size_t>(length))
                       : std::wstring();
        if (element.StartTagLength() < element.length && content.find(L'<') == std::wstring::npos) {
            const std::wstring expected = W(CMarkup::UnescapeText(content.c_str(), static_cast<int>(content.size())));
            const std::wstring read = W(doc.GetData());
            if (read != expected)
                return ::testing::AssertionFailure() << "GetData() is \"" << read << "\", not \"" << expected << "\"";
        }
    }
    for (const std::wstring& probe : probes) {
        const std::wstring main = Attrib(doc, doc.Main(), probe.c_str()), child = Attrib(doc, doc.Child(), probe.c_str());
        const std::wstring readMain = W(doc.GetAttrib(probe.c_str())), readChild = W(doc.GetChildAttrib(probe.c_str()));
        if (readMain != main)
            return ::testing::AssertionFailure() << "GetAttrib(\"" << probe << "\") is \"" << readMain << "\", not \""
                                                 << main << "\"";
        if (readChild != child)
            return ::testing::AssertionFailure() << "GetChildAttrib(\"" << probe << "\") is \"" << readChild
                                                 << "\", not \"" << child << "\"";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace attribute_reference
