// Navigation over the record table and reading what the positions point at.
#include "MarkupInternal.h"

#include <algorithm>

using namespace tovrel::xml;

// Moves the current position through the record table and reads names, attributes, data and paths
// there. The position is a parent, main and child index, where 0 means none, plus an offset,
// length and type for a node that is not an element. Record 0 acts as the parent of the top-level
// elements. The Find, Into and Out methods change the position; the getters take an index from it
// and cut their answer out of documentText by the record's offsets. Attribute reads share one list
// of located spans, kept beside the records and valid only while the text is unchanged.
void CMarkup::ResetPos() { x_SetPos(0, 0, 0); }

// The parent is kept, so the next FindElem starts again at its first child.
void CMarkup::ResetMainPos() { x_SetPos(parentIndex, 0, 0); }

void CMarkup::ResetChildPos()
{
    childIndex = 0;
    nodeOffset = nodeLength = 0;
    // Also leaves a node that is not an element: the position falls back to the main element, so
    // that IntoElem and attribute reads accept it again.
    nodeType = mainIndex ? NodeElement : 0;
}

int CMarkup::x_FindElem(int parent, int after, PathPos& path)
{
    // These kinds of path are not searched for and find nothing.
    if (path.kind == -1 || path.kind == 2 || path.kind == 3) return 0;
    ElementRecordTable& table = *records;
    int candidate = after ? table[after].next : table[parent].firstChild;
    if (path.kind == 0) return candidate;
    const wchar_t* name = path.text + path.stepStart;
    for (; candidate; candidate = table[candidate].next) {
        TokenPos token = MakeToken(documentText, docFlags);
        // Names are compared in the text itself, starting one character past the '<' of the
        // candidate.
        token.next = table[candidate].start + 1;
        if (NextToken(token) && TokenMatches(token, name)) return candidate;
    }
    return 0;
}

// The navigation below sets the positions itself, as x_SetPos does, so that a step of a
// walk costs no further call.
bool CMarkup::FindElem(MCD_CSTR path)
{
    // Unlike FindChildElem, this works in read mode too.
    if (x_InMode(DocWriteMode) || nextFreeIndex == 0) return false;
    int found;
    if (!path.text || !path.text[0]) {  // the next element of any name, the commonest
        const ElementRecordTable& table = *records;
        found = mainIndex ? table[mainIndex].next : table[parentIndex].firstChild;
    } else {
        PathPos parsed = ParsePathSteps(path.text);
        found = x_FindElem(parentIndex, mainIndex, parsed);
    }
    // A failed search leaves the position alone. Among the siblings a, b, a, looking for "a" stops
    // at the first, then at the third, then answers false and stays on the third.
    if (!found) return false;
    mainIndex = found;
    childIndex = 0;
    nodeOffset = nodeLength = 0;
    nodeType = NodeElement;
    return true;
}

bool CMarkup::FindChildElem(MCD_CSTR path)
{
    if (x_InMode(DocReadMode | DocWriteMode) || nextFreeIndex == 0) return false;
    // Without a main element the first one is taken, and the position stays on it even when no
    // child is found afterwards.
    if (!mainIndex && !FindElem()) return false;
    int found;
    if (!path.text || !path.text[0]) {
        const ElementRecordTable& table = *records;
        found = childIndex ? table[childIndex].next : table[mainIndex].firstChild;
    } else {
        PathPos parsed = ParsePathSteps(path.text);
        found = x_FindElem(mainIndex, childIndex, parsed);
    }
    if (!found) return false;
    const ElementRecordTable& table = *records;
    const int main = table[found].parent;
    parentIndex = table[main].parent;
    mainIndex = main;
    childIndex = found;
    nodeOffset = nodeLength = 0;
    nodeType = main ? NodeElement : 0;
    return true;
}

bool CMarkup::IntoElem()
{
    // After FindNode has stopped on a comment or text, mainIndex still names the element before
    // it; the type test keeps that one from being entered.
    if (!mainIndex || nodeType != NodeElement) return false;
    parentIndex = mainIndex;
    // A child found before becomes the main element; with none, the position is ahead of the first
    // child.
    mainIndex = childIndex;
    childIndex = 0;
    nodeOffset = nodeLength = 0;
    nodeType = mainIndex ? NodeElement : 0;
    return true;
}

