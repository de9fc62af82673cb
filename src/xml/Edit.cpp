// Editing: a piece of the text is replaced in place, then the records are brought back
// in line (offsets after the change shifted, enclosing lengths grown, links updated).
#include "MarkupInternal.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

using namespace tovrel::xml;

namespace {

// x_InsertNew counts on the length of 2 when it moves node.start past a leading line break.
const wchar_t kLineBreak[] = L"\r\n";

CString Decimal(int value)
{
    CString text;
    text.Format(L"%d", value);
    return text;
}

bool IsEmptyText(const wchar_t* text) { return !text || !*text; }

// The name of the start tag at `start` as the parser reads it, so that an end tag made
// for it closes it when the text is parsed again.
CString ScannedTagName(const CString& text, int start, int flags)
{
    TokenPos token = MakeToken(text, flags);
    token.next = start;
    NodePos node;
    if (ScanNode(token, node) != CMarkup::NodeElement) return CString();
    return TokenText(token);
}

}  // namespace

// --- the text and the records -------------------------------------------------------

void CMarkup::x_DocChange(int offset, int length, const CString& text)
{
    records->attributes.Drop();
    const int oldLength = documentText.GetLength();
    if (offset < 0) offset = 0;
    if (offset > oldLength) offset = oldLength;
    if (length < 0) length = 0;
    if (length > oldLength - offset) length = oldLength - offset;
    const int insert = text.GetLength();
    const int newLength = oldLength - length + insert;
    const int tail = oldLength - offset - length;
    if (newLength > documentText.GetAllocLength()) documentText.Preallocate(newLength + newLength / 2 + 128);
    if (insert == length) {  // same length: nothing behind it moves
        if (insert) std::memcpy(documentText.GetBuffer() + offset, text.GetString(), sizeof(wchar_t) * static_cast<size_t>(insert));
        return;
    }
    if (newLength > oldLength) {
        wchar_t* buffer = documentText.GetBufferSetLength(newLength);
        std::memmove(buffer + offset + insert, buffer + offset + length, sizeof(wchar_t) * static_cast<size_t>(tail));
        std::memcpy(buffer + offset, text.GetString(), sizeof(wchar_t) * static_cast<size_t>(insert));
    } else {
        wchar_t* buffer = documentText.GetBuffer();
        std::memcpy(buffer + offset, text.GetString(), sizeof(wchar_t) * static_cast<size_t>(insert));
        std::memmove(buffer + offset + insert, buffer + offset + length, sizeof(wchar_t) * static_cast<size_t>(tail));
        documentText.GetBufferSetLength(newLength);
    }
}

// Walks the records in document order from index onwards, adding shift to the start of each
// element that follows and to the length of each enclosing one. The record at index itself is left
// to the caller. afterPos skips its children, for a change behind the element or one its children
// already reflect. The links must already describe the tree to be walked. In <a><b/><c/></a>, five
// more characters in b move c from 7 to 12 and lengthen a from 15 to 20.
void CMarkup::x_Adjust(int index, int shift, bool afterPos)
{
    ElementRecordTable& table = *records;
    if (shift == 0 || table[index].StartTagLength() == 0) return;
    int upper = table[index].parent;
    int current = index;
    bool firstStep = true;
    for (;;) {
        int chosen = 0;
        if (current == upper) {
            upper = table[current].parent;  // came up to it: its children are done
        } else if (!(firstStep && afterPos)) {
            chosen = table[current].firstChild;
        }
        firstStep = false;
        if (!chosen) {
            // With no child to enter, the walk takes the next sibling of this element or of the
            // nearest parent that has one, but no higher than upper. Parents passed below upper
            // lie wholly behind the change and keep their length.
            for (int at = current;; at = table[at].parent) {
                if (at == upper) {
                    chosen = upper;
                    break;
                }
                if (table[at].next) {
                    chosen = table[at].next;
                    break;
                }
            }
        }
        if (chosen == upper) table[chosen].length += shift;
        else table[chosen].start += shift;
        current = chosen;
        // The topmost record of a walk has no start tag. Its length has just been adjusted, so
        // nothing is left to visit.
        if (table[current].StartTagLength() == 0) return;
    }
}

