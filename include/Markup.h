// CMarkup: one XML (or HTML-like) document held as a single UTF-16 string, with a table
// of element records beside it. Reading operations cut their answers out of the text;
// navigation moves three positions (parent, main, child) and, beside them, an optional
// current node. Parsing is forgiving: every element that can be recorded is recorded,
// and what was wrong goes to a small result document of notes (GetResult, GetError).
//
// Reading:
//
//   CMarkup xml;
//   xml.Load(L"C:\\data\\order.xml");          // false: not well-formed or not read; see GetError()
//   if (xml.FindElem(L"order")) {               // the root, among the top-level elements
//       CString id = xml.GetAttrib(L"id");
//       while (xml.FindChildElem(L"item"))      // each <item> under <order>, in order
//           Use(xml.GetChildAttrib(L"sku"), xml.GetChildData());
//   }
//
// Editing (every edit rewrites the text in place; positions move to what was added):
//
//   CMarkup xml;
//   xml.AddElem(L"order");                      // <order/>, the new main position
//   xml.SetAttrib(L"id", 42);                   // <order id="42"/>
//   xml.AddChildElem(L"item", L"1 < 2");        // <order id="42">\r\n<item>1 &lt; 2</item>\r\n</order>
//   xml.IntoElem();                             // <item> becomes the main position
//   xml.AddElem(L"item");                       // a sibling after it
//   xml.Save(L"C:\\data\\order.xml");          // UTF-8 (no mark): the text declares no encoding
//
// Positions: the parent position is the element whose children are being walked (0:
// the document level), the main position one of those children, the child position
// one of the main element's children. FindElem, AddElem and the other plain members
// work on the main position; the Child forms on the child position under it. A node
// position (text, comment, ...) is set only by FindNode, AddNode, InsertNode and
// RemoveNode.
//
// Paths (FindElem, FindChildElem): a null or empty path takes the next element of any
// name; otherwise the next element whose tag name equals the path's first name (with
// DocIgnoreCase, ignoring ASCII case). Only that first name counts: "a/b" and "a[2]"
// look for the next "a". Paths that begin with "/", and paths with a space or an
// unbalanced "[", find nothing.
//
// Offsets and lengths are counted in UTF-16 code units.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

// The text-argument type of the class: one pointer to zero-terminated text, passed by value.
struct MCD_CSTR {
    MCD_CSTR() : text(nullptr) {}
    MCD_CSTR(const wchar_t* value) : text(value) {}
    MCD_CSTR(const CString& value) : text(value.GetString()) {}
    operator const wchar_t*() const { return text; }
    const wchar_t* text;
};

class TOVREL_API CMarkup {
public:
    // Node types: values of GetNodeType, of FindNode's argument (as a bit set) and result.
    enum MarkupNodeType {
        NodeElement = 0x1,
        NodeText = 0x2,
        NodeWhitespace = 0x4,
        NodeCData = 0x8,
        NodeProcessingInstruction = 0x10,
        NodeComment = 0x20,
        NodeDocType = 0x40,
        NodeLoneEndTag = 0x80,
        NodeError = 0x8000
    };
    // Document flags (GetDocFlags / SetDocFlags).
    enum MarkupDocFlags {
        DocUtf16LeFile = 0x1,
        DocUtf8Preamble = 0x4,
        DocIgnoreCase = 0x8,
        DocReadMode = 0x10,
        DocWriteMode = 0x20,
        DocAppend = 0x40,
        DocUtf16BeFile = 0x80
    };
    // Edit flags, the `flags` argument of the editing members; EscapeText uses EditQuotes
    // and EditKeepRefs.
    //   EditCData             data written as a CDATA section instead of escaped
    //   EditNoLines           no CR LF added around the new markup (SetData never adds one)
    //   EditSpaceBeforeSlash  an empty element written <name /> instead of <name/>
    //   EditKeepRefs          escaping keeps well-formed entity references such as &amp; as they are
    //   EditStartTagOnly      AddElem writes only <name>, left unended (the value must be empty)
    //   EditQuotes            escaping also replaces ' and " (always so for attribute values)
    //   EditReplaceContent, EditInsert, EditChild: used inside; the Insert and Child
    //                         members stand for the last two
    enum MarkupEditFlags {
        EditCData = 0x1,
        EditNoLines = 0x2,
        EditSpaceBeforeSlash = 0x4,
        EditKeepRefs = 0x8,
        EditStartTagOnly = 0x10,
        EditQuotes = 0x100,
        EditReplaceContent = 0x1000,
        EditInsert = 0x2000,
        EditChild = 0x4000
    };
    // Record flags, in the bits of ElementRecord::flagsLevel above the level.
    enum MarkupRecordFlags {
        RecLevelMask = 0xFFFF,
        RecReleased = 0x20000,
        RecFirstChild = 0x80000,
        RecUnended = 0x100000,
        RecContentError = 0x200000,
        RecIllFormed = 0x800000
    };

