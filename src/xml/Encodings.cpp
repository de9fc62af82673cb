// Encodings: charset names to code pages, the encoding a text declares, UTF-8 checks,
// single characters and whole strings in UTF-8 and UTF-16, conversions between code pages.
#include "Encodings.h"

#include "framework/CodePage.h"

#include <windows.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace tovrel {
namespace xml {

namespace {

// Turns a charset name into a code page number and uses that number to choose how text is
// converted to or from UTF-16. Names go through one lookup table, built on first use and only read
// afterwards. A converter resolves both its names when it is constructed; after that, UTF-32 is
// handled by loops here and other code pages go to the framework's conversion calls. Finding the
// declared encoding is separate: it scans markup nodes and returns the name as text. The
// single-character coders advance the caller's pointer or count, and the whole-string functions
// are loops over them.
const int kCharsetBuckets = 155;

// 155 buckets, each one string of entries: two digits of the name's length, five of
// the code page, the name in lower case.
class CharsetTable {
public:
    CharsetTable()
    {
        for (int i = 0; i < kCharsetNameCount; ++i) {
            const CharsetName& entry = kCharsetNames[i];
            const int length = static_cast<int>(std::wcslen(entry.name));
            wchar_t head[8];
            // Seven digits and the terminator fill the eight units, so a table name may have at
            // most 99 characters and a code page at most five digits. A five-letter name with code
            // page 1252 gets the head "0501252".
            std::swprintf(head, 8, L"%02d%05d", length, entry.codePage);
            std::wstring& bucket = buckets_[static_cast<size_t>(Bucket(entry.name, length))];
            bucket += head;
            // The name is stored as it stands in the table, while Find compares with folded text,
            // so the table's names must already be in lower case.
            bucket += entry.name;
        }
    }
    // Sums the folded characters modulo 155: "utf-8" gives 117+116+102+45+56 = 436, bucket 126.
    // Names with the same letters in another order share a bucket, which is why Find compares
    // length and text too.
    static int Bucket(const wchar_t* folded, int length)
    {
        unsigned int sum = 0;
        for (int i = 0; i < length; ++i) sum += FoldLower(folded[i]);
        return static_cast<int>(sum % kCharsetBuckets);
    }
    int Find(const wchar_t* folded, int length) const
    {
        const std::wstring& bucket = buckets_[static_cast<size_t>(Bucket(folded, length))];
        // Walks from entry to entry by the stored lengths; a wrong length digit would put every
        // later entry of the bucket out of step.
        for (size_t at = 0; at + 7 <= bucket.size();) {
            const int entryLength = (bucket[at] - L'0') * 10 + (bucket[at + 1] - L'0');
            if (entryLength == length && bucket.compare(at + 7, static_cast<size_t>(length), folded, static_cast<size_t>(length)) == 0)
                return std::stoi(bucket.substr(at + 2, 5));
            at += 7 + static_cast<size_t>(entryLength);
        }
        return -1;
    }

private:
    std::array<std::wstring, kCharsetBuckets> buckets_;
};

const CharsetTable& Charsets()
{
    static const CharsetTable table;
    return table;
}

// The code page for a conversion: the ANSI code page for no name or an unknown one.
int ConversionCodePage(const wchar_t* name)
{
    // No name gives 0 and an unknown one -1, so the one test for a positive number covers both.
    const int codePage = CMarkup::GetEncodingCodePage(name);
    return codePage > 0 ? codePage : CP_ACP;
}

// Code pages whose conversion cannot report a default character.
bool ReportsNoLoss(int codePage)
{
    // For these the caller passes no used-default flag, because the Windows conversion rejects
    // that argument for code pages such as UTF-7 and UTF-8.
    switch (codePage) {
    case 50220: case 50221: case 50222: case 50225: case 50227: case 50229: case 52936: case 54936:
    case 65000: case 65001:
        return true;
    default:
        return codePage >= 57002 && codePage <= 57011;
    }
}

bool EqualsNoCase(const CString& a, const wchar_t* b)
{
    return a.GetLength() == static_cast<int>(std::wcslen(b)) && a.CompareNoCase(b) == 0;
}

}  // namespace

EncodingConverter::EncodingConverter(const wchar_t* toEncoding, const wchar_t* fromEncoding)
    : toCodePage_(ConversionCodePage(toEncoding)), fromCodePage_(ConversionCodePage(fromEncoding))
{
}

std::wstring EncodingConverter::ToUtf16(const char* bytes, int length) const
{
    if (length <= 0) return std::wstring();
    if (fromCodePage_ == kCodePageUtf32) {
        std::wstring text;
        // Four bytes a character, lowest byte first; one to three bytes left over at the end are
        // ignored.
        for (int i = 0; i + 4 <= length; i += 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes + i);
            // The top byte is made unsigned before the shift, since 0x80 or more shifted by 24
            // would not fit a signed int.
            const unsigned int c = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give
                // D83D; the lower ten bits 0x200 give DE00.
                text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
                text += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            } else {
                text += static_cast<wchar_t>(c <= 0xFFFF ? c : L'?');
            }
        }
        return text;
    }
    return tovrel::framework::WidenText(bytes, length, static_cast<UINT>(fromCodePage_));
}

