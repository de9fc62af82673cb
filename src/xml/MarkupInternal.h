// What the XML sources share and clients do not see: the record table, the token
// primitives, the node scanner and the result-document entries.
#pragma once

#include "Markup.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tovrel {
namespace xml {

using ElementRecord = CMarkup::ElementRecord;
using TokenPos = CMarkup::TokenPos;
using NodePos = CMarkup::NodePos;
using PathPos = CMarkup::PathPos;

// The storage of one block of records. A small block lives on the heap. A larger one
// lives in address space reserved for up to four times its records (at most a whole
// block) and committed only as far as they need, so that the last block grows where it
// is, without moving its records, until it outgrows that room.
class RecordBlock {
public:
    static constexpr int BlockSize = 1 << 16;
    // Room for `count` records (1 to BlockSize); throws std::bad_alloc when there is none.
    explicit RecordBlock(int count);
    ElementRecord& operator[](int slot) const { return records_.get()[slot]; }
    ElementRecord* get() const { return records_.get(); }
    // Room for `count` records in place (the first ones kept), where the block can grow.
    bool Grow(int count);

private:
    int room_ = 0;  // the records its reserved address space holds; 0 on the heap
    struct Release {
        bool reserved;
        void operator()(ElementRecord* records) const;
    };
    std::unique_ptr<ElementRecord, Release> records_;
};

// The attributes of the tag read last, located in one scan so that reading each of an
// element's attributes in turn does not rescan its tag. Kept beside the records, keyed by
// where the tag is, and dropped whenever the text changes (every edit, parse and load).
class TagAttributes {
public:
    // One attribute: its name, and what a lookup by that name answers (its value, or the
    // name itself for an attribute without value). Ends are inclusive, as token ends are.
    struct Span {
        int nameStart, nameEnd;
        int answerStart, answerEnd;
        // The first '&' of a quoted value, counted from answerStart (the value's length
        // when it has none); -1 where the answer has not been scanned for one.
        int firstAmp;
        // No earlier attribute has a name of this length and initial (ASCII case folded),
        // so that none can match a lookup by exactly this name (unless it holds brackets).
        bool firstOfItsShape;
    };

    void Drop()
    {
        scanFrom_ = -1;
        element_ = 0;
    }
    // The attributes of the tag whose name or target starts at `scanFrom` and which ends
    // before `tagEnd`, in order. Past the first one that reaches the tag's last character
    // (a stray quote carries the scan beyond the tag) none is listed: every answer from
    // there on is outside the tag.
    // `element`: the element whose start tag it is (0 for a processing instruction);
    // `readable`: the units of `text` that may be read, past its terminating zero too.
    const std::vector<Span>& Of(const wchar_t* text, int scanFrom, int tagEnd, int element, int readable)
    {
        if (scanFrom != scanFrom_ || tagEnd != tagEnd_) Locate(text, scanFrom, tagEnd, readable);
        element_ = element;
        return spans_;
    }
    // The bounds of the start tag of `element` when its attributes are the ones held, so
    // that they need not be read from its record again.
    bool BoundsOf(int element, int& scanFrom, int& tagEnd) const
    {
        if (element != element_ || !element) return false;
        scanFrom = scanFrom_;
        tagEnd = tagEnd_;
        return true;
    }
    // The attribute whose name was read last (GetAttribName), which a client then most
    // often looks up by that name; null when none.
    size_t Named() const { return named_; }
    void SetNamed(size_t n) { named_ = n; }

private:
    void Locate(const wchar_t* text, int scanFrom, int tagEnd, int readable);
    inline bool AddName(const wchar_t* text, int tokenStart, int tokenEnd, int last, int& next, std::uint32_t* shapes,
                        Span*& pending, int readable);

    int scanFrom_ = -1;
    int tagEnd_ = -1;
    int element_ = 0;
    std::vector<Span> spans_;
    size_t named_ = static_cast<size_t>(-1);
};

}  // namespace xml
}  // namespace tovrel

namespace tovrel {
namespace xml {

// Blocks of the smallest wide size (room for seven characters), each of one owner with
// an empty text, taken from the string manager a few at a time and handed out one by one.
class ShortBlocks {
public:
    static constexpr int Room = 7;
    tovrel::framework::StringData* Take()
    {
        if (!count_) Refill();
        return blocks_[--count_];
    }
    // Gives the blocks held back to the string manager.
    void Release();

private:
    void Refill();  // throws std::bad_alloc
    static constexpr int kBatch = 16;
    tovrel::framework::StringData* blocks_[kBatch];
    int count_ = 0;
};

}  // namespace xml
}  // namespace tovrel