    // One element: where it is in the text and how it links to the tree. 32 bytes.
    struct ElementRecord {
        int start;                // offset of its '<'
        int length;               // through the end of its end tag (or of its start tag)
        unsigned int tagLengths;  // bits 0-21 start-tag length, bits 22-31 end-tag length
        unsigned int flagsLevel;  // bits 0-15 level, above: record flags
        int parent;
        int firstChild;
        int next;  // next sibling; for a released record, the next released record
        int prev;  // previous sibling; for the first child, the last child

        int StartTagLength() const { return static_cast<int>(tagLengths & 0x3FFFFF); }
        int EndTagLength() const { return static_cast<int>(tagLengths >> 22); }
        void SetTagLengths(int startTag, int endTag)
        {
            tagLengths = (static_cast<unsigned int>(startTag) & 0x3FFFFF) | (static_cast<unsigned int>(endTag) << 22);
        }
        int Level() const { return static_cast<int>(flagsLevel & RecLevelMask); }
        void SetLevel(int level)
        {
            if (level < 0) level = 0;
            if (level > RecLevelMask) level = RecLevelMask;  // saturates rather than spill into the flags
            flagsLevel = (flagsLevel & ~static_cast<unsigned int>(RecLevelMask)) | static_cast<unsigned int>(level);
        }
        bool Has(unsigned int flag) const { return (flagsLevel & flag) != 0; }
        void Set(unsigned int flag) { flagsLevel |= flag; }
        void Clear(unsigned int flag) { flagsLevel &= ~flag; }
    };
    static const int MaxStartTagLength = 0x3FFFFF;
    static const int MaxEndTagLength = 0x3FF;

    // Scanner state over a text.
    struct TokenPos {
        int tokenStart;    // first character of the current token
        int tokenEnd;      // its last character (tokenStart - 1 when empty)
        int next;          // where scanning continues
        const wchar_t* text;
        int flags;         // the document flags (DocIgnoreCase), plus 0x8000 for a quoted token
        int spaceStart;    // whitespace before the attribute name LocateAttribute found
        int spaceLength;
    };
    static const int TokenQuoted = 0x8000;

    // One node, as the scanner reads it or as an edit inserts it.
    struct NodePos {
        int nodeType;
        int start;
        int length;
        int nodeFlags;   // scanner: NodeSelfClosing; insertions: the edit flags
        CString markup;  // insertions: the text; scanner: the entries of a scan error
    };
    static const int NodeSelfClosing = 0x10000;

    // A parsed element path.
    struct PathPos {
        int kind;  // -1 invalid, 0 empty or null, 1 relative, 2 absolute "/...", 3 "//..."
        const wchar_t* text;
        int stepStart;  // offset of the first name
    };

    struct ElementRecordTable;  // the records, in blocks of 65,536
    struct SavedPositionMap;    // one numbered map of saved positions

    // An empty document; the text form then SetDoc(text). The int form stores `flags` as
    // the document flags (GetDocFlags), unfiltered: DocReadMode and DocWriteMode make most
    // members refuse, so pass only DocIgnoreCase and the file-form flags.
    // A copy holds the same document, positions and saved positions, but not the path of
    // the source's Load: its Save() without a path fails until it loads a file itself.
    CMarkup();
    CMarkup(MCD_CSTR text);
    CMarkup(int flags);
    CMarkup(const CMarkup& other);
    ~CMarkup();
    void operator=(const CMarkup& other);

    // Document.

