// Parsing: the node scanner, the forgiving element parser that builds the record table,
// and the result document with its error text.
#include "MarkupInternal.h"
#include "ScanBlocks.h"
#include "framework/AsciiBlocks.h"

#include <cwchar>

namespace tovrel {
namespace xml {

namespace {

// Turns a document's text into linked element records in one forward pass, and turns the notes
// taken on the way into readable error text. x_ParseDoc resets record 0 and hands the text to
// x_ParseElem, which skips plain text itself, asks ScanNode for other nodes and links each element
// under the one currently open. Scanner and parser share a TokenPos, whose next offset is where
// the following node begins. Faults do not stop the parse: AddResult writes them as small tags,
// which gather in resultText, and GetError later parses that string as a document of its own.
const int kResultLimit = 1000;

// The document type is tested before the kind, because inside one the kind tells only of the
// nested markup: text that ends in a comment within "<!DOCTYPE a [" is still reported as
// document_type. The default covers a kind not settled yet, as when the text ends right after
// "<!", and markup already found faulty.
const wchar_t* UnterminatedType(int kind, bool inDoctype)
{
    if (inDoctype || kind == CMarkup::NodeDocType) return L"document_type";
    switch (kind) {
    case CMarkup::NodeElement: return L"start_tag";
    case ScannedEndTag: return L"end_tag";
    case CMarkup::NodeCData: return L"cdata_section";
    case CMarkup::NodeProcessingInstruction: return L"processing_instruction";
    case CMarkup::NodeComment: return L"comment";
    default: return L"tag";
    }
}

void AppendAttribute(CString& entry, const wchar_t* name, const wchar_t* value)
{
    entry += L' ';
    entry += name;
    entry += L"=\"";
    // The value may come from the document, as a tag name does, so quotes and markup in it are
    // escaped; otherwise the entry could not be parsed again by GetError or by the ResultFind
    // branch.
    entry += CMarkup::EscapeText(value, CMarkup::EditQuotes);
    entry += L'"';
}

void AppendNumber(CString& entry, const wchar_t* name, int number)
{
    // Room enough for the longest 32-bit value, "-2147483648", which takes 11 characters and the
    // closing null.
    wchar_t digits[16];
    std::swprintf(digits, 16, L"%d", number);
    AppendAttribute(entry, name, digits);
}

}  // namespace

// Writes one note as an empty tag, such as <unended_start_tag tagname="b" offset="3"
// offset2="7"/>. The flags choose which attribute the value and the first number go to, with the
// earlier test winning if several are set. A null value is left out, and so is an offset of -1; a
// count, length or n is written whatever its number.
void AddResult(CString& result, const wchar_t* name, const wchar_t* value, int flags, int number, int number2)
{
    // The length is tested before the entry is added, so the last one accepted may run past the
    // limit but is never cut in the middle. Past the limit, ResultFind changes are dropped as
    // well.
    if (result.GetLength() >= kResultLimit) return;
    const wchar_t* valueName = (flags & ResultType) ? L"type"
                               : (flags & ResultEncoding) ? L"encoding"
                               : (flags & ResultMessage) ? L"msg"
                                                         : L"tagname";
    if (flags & ResultFind) {
        // Set the attributes of the first entry of that name, if there is one.
        CMarkup notes;
        notes.SetDoc(result);
        // With no entry of that name the result stays as it is; this branch never adds one.
        if (!notes.FindElem(name)) return;
        if (value) notes.SetAttrib(valueName, value);
        if (flags & ResultNumber) notes.SetAttrib(L"n", number);
        else if (flags & ResultCount) notes.SetAttrib(L"count", number);
        else if (flags & ResultLength) notes.SetAttrib(L"length", number);
        else if (number != -1) notes.SetAttrib(L"offset", number);
        if (number2 != -1) notes.SetAttrib(L"offset2", number2);
        result = notes.GetDoc();
        return;
    }
    CString entry;
    entry += L'<';
    entry += name;
    if (value) AppendAttribute(entry, valueName, value);
    if (flags & ResultNumber) AppendNumber(entry, L"n", number);
    else if (flags & ResultCount) AppendNumber(entry, L"count", number);
    else if (flags & ResultLength) AppendNumber(entry, L"length", number);
    else if (number != -1) AppendNumber(entry, L"offset", number);
    if (number2 != -1) AppendNumber(entry, L"offset2", number2);
    entry += L"/>";
    result += entry;
}

namespace {

// Ends a node that reached the end of the text inside markup: an error, noted with the
// kind of markup it was (`type`).
int Unterminated(TokenPos& token, NodePos& node, int at, const wchar_t* type)
{
    // The offset noted is where the markup began, not the end of the text where the fault showed.
    AddResult(node.markup, L"unterminated_tag_syntax", type, ResultType, node.start);
    // Leaves the position on the closing null, so the next ScanNode call reports ScannedEnd and
    // the parse can finish.
    token.next = at;
    node.nodeType = ScannedError;
    node.length = at - node.start;
    return ScannedError;
}

// Sets the next position and the length together, so that start plus length is the place where the
// following node begins. Callers pass the offset just behind the node's last character.
int EndNode(TokenPos& token, NodePos& node, int next, int kind)
{
    token.next = next;
    node.nodeType = kind;
    node.length = next - node.start;
    return kind;
}

// The closing null counts as a mark, so a loop that looks only for marks cannot run past the end
// of the text.
bool IsTagMark(wchar_t c) { return c == 0 || c == L'<' || c == L'>'; }

// The end of text from its second character (`at`): just behind the first '>', or at the
// first '<' or the end of the text. Short runs end in the first few characters; longer
// ones are passed a block at a time where the processor can.
int TextEnd(const wchar_t* text, int at)
{
    // The processor is asked once, on the first call, and the answer is kept for all later ones.
    static const bool blocks = tovrel::framework::HasAsciiBlocks();
    const int shortRun = at + 8;
    while (at < shortRun && !IsTagMark(text[at])) ++at;
    if (!IsTagMark(text[at])) {
        if (blocks) {
            at += static_cast<int>(UnitsBeforeTagMark(text + at));
        } else {
            while (!IsTagMark(text[at])) ++at;
        }
    }
    // A '>' belongs to the text it ends, while '<' and the null are left for the next node. So
    // "ab>c<" is read as "ab>" and then "c".
    return text[at] == L'>' ? at + 1 : at;
}

// Whitespace from its second character (`at`, moved to the first that is not
// whitespace): whether text follows, to which that character belongs whatever it is.
bool SkipsToText(const wchar_t* text, int& at)
{
    while (IsSpace(text[at])) ++at;
    const wchar_t c = text[at];
    if (c == 0 || c == L'<') return false;
    // Stepping over this character keeps a '>' here from ending the text: " >x<" gives the one
    // node " >x", whereas "a>x<" gives "a>" and "x".
    ++at;
    return true;
}

int ScanTextFrom(TokenPos& token, NodePos& node, int at)
{
    return EndNode(token, node, TextEnd(token.text, at), CMarkup::NodeText);
}

// Whitespace is a node of its own only when '<' or the end of the text follows it. Before anything
// else it becomes the start of a text node, which still begins at the first whitespace character.
int ScanWhitespace(TokenPos& token, NodePos& node)
{
    int at = node.start + 1;
    if (SkipsToText(token.text, at)) return ScanTextFrom(token, node, at);
    return EndNode(token, node, at, CMarkup::NodeWhitespace);
}

// "</" and the name: the name runs to whitespace, '/' or '>', the tag to its '>'.
int ScanEndTag(TokenPos& token, NodePos& node)
{
    const wchar_t* text = token.text;
    const int nameStart = node.start + 2;
    int at = nameStart;
    wchar_t c;
    while (!EndsTagName(c = text[at])) ++at;
    if (c == 0) return Unterminated(token, node, at, L"end_tag");
    token.tokenStart = nameStart;
    // The token's end is the index of the last character of the name, not the one behind it: for
    // "</ab >" at offset 0 the token runs from 2 to 3.
    token.tokenEnd = at - 1;
    while ((c = text[at]) != 0 && c != L'>') ++at;
    if (c == 0) return Unterminated(token, node, at, L"end_tag");
    return EndNode(token, node, at + 1, ScannedEndTag);
}

// '<' and a character that begins a name. After the name, a '>' outside quotes ends the
// tag; quotes open only where a value is expected (after '=', whitespace between), and
// a '=' right after another '=' expects nothing. The tag closes itself when it ends in
// "/>" with nothing, whitespace or a quote between the name and that '/'. Every
// character after the name counts as "the last" in turn, so the last two are simply
// the two before the '>'.
int ScanStartTag(TokenPos& token, NodePos& node)
{
    const wchar_t* text = token.text;
    const int nameStart = node.start + 1;
    // The first character was already accepted as the start of a name by ScanNode, so the search
    // for the end begins at the second.
    int at = nameStart + 1;
    wchar_t c;
    while (!EndsTagName(c = text[at])) ++at;
    if (c == 0) return Unterminated(token, node, at, L"start_tag");
    token.tokenStart = nameStart;
    token.tokenEnd = at - 1;
    const int nameEnd = at;  // the first character after the name
    if (c == L'>') return EndNode(token, node, at + 1, CMarkup::NodeElement);
    for (++at;;) {
        while ((c = text[at]) != 0 && c != L'=' && c != L'>') ++at;
        if (c == 0) return Unterminated(token, node, at, L"start_tag");
        if (c == L'>') {
            if (text[at - 1] == L'/') {
                // Looks no further back than the end of the name. In "<b/>" the character before
                // '/' belongs to the name, so it counts as nothing and the tag closes itself; in
                // "<b a=x/>" it is the 'x', so the '/' is part of the unquoted value and the tag
                // stays open.
                const wchar_t before = at - 2 >= nameEnd ? text[at - 2] : 0;
                if (before == 0 || IsSpace(before) || before == L'\'' || before == L'"') {
                    node.nodeFlags |= CMarkup::NodeSelfClosing;
                }
            }
            return EndNode(token, node, at + 1, CMarkup::NodeElement);
        }
        // A '=': unless it follows another, a value is expected.
        const bool expectValue = text[at - 1] != L'=';
        ++at;
        if (!expectValue) continue;
        while (IsSpace(text[at])) ++at;
        c = text[at];
        if (c == L'"' || c == L'\'') {
            const wchar_t quote = c;
            ++at;
            while ((c = text[at]) != 0 && c != quote) ++at;
            if (c == 0) return Unterminated(token, node, at, L"start_tag");
            ++at;
        } else if (c != 0 && c != L'>') {
            // In a=="x>" the second '=' is taken here as the start of the value. The quote behind
            // it therefore opens nothing, and the '>' ends the tag.
            ++at;  // an unquoted value begins: its first character expects nothing more
        }
    }
}

// Everything else, character by character: the scanner's full set of rules.
int ScanMarkup(TokenPos& token, NodePos& node)
{
    const wchar_t* text = token.text;
    int kind = ScannedError;
    const wchar_t* terminator = nullptr;
    int terminatorLength = 0;
    // Each "after" flag waits for exactly one character, which clears it and picks the next state.
    // inDoctype instead stays set from the 'D' to the end of the node, so markup nested in a
    // document type runs through these same states and then falls back to it.
    bool afterLt = false, afterBang = false, afterBangDash = false, afterBangBracket = false;
    bool inWhitespace = false, inDoctype = false, inSingle = false, inDouble = false, expectValue = false;
    int nameStart = -1;
    wchar_t last = 0, beforeLast = 0;
    // Notes the fault but reads on, treating the bad markup as a tag: it ends at a '>' outside
    // quotes or before the next '<'. For "<!x a>b" the error node is the 6 characters "<!x a>".
    auto syntaxError = [&](const wchar_t* entry) {
        AddResult(node.markup, entry, nullptr, 0, node.start);
        kind = ScannedError;
        terminator = L">";
        terminatorLength = 1;
    };
    auto setTerminator = [&](const wchar_t* value) {
        terminator = value;
        terminatorLength = static_cast<int>(std::wcslen(value));
    };

    // Runs of characters that change no state are passed in tight loops; the rules
    // below then see only the characters that matter.
    auto keepLastTwo = [&](int from, int to) {
        // Leaves the two variables as if each character of the run had gone through the slow path.
        // An empty run changes neither; a run of one moves the previous last character down.
        if (to - from >= 2) {
            beforeLast = text[to - 2];
            last = text[to - 1];
        } else if (to - from == 1) {
            beforeLast = last;
            last = text[to - 1];
        }
    };

    int i = node.start;
    for (;; ++i) {
        if (nameStart >= 0) {
            while (text[i] && !IsSpace(text[i]) && text[i] != L'/' && text[i] != L'>') ++i;
        } else if (terminator) {
            const int from = i;
            // A document type declaration has no case here, since its quotes must be seen one by
            // one to know whether a '>' ends it.
            switch (kind) {
            case CMarkup::NodeText:
                while (text[i] && text[i] != L'<' && text[i] != L'>') ++i;
                break;
            case CMarkup::NodeElement:
            case ScannedError:
                // Within quotes only the matching quote matters, so '=' and '>' are passed over.
                // Faulty markup also stops at '<', even in an open quote, so that a stray quote
                // cannot swallow the tags behind it.
                if (inDouble || inSingle) {
                    const wchar_t quote = inDouble ? L'"' : L'\'';
                    while (text[i] && text[i] != quote && !(kind == ScannedError && text[i] == L'<')) ++i;
                } else if (!expectValue) {
                    while (text[i] && text[i] != L'=' && text[i] != L'>' && !(kind == ScannedError && text[i] == L'<')) ++i;
                }
                keepLastTwo(from, i);
                break;
            case ScannedEndTag:
            case CMarkup::NodeCData:
            case CMarkup::NodeComment:
            case CMarkup::NodeProcessingInstruction:
                while (text[i] && text[i] != L'>') ++i;
                break;
            default:
                break;
            }
        } else if (inWhitespace && i > node.start) {
            while (IsSpace(text[i])) ++i;
        }
        const wchar_t c = text[i];
        if (c == 0) {
            if (i == node.start) {
                node.length = 0;
                node.nodeType = ScannedEnd;
                return ScannedEnd;
            }
            // Text and whitespace may end with the document; everything else was still waiting for
            // its end and becomes an error.
            if (kind != CMarkup::NodeText && kind != CMarkup::NodeWhitespace) {
                AddResult(node.markup, L"unterminated_tag_syntax", UnterminatedType(kind, inDoctype), ResultType,
                          node.start);
                kind = ScannedError;
            }
            token.next = i;
            break;
        }
        if (nameStart >= 0) {
            if (!EndsTagName(c)) continue;
            token.tokenStart = nameStart;
            token.tokenEnd = i - 1;
            nameStart = -1;
            // Clears what was read before the name ended, so that the '/' of a tag like "<b/>" is
            // seen with nothing before it.
            last = beforeLast = 0;
        }
        if (!terminator) {
            if (i == node.start) {
                if (c == L'<') {
                    afterLt = true;
                } else if (IsSpace(c)) {
                    kind = CMarkup::NodeWhitespace;
                    inWhitespace = true;
                } else {
                    kind = CMarkup::NodeText;
                    setTerminator(L"<");
                }
            } else if (inWhitespace) {
                if (c == L'<') {
                    token.next = i;
                    break;
                }
                if (!IsSpace(c)) {
                    inWhitespace = false;
                    kind = CMarkup::NodeText;
                    setTerminator(L"<");
                }
            } else if (afterLt) {
                afterLt = false;
                if (StartsTagName(c)) {
                    kind = CMarkup::NodeElement;
                    setTerminator(L">");
                    nameStart = i;
                } else if (c == L'/') {
                    kind = ScannedEndTag;
                    setTerminator(L">");
                    // The name begins behind this '/', while for a start tag the current character
                    // is already its first.
                    nameStart = i + 1;
                } else if (c == L'!') {
                    afterBang = true;
                } else if (c == L'?') {
                    kind = CMarkup::NodeProcessingInstruction;
                    setTerminator(L"?>");
                    nameStart = i + 1;
                } else {
                    syntaxError(L"first_tag_syntax");
                }
            } else if (afterBang) {
                afterBang = false;
                // Tested before inDoctype, so that comments are also recognised inside a document
                // type.
                if (c == L'-') {
                    afterBangDash = true;
                } else if (inDoctype) {
                    // The first letter alone decides the kind here, as 'D' does for a document
                    // type and 'C' for a CDATA section; the rest of the keyword is not compared.
                    if (c == L'E' || c == L'A' || c == L'N') {
                        kind = CMarkup::NodeDocType;
                        setTerminator(L">");
                    } else {
                        syntaxError(L"doctype_tag_syntax");
                    }
                } else if (c == L'[') {
                    afterBangBracket = true;
                } else if (c == L'D') {
                    inDoctype = true;
                } else {
                    syntaxError(L"exclamation_tag_syntax");
                }
            } else if (afterBangDash) {
                afterBangDash = false;
                if (c == L'-') {
                    kind = CMarkup::NodeComment;
                    setTerminator(L"-->");
                } else {
                    syntaxError(L"comment_tag_syntax");
                }
            } else if (afterBangBracket) {
                afterBangBracket = false;
                if (c == L'C') {
                    kind = CMarkup::NodeCData;
                    setTerminator(L"]]>");
                } else {
                    syntaxError(L"cdata_section_syntax");
                }
            } else if (inDoctype) {
                if (c == L'<') {
                    afterLt = true;
                } else if (c == L'>') {
                    // This '>' lies outside nested markup, so it ends the whole document type. In
                    // "<!DOCTYPE a [<!ELEMENT b (c)>]>" the first '>' ends only the inner
                    // declaration and the second one arrives here.
                    kind = CMarkup::NodeDocType;
                    token.next = i + 1;
                    break;
                }
            } else {
                kind = CMarkup::NodeText;
                setTerminator(L"<");
            }
            continue;
        }
        // A '>' in a quoted value or literal does not end the markup. Comments, CDATA sections and
        // processing instructions never set the quote flags, so each '>' in them is checked
        // against the terminator.
        if (c == L'>' && !inSingle && !inDouble) {
            token.next = i + 1;
            bool complete;
            if (terminatorLength == 1) {
                complete = true;
                if (kind == CMarkup::NodeElement && last == L'/' &&
                    (beforeLast == 0 || IsSpace(beforeLast) || beforeLast == L'\'' || beforeLast == L'"')) {
                    node.nodeFlags |= CMarkup::NodeSelfClosing;
                }
            } else {
                // The '>' itself has matched, so only the characters before it are compared. The
                // length test keeps the opening from serving as the end too: in "<?>" the '>' is 2
                // characters from the start, which is not more than the terminator's 2, and
                // reading goes on.
                const int before = terminatorLength - 1;
                complete = i - node.start > terminatorLength &&
                           std::wcsncmp(text + i - before, terminator, static_cast<size_t>(before)) == 0;
            }
            if (complete) {
                terminator = nullptr;
                terminatorLength = 0;
                // Inside a document type only the nested markup is finished; with the terminator
                // cleared, the scan goes back to waiting for '<' or '>'.
                if (!inDoctype) break;
            }
            continue;
        }
        // The '<' is not taken into the node, so the next scan starts with it and can read a
        // proper tag there.
        if (c == L'<' && (kind == CMarkup::NodeText || kind == ScannedError)) {
            token.next = i;
            break;
        }
        if (kind == CMarkup::NodeElement || kind == ScannedError) {
            if (!inSingle && !inDouble) {
                if ((c == L'"' || c == L'\'') && expectValue) {
                    expectValue = false;
                    (c == L'"' ? inDouble : inSingle) = true;
                } else if (c == L'=' && last != L'=' && !expectValue) {
                    expectValue = true;
                } else if (expectValue && !IsSpace(c)) {
                    expectValue = false;
                }
            } else if (inDouble && c == L'"') {
                inDouble = false;
            } else if (inSingle && c == L'\'') {
                inSingle = false;
            }
            beforeLast = last;
            last = c;
            continue;
        }
        if (kind == CMarkup::NodeDocType) {
            // Each kind of quote is ignored while the other is open, so an apostrophe in a
            // double-quoted literal does not hide the closing '>'.
            if (c == L'"' && !inSingle) inDouble = !inDouble;
            else if (c == L'\'' && !inDouble) inSingle = !inSingle;
        }
    }
    node.nodeType = kind;
    node.length = token.next - node.start;
    return kind;
}

}  // namespace

// Text, whitespace, start and end tags, which make up nearly all of a document, are each
// read by a reader of their own, with the same results as the full set of rules.
int ScanNode(TokenPos& token, NodePos& node)
{
    const wchar_t* text = token.text;
    // Each node begins where the last one ended. The caller empties node.markup beforehand, since
    // the readers only append their notes to it.
    node.start = token.next;
    node.nodeFlags = 0;
    const wchar_t c = text[node.start];
    if (c == L'<') {
        // Reading one character ahead is in bounds because this one is not the null; at worst the
        // next one is.
        const wchar_t after = text[node.start + 1];
        if (StartsTagName(after)) return ScanStartTag(token, node);
        if (after == L'/') return ScanEndTag(token, node);
        return ScanMarkup(token, node);
    }
    if (c == 0) return EndNode(token, node, node.start, ScannedEnd);
    if (IsSpace(c)) return ScanWhitespace(token, node);
    return ScanTextFrom(token, node, node.start + 1);
}

}  // namespace xml
}  // namespace tovrel