// Records addressed by index: bits 16 and up select a block, bits 0-15 the slot in it.
// Every block but the last holds 65,536 records; the last holds what the capacity needs.
struct CMarkup::ElementRecordTable {
    static constexpr int BlockBits = 16;
    static constexpr int BlockSize = tovrel::xml::RecordBlock::BlockSize;

    ElementRecord& operator[](int index) { return blocks[index >> BlockBits][index & (BlockSize - 1)]; }
    const ElementRecord& operator[](int index) const { return blocks[index >> BlockBits][index & (BlockSize - 1)]; }
    int Capacity() const { return capacity; }

    // Raises the capacity to at least `count` records, keeping the records held.
    void Reserve(int count);
    void Free()
    {
        blocks.clear();
        capacity = 0;
        attributes.Drop();
    }

    ElementRecordTable() = default;
    ElementRecordTable(const ElementRecordTable&) = delete;
    ElementRecordTable& operator=(const ElementRecordTable&) = delete;
    ~ElementRecordTable() { spare.Release(); }

    std::vector<tovrel::xml::RecordBlock> blocks;
    int capacity = 0;
    tovrel::xml::TagAttributes attributes;  // of the tag read last
    // Blocks of the smallest size made ahead for the next short texts read.
    tovrel::xml::ShortBlocks spare;
};

// One saved position: a name and the element record it names (flags: which position).
struct SavedPositionEntry {
    CString name;
    int index = 0;
    int flags = 0;
};

// A numbered map of saved positions: buckets of entry slots, null for an empty bucket.
struct CMarkup::SavedPositionMap {
    explicit SavedPositionMap(int count)
        : buckets(new std::unique_ptr<SavedPositionEntry[]>[static_cast<size_t>(count)]), bucketCount(count)
    {
    }
    std::unique_ptr<std::unique_ptr<SavedPositionEntry[]>[]> buckets;
    int bucketCount;
};