    // Replaces the document with `text` (null: the empty document), clears the result
    // document, parses, and resets every position. True when the text is well-formed;
    // an ill-formed text is kept and navigable all the same. The document flags stay.
    bool SetDoc(const wchar_t* text);
    bool SetDoc(const CString& text);
    const CString& GetDoc() const { return documentText; }
    // The document flags: DocIgnoreCase for name comparisons, and the form Save writes
    // (DocUtf8Preamble, DocUtf16LeFile, DocUtf16BeFile: that encoding with its byte order
    // mark). Load sets the form bits from the file's mark. SetDocFlags drops DocReadMode,
    // DocWriteMode and DocAppend.
    int GetDocFlags() const { return docFlags; }
    void SetDocFlags(int flags) { docFlags = flags & ~(DocReadMode | DocWriteMode | DocAppend); }
    // True when the last parse found no error and the document has exactly one top-level
    // element; false for the empty document.
    bool IsWellFormed();
    // The notes of the last SetDoc, Load, Save, AddSubDoc or SetElemContent, as a document
    // of empty elements without line breaks, for example
    //   <bom/><read encoding="UTF-8" length="4"/><converted_to encoding="UTF-16" length="4"/>
    // Parse notes: no_root_element, root_has_sibling, lone_end_tag (tagname, offset),
    // unended_start_tag (tagname, offset, offset2), first_tag_syntax,
    // exclamation_tag_syntax, doctype_tag_syntax, comment_tag_syntax, cdata_section_syntax
    // (offset), unterminated_tag_syntax (type, offset); offsets in code units of the text
    // parsed. File notes: bom, read and write (encoding, length), converted_to and
    // converted_from (encoding, length), nulls_removed (count), endian_swap,
    // utf8_detection, conversion_loss (characters the target encoding lacks became "?"),
    // and file_error (msg: the system's text for the error, its first line; n: the error
    // code). Notes stop being added once the document holds 1,000 characters. Parse it
    // with another CMarkup to read single notes.
    const CString& GetResult() const { return resultText; }
    // The result document as one line of English: the first parse note and every file
    // note, e.g. "BOM + UTF-8 length 4 to UTF-16 length 4" or "lone end tag 'b' at offset
    // 3"; empty when there are no notes.
    CString GetError();

    // Positions.

    // Back to the document level (no position at all) / to before the parent's first
    // child (parent kept) / to before the main element's first child.
    void ResetPos();
    void ResetMainPos();
    void ResetChildPos();
    // The next element after the main position (the parent's first child when there is
    // none) among the parent's children that `path` matches (see Paths above): true with
    // it as the main position and no child position; false with nothing changed.
    // Repeated calls step through matching siblings in document order.
    bool FindElem(MCD_CSTR path = MCD_CSTR());
    // The same among the main element's children, after the child position; without a
    // main position, FindElem() first takes the next element of any name.
    bool FindChildElem(MCD_CSTR path = MCD_CSTR());
    // One level down (the main element becomes the parent, the child position the main
    // one) or up (the parent becomes the main position, the main one the child). False
    // without a main element or on a node / at the document level.
    bool IntoElem();
    bool OutOfElem();
    // Moves to the next node after the current one, within the parent, whose type is in
    // the bit set `nodeTypes` (MarkupNodeType values; 0 = any) and returns its type:
    // an element becomes the main position; any other node becomes the current node,
    // the main position then the element before it. Child elements are skipped whole
    // when NodeElement is not asked for. 0, nothing changed, at the parent's end.
    int FindNode(int nodeTypes = 0);
    // 0 no position, 1 (NodeElement) on the main element, else the current node's type.
    int GetNodeType() const { return nodeType; }

    // Reading. Every reader gives the empty string where there is nothing to read.

    // The main (child) element's tag name. On a node: "#text", "#cdata-section",
    // "#comment", a processing instruction's target, a lone end tag's name, a document
    // type's name; empty for an error node.
    CString GetTagName();
    CString GetChildTagName();
    // The main (child) element's text, entity references decoded: of an element without
    // child elements, its text nodes and the inside of its CDATA sections joined
    // (comments and processing instructions left out). Empty for an element that has
    // child elements, even when it also holds text. On a node: the node's text (its inside
    // for CDATA, comments, processing instructions and lone end tags).
    CString GetData();
    CString GetChildData();
    // The value of attribute `name` of the main (child) element, entity references
    // decoded; on a processing instruction node, its pseudo-attribute. Empty when absent;
    // an attribute written without a value gives its own name.
    CString GetAttrib(MCD_CSTR name);
    CString GetChildAttrib(MCD_CSTR name);
    // The name of attribute number `n` (from 0, in the order written) of the main element
    // or the current processing instruction; empty past the last attribute.
    CString GetAttribName(int n);
    // The main element's raw markup between its start and end tags, not decoded.
    CString GetElemContent();
    // The main (child) element's raw markup from its "<" to the end of its end tag, and
    // the whitespace after it when that is followed by "<" or the end of the document.
    CString GetSubDoc();
    CString GetChildSubDoc();