CString EncodingConverter::ToUtf16Text(const char* bytes, int length) const
{
    CString text;
    if (length <= 0) return text;
    // No code page takes more UTF-16 units than bytes, UTF-32 aside.
    if (fromCodePage_ != kCodePageUtf32 && length < INT_MAX) {
        text.Preallocate(length + 1);
        const int written =
            tovrel::framework::WidenInto(bytes, length, static_cast<UINT>(fromCodePage_), text.GetBuffer(), length + 1);
        if (written > 0) {
            text.ReleaseBuffer(written);
            return text;
        }
        // Nothing was written, so the string is reset and the text takes the slower way through
        // ToUtf16, which also serves UTF-32.
        text.Empty();
    }
    const std::wstring units = ToUtf16(bytes, length);
    return CString(units.data(), static_cast<int>(units.size()));
}

std::string EncodingConverter::FromUtf16(const wchar_t* text, int length)
{
    if (length <= 0) return std::string();
    if (toCodePage_ == kCodePageUtf32) {
        std::string bytes;
        const auto* p = reinterpret_cast<const unsigned short*>(text);
        const unsigned short* end = p + length;
        while (p < end) {
            int c = CMarkup::DecodeCharUTF16(p, end);
            if (c < 0) {
                c = L'?';
                ++p;
            }
            for (int b = 0; b < 4; ++b) bytes += static_cast<char>((static_cast<unsigned int>(c) >> (8 * b)) & 0xFF);
        }
        return bytes;
    }
    BOOL usedDefault = FALSE;
    std::string bytes = tovrel::framework::NarrowText(text, length, static_cast<UINT>(toCodePage_),
                                                      ReportsNoLoss(toCodePage_) ? nullptr : &usedDefault);
    // The flag is set here and never cleared, so Lost() speaks for all calls made on this
    // converter so far. The UTF-32 branch does not touch it.
    if (usedDefault) lost_ = true;
    return bytes;
}

}  // namespace xml
}  // namespace tovrel

using namespace tovrel::xml;

// Returns 0 for a null or empty name and -1 for one not in the table.
int CMarkup::GetEncodingCodePage(MCD_CSTR name)
{
    const wchar_t* text = name.text;
    if (!text || !*text) return 0;
    // Only the first six characters are compared, so a name with a suffix after "UTF-32" gives the
    // same code page without a table search.
    if (std::wcsncmp(text, L"UTF-32", 6) == 0) return kCodePageUtf32;
    const size_t length = std::wcslen(text);
    // Keeps the folded copy inside its array; no table entry can be this long, as its length has
    // two digits.
    if (length >= 100) return -1;
    wchar_t folded[100];
    for (size_t i = 0; i < length; ++i) folded[i] = FoldLower(text[i]);
    return Charsets().Find(folded, static_cast<int>(length));
}