using namespace tovrel::xml;

namespace {

// The elements open during one parse, innermost last: record and name (offset, length).
struct OpenElement {
    // Index into the record table. The name is kept as a place in the text, so opening an element
    // copies no string.
    int record;
    int nameStart;
    int nameLength;
};

// Whether the end tag's name (the current token) is exactly the open element's name:
// the usual case, in which matching with the exact comparison needs no further look.
bool SameName(const TokenPos& token, const wchar_t* text, const OpenElement& open)
{
    if (TokenLength(token) != open.nameLength) return false;
    const wchar_t* a = text + token.tokenStart;
    const wchar_t* b = text + open.nameStart;
    for (int i = 0; i < open.nameLength; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Shifts the levels of the subtree below `root` (not `root` itself) by `delta`.
void ShiftSubtreeLevels(CMarkup::ElementRecordTable& table, int root, int delta)
{
    // Walks the subtree without recursion: down to the first child, else on to the next sibling,
    // else up through the parents until one has a sibling. Reaching the root again ends the walk,
    // so the root's own siblings are not touched.
    int at = table[root].firstChild;
    while (at) {
        ElementRecord& record = table[at];
        record.SetLevel(record.Level() + delta);
        if (record.firstChild) {
            at = record.firstChild;
            continue;
        }
        while (at != root && !table[at].next) at = table[at].parent;
        if (at == root) break;
        at = table[at].next;
    }
}

}  // namespace

// Parses the whole text of the token and hangs the elements found below the given parent record.
// Returns the index of the first record made, or 0 if there was none. Index 0 can mean "none" in
// every link because that record is the document itself. The vector holds the open elements, and
// current is the record that receives the next child.
int CMarkup::x_ParseElem(int parent, TokenPos& token)
{
    ElementRecordTable& table = *records;
    const wchar_t* text = token.text;
    token.next = 0;
    int current = parent;
    int first = 0;
    std::vector<OpenElement> stack;
    stack.reserve(7);
    NodePos node;
    const int baseLevel = table[parent].Level();

    auto markError = [&](int inside) {
        // The record the parse was started for is marked ill-formed, while the content error goes
        // to the element that directly holds the fault. If that element turns out to have no end
        // tag, closeAbove passes the mark outward.
        table[parent].Set(RecIllFormed);
        table[inside].Set(RecContentError);
    };

    // Closes the open elements above `depth`: each becomes unended, and the children of
    // all of them become, in document order, children of the element at `depth` - 1.
    auto closeAbove = [&](size_t depth, int offset2) {
        if (stack.size() <= depth) return;
        table[parent].Set(RecIllFormed);
        bool contentError = false;
        // Runs from the innermost element outwards, so the notes come in that order. In
        // "<a><b></a>" the end tag at offset 6 closes a, and b is noted with offset 3 and second
        // offset 7.
        for (size_t k = stack.size(); k-- > depth;) {
            ElementRecord& open = table[stack[k].record];
            // An element without an end tag shrinks to its start tag, since its children no longer
            // belong to it.
            open.length = open.StartTagLength();
            open.SetTagLengths(open.StartTagLength(), 0);
            open.Set(RecUnended);
            if (open.Has(RecContentError)) {
                open.Clear(RecContentError);
                contentError = true;
            }
            AddResult(resultText, L"unended_start_tag", CString(text + stack[k].nameStart, stack[k].nameLength), 0,
                      open.start, offset2);
        }
        // The outermost unended element keeps its parent and level, and everything moved ends up
        // beside it. For "<a><b><c><d/></a>" b is outer, and the children of a become b, c and d
        // in a row.
        const int outer = stack[depth].record;
        const int container = table[outer].parent;
        const int level = table[outer].Level();
        // The chain: outer, its children, the next open one (its last child), its children...
        int tail = outer;
        for (size_t k = depth; k < stack.size(); ++k) {
            const int open = stack[k].record;
            const int nested = k + 1 < stack.size() ? stack[k + 1].record : 0;
            // What was nested k - depth + 1 levels below outer's level comes up to it. In the
            // example above, d is a child of c, the second element closed, and its subtree shifts
            // by -2.
            const int delta = -static_cast<int>(k - depth + 1);
            for (int child = table[open].firstChild; child; child = table[child].next) {
                // The next open element is left out because its children get their own, larger
                // shift in the following round; shifting its subtree here would count twice.
                if (child == nested) continue;
                ElementRecord& moved = table[child];
                moved.parent = container;
                moved.Clear(RecFirstChild);
                moved.SetLevel(level);
                ShiftSubtreeLevels(table, child, delta);
            }
            if (nested) {
                table[nested].parent = container;
                table[nested].Clear(RecFirstChild);
                table[nested].SetLevel(level);
            }
            const int firstChild = table[open].firstChild;
            if (firstChild) {
                // The open element is the last one in the chain so far, having still been open, so
                // appending its children here keeps document order.
                table[tail].next = firstChild;
                table[firstChild].prev = tail;
                int lastChild = firstChild;
                while (table[lastChild].next) lastChild = table[lastChild].next;
                tail = lastChild;
                table[open].firstChild = 0;
            }
        }
        table[tail].next = 0;
        // The prev link of a first child points to the last child. The chain has a new end, so
        // this link must follow, or the next child added would be linked in at the wrong place.
        table[table[container].firstChild].prev = tail;
        if (contentError) table[container].Set(RecContentError);
        stack.resize(depth);
        current = container;
    };

    const bool exactNames = (token.flags & DocIgnoreCase) == 0;
    for (;;) {
        // Text and whitespace make no record: they are passed here without a node read.
        const wchar_t c = text[token.next];
        if (c != L'<' && c != 0) {
            int at = token.next + 1;
            // For whitespace, SkipsToText moves the position itself; if no text follows, it
            // already stands on the '<' or the null and TextEnd is not called.
            if (!IsSpace(c) || SkipsToText(text, at)) at = TextEnd(text, at);
            token.next = at;
            continue;
        }
        // ScanNode only appends to this string, so an entry left from an earlier node would be
        // noted again.
        node.markup.Empty();
        const int type = ScanNode(token, node);
        // Comments, CDATA sections, processing instructions and document types match none of the
        // branches below and leave no record; they merely lie within the length of the element
        // around them.
        if (type == NodeElement) {
            const int startTagLength = node.length;
            // A tag too long for the record gets none and is not put on the stack, so a later end
            // tag finds no open element for it. Markup inside it is linked to the current
            // container instead.
            if (startTagLength > MaxStartTagLength) {
                markError(current);
                continue;
            }
            // Unused records are taken in order first, and x_GetFreePos is asked only when they
            // run out. The index is fetched before the two record references below are taken, so
            // none is held across that call.
            const int f = nextFreeIndex < table.Capacity() ? nextFreeIndex++ : x_GetFreePos();
            if (!first) first = f;
            ElementRecord& container = table[current];
            ElementRecord& record = table[f];
            record.start = node.start;
            record.length = startTagLength;
            record.SetTagLengths(startTagLength, 0);
            // Clears old flags together with the level, so it must come before SetLevel and the
            // first-child mark.
            record.flagsLevel = 0;
            record.SetLevel(static_cast<int>(stack.size()) + baseLevel);
            record.parent = current;
            record.firstChild = 0;
            record.next = 0;
            if (container.firstChild) {
                ElementRecord& firstChild = table[container.firstChild];
                // The first child's prev gives the last child at once, so appending needs no walk
                // along the siblings. After a, b and c, a.prev is c and c.next is 0.
                record.prev = firstChild.prev;
                table[firstChild.prev].next = f;
                firstChild.prev = f;
            } else {
                container.firstChild = f;
                record.prev = f;
                record.Set(RecFirstChild);
            }
            // A self-closing element is complete with its start tag, so it is never opened and
            // cannot become the container.
            if (!(node.nodeFlags & NodeSelfClosing)) {
                stack.push_back({f, token.tokenStart, TokenLength(token)});
                current = f;
            }
        } else if (type == ScannedEndTag) {
            // Counts the open elements up to and including the one this tag closes, with 0 for
            // none. For "</a>" with a and b open, b does not match, the count falls from 2 to 1,
            // and b is left above it as unended.
            size_t depth = stack.size();
            if (node.length > MaxEndTagLength) {
                depth = 0;  // an end tag too long to record closes nothing
            } else if (!(exactNames && depth && SameName(token, text, stack.back()))) {
                while (depth > 0 &&
                       !TokenMatches(token, text + stack[depth - 1].nameStart, stack[depth - 1].nameLength)) {
                    --depth;
                }
            }
            if (depth == 0) {
                markError(current);
                AddResult(resultText, L"lone_end_tag", TokenText(token), 0, node.start);
                continue;
            }
            const int matched = stack[depth - 1].record;
            ElementRecord& element = table[matched];
            element.length = node.start + node.length - element.start;
            element.SetTagLengths(element.StartTagLength(), node.length);
            // closeAbove needs the matched element still on the stack, so the pop comes after it.
            // It adds no records, which keeps the reference to the matched element usable.
            if (depth < stack.size()) closeAbove(depth, node.start + 1);
            current = element.parent;
            stack.pop_back();
        } else if (type == ScannedError) {
            markError(current);
            resultText += node.markup;
        } else if (type == ScannedEnd) {
            // Whatever is still open at the end of the text is unended too, and its children move
            // up to the parent of this parse.
            closeAbove(0, token.next);
            return first;
        }
    }
}

// Builds the record table anew from documentText, so positions into the old table are dropped
// first. resultText is not emptied here; the parse adds its notes behind what is already in it.
bool CMarkup::x_ParseDoc()
{
    records->attributes.Drop();
    ResetPos();
    x_DiscardSavedPositions();
    // Record 0 is the document, so elements are numbered from 1.
    nextFreeIndex = 1;
    releasedHead = 0;
    const int length = documentText.GetLength();
    // Starts from an estimate of one element per 64 characters plus 8, so 6400 characters ask for
    // 108 records. A denser document gets more through x_GetFreePos during the parse.
    x_AllocElemPos(length / 64 + 8);
    ElementRecord& document = (*records)[0];
    // Must come before the parse, which reads this record's level and links new elements behind
    // any first child it still has.
    document = ElementRecord();
    if (length) {
        TokenPos token = MakeToken(documentText, docFlags);
        const int first = x_ParseElem(0, token);
        // Record 0 is looked up again, because the parse may have called x_GetFreePos since the
        // reference above was taken.
        ElementRecord& root = (*records)[0];
        root.length = length;
        if (!first) {
            AddResult(resultText, L"no_root_element");
        } else {
            root.firstChild = first;
            if ((*records)[first].next) AddResult(resultText, L"root_has_sibling");
        }
    }
    ResetPos();
    return IsWellFormed();
}

// Reads the notes in order and joins their messages with spaces. The notes are sibling tags with
// no common root, which the parser accepts, and whatever it remarks on that goes into the local
// object's own result, not this one's.
CString CMarkup::GetError()
{
    static const wchar_t* const kParseNotes[] = {
        L"root_has_sibling", L"no_root_element", L"lone_end_tag", L"unended_start_tag", L"first_tag_syntax",
        L"exclamation_tag_syntax", L"doctype_tag_syntax", L"comment_tag_syntax", L"cdata_section_syntax",
        L"unterminated_tag_syntax"};
    static const wchar_t* const kSyntaxExpecting[][2] = {
        {L"first_tag_syntax", L" expecting tag name / ! or ?"},
        {L"exclamation_tag_syntax", L" expecting 'DOCTYPE' [ or -"},
        {L"doctype_tag_syntax", L" expecting markup declaration"},
        {L"comment_tag_syntax", L" expecting - to begin comment"},
        {L"cdata_section_syntax", L" expecting 'CDATA'"}};

    CMarkup notes;
    notes.SetDoc(resultText);
    CString answer;
    bool parseNoteSeen = false;
    while (notes.FindElem()) {
        const CString name = notes.GetTagName();
        bool isParseNote = false;
        for (const wchar_t* note : kParseNotes) isParseNote = isParseNote || name == note;
        if (isParseNote) {
            // Only the first parse note is told, as later ones often follow from it; notes on
            // reading, writing and conversion are all told. Because x_ParseDoc adds its remarks on
            // the root last, they show only if the scan noted nothing before them.
            if (parseNoteSeen) continue;
            parseNoteSeen = true;
        }
        CString message;
        const CString encoding = notes.GetAttrib(L"encoding");
        // Carries its own trailing space, so a missing encoding leaves no gap: a read note gives
        // "UTF-8 length 120" or just "length 120".
        const CString encodingSpace = encoding.IsEmpty() ? CString() : encoding + L" ";
        if (name == L"root_has_sibling") {
            message = L"root element has sibling";
        } else if (name == L"no_root_element") {
            message = L"no root element";
        } else if (name == L"lone_end_tag") {
            message = L"lone end tag '" + notes.GetAttrib(L"tagname") + L"' at offset " + notes.GetAttrib(L"offset");
        } else if (name == L"unended_start_tag") {
            message = L"start tag '" + notes.GetAttrib(L"tagname") + L"' at offset " + notes.GetAttrib(L"offset") +
                      L" expecting end tag at offset " + notes.GetAttrib(L"offset2");
        } else if (name == L"unterminated_tag_syntax") {
            message = L"unterminated tag at offset " + notes.GetAttrib(L"offset");
        } else if (name == L"file_error") {
            message = notes.GetAttrib(L"msg");
        } else if (name == L"bom") {
            message = L"BOM +";
        } else if (name == L"read" || name == L"write") {
            message = encodingSpace + L"length " + notes.GetAttrib(L"length");
        } else if (name == L"converted_to") {
            message = L"to " + encodingSpace + L"length " + notes.GetAttrib(L"length");
        } else if (name == L"converted_from") {
            message = encodingSpace + L"length " + notes.GetAttrib(L"length") + L" to";
        } else if (name == L"nulls_removed") {
            message = L"removed " + notes.GetAttrib(L"count") + L" nulls";
        } else if (name == L"conversion_loss") {
            message = L"(chars lost in conversion!)";
        } else if (name == L"utf8_detection") {
            message = L"(used UTF-8 detection)";
        } else if (name == L"endian_swap") {
            message = L"endian swap";
        } else {
            for (const auto& syntax : kSyntaxExpecting) {
                if (name == syntax[0]) message = L"tag syntax error at offset " + notes.GetAttrib(L"offset") + syntax[1];
            }
        }
        // A note with a name not known here has no message and is passed over, without leaving a
        // double space.
        if (message.IsEmpty()) continue;
        if (!answer.IsEmpty()) answer += L" ";
        answer += message;
    }
    return answer;
}