// For a change at a node that is not an element: index is the element before it, or 0. In that
// case the first child lies behind the change and its own start must move too, which x_Adjust
// leaves undone for its starting record. A parent without children only grows.
void CMarkup::x_AdjustForNode(int parent, int index, int shift)
{
    ElementRecordTable& table = *records;
    if (index) {
        x_Adjust(index, shift, true);
    } else if (table[parent].firstChild) {
        const int child = table[parent].firstChild;
        table[child].start += shift;
        x_Adjust(child, shift, false);
    } else {
        table[parent].length += shift;
        x_Adjust(parent, shift, true);
    }
}

// Sibling links keep three rules: next is 0 on the last child, prev of the first child names the
// last one, and RecFirstChild marks the first. An only child is therefore its own prev. after is
// the sibling to follow, or 0 to become the first child.
void CMarkup::x_LinkElem(int parent, int after, int index)
{
    ElementRecordTable& table = *records;
    ElementRecord& record = table[index];
    record.parent = parent;
    if (after) {
        record.Clear(RecFirstChild);
        record.next = table[after].next;
        // Behind the last child there is no next, so the first child's prev is updated to name the
        // new last one.
        const int following = record.next ? record.next : table[parent].firstChild;
        table[following].prev = index;
        table[after].next = index;
        record.prev = after;
    } else {
        record.Set(RecFirstChild);
        const int first = table[parent].firstChild;
        if (first) {
            record.next = first;
            record.prev = table[first].prev;
            table[first].prev = index;
            table[first].Clear(RecFirstChild);
        } else {
            record.next = 0;
            record.prev = index;
        }
        table[parent].firstChild = index;
    }
    if (parent) record.SetLevel(table[parent].Level() + 1);
}

// Takes the element out of the sibling chain, releases it with its descendants and returns the
// sibling before it, or 0 if it was the first child.
int CMarkup::x_UnlinkElem(int index)
{
    ElementRecordTable& table = *records;
    ElementRecord& record = table[index];
    const int parent = record.parent;
    int previous = 0;
    if (record.Has(RecFirstChild)) {
        if (record.next) {
            ElementRecord& next = table[record.next];
            table[parent].firstChild = record.next;
            next.prev = record.prev;
            next.Set(RecFirstChild);
        } else {
            table[parent].firstChild = 0;
        }
    } else {
        previous = record.prev;
        table[previous].next = record.next;
        const int following = record.next ? record.next : table[parent].firstChild;
        table[following].prev = previous;
    }
    x_ReleaseSubDoc(index);
    return previous;
}

// Released records form a chain headed by releasedHead and linked through next, which is why the
// old next is read first and returned. Flags and level are replaced by RecReleased.
int CMarkup::x_ReleasePos(int index)
{
    ElementRecord& record = (*records)[index];
    const int next = record.next;
    record.next = releasedHead;
    record.flagsLevel = RecReleased;
    releasedHead = index;
    return next;
}

int CMarkup::x_ReleaseSubDoc(int index)
{
    ElementRecordTable& table = *records;
    const int next = table[index].next;
    // Children before parents, without recursion.
    int at = index;
    // Parent and sibling are read before x_ReleasePos overwrites next. The siblings of the top
    // element are not followed. Zeroing firstChild on the way up keeps the descent from entering
    // released children again.
    for (;;) {
        while (table[at].firstChild) at = table[at].firstChild;
        const int parent = table[at].parent;
        const int sibling = table[at].next;
        const bool top = at == index;
        x_ReleasePos(at);
        if (top) break;
        if (sibling) {
            at = sibling;
        } else {
            table[parent].firstChild = 0;
            at = parent;
        }
    }
    return next;
}