bool CMarkup::OutOfElem()
{
    if (!parentIndex) return false;
    // The element left becomes the child, so that IntoElem leads straight back to it.
    childIndex = mainIndex;
    mainIndex = parentIndex;
    parentIndex = (*records)[parentIndex].parent;
    nodeOffset = nodeLength = 0;
    nodeType = NodeElement;
    return true;
}

// Returns the type found, or 0 with the position unchanged. In <r>a<b/>c</r> at offset 0, entered
// at r, the scan starts at 3 and finds the text "a", then the element at 4, then resumes at 4 + 4
// = 8 for "c". At 9 it meets the end tag of r, 0 + 13 - 4, and answers 0.
int CMarkup::FindNode(int nodeTypes)
{
    if (nextFreeIndex == 0) return 0;
    ElementRecordTable& table = *records;
    int offset;
    // A current node comes first, because it lies after the main element; starting from that
    // element would find the same node again.
    if (nodeLength) {
        offset = nodeOffset + nodeLength;
    } else if (mainIndex) {
        offset = table[mainIndex].start + table[mainIndex].length;
    } else if (parentIndex) {
        const ElementRecord& parent = table[parentIndex];
        // The start tag is the whole element, so it has no content to scan.
        if (parent.StartTagLength() == parent.length) return 0;
        offset = parent.start + parent.StartTagLength();
    } else {
        offset = nodeOffset;
    }
    // No node starts at -1, so at the top level no end tag counts as the parent's.
    const int parentEndTag =
        parentIndex ? table[parentIndex].start + table[parentIndex].length - table[parentIndex].EndTagLength() : -1;

    TokenPos token = MakeToken(documentText, docFlags);
    token.next = offset;
    // The last element passed, kept apart from mainIndex so that a search that finds nothing does
    // not move the position.
    int element = mainIndex;
    NodePos node;
    for (;;) {
        int type = ScanNode(token, node);
        if (type == ScannedEnd) return 0;
        if (type == ScannedEndTag) {
            if (parentIndex && node.start == parentEndTag) return 0;
            // An end tag that does not close the parent is a node of its own.
            type = NodeLoneEndTag;
        } else if (type == ScannedError) {
            type = NodeError;
        }
        // A node never takes in the next element the records know, even where the text
        // has been edited into markup that scans differently: it ends where that element
        // starts, and a start tag that is not that element counts as an error node.
        const int following = element ? table[element].next : table[parentIndex].firstChild;
        // For example, a node at 10 scanned up to 30, with the next element known at 20, gets the
        // length 10, and the scan goes on from 20.
        if (following && node.start < table[following].start && table[following].start < token.next) {
            node.length = table[following].start - node.start;
            token.next = table[following].start;
            if (type == NodeElement) type = NodeError;
        } else if (type == NodeElement && following && table[following].start != node.start) {
            type = NodeError;
        }
        if (type == NodeElement) {
            const int next = following;
            // The text shows a start tag but the records have no further element here, so the walk
            // ends.
            if (!next) return 0;
            element = next;
            if (nodeTypes == 0 || (nodeTypes & NodeElement)) {
                x_SetPos(parentIndex, element, 0);
                return NodeElement;
            }
            // The element is skipped whole; scanning never moves backwards.
            token.next = std::max(token.next, table[element].start + table[element].length);
            continue;
        }
        if (nodeTypes == 0 || (nodeTypes & type)) {
            // Records the element before the node, so that FindElem goes on with the one after it
            // and the next FindNode knows which element must follow.
            mainIndex = element;
            childIndex = 0;
            nodeOffset = node.start;
            nodeLength = node.length;
            nodeType = type;
            return type;
        }
    }
}

namespace {

// The characters that may be read from offset `at` of `document` on: up to its room's end.
int Readable(const CString& document, int at) { return document.GetAllocLength() + 1 - at; }

}  // namespace