    // Editing: each changes the text in place and keeps the records in step; false, with
    // nothing changed, when the position it needs is missing. Numbers are written in
    // decimal. Values are escaped (<, &, > always; ' and " in attribute values).
    //
    // New markup is not indented: each new element or sub-document goes on a line of its
    // own (a CR LF after it, and one after the parent's start tag when the parent was
    // empty, <a/> becoming <a>\r\n<b/>\r\n</a>) unless EditNoLines is given. Where the
    // reference is followed by whitespace and then "<", the new markup goes after that
    // whitespace.
    //
    // AddElem: a new element after the main position (or after the current node), or at
    // the end of the parent's content when there is none; it becomes the main position.
    // InsertElem: the same before the main position (node), or at the start of the
    // parent's content. AddChildElem / InsertChildElem: the same for the child position
    // under the main element, which is required; the new element becomes the child
    // position. With a value: <name>value</name> (EditCData: a CDATA section); without:
    // <name/> (EditSpaceBeforeSlash: <name />; EditStartTagOnly: <name>).
    bool AddElem(MCD_CSTR name, MCD_CSTR value = MCD_CSTR(), int flags = 0);
    bool AddElem(MCD_CSTR name, int value, int flags = 0);
    bool InsertElem(MCD_CSTR name, MCD_CSTR value = MCD_CSTR(), int flags = 0);
    bool InsertElem(MCD_CSTR name, int value, int flags = 0);
    bool AddChildElem(MCD_CSTR name, MCD_CSTR value = MCD_CSTR(), int flags = 0);
    bool AddChildElem(MCD_CSTR name, int value, int flags = 0);
    bool InsertChildElem(MCD_CSTR name, MCD_CSTR value = MCD_CSTR(), int flags = 0);
    bool InsertChildElem(MCD_CSTR name, int value, int flags = 0);
    // Sets an attribute of the main (child) element, or of the current processing
    // instruction: an existing one gets the new value in double quotes, a missing one is
    // added after the last attribute. AddAttrib and SetAttrib do the same.
    bool AddAttrib(MCD_CSTR name, MCD_CSTR value);
    bool AddAttrib(MCD_CSTR name, int value);
    bool AddChildAttrib(MCD_CSTR name, MCD_CSTR value);
    bool AddChildAttrib(MCD_CSTR name, int value);
    bool SetAttrib(MCD_CSTR name, MCD_CSTR value, int flags = 0);
    bool SetAttrib(MCD_CSTR name, int value, int flags = 0);
    bool SetChildAttrib(MCD_CSTR name, MCD_CSTR value, int flags = 0);
    bool SetChildAttrib(MCD_CSTR name, int value, int flags = 0);
    // Replaces the whole content of the main (child) element with `value`, escaped (or as
    // a CDATA section with EditCData); <a/> becomes <a>value</a>. Refused for an element
    // with child elements. On a current node, replaces that node's text.
    bool SetData(MCD_CSTR value, int flags = 0);
    bool SetData(int value);
    bool SetChildData(MCD_CSTR value, int flags = 0);
    bool SetChildData(int value);
    // Replaces the main element's content with the markup `content`, not escaped; its
    // elements become the main element's children. False (the content is set all the
    // same) when it is not well-formed; the notes are in GetResult.
    bool SetElemContent(MCD_CSTR content);
    // Inserts the markup `subDoc` where AddElem (InsertElem, AddChildElem,
    // InsertChildElem) would put an element; its first element becomes the main (child)
    // position. When it holds well-formed elements only the text from the first to the
    // last element goes in (a declaration before them is dropped); otherwise all of it,
    // without added line breaks. True only for one well-formed element; the parse notes
    // are in GetResult.
    bool AddSubDoc(MCD_CSTR subDoc);
    bool InsertSubDoc(MCD_CSTR subDoc);
    bool AddChildSubDoc(MCD_CSTR subDoc);
    bool InsertChildSubDoc(MCD_CSTR subDoc);
    // A node of `type` (MarkupNodeType) after (before) the current node or main element,
    // which becomes the current node: NodeElement <text/>, NodeText (escaped),
    // NodeCData <![CDATA[text]]> (refused when text holds "]]>"), NodeProcessingInstruction
    // <?text?>, NodeComment <!--text-->, NodeDocType text as it is, NodeLoneEndTag
    // </text>. Comments, processing instructions and document types get a line break.
    bool AddNode(int type, MCD_CSTR text);
    bool InsertNode(int type, MCD_CSTR text);
    // Removes the main (child) element with everything in it, and the whitespace after it
    // when "<" or the end follows; the position moves to the previous sibling (none when
    // it was the first). Saved positions on removed elements are forgotten.
    bool RemoveElem();
    bool RemoveChildElem();
    // Removes the current node (or the main element); the position moves to the node
    // before it.
    bool RemoveNode();