// Finds the place for node.markup, adds the line breaks or end tag it needs, changes the text and
// returns how many characters were replaced; callers subtract that from the length of the final
// markup to get their shift. after comes in as the current sibling and leaves as the one to link
// behind. node.start ends as the position of the markup proper, node.length as its length without
// the additions. The parent's tag lengths are updated here, but its total length is left to the
// callers.
int CMarkup::x_InsertNew(int parent, int& after, NodePos& node)
{
    ElementRecordTable& table = *records;
    const ElementRecord& container = table[parent];
    const int flags = node.nodeFlags;
    // True when the start tag is the whole element, as in <a/> or an unended <a>; contentless is
    // also true for <a></a>.
    const bool emptyParent = parent && container.StartTagLength() == container.length;
    const bool contentless = parent && container.length - container.EndTagLength() == container.StartTagLength();
    const int contentStart = container.start + container.StartTagLength();
    const bool relativeToNode = node.length != 0;

    if (after && !relativeToNode) {
        node.start = table[after].start + ((flags & EditInsert) ? 0 : table[after].length);
    } else if (emptyParent) {
        // The slash of <a/> will give way to a closing bracket, so content starts at 3 and not at
        // 4, the old contentStart. An unended tag keeps its length.
        node.start = contentStart - (container.Has(RecUnended) ? 0 : 1);
    } else if (relativeToNode) {
        if (!(flags & EditInsert)) node.start += node.length;
    } else if (flags & (EditInsert | EditReplaceContent)) {
        node.start = contentStart;
    } else {
        node.start = container.start + container.length - container.EndTagLength();
    }

    // White space is skipped only if markup or the end of the text follows it, so the new markup
    // starts where the next tag stood. White space in front of character data is left alone.
    if (!(flags & (EditNoLines | EditReplaceContent)) && !emptyParent) {
        const wchar_t* text = documentText;
        int at = node.start;
        while (IsSpace(text[at])) ++at;
        if (text[at] == L'<' || at >= documentText.GetLength()) node.start = at;
    }

    // Inserting before a sibling means linking behind its predecessor, or behind 0 if it is the
    // first, since the prev of a first child names the last. Adding without a current sibling
    // means linking behind the last child. Next to a non-element node, after already names the
    // element before it.
    if (!relativeToNode) {
        if ((flags & EditInsert) && after) {
            after = table[after].Has(RecFirstChild) ? 0 : table[after].prev;
        } else if (!(flags & EditInsert) && !after) {
            after = container.firstChild ? table[container.firstChild].prev : 0;
        }
    }

    node.length = node.markup.GetLength();
    if (!(flags & EditNoLines)) {
        // The leading line break joins the markup further down; node.start is moved past it here.
        if (emptyParent || contentless) node.start += 2;
        node.markup += kLineBreak;
    }

    int replaceAt = node.start, replaced = 0;
    ElementRecord& target = table[parent];
    // The parent is opened up by keeping its last bracket as the end of the new end tag. Adding
    // <b/> to <a/> without line breaks replaces the slash at 2 by ><b/></a, which gives
    // <a><b/></a> with a start tag of 3, an end tag of 4 and a shift of 8 - 1 = 7.
    if (emptyParent) {
        const CString name = ScannedTagName(documentText, target.start, docFlags);
        CString replacement((flags & EditNoLines) ? L">" : L">\r\n");
        replacement += node.markup;
        replacement += L"</";
        replacement += name;
        node.markup = replacement;
        if (target.Has(RecUnended)) {
            replaceAt = target.start + target.length - 1;
            target.Clear(RecUnended);
            target.SetTagLengths(target.StartTagLength(), name.GetLength() + 3);
        } else {
            replaceAt = target.start + target.length - 2;
            replaced = 1;
            target.SetTagLengths(target.StartTagLength() - 1, name.GetLength() + 3);
        }
    } else if (flags & EditReplaceContent) {
        // The whole content goes, so callers make sure beforehand that the element has no child
        // records left.
        replaceAt = contentStart;
        replaced = target.length - target.StartTagLength() - target.EndTagLength();
    } else if (contentless) {
        // The line break before the markup only where lines are laid out (node.start counts it).
        if (!(flags & EditNoLines)) node.markup = kLineBreak + node.markup;
        replaceAt = contentStart;
    }
    x_DocChange(replaceAt, replaced, node.markup);
    return replaced;
}

// --- elements -------------------------------------------------------------------------