// The token after the element's '<', as NextToken reads it, without a scanner.
CString CMarkup::x_GetTagName(int index)
{
    // Index 0 is the document, which has no tag.
    if (!index) return CString();
    const wchar_t* const text = documentText;
    int start = (*records)[index].start + 1;
    while (IsSpace(text[start])) ++start;
    // In <item id="1"> the scan stops at the space and yields the four characters of "item". When
    // nothing was passed, it stands on a delimiter or at the end of the text.
    int end = start;
    while (text[end] && !IsDelimiter(text[end])) ++end;
    if (end == start) {
        if (!text[start]) return CString();
        ++end;  // a delimiter alone
    }
    return QuickText(text + start, end - start, Readable(documentText, start), records->spare);
}

CString CMarkup::GetTagName()
{
    if (!nodeLength) return x_GetTagName(mainIndex);
    TokenPos token = MakeToken(documentText, docFlags);
    // Steps over the two characters that open the node: "<?", "</" or "<!".
    token.next = nodeOffset + 2;
    switch (nodeType) {
    case NodeText:
    case NodeWhitespace:
        return L"#text";
    case NodeCData:
        return L"#cdata-section";
    case NodeComment:
        return L"#comment";
    case NodeProcessingInstruction:
    case NodeLoneEndTag:
        return NextToken(token) ? TokenText(token) : CString();
    case NodeDocType:
        // The first token is the word DOCTYPE, the second the name: "html" in <!DOCTYPE html>.
        return NextToken(token) && NextToken(token) ? TokenText(token) : CString();
    default:
        return CString();
    }
}

CString CMarkup::GetChildTagName() { return x_GetTagName(childIndex); }

// Attributes are read from the spans located once for the tag (TagAttributes): the first
// whose name matches, as LocateAttribute would find it.
namespace {

// Whether zero-terminated `name` is exactly the `length` characters at `text`, and holds
// no '[' or ']' (after which a shorter name would match it too).
bool IsExactlyWithoutBrackets(const wchar_t* text, int length, const wchar_t* name)
{
    // A shorter `name` needs no length test: its terminating zero differs from the character in
    // the tag and ends the loop.
    for (int i = 0; i < length; ++i) {
        if (name[i] != text[i] || name[i] == L'[' || name[i] == L']') return false;
    }
    return name[length] == 0;
}

}  // namespace

// The attribute of the tag that a lookup by `name` finds, as LocateAttribute finds it;
// null when none does.
static const TagAttributes::Span* FindSpan(const std::vector<TagAttributes::Span>& spans, size_t named,
                                           const wchar_t* text, const wchar_t* name, int flags)
{
    // Folded to upper case on both sides, so the quick test on the initial rejects no attribute
    // that could match when case is ignored.
    const wchar_t initial = FoldUpper(name[0]);
    // Without a name read before, `named` is the largest size_t and fails this test.
    if (named < spans.size()) {
        // Looked up by the name read last: that attribute, unless an earlier one matches
        // it too (only a name of the same length and initial can).
        const TagAttributes::Span& span = spans[named];
        const int length = span.nameEnd - span.nameStart + 1;
        if (IsExactlyWithoutBrackets(text + span.nameStart, length, name)) {
            bool earlier = false;
            // With case ignored, <a ID="1" id="2"> shows why: after "id" was read by number, a
            // lookup of "id" must still answer the earlier ID. Attributes marked firstOfItsShape
            // skip the loop.
            for (size_t i = 0; !span.firstOfItsShape && i < named && !earlier; ++i) {
                const TagAttributes::Span& other = spans[i];
                if (other.nameEnd - other.nameStart + 1 != length || FoldUpper(text[other.nameStart]) != initial) continue;
                TokenPos token = MakeToken(text, flags);
                token.tokenStart = other.nameStart;
                token.tokenEnd = other.nameEnd;
                earlier = TokenMatches(token, name);
            }
            if (!earlier) return &span;
        }
    }
    // In the order of the tag, so the first match wins, as in the scan this stands in for.
    for (const TagAttributes::Span& span : spans) {
        if (FoldUpper(text[span.nameStart]) != initial) continue;  // cannot match, with or without case
        TokenPos token = MakeToken(text, flags);
        token.tokenStart = span.nameStart;
        token.tokenEnd = span.nameEnd;
        if (TokenMatches(token, name)) return &span;
    }
    return nullptr;
}