namespace tovrel {
namespace xml {

inline bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// Tag names by one table: which characters may begin one after '<' (letters, '_', ':' and
// everything from 'a' up, so every character outside ASCII), and which end one (the end
// of the text, whitespace, '/' and '>').
struct TagNameClasses {
    enum { Starts = 1, Ends = 2 };
    unsigned char of[128];
    constexpr TagNameClasses() : of()
    {
        for (int c = L'A'; c <= L'Z'; ++c) of[c] |= Starts;
        for (int c = L'a'; c < 128; ++c) of[c] |= Starts;
        of[L'_'] |= Starts;
        of[L':'] |= Starts;
        for (const wchar_t c : {L'\0', L' ', L'\t', L'\n', L'\r', L'/', L'>'}) of[c] |= Ends;
    }
};
constexpr TagNameClasses kTagNameClasses;
inline bool StartsTagName(wchar_t c) { return c >= 128 || (kTagNameClasses.of[c] & TagNameClasses::Starts); }
inline bool EndsTagName(wchar_t c) { return c < 128 && (kTagNameClasses.of[c] & TagNameClasses::Ends); }
inline wchar_t FoldUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }
inline wchar_t FoldLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

// The characters that end a token, by table.
struct Delimiters {
    bool ends[128];
    constexpr Delimiters() : ends()
    {
        for (const wchar_t c : {L' ', L'\t', L'\n', L'\r', L'"', L'\'', L'<', L'>', L'=', L'\\', L'/', L'?', L'!', L';'})
            ends[c] = true;
    }
};
constexpr Delimiters kDelimiters;
inline bool IsDelimiter(wchar_t c) { return c < 128 && kDelimiters.ends[c]; }

// A scanner over `text` from offset 0 with the document's flags.
inline TokenPos MakeToken(const wchar_t* text, int flags)
{
    TokenPos token;
    token.tokenStart = 0;
    token.tokenEnd = -1;
    token.next = 0;
    token.text = text;
    token.flags = flags;
    token.spaceStart = 0;
    token.spaceLength = 0;
    return token;
}

// Token primitives.
bool SkipWhitespace(TokenPos& token);
bool NextToken(TokenPos& token);
inline int TokenLength(const TokenPos& token) { return token.tokenEnd - token.tokenStart + 1; }
// A new string of the `length` characters at `text` (empty for length <= 0), short ones
// copied without a call into the C runtime; `readable`: the characters that may be read
// from `text` on, beyond the length (0 when unknown).
CString MakeText(const wchar_t* text, int length, int readable = 0);
inline CString TokenText(const TokenPos& token) { return MakeText(token.text + token.tokenStart, TokenLength(token)); }
// MakeText with its commonest case inline, for the readers a client calls for every
// element and attribute: fewer than eight characters, with eight readable, go into a
// block of the smallest size (room for seven) in one copy of fixed size. The block is
// one of `spare`, taken from the string manager several at a time: so most texts cost
// no call into it until they are released.
inline CString QuickText(const wchar_t* text, int length, int readable, ShortBlocks& spare)
{
    const int kWord = 8;
    if (length <= 0 || length >= kWord || readable < kWord) return MakeText(text, length, readable);
    tovrel::framework::StringData* const data = spare.Take();
    wchar_t* const out = reinterpret_cast<wchar_t*>(data + 1);
    std::memcpy(out, text, sizeof(wchar_t) * kWord);
    out[kWord - 1] = 0;  // the zero at the room's end (or a unit past the text)
    out[length] = 0;
    data->length = length;
    return CString::Adopt(data);
}
// The current token against `name` (zero-terminated, or its first `nameLength` characters).
bool TokenMatches(const TokenPos& token, const wchar_t* name, int nameLength = -1);
// Finds attribute `name` (or, with `name` null, attribute number `index`) in the tag whose
// name or target starts at token.next; see the definition for the token it leaves.
bool LocateAttribute(TokenPos& token, const wchar_t* name, int index);
// The path's kind and first step; a null or empty path (the commonest) without a call.
PathPos ParsePathSteps(const wchar_t* path);
inline PathPos ParsePath(const wchar_t* path)
{
    if (!path || !path[0]) return PathPos{0, path, 0};
    return ParsePathSteps(path);
}

// What the node scanner returns where it read no node of a CMarkup node type (those are
// positive): an end tag, markup it rejects (the entry describing it in node.markup), or
// the end of the text. ScannedError also stands for "kind not yet decided" while it reads.
enum ScanResult { ScannedEndTag = 0, ScannedError = -1, ScannedEnd = -2 };

// The node scanner: one node from token.next. Returns the node's type or a ScanResult.
int ScanNode(TokenPos& token, NodePos& node);

// The number of units before the first `a` or `b` among the first `length` of `text`, or
// `length` (vector blocks where the processor has them, for long texts).
size_t UnitsBeforeOneOfInBlocks(const wchar_t* text, int length, wchar_t a, wchar_t b);
inline size_t UnitsBeforeOneOf(const wchar_t* text, int length, wchar_t a, wchar_t b)
{
    if (length >= 16) return UnitsBeforeOneOfInBlocks(text, length, a, b);
    int at = 0;
    while (at < length && text[at] != a && text[at] != b) ++at;
    return static_cast<size_t>(at < 0 ? 0 : at);
}
// UnescapeText of `total` units whose first '&' (or `total`) is at `first`.
CString DecodeFrom(const wchar_t* source, int total, int first);
// `readable` as for MakeText.
inline CString UnescapeFrom(const wchar_t* source, int total, int first, int readable = 0)
{
    return first >= total ? MakeText(source, total, readable) : DecodeFrom(source, total, first);
}

// Result-document entries.
enum ResultFlags {
    ResultCount = 0x1,
    ResultType = 0x2,
    ResultNumber = 0x4,
    ResultEncoding = 0x8,
    ResultLength = 0x10,
    ResultFind = 0x20,
    ResultMessage = 0x40
};
void AddResult(CString& result, const wchar_t* name, const wchar_t* value = nullptr, int flags = 0,
               int number = -1, int number2 = -1);

}  // namespace xml
}  // namespace tovrel

// The tag that attribute reads and writes scan: the start tag of element `index`, or the
// current processing instruction when the main position is on one.
inline bool CMarkup::x_TagBounds(int index, int& scanFrom, int& tagEnd)
{
    if (index && nodeType == NodeElement) {
        if (records->attributes.BoundsOf(index, scanFrom, tagEnd)) return true;
        const ElementRecord& element = (*records)[index];
        scanFrom = element.start + 1;
        tagEnd = element.start + element.StartTagLength();
        return true;
    }
    if (index == mainIndex && nodeLength && nodeType == NodeProcessingInstruction) {
        scanFrom = nodeOffset + 2;
        tagEnd = nodeOffset + nodeLength;
        return true;
    }
    return false;
}