    // Saved positions, by name (case-sensitive), in numbered maps that stay valid across
    // edits until the next SetDoc or Load. SavePos stores the child position, else the
    // main one, else the parent one (saving a name again overwrites it); RestorePos goes
    // back to it, false for an unknown name or a removed element. SetMapSize chooses the
    // bucket count of a map not yet used (false when it exists).
    bool SavePos(MCD_CSTR name = MCD_CSTR(L""), int map = 0);
    bool RestorePos(MCD_CSTR name = MCD_CSTR(L""), int map = 0);
    bool SetMapSize(int size, int map = 0);

    // Files.

    // Reads the file and parses it: UTF-8 or UTF-16 (either order) by byte order mark,
    // else the encoding the text declares (<?xml ... encoding="..."?> or an HTML meta
    // charset), else UTF-8 when its bytes are valid UTF-8, else the ANSI code page
    // (whether or not the file begins with "<"). Zero bytes are dropped. The mark found goes to the document
    // flags and the path is kept for Save(). True when read and well-formed; a file that
    // cannot be read leaves the empty document and a file_error note.
    bool Load(MCD_CSTR path);
    // Writes the document to the path of the last Load (Save()) or to `path` (not kept):
    // with a mark flag set (DocUtf8Preamble, DocUtf16LeFile, DocUtf16BeFile), in that form
    // with its mark; otherwise in the encoding the text declares, else UTF-8 without a
    // mark. So a loaded file goes back in its own form when it had a mark or a
    // declaration, and as UTF-8 otherwise (one read through the ANSI code page too); after
    // SetDoc the declaration, or UTF-8, decides. Characters the encoding lacks become "?"
    // (note conversion_loss; still true). The new file replaces the old in one step, so a
    // failed save leaves the old file whole. False, with one file_error note for the step
    // that failed (and no write note), when it cannot be written: a read-only file, a
    // folder and a file another program holds open are refused and left as they were.
    // Save() on a document that was never loaded fails.
    bool Save();
    bool Save(MCD_CSTR path);
    // The file reading and writing of Load and Save without a document: `text` gets (or
    // gives) the whole text. `result` (may be null) receives the notes; `flags` (may be
    // null) gives the form to write and receives the form read or written; `encoding`
    // (may be null) receives the encoding used, or, when not empty and the file is not
    // UTF-16, names the encoding to use instead of the one found.
    static bool ReadTextFile(MCD_CSTR path, CString& text, CString* result = nullptr, int* flags = nullptr,
                             CString* encoding = nullptr);
    static bool WriteTextFile(MCD_CSTR path, const CString& text, CString* result = nullptr, int* flags = nullptr,
                              CString* encoding = nullptr);

    // Encodings.