bool CMarkup::x_AddElem(const wchar_t* name, const wchar_t* value, int flags)
{
    if (x_InMode(DocReadMode)) return false;
    if (nextFreeIndex == 0) x_ParseDoc();  // a failed Load left no records: start an empty document
    if ((flags & EditChild) && (!mainIndex || x_InMode(DocWriteMode))) return false;
    if ((flags & EditStartTagOnly) && !IsEmptyText(value)) return false;
    if (IsEmptyText(name)) return false;  // an element needs a name

    NodePos node;
    node.nodeFlags = flags;
    int parent, after;
    if (flags & EditChild) {
        parent = mainIndex;
        after = childIndex;
        node.start = node.length = 0;
    } else {
        parent = parentIndex;
        after = mainIndex;
        node.start = nodeOffset;
        node.length = nodeLength;
    }

    const int nameLength = static_cast<int>(std::wcslen(name));
    int length, startTag, endTag;
    if (!IsEmptyText(value)) {
        node.markup = L"<";
        node.markup += name;
        node.markup += L">";
        node.markup += (flags & EditCData) ? x_EncodeCDATASection(value) : EscapeText(value, flags);
        node.markup += L"</";
        node.markup += name;
        node.markup += L">";
        length = node.markup.GetLength();
        // The added 2 stands for the brackets, the 3 for brackets and slash: b with the value 12
        // gives <b>12</b>, with length 9, start tag 3 and end tag 4.
        startTag = nameLength + 2;
        endTag = nameLength + 3;
    } else {
        node.markup = L"<";
        node.markup += name;
        node.markup += (flags & EditStartTagOnly) ? L">" : (flags & EditSpaceBeforeSlash) ? L" />" : L"/>";
        length = startTag = node.markup.GetLength();
        endTag = 0;
    }
    // Tested before the text or the table changes, so a refusal leaves no half-made element
    // behind.
    if (startTag > MaxStartTagLength || endTag > MaxEndTagLength) return false;

    // Taken before the text changes, so a failed allocation leaves the text as it was. The
    // reference to the record is fetched later, because the table may have grown.
    const int r = x_GetFreePos();
    const int replaced = x_InsertNew(parent, after, node);
    ElementRecord& record = (*records)[r];
    record.start = node.start;
    record.length = length;
    record.SetTagLengths(startTag, endTag);
    record.firstChild = 0;
    record.flagsLevel = (flags & EditStartTagOnly) ? RecUnended : 0;
    record.SetLevel(parent ? 0 : (*records)[0].Level());
    x_LinkElem(parent, after, r);
    // Needs the links just made: from the new record the walk reaches the siblings behind it and
    // the parents around it.
    x_Adjust(r, node.markup.GetLength() - replaced, false);

    if (flags & EditChild) x_SetPos(parentIndex, parent, r);
    else x_SetPos(parentIndex, r, 0);
    return true;
}

bool CMarkup::x_AddElem(const wchar_t* name, int value, int flags) { return x_AddElem(name, Decimal(value), flags); }

bool CMarkup::AddElem(MCD_CSTR name, MCD_CSTR value, int flags) { return x_AddElem(name, value, flags); }
bool CMarkup::AddElem(MCD_CSTR name, int value, int flags) { return x_AddElem(name, value, flags); }
bool CMarkup::InsertElem(MCD_CSTR name, MCD_CSTR value, int flags) { return x_AddElem(name, value, flags | EditInsert); }
bool CMarkup::InsertElem(MCD_CSTR name, int value, int flags) { return x_AddElem(name, value, flags | EditInsert); }
bool CMarkup::AddChildElem(MCD_CSTR name, MCD_CSTR value, int flags) { return x_AddElem(name, value, flags | EditChild); }
bool CMarkup::AddChildElem(MCD_CSTR name, int value, int flags) { return x_AddElem(name, value, flags | EditChild); }
bool CMarkup::InsertChildElem(MCD_CSTR name, MCD_CSTR value, int flags)
{
    return x_AddElem(name, value, flags | EditInsert | EditChild);
}
bool CMarkup::InsertChildElem(MCD_CSTR name, int value, int flags)
{
    return x_AddElem(name, value, flags | EditInsert | EditChild);
}

// --- attributes -----------------------------------------------------------------------