CString CMarkup::x_GetAttrib(int index, const wchar_t* name)
{
    int scanFrom, tagEnd;
    // Also covers a processing instruction as the main position. For <a b="1"> at offset 0 the
    // bounds are 1 and 9; the value ends at 6, before the last character of the tag at 8.
    if (!name || !x_TagBounds(index, scanFrom, tagEnd)) return CString();
    const wchar_t* text = documentText;
    TagAttributes& attributes = records->attributes;
    // A processing instruction is held under element 0, so that its bounds are never taken for
    // those of an element.
    const TagAttributes::Span* const span =
        FindSpan(attributes.Of(text, scanFrom, tagEnd, nodeType == NodeElement ? index : 0, Readable(documentText, 0)),
                 attributes.Named(), text, name, docFlags);
    // What a stray quote carries beyond the tag is not an attribute of it.
    if (!span || span->answerEnd >= tagEnd - 1) return CString();
    const wchar_t* answer = text + span->answerStart;
    const int length = span->answerEnd - span->answerStart + 1;
    // A firstAmp of -1 means not yet searched, so the search is made now. Without '&' the value is
    // copied as it stands; otherwise decoding starts at the first one.
    const int first = span->firstAmp >= 0 ? span->firstAmp : static_cast<int>(UnitsBeforeOneOf(answer, length, L'&', L'&'));
    if (first >= length) return QuickText(answer, length, Readable(documentText, span->answerStart), records->spare);
    return DecodeFrom(answer, length, first);
}

CString CMarkup::GetAttrib(MCD_CSTR name) { return x_GetAttrib(mainIndex, name.text); }

CString CMarkup::GetChildAttrib(MCD_CSTR name) { return x_GetAttrib(childIndex, name.text); }

CString CMarkup::GetAttribName(int n)
{
    int scanFrom, tagEnd;
    if (n < 0 || !x_TagBounds(mainIndex, scanFrom, tagEnd)) return CString();
    const wchar_t* text = documentText;
    const std::vector<TagAttributes::Span>& spans = records->attributes.Of(
        text, scanFrom, tagEnd, nodeType == NodeElement ? mainIndex : 0, Readable(documentText, 0));
    // An empty name ends a client's loop over the numbers.
    if (static_cast<size_t>(n) >= spans.size() || spans[static_cast<size_t>(n)].nameEnd >= tagEnd - 1) return CString();
    const TagAttributes::Span& span = spans[static_cast<size_t>(n)];
    // Remembered because the value is usually asked for next, by this name; FindSpan then tries
    // this attribute first.
    records->attributes.SetNamed(static_cast<size_t>(n));
    return QuickText(text + span.nameStart, span.nameEnd - span.nameStart + 1, Readable(documentText, span.nameStart),
                     records->spare);
}

CString CMarkup::x_GetData(int index)
{
    const wchar_t* text = documentText;
    // Only for the main position: a read of the child must not answer with the node.
    if (index == mainIndex && nodeLength) {
        // The delimiters are cut from both ends: 9 + 3 characters for CDATA, 2 + 2 for an
        // instruction, 4 + 3 for a comment, 2 + 1 for an end tag. <!--ab--> is 9 long, so 2 remain
        // from offset 4. Only plain text is unescaped.
        switch (nodeType) {
        case NodeText:
            return UnescapeText(text + nodeOffset, nodeLength);
        case NodeCData:
            return documentText.Mid(nodeOffset + 9, nodeLength - 12);
        case NodeProcessingInstruction:
            return documentText.Mid(nodeOffset + 2, nodeLength - 4);
        case NodeComment:
            return documentText.Mid(nodeOffset + 4, nodeLength - 7);
        case NodeLoneEndTag:
            return documentText.Mid(nodeOffset + 2, nodeLength - 3);
        default:
            return documentText.Mid(nodeOffset, nodeLength);
        }
    }
    if (!index) return CString();
    const ElementRecord& element = (*records)[index];
    // An element without content, or with child elements, has no data of its own.
    if (element.StartTagLength() >= element.length || element.firstChild) return CString();
    const int contentStart = element.start + element.StartTagLength();
    const int contentLength = element.length - element.StartTagLength() - element.EndTagLength();
    if (contentLength <= 0) return CString();
    const wchar_t* content = text + contentStart;
    // Finds the first character that forbids a plain copy. In a&amp;b that is the '&' at 1; as no
    // '<' follows, the whole is unescaped from there.
    const int plain = static_cast<int>(UnitsBeforeOneOf(content, contentLength, L'<', L'&'));
    if (plain == contentLength)
        return QuickText(content, contentLength, Readable(documentText, contentStart), records->spare);
    if (content[plain] == L'&' &&
        plain + static_cast<int>(UnitsBeforeOneOf(content + plain, contentLength - plain, L'<', L'<')) == contentLength) {
        return UnescapeFrom(content, contentLength, plain, Readable(documentText, contentStart));
    }
    // Comments, processing instructions and CDATA sections inside: text and CDATA count.
    const CString inner(content, contentLength);
    // The scan runs on a copy of the content, whose end stops it; in the document it would run on
    // into the end tag. The node offsets count from the start of this copy.
    TokenPos token = MakeToken(inner, docFlags);
    NodePos node;
    CString data;
    for (;;) {
        const int type = ScanNode(token, node);
        // The only way out: other nodes, errors among them, are passed over. From
        // a<!--x-->b<![CDATA[<c>]]> the result is "ab<c>".
        if (type == ScannedEnd) break;
        if (type == NodeText) {
            data += UnescapeText(inner.GetString() + node.start, node.length);
        } else if (type == NodeCData && node.length >= 12) {
            // Twelve characters are the delimiters alone; the length test above keeps a shorter,
            // broken section from giving a negative length.
            data.Append(inner.GetString() + node.start + 9, node.length - 12);
        }
    }
    return data;
}