// Walks the nodes from the start until one settles the question. An XML declaration counts only at
// offset 0; otherwise the first element must be html, and the search then goes on through meta
// elements until head closes. An empty string means that no encoding was found.
CString CMarkup::GetDeclaredEncoding(MCD_CSTR text)
{
    if (!text.text) return CString();
    TokenPos token = MakeToken(text.text, DocIgnoreCase);
    NodePos node;
    bool html = false;
    for (;;) {
        const int type = ScanNode(token, node);
        if (type == ScannedEnd || type == ScannedError) return CString();
        if (type == NodeProcessingInstruction) {
            if (node.start != 0 || !TokenMatches(token, L"xml")) continue;
            TokenPos attribute = MakeToken(text.text, DocIgnoreCase);
            // Past the "<?", so that the attribute search starts at the instruction's name.
            attribute.next = node.start + 2;
            if (!LocateAttribute(attribute, L"encoding", 0)) return CString();
            if (attribute.tokenEnd >= node.start + node.length - 2) return CString();  // not inside the instruction
            return TokenText(attribute);
        }
        if (type == ScannedEndTag) {
            if (TokenMatches(token, L"head")) return CString();
            continue;
        }
        if (type != NodeElement) continue;
        if (!html) {
            // An ordinary XML document without a declaration ends here at its root element, so its
            // body is not scanned.
            if (!TokenMatches(token, L"html")) return CString();
            html = true;
            continue;
        }
        if (!TokenMatches(token, L"meta")) continue;
        TokenPos attribute = MakeToken(text.text, DocIgnoreCase);
        attribute.next = node.start + 1;
        if (!LocateAttribute(attribute, L"http-equiv", 0) || !EqualsNoCase(TokenText(attribute), L"Content-Type")) continue;
        // Back to the start of the tag, so that content is found whether it stands before or after
        // http-equiv.
        attribute.next = node.start + 1;
        if (!LocateAttribute(attribute, L"content", 0)) return CString();
        const CString content = TokenText(attribute);
        TokenPos value = MakeToken(content, DocIgnoreCase);
        // In "text/html; charset=utf-8" the tokens before charset are passed over; then "=" must
        // follow, and the token after it is the result.
        while (NextToken(value)) {
            if (!EqualsNoCase(TokenText(value), L"charset")) continue;
            if (!NextToken(value) || TokenText(value) != L"=") return CString();
            return NextToken(value) ? TokenText(value) : CString();
        }
        return CString();
    }
}

namespace {

// Eight bytes below 0x80, none of them zero.
inline bool AsciiWord(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    const std::uint64_t high = 0x8080808080808080ull;
    return !(word & high) && !((word - 0x0101010101010101ull) & high);
}

}  // namespace

// Valid UTF-8 only: a lead byte C2-F4, continuation bytes 10xxxxxx, and no overlong form,
// surrogate or code point above U+10FFFF (the forms the platform converter would replace),
// so that text in another code page (GBK, say) is not taken for UTF-8.
bool CMarkup::DetectUTF8(const char* data, int length, int* nonAscii, bool* errorAtEnd)
{
    int multiByte = 0;
    bool atEnd = false, valid = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (!data) length = 0;
    int i = 0;
    while (i < length) {
        while (i + 8 <= length && AsciiWord(bytes + i)) i += 8;
        if (i >= length || !bytes[i]) break;
        const unsigned char lead = bytes[i++];
        if (lead < 0x80) continue;
        ++multiByte;
        int follow;
        unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            // E0 followed by 80-9F would be an overlong form of a code point below U+0800.
            if (lead == 0xE0) low = 0xA0;
            // ED A0 would begin the surrogates at U+D800.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            // F0 followed by 80-8F would encode a code point below U+10000, which has a shorter
            // form.
            if (lead == 0xF0) low = 0x90;
            // F4 90 would begin at U+110000.
            if (lead == 0xF4) high = 0x8F;
        } else {
            valid = false;
            atEnd = i >= length;
            break;
        }
        for (; follow > 0; --follow, ++i) {
            if (i >= length || !bytes[i]) {
                valid = false;
                // The text ended inside a character, which lets a caller that passed a cut-off
                // block tell this from a wrong byte in the middle.
                atEnd = true;
                break;
            }
            if (bytes[i] < low || bytes[i] > high) {
                valid = false;
                break;
            }
            // Only the first continuation byte has a narrowed range; the others may be anything
            // from 80 to BF.
            low = 0x80;
            high = 0xBF;
        }
        if (!valid) break;
    }
    if (nonAscii) *nonAscii = multiByte;
    if (errorAtEnd) *errorAtEnd = !valid && atEnd;
    return valid;
}