bool CMarkup::x_SetAttrib(int index, const wchar_t* name, const wchar_t* value, int flags)
{
    if (x_InMode(DocReadMode) || IsEmptyText(name)) return false;
    int scanFrom, tagEnd;
    if (!x_TagBounds(index, scanFrom, tagEnd)) return false;
    const CString escaped = EscapeText(value ? value : L"", flags | EditQuotes);

    TokenPos token = MakeToken(documentText, docFlags);
    token.next = scanFrom;
    int at, replaced;
    CString markup;
    if (LocateAttribute(token, name, 0)) {
        // Never beyond the tag: a stray quote must not carry the edit into other markup.
        if (token.tokenEnd >= tagEnd - 1) return false;
        // The token found is the value, or the name where there is no value. A name directly
        // follows its white space, whereas a quoted value has the quote in between. Setting b to 1
        // in <a b> inserts ="1" at 4.
        const bool isName = token.tokenStart == token.spaceStart + token.spaceLength && TokenMatches(token, name);
        if (isName) {  // an attribute without value gets one, keeping its name
            at = token.tokenEnd + 1;
            replaced = 0;
            markup = L"=\"" + escaped + L"\"";
        } else {
            const bool quoted = (token.flags & TokenQuoted) != 0;
            // The old quotes are replaced along with the value, as the new markup brings its own.
            // In <a b="1">, setting 22 replaces 3 characters at 5 by 4.
            at = token.tokenStart - (quoted ? 1 : 0);
            replaced = TokenLength(token) + (quoted ? 2 : 0);
            if (quoted && token.text[token.tokenEnd + 1] != token.text[at]) --replaced;  // no closing quote
            markup = L"\"" + escaped + L"\"";
        }
    } else {
        if (token.next > tagEnd - 1) return false;
        at = token.next;
        if (index && nodeType == NodeElement) {
            // Never inside the name as the parser reads it (names may hold '<' or '?').
            const ElementRecord& element = (*records)[index];
            const int nameEnd = element.start + 1 + ScannedTagName(documentText, element.start, docFlags).GetLength();
            if (at < nameEnd) at = nameEnd;
            if (at > tagEnd - 1) return false;
        }
        replaced = 0;
        markup = L" ";
        markup += name;
        markup += L"=\"" + escaped + L"\"";
    }
    const int difference = markup.GetLength() - replaced;
    if (index && nodeType == NodeElement) {
        ElementRecord& element = (*records)[index];
        // Tested before x_DocChange, so an overlong start tag is refused with the document
        // unchanged.
        if (element.StartTagLength() + difference > MaxStartTagLength) return false;
        x_DocChange(at, replaced, markup);
        element.SetTagLengths(element.StartTagLength() + difference, element.EndTagLength());
        element.length += difference;
        // The start tag changed in front of the children, so they have to move as well: afterPos
        // is false.
        x_Adjust(index, difference, false);
    } else {
        x_DocChange(at, replaced, markup);
        x_AdjustForNode(parentIndex, mainIndex, difference);
        nodeLength += difference;
    }
    return true;
}

bool CMarkup::x_SetAttrib(int index, const wchar_t* name, int value, int flags)
{
    return x_SetAttrib(index, name, Decimal(value), flags);
}

bool CMarkup::AddAttrib(MCD_CSTR name, MCD_CSTR value) { return x_SetAttrib(mainIndex, name, value, 0); }
bool CMarkup::AddAttrib(MCD_CSTR name, int value) { return x_SetAttrib(mainIndex, name, value, 0); }
bool CMarkup::AddChildAttrib(MCD_CSTR name, MCD_CSTR value) { return x_SetAttrib(childIndex, name, value, 0); }
bool CMarkup::AddChildAttrib(MCD_CSTR name, int value) { return x_SetAttrib(childIndex, name, value, 0); }
bool CMarkup::SetAttrib(MCD_CSTR name, MCD_CSTR value, int flags) { return x_SetAttrib(mainIndex, name, value, flags); }
bool CMarkup::SetAttrib(MCD_CSTR name, int value, int flags) { return x_SetAttrib(mainIndex, name, value, flags); }
bool CMarkup::SetChildAttrib(MCD_CSTR name, MCD_CSTR value, int flags)
{
    return x_SetAttrib(childIndex, name, value, flags);
}
bool CMarkup::SetChildAttrib(MCD_CSTR name, int value, int flags) { return x_SetAttrib(childIndex, name, value, flags); }

// --- data and content -------------------------------------------------------------------

bool CMarkup::x_CreateNode(CString& out, int type, const wchar_t* text)
{
    // Text and white space are escaped, while the other listed types take the value as it stands.
    // A document type must come as complete markup, and an unlisted type gives empty markup and
    // true.
    const wchar_t* value = text ? text : L"";
    switch (type) {
    case NodeElement:
        out = L"<" + CString(value) + L"/>";
        return true;
    case NodeText:
    case NodeWhitespace:
        out = EscapeText(value, 0);
        return true;
    case NodeCData:
        if (std::wcsstr(value, L"]]>")) return false;
        out = L"<![CDATA[" + CString(value) + L"]]>";
        return true;
    case NodeProcessingInstruction:
        out = L"<?" + CString(value) + L"?>";
        return true;
    case NodeComment:
        out = L"<!--" + CString(value) + L"-->";
        return true;
    case NodeDocType:
        out = value;
        return true;
    case NodeLoneEndTag:
        out = L"</" + CString(value) + L">";
        return true;
    default:
        out.Empty();
        return true;
    }
}