    // The encoding the text declares in its XML declaration or an HTML meta charset, as
    // written; empty when none.
    static CString GetDeclaredEncoding(MCD_CSTR text);
    // The Windows code page of an encoding name ("UTF-8" and "utf8" 65001, "GB2312" 936,
    // "ISO-8859-1" 28591, "cp500" 500); 0 for the empty name, -1 for an unknown one.
    static int GetEncodingCodePage(MCD_CSTR name);
    // Whether the bytes are valid UTF-8; *nonAscii receives the number of multi-byte
    // characters, *errorAtEnd whether the only fault is a sequence cut at the end.
    static bool DetectUTF8(const char* data, int length, int* nonAscii = nullptr, bool* errorAtEnd = nullptr);
    // One code point at p, p advanced past it; -1 when the bytes are not UTF-8 (UTF-8)
    // or a surrogate has no partner (UTF-16).
    static int DecodeCharUTF8(const char*& p, const char* end);
    static int DecodeCharUTF16(const unsigned short*& p, const unsigned short* end);
    // Writes code point c at out[n] and advances n; with out null only advances n.
    static void EncodeCharUTF8(int c, char* out, int& n);
    static void EncodeCharUTF16(int c, unsigned short* out, int& n);
    // Zero-terminated UTF-16 to UTF-8 in `out` of `capacity` bytes: the number of bytes
    // of the whole characters that fit, a terminator added when there is room; with out
    // null, the length needed. Unpaired surrogates become "?".
    static int UTF16To8(char* out, const unsigned short* text, int capacity);
    // `length` bytes of UTF-8 to UTF-16, up to a zero byte (written too): with `out`, the
    // bytes used; with out null, the number of units needed. Invalid bytes become "?".
    static int UTF8To16(unsigned short* out, const char* data, int length);

    // Escaping and entities.

    // Text for markup: < > & always replaced by entity references; ' and " too with
    // EditQuotes; with EditKeepRefs, well-formed references are kept as written.
    static CString EscapeText(MCD_CSTR text, int flags = 0);
    // The first `length` units (-1: all) with entity references decoded: the five XML
    // ones, numeric ones (&#65; &#x42;) and the HTML names (&eacute; &nbsp; ...); unknown
    // or cut references stay as written.
    static CString UnescapeText(MCD_CSTR text, int length = -1);

protected:
    void x_InitMarkup();
    int x_GetParent(int index);
    void x_SetPos(int parent, int main, int child);
    int x_GetFreePos();
    bool x_AllocElemPos(int count = 0);
    int x_FindElem(int parent, int after, PathPos& path);
    CString x_GetTagName(int index);
    CString x_GetAttrib(int index, const wchar_t* name);
    CString x_GetData(int index);
    CString x_GetElemContent(int index);
    CString x_GetSubDoc(int index);
    CString x_GetPath(int index);
    bool x_ParseDoc();
    int x_ParseElem(int parent, TokenPos& token);
    static CString x_EncodeCDATASection(const wchar_t* text);
    void x_DocChange(int offset, int length, const CString& text);
    void x_Adjust(int index, int shift, bool afterPos = false);
    void x_AdjustForNode(int parent, int index, int shift);
    void x_LinkElem(int parent, int after, int index);
    int x_UnlinkElem(int index);
    int x_ReleasePos(int index);
    int x_ReleaseSubDoc(int index);
    int x_InsertNew(int parent, int& after, NodePos& node);
    bool x_AddElem(const wchar_t* name, const wchar_t* value, int flags);
    bool x_AddElem(const wchar_t* name, int value, int flags);
    bool x_SetAttrib(int index, const wchar_t* name, const wchar_t* value, int flags = 0);
    bool x_SetAttrib(int index, const wchar_t* name, int value, int flags = 0);
    bool x_SetData(int index, const wchar_t* value, int flags);
    bool x_SetData(int index, int value);
    bool x_SetElemContent(const wchar_t* content);
    bool x_AddSubDoc(const wchar_t* subDoc, int flags);
    bool x_AddNode(int type, const wchar_t* text, int flags);
    int x_RemoveElem(int index);
    void x_RemoveNode(int parent, int& index, int& type, int& offset, int& length);
    static bool x_CreateNode(CString& out, int type, const wchar_t* text);
    void x_CheckSavedPos();

    CString documentText;
    CString resultText;
    int parentIndex;
    int mainIndex;
    int childIndex;
    int nextFreeIndex;
    int releasedHead;
    int nodeType;
    int nodeOffset;
    int nodeLength;
    int docFlags;
    void* streamReserved;
    SavedPositionMap** savedPositions;  // null-terminated list of maps
    ElementRecordTable* records;
    CString filePath;

private:
    bool x_InMode(int modes) const { return (docFlags & modes) != 0; }
    void x_DiscardSavedPositions();
    SavedPositionMap* x_SavedPositionMap(int map, int buckets);
    bool x_TagBounds(int index, int& scanFrom, int& tagEnd);
};
