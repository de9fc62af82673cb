// CMarkup: one XML (or HTML-like) document held as a single UTF-16 string, with a table
// of element records beside it. Reading operations cut their answers out of the text;
// navigation moves three positions (parent, main, child) and, beside them, an optional
// current node. Parsing is forgiving: every element that can be recorded is recorded,
// and what was wrong goes to a small result document of notes.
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
    // Edit flags; EscapeText uses EditQuotes and EditKeepRefs.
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

    CMarkup();
    CMarkup(MCD_CSTR text);
    CMarkup(int flags);
    CMarkup(const CMarkup& other);
    ~CMarkup();
    void operator=(const CMarkup& other);

    // Document.
    bool SetDoc(const wchar_t* text);
    bool SetDoc(const CString& text);
    const CString& GetDoc() const { return documentText; }
    int GetDocFlags() const { return docFlags; }
    void SetDocFlags(int flags) { docFlags = flags & ~(DocReadMode | DocWriteMode | DocAppend); }
    bool IsWellFormed();
    const CString& GetResult() const { return resultText; }
    CString GetError();

    // Positions.
    void ResetPos();
    void ResetMainPos();
    void ResetChildPos();
    bool FindElem(MCD_CSTR path = MCD_CSTR());
    bool FindChildElem(MCD_CSTR path = MCD_CSTR());
    bool IntoElem();
    bool OutOfElem();
    int FindNode(int nodeTypes = 0);
    int GetNodeType() const { return nodeType; }

    // Reading.
    CString GetTagName();
    CString GetChildTagName();
    CString GetData();
    CString GetChildData();
    CString GetAttrib(MCD_CSTR name);
    CString GetChildAttrib(MCD_CSTR name);
    CString GetAttribName(int n);
    CString GetElemContent();
    CString GetSubDoc();
    CString GetChildSubDoc();

    // Editing: each changes the text in place and keeps the records in step.
    bool AddElem(MCD_CSTR name, MCD_CSTR value = MCD_CSTR(), int flags = 0);
    bool AddElem(MCD_CSTR name, int value, int flags = 0);
    bool InsertElem(MCD_CSTR name, MCD_CSTR value = MCD_CSTR(), int flags = 0);
    bool InsertElem(MCD_CSTR name, int value, int flags = 0);
    bool AddChildElem(MCD_CSTR name, MCD_CSTR value = MCD_CSTR(), int flags = 0);
    bool AddChildElem(MCD_CSTR name, int value, int flags = 0);
    bool InsertChildElem(MCD_CSTR name, MCD_CSTR value = MCD_CSTR(), int flags = 0);
    bool InsertChildElem(MCD_CSTR name, int value, int flags = 0);
    bool AddAttrib(MCD_CSTR name, MCD_CSTR value);
    bool AddAttrib(MCD_CSTR name, int value);
    bool AddChildAttrib(MCD_CSTR name, MCD_CSTR value);
    bool AddChildAttrib(MCD_CSTR name, int value);
    bool SetAttrib(MCD_CSTR name, MCD_CSTR value, int flags = 0);
    bool SetAttrib(MCD_CSTR name, int value, int flags = 0);
    bool SetChildAttrib(MCD_CSTR name, MCD_CSTR value, int flags = 0);
    bool SetChildAttrib(MCD_CSTR name, int value, int flags = 0);
    bool SetData(MCD_CSTR value, int flags = 0);
    bool SetData(int value);
    bool SetChildData(MCD_CSTR value, int flags = 0);
    bool SetChildData(int value);
    bool SetElemContent(MCD_CSTR content);
    bool AddSubDoc(MCD_CSTR subDoc);
    bool InsertSubDoc(MCD_CSTR subDoc);
    bool AddChildSubDoc(MCD_CSTR subDoc);
    bool InsertChildSubDoc(MCD_CSTR subDoc);
    bool AddNode(int type, MCD_CSTR text);
    bool InsertNode(int type, MCD_CSTR text);
    bool RemoveElem();
    bool RemoveChildElem();
    bool RemoveNode();

    // Saved positions, by name, in numbered maps.
    bool SavePos(MCD_CSTR name = MCD_CSTR(L""), int map = 0);
    bool RestorePos(MCD_CSTR name = MCD_CSTR(L""), int map = 0);
    bool SetMapSize(int size, int map = 0);

    // Files: UTF-8 or UTF-16 (either order) by byte order mark, else the declared
    // encoding, else UTF-8 when the bytes are UTF-8, else the ANSI code page.
    bool Load(MCD_CSTR path);
    bool Save();
    bool Save(MCD_CSTR path);
    static bool ReadTextFile(MCD_CSTR path, CString& text, CString* result = nullptr, int* flags = nullptr,
                             CString* encoding = nullptr);
    static bool WriteTextFile(MCD_CSTR path, const CString& text, CString* result = nullptr, int* flags = nullptr,
                              CString* encoding = nullptr);

    // Encodings.
    static CString GetDeclaredEncoding(MCD_CSTR text);
    static int GetEncodingCodePage(MCD_CSTR name);
    static bool DetectUTF8(const char* data, int length, int* nonAscii = nullptr, bool* errorAtEnd = nullptr);
    static int DecodeCharUTF8(const char*& p, const char* end);
    static void EncodeCharUTF8(int c, char* out, int& n);
    static int DecodeCharUTF16(const unsigned short*& p, const unsigned short* end);
    static void EncodeCharUTF16(int c, unsigned short* out, int& n);
    static int UTF16To8(char* out, const unsigned short* text, int capacity);
    static int UTF8To16(unsigned short* out, const char* data, int length);

    // Escaping and entities.
    static CString EscapeText(MCD_CSTR text, int flags = 0);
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