// Needs p < end on entry, as the lead byte is read unchecked. E2 82 AC gives 2, then 2*64+2 = 130,
// then 130*64+44 = 8364, U+20AC. On -1, p stands at the byte that broke the sequence, so a
// caller's loop still moves forward.
int CMarkup::DecodeCharUTF8(const char*& p, const char* end)
{
    const unsigned char lead = static_cast<unsigned char>(*p++);
    if (lead < 0x80) return lead;
    int value, follow;
    if (!(lead & 0x20)) {
        value = lead & 0x1F;
        follow = 1;
    } else if (!(lead & 0x10)) {
        value = lead & 0x0F;
        follow = 2;
    } else if (!(lead & 0x08)) {
        value = lead & 0x07;
        follow = 3;
    } else {
        return -1;
    }
    for (; follow > 0; --follow) {
        if (p >= end || !(static_cast<unsigned char>(*p) & 0x80)) return -1;
        value = (value << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    }
    return value;
}

// Writes at out[n] and advances n by the bytes used; with a null out it only counts. U+20AC
// becomes E2 82 AC. The caller sees to it that there is room.
void CMarkup::EncodeCharUTF8(int c, char* out, int& n)
{
    const unsigned int u = static_cast<unsigned int>(c);
    unsigned char bytes[4];
    int count;
    if (u <= 0x7F) {
        bytes[0] = static_cast<unsigned char>(u);
        count = 1;
    } else if (u <= 0x7FF) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        count = 2;
    } else if (u <= 0xFFFF) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | ((u >> 18) & 7));
        bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        count = 4;
    }
    if (out) {
        for (int i = 0; i < count; ++i) out[n + i] = static_cast<char>(bytes[i]);
    }
    n += count;
}

// Needs p < end on entry. D83D DE00 gives (0x3D << 10 | 0x200) + 0x10000 = U+1F600. When the text
// ends after a surrogate the result is -1, with p already past that unit.
int CMarkup::DecodeCharUTF16(const unsigned short*& p, const unsigned short* end)
{
    const unsigned short first = *p++;
    if (first < 0xD800 || first > 0xDFFF) return first;
    if (p >= end || *p == 0) return -1;
    const unsigned short second = *p++;
    return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
}

// The counterpart of EncodeCharUTF8: n grows by one unit, or by two for a surrogate pair, even
// when out is null.
void CMarkup::EncodeCharUTF16(int c, unsigned short* out, int& n)
{
    if (c < 0x10000) {
        if (out) out[n] = static_cast<unsigned short>(c);
        ++n;
        return;
    }
    if (out) {
        out[n] = static_cast<unsigned short>(0xD800 + ((c - 0x10000) >> 10));
        out[n + 1] = static_cast<unsigned short>(0xDC00 + (c & 0x3FF));
    }
    n += 2;
}

// With a null out, returns the bytes needed and ignores the capacity. The count leaves out the
// terminator in either case.
int CMarkup::UTF16To8(char* out, const unsigned short* text, int capacity)
{
    if (!text) return 0;
    const unsigned short* end = text;
    while (*end) ++end;
    int n = 0;
    for (const unsigned short* p = text; p < end;) {
        int c = DecodeCharUTF16(p, end);
        if (c < 0) c = '?';
        if (out) {
            int needed = 0;
            EncodeCharUTF8(c, nullptr, needed);
            // Stops before a character that does not fit whole: with capacity 4, two euro signs
            // yield 3 bytes and a return of 3, with no terminator written.
            if (n + needed > capacity) return n;
        }
        EncodeCharUTF8(c, out, n);
    }
    // The terminator goes in only if a byte is left, so callers must rely on the returned count.
    if (out && n < capacity) out[n] = 0;
    return n;
}

// No capacity is taken: out needs room for `length` units, which is enough because no character
// gives more units than it has bytes.
int CMarkup::UTF8To16(unsigned short* out, const char* data, int length)
{
    if (!data || length <= 0) return 0;
    const char* p = data;
    const char* end = data + length;
    int n = 0;
    while (p < end) {
        int c = DecodeCharUTF8(p, end);
        if (c < 0) c = '?';
        // A zero ends the text and is written to out, but not counted in n; without one in the
        // data, out is left unterminated.
        if (c == 0) {
            if (out) out[n] = 0;
            break;
        }
        EncodeCharUTF16(c, out, n);
    }
    // The result has two meanings: the units needed when out is null, otherwise the bytes
    // consumed, including a zero that ended the text.
    return out ? static_cast<int>(p - data) : n;
}