CString CMarkup::GetData() { return x_GetData(mainIndex); }

CString CMarkup::GetChildData() { return x_GetData(childIndex); }

CString CMarkup::x_GetElemContent(int index)
{
    if (!index) return CString();
    const ElementRecord& element = (*records)[index];
    // Zero for an element that is a single tag, as its start tag takes the full length. The
    // content is returned as markup, not unescaped.
    const int contentLength = element.length - element.StartTagLength() - element.EndTagLength();
    if (contentLength <= 0) return CString();
    return documentText.Mid(element.start + element.StartTagLength(), contentLength);
}

CString CMarkup::GetElemContent()
{
    if (x_InMode(DocReadMode | DocWriteMode)) return CString();
    return x_GetElemContent(mainIndex);
}

CString CMarkup::x_GetSubDoc(int index)
{
    if (!index) return CString();
    const ElementRecord& element = (*records)[index];
    const wchar_t* text = documentText;
    const int end = element.start + element.length;
    // Whitespace after the element goes with it when markup or the end of the text follows. <b/>,
    // a line feed and <c/> give five characters for b; with a letter in place of <c/> the space
    // belongs to that text, and b gives four.
    int after = end;
    while (IsSpace(text[after])) ++after;
    const bool keepSpace = text[after] == L'<' || after >= documentText.GetLength();
    return documentText.Mid(element.start, (keepSpace ? after : end) - element.start);
}

CString CMarkup::GetSubDoc()
{
    if (x_InMode(DocReadMode | DocWriteMode)) return CString();
    return x_GetSubDoc(mainIndex);
}

CString CMarkup::GetChildSubDoc()
{
    if (x_InMode(DocReadMode | DocWriteMode)) return CString();
    return x_GetSubDoc(childIndex);
}

CString CMarkup::x_GetPath(int index)
{
    CString path;
    ElementRecordTable& table = *records;
    // Climbs from the element to the top, putting each step in front of those already found. Index
    // 0 gives an empty path.
    for (int at = index; at; at = table[at].parent) {
        const CString name = x_GetTagName(at);
        int position = 0, count = 0;
        // Top-level elements have parent 0, whose record leads to the first of them.
        for (int sibling = table[table[at].parent].firstChild; sibling; sibling = table[sibling].next) {
            const CString siblingName = x_GetTagName(sibling);
            // Names are compared under the document's case rule: with case ignored, Item and item
            // share one numbering.
            const bool same = (docFlags & DocIgnoreCase) ? siblingName.CompareNoCase(name) == 0 : siblingName == name;
            if (!same) continue;
            ++count;
            if (sibling == at) position = count;
        }
        CString step = L"/" + name;
        // The first of a name gets no number: the items in a list become /list/item and
        // /list/item[2].
        if (position > 1) step.AppendFormat(L"[%d]", position);
        path = step + path;
    }
    return path;
}