bool CMarkup::x_SetData(int index, const wchar_t* value, int flags)
{
    if (x_InMode(DocReadMode)) return false;
    if (index == mainIndex && nodeLength) {
        CString markup;
        if (!x_CreateNode(markup, nodeType, value)) return false;
        const int difference = markup.GetLength() - nodeLength;
        x_DocChange(nodeOffset, nodeLength, markup);
        x_AdjustForNode(parentIndex, index, difference);
        nodeLength = markup.GetLength();
        return true;
    }
    // An element with child elements is refused, because replacing its content would leave their
    // records without text.
    if (!index || (*records)[index].firstChild) return false;
    NodePos node;
    node.start = node.length = 0;
    node.nodeFlags = EditReplaceContent | EditNoLines;
    node.markup = (flags & EditCData) ? x_EncodeCDATASection(value ? value : L"") : EscapeText(value, flags);
    int after = 0;
    const int replaced = x_InsertNew(index, after, node);
    const int difference = node.markup.GetLength() - replaced;
    // x_Adjust leaves its starting record alone, so the length is added separately. Changing 1 to
    // 234 in <a>1</a> gives a difference of 2 and a length of 10 instead of 8.
    x_Adjust(index, difference, false);
    ElementRecord& element = (*records)[index];
    element.length += difference;
    element.Clear(RecContentError);
    return true;
}

bool CMarkup::x_SetData(int index, int value) { return x_SetData(index, Decimal(value), 0); }

bool CMarkup::SetData(MCD_CSTR value, int flags) { return x_SetData(mainIndex, value, flags); }
bool CMarkup::SetData(int value) { return x_SetData(mainIndex, value); }
bool CMarkup::SetChildData(MCD_CSTR value, int flags) { return x_SetData(childIndex, value, flags); }
bool CMarkup::SetChildData(int value) { return x_SetData(childIndex, value); }

// The content is first parsed on its own, under a scratch record and with offsets from 0. Then it
// goes into the text, and its records are shifted to their place and handed to the main element.
// The answer tells whether the content was well formed; it is inserted either way.
bool CMarkup::x_SetElemContent(const wchar_t* content)
{
    resultText.Empty();
    if (x_InMode(DocReadMode | DocWriteMode) || !mainIndex || nodeLength) return false;
    ElementRecordTable& table = *records;
    const int main = mainIndex;
    if (table[main].firstChild) {
        for (int child = table[main].firstChild; child;) child = x_ReleaseSubDoc(child);
        table[main].firstChild = 0;
        x_CheckSavedPos();
    }

    const CString text(content ? content : L"");
    const int scratch = x_GetFreePos();
    table[scratch] = ElementRecord();
    table[scratch].SetLevel(table[main].Level() + 1);
    TokenPos token = MakeToken(text, docFlags);
    const int first = x_ParseElem(scratch, token);
    const bool wellFormed = !table[scratch].Has(RecIllFormed);
    if (table[scratch].Has(RecContentError)) table[main].Set(RecContentError);
    else table[main].Clear(RecContentError);

    NodePos node;
    node.start = node.length = 0;
    node.nodeFlags = EditReplaceContent | EditNoLines;
    node.markup = text;
    int after = 0;
    const int replaced = x_InsertNew(main, after, node);
    if (first) {
        const int offset = node.start;
        // Done while the scratch record is still the parent, so that the walk ends there and
        // leaves the main element and its surroundings alone. The start of the first child is
        // added separately.
        x_Adjust(first, offset, false);
        table[first].start += offset;
        for (int child = first; child; child = table[child].next) table[child].parent = main;
    }
    table[main].firstChild = first;
    x_ReleasePos(scratch);
    const int difference = node.markup.GetLength() - replaced;
    // The children already have their final offsets, hence afterPos.
    x_Adjust(main, difference, true);
    table[main].length += difference;
    x_SetPos(parentIndex, main, 0);
    return wellFormed;
}

bool CMarkup::SetElemContent(MCD_CSTR content) { return x_SetElemContent(content); }

// --- sub-documents and nodes -----------------------------------------------------------

bool CMarkup::x_AddSubDoc(const wchar_t* subDoc, int flags)
{
    if (x_InMode(DocReadMode)) return false;
    if (nextFreeIndex == 0) x_ParseDoc();  // a failed Load left no records: start an empty document
    if ((flags & EditChild) && x_InMode(DocWriteMode)) return false;
    resultText.Empty();
    if ((flags & EditChild) && !mainIndex) return false;

    NodePos node;
    node.nodeFlags = flags;
    int parent, after;
    if (flags & EditChild) {
        parent = mainIndex;
        after = childIndex;
        node.start = node.length = 0;
    } else {
        parent = parentIndex;
        after = mainIndex;
        node.start = nodeOffset;
        node.length = nodeLength;
    }

    ElementRecordTable& table = *records;
    const CString text(subDoc ? subDoc : L"");
    const int scratch = x_GetFreePos();
    table[scratch] = ElementRecord();
    table[scratch].SetLevel(parent ? table[parent].Level() + 1 : table[0].Level());
    TokenPos token = MakeToken(text, docFlags);
    const int first = x_ParseElem(scratch, token);
    const int last = first ? table[first].prev : 0;
    if (table[scratch].Has(RecContentError)) table[parent].Set(RecContentError);

    // Stays true only for a single well-formed top-level element. Several are inserted too, but
    // the answer is false; text that is not well formed goes in whole and without added line
    // breaks.
    bool answer = first && !table[scratch].Has(RecIllFormed);
    int textStart = 0;
    if (answer) {
        textStart = table[first].start;
        // What stands before the first element or behind the last one is dropped.
        node.markup = text.Mid(textStart, table[last].start + table[last].length - textStart);
        if (first != last) answer = false;
    } else {
        node.markup = text;
        node.nodeFlags |= EditNoLines;
    }

    const int replaced = x_InsertNew(parent, after, node);
    // Record offsets count from the start of the parsed text, not of the markup cut out of it. If
    // the first element stood at 7 and now stands at 20, the records move by 13.
    const int shift = node.start - textStart;
    if (first && shift) {
        x_Adjust(first, shift, false);
        table[first].start += shift;
    }
    int linkAfter = after;
    for (int element = first; element;) {
        // Read before x_LinkElem overwrites it. Linking each element behind the previous one keeps
        // their order.
        const int next = table[element].next;
        x_LinkElem(parent, linkAfter, element);
        linkAfter = element;
        element = next;
    }
    x_ReleasePos(scratch);
    const int inserted = node.markup.GetLength() - replaced;
    if (first) x_Adjust(last, inserted, true);
    else x_AdjustForNode(parent, after, inserted);

    if (flags & EditChild) {
        x_SetPos(parentIndex, parent, first);
        nodeType = parent ? NodeElement : 0;
    } else {
        x_SetPos(parentIndex, first, 0);
    }
    return answer;
}

bool CMarkup::AddSubDoc(MCD_CSTR subDoc) { return x_AddSubDoc(subDoc, 0); }
bool CMarkup::InsertSubDoc(MCD_CSTR subDoc) { return x_AddSubDoc(subDoc, EditInsert); }
bool CMarkup::AddChildSubDoc(MCD_CSTR subDoc) { return x_AddSubDoc(subDoc, EditChild); }
bool CMarkup::InsertChildSubDoc(MCD_CSTR subDoc) { return x_AddSubDoc(subDoc, EditInsert | EditChild); }

bool CMarkup::x_AddNode(int type, const wchar_t* text, int flags)
{
    if (x_InMode(DocReadMode)) return false;
    if (nextFreeIndex == 0) x_ParseDoc();  // a failed Load left no records: start an empty document
    // Beside the other types an added line break would become part of the character data or split
    // it.
    if (type != NodeProcessingInstruction && type != NodeComment && type != NodeDocType) flags |= EditNoLines;
    NodePos node;
    if (!x_CreateNode(node.markup, type, text)) return false;
    if (type == NodeElement && IsEmptyText(text)) return false;
    const int markupLength = node.markup.GetLength();
    if (type == NodeElement && markupLength > MaxStartTagLength) return false;
    node.nodeFlags = flags;
    node.start = nodeOffset;
    node.length = nodeLength;
    int parent = parentIndex, after = mainIndex;
    const int replaced = x_InsertNew(parent, after, node);
    int main = after;
    if (type == NodeElement) {
        const int r = x_GetFreePos();
        ElementRecord& record = (*records)[r];
        record.start = node.start;
        record.length = markupLength;
        record.SetTagLengths(markupLength, 0);
        record.firstChild = 0;
        record.flagsLevel = 0;
        record.SetLevel((*records)[0].Level());
        x_LinkElem(parent, after, r);
        main = r;
    }
    x_AdjustForNode(parent, main, node.markup.GetLength() - replaced);
    mainIndex = main;
    childIndex = 0;
    nodeType = type;
    if (type == NodeElement) {
        nodeOffset = nodeLength = 0;
    } else {
        // A node without a record is remembered by its place in the text, while mainIndex stays on
        // the element before it.
        nodeOffset = node.start;
        nodeLength = markupLength;
    }
    return true;
}

bool CMarkup::AddNode(int type, MCD_CSTR text) { return x_AddNode(type, text, 0); }
bool CMarkup::InsertNode(int type, MCD_CSTR text) { return x_AddNode(type, text, EditInsert); }

// --- removal ----------------------------------------------------------------------------

int CMarkup::x_RemoveElem(int index)
{
    const ElementRecord& element = (*records)[index];
    const wchar_t* text = documentText;
    const int start = element.start;
    int end = start + element.length;
    // White space up to the next tag or the end of the text is removed too, so no blank line stays
    // behind. For a <b/> with a line break on either side the span is 6, and the break before it
    // remains.
    int after = end;
    while (IsSpace(text[after])) ++after;
    if (text[after] == L'<' || after >= documentText.GetLength()) end = after;
    const int span = end - start;
    x_DocChange(start, span, CString());
    // The walk needs the element's links, so it comes before x_UnlinkElem releases the record.
    x_Adjust(index, -span, true);
    const int previous = x_UnlinkElem(index);
    x_CheckSavedPos();
    return previous;
}

void CMarkup::x_RemoveNode(int parent, int& index, int& type, int& offset, int& length)
{
    ElementRecordTable& table = *records;
    if (type == NodeElement) {
        offset = table[index].start;
        length = table[index].length;
        index = x_UnlinkElem(index);
        x_CheckSavedPos();
    }

    // The node before the removed one.
    int scanFrom = index ? table[index].start + table[index].length
                         : (parent ? table[parent].start + table[parent].StartTagLength() : 0);
    TokenPos token = MakeToken(documentText, docFlags);
    token.next = scanFrom;
    NodePos node;
    int previousType = index ? NodeElement : 0, previousOffset = 0, previousLength = 0;
    while (token.next < offset) {
        const int found = ScanNode(token, node);
        if (found == ScannedEnd || node.start + node.length > offset) break;
        previousType = found == ScannedEndTag ? NodeLoneEndTag : found == ScannedError ? NodeError : found;
        previousOffset = node.start;
        previousLength = node.length;
    }
    const int removedType = type;
    x_DocChange(offset, length, CString());
    x_AdjustForNode(parent, index, -length);

    if (removedType == NodeLoneEndTag) {
        // The parent's content may now be free of errors.
        const ElementRecord& container = table[parent];
        const int contentStart = parent ? container.start + container.StartTagLength() : 0;
        const int contentEnd = parent ? container.start + container.length - container.EndTagLength()
                                      : documentText.GetLength();
        TokenPos scan = MakeToken(documentText, docFlags);
        scan.next = contentStart;
        int element = 0;
        bool clean = false;
        for (;;) {
            if (scan.next >= contentEnd) {
                clean = true;
                break;
            }
            const int found = ScanNode(scan, node);
            if (found == ScannedEnd) {
                clean = true;
                break;
            }
            if (found == NodeElement) {
                element = element ? table[element].next : container.firstChild;
                if (!element) break;
                scan.next = std::max(scan.next, table[element].start + table[element].length);
                continue;
            }
            if (found == ScannedEndTag || found == ScannedError) {
                clean = node.start >= contentEnd;
                break;
            }
        }
        if (clean) table[parent].Clear(RecContentError);
    }
    type = previousType;
    offset = previousType == NodeElement ? 0 : previousOffset;
    length = previousType == NodeElement ? 0 : previousLength;
}

bool CMarkup::RemoveElem()
{
    if (x_InMode(DocReadMode | DocWriteMode) || !mainIndex || nodeType != NodeElement) return false;
    const int previous = x_RemoveElem(mainIndex);
    // The sibling before the removed element becomes the main one; if there was none, main is 0
    // and the parent stays.
    x_SetPos(parentIndex, previous, 0);
    return true;
}

bool CMarkup::RemoveChildElem()
{
    if (x_InMode(DocReadMode | DocWriteMode) || !childIndex) return false;
    childIndex = x_RemoveElem(childIndex);
    nodeOffset = nodeLength = 0;
    nodeType = mainIndex ? NodeElement : 0;
    return true;
}

bool CMarkup::RemoveNode()
{
    if (x_InMode(DocReadMode | DocWriteMode)) return false;
    if (!mainIndex && !nodeLength) return false;
    // The members go in by reference, so the call itself moves the position.
    x_RemoveNode(parentIndex, mainIndex, nodeType, nodeOffset, nodeLength);
    childIndex = 0;
    return true;
}
