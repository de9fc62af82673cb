// Escaping text for markup, decoding entity and character references, CDATA sections.
#include "MarkupInternal.h"
#include "ScanBlocks.h"
#include "framework/AsciiBlocks.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <string>

namespace tovrel {
namespace xml {

namespace {

// Converts between plain text and markup text: one way replaces markup characters with references,
// the other resolves named and numeric references, and a third wraps text as CDATA. Names are
// resolved through a hash table built on first use from the list below and keyed by the name in
// lower case; capitals matter only where two entities differ in nothing else. A reference that
// cannot be resolved stays in the text as it is, so a stray ampersand is no error. Decoding is a
// single pass, so an ampersand it produces is not read again.
struct NamedEntity {
    const wchar_t* name;
    int codePoint;
};

// The named character entities of HTML 4 (Latin-1, symbols, special) and apos.
const NamedEntity kEntities[] = {
    {L"nbsp", 160}, {L"iexcl", 161}, {L"cent", 162}, {L"pound", 163}, {L"curren", 164}, {L"yen", 165},
    {L"brvbar", 166}, {L"sect", 167}, {L"uml", 168}, {L"copy", 169}, {L"ordf", 170}, {L"laquo", 171},
    {L"not", 172}, {L"shy", 173}, {L"reg", 174}, {L"macr", 175}, {L"deg", 176}, {L"plusmn", 177},
    {L"sup2", 178}, {L"sup3", 179}, {L"acute", 180}, {L"micro", 181}, {L"para", 182}, {L"middot", 183},
    {L"cedil", 184}, {L"sup1", 185}, {L"ordm", 186}, {L"raquo", 187}, {L"frac14", 188}, {L"frac12", 189},
    {L"frac34", 190}, {L"iquest", 191}, {L"Agrave", 192}, {L"Aacute", 193}, {L"Acirc", 194}, {L"Atilde", 195},
    {L"Auml", 196}, {L"Aring", 197}, {L"AElig", 198}, {L"Ccedil", 199}, {L"Egrave", 200}, {L"Eacute", 201},
    {L"Ecirc", 202}, {L"Euml", 203}, {L"Igrave", 204}, {L"Iacute", 205}, {L"Icirc", 206}, {L"Iuml", 207},
    {L"ETH", 208}, {L"Ntilde", 209}, {L"Ograve", 210}, {L"Oacute", 211}, {L"Ocirc", 212}, {L"Otilde", 213},
    {L"Ouml", 214}, {L"times", 215}, {L"Oslash", 216}, {L"Ugrave", 217}, {L"Uacute", 218}, {L"Ucirc", 219},
    {L"Uuml", 220}, {L"Yacute", 221}, {L"THORN", 222}, {L"szlig", 223}, {L"agrave", 224}, {L"aacute", 225},
    {L"acirc", 226}, {L"atilde", 227}, {L"auml", 228}, {L"aring", 229}, {L"aelig", 230}, {L"ccedil", 231},
    {L"egrave", 232}, {L"eacute", 233}, {L"ecirc", 234}, {L"euml", 235}, {L"igrave", 236}, {L"iacute", 237},
    {L"icirc", 238}, {L"iuml", 239}, {L"eth", 240}, {L"ntilde", 241}, {L"ograve", 242}, {L"oacute", 243},
    {L"ocirc", 244}, {L"otilde", 245}, {L"ouml", 246}, {L"divide", 247}, {L"oslash", 248}, {L"ugrave", 249},
    {L"uacute", 250}, {L"ucirc", 251}, {L"uuml", 252}, {L"yacute", 253}, {L"thorn", 254}, {L"yuml", 255},
    {L"fnof", 402}, {L"Alpha", 913}, {L"Beta", 914}, {L"Gamma", 915}, {L"Delta", 916}, {L"Epsilon", 917},
    {L"Zeta", 918}, {L"Eta", 919}, {L"Theta", 920}, {L"Iota", 921}, {L"Kappa", 922}, {L"Lambda", 923},
    {L"Mu", 924}, {L"Nu", 925}, {L"Xi", 926}, {L"Omicron", 927}, {L"Pi", 928}, {L"Rho", 929},
    {L"Sigma", 931}, {L"Tau", 932}, {L"Upsilon", 933}, {L"Phi", 934}, {L"Chi", 935}, {L"Psi", 936},
    {L"Omega", 937}, {L"alpha", 945}, {L"beta", 946}, {L"gamma", 947}, {L"delta", 948}, {L"epsilon", 949},
    {L"zeta", 950}, {L"eta", 951}, {L"theta", 952}, {L"iota", 953}, {L"kappa", 954}, {L"lambda", 955},
    {L"mu", 956}, {L"nu", 957}, {L"xi", 958}, {L"omicron", 959}, {L"pi", 960}, {L"rho", 961},
    {L"sigmaf", 962}, {L"sigma", 963}, {L"tau", 964}, {L"upsilon", 965}, {L"phi", 966}, {L"chi", 967},
    {L"psi", 968}, {L"omega", 969}, {L"thetasym", 977}, {L"upsih", 978}, {L"piv", 982}, {L"bull", 8226},
    {L"hellip", 8230}, {L"prime", 8242}, {L"Prime", 8243}, {L"oline", 8254}, {L"frasl", 8260},
    {L"weierp", 8472}, {L"image", 8465}, {L"real", 8476}, {L"trade", 8482}, {L"alefsym", 8501},
    {L"larr", 8592}, {L"uarr", 8593}, {L"rarr", 8594}, {L"darr", 8595}, {L"harr", 8596}, {L"crarr", 8629},
    {L"lArr", 8656}, {L"uArr", 8657}, {L"rArr", 8658}, {L"dArr", 8659}, {L"hArr", 8660},
    {L"forall", 8704}, {L"part", 8706}, {L"exist", 8707}, {L"empty", 8709}, {L"nabla", 8711},
    {L"isin", 8712}, {L"notin", 8713}, {L"ni", 8715}, {L"prod", 8719}, {L"sum", 8721}, {L"minus", 8722},
    {L"lowast", 8727}, {L"radic", 8730}, {L"prop", 8733}, {L"infin", 8734}, {L"ang", 8736}, {L"and", 8743},
    {L"or", 8744}, {L"cap", 8745}, {L"cup", 8746}, {L"int", 8747}, {L"there4", 8756}, {L"sim", 8764},
    {L"cong", 8773}, {L"asymp", 8776}, {L"ne", 8800}, {L"equiv", 8801}, {L"le", 8804}, {L"ge", 8805},
    {L"sub", 8834}, {L"sup", 8835}, {L"nsub", 8836}, {L"sube", 8838}, {L"supe", 8839}, {L"oplus", 8853},
    {L"otimes", 8855}, {L"perp", 8869}, {L"sdot", 8901}, {L"lceil", 8968}, {L"rceil", 8969},
    {L"lfloor", 8970}, {L"rfloor", 8971}, {L"lang", 9001}, {L"rang", 9002}, {L"loz", 9674},
    {L"spades", 9824}, {L"clubs", 9827}, {L"hearts", 9829}, {L"diams", 9830},
    {L"quot", 34}, {L"amp", 38}, {L"lt", 60}, {L"gt", 62}, {L"OElig", 338}, {L"oelig", 339},
    {L"Scaron", 352}, {L"scaron", 353}, {L"Yuml", 376}, {L"circ", 710}, {L"tilde", 732},
    {L"ensp", 8194}, {L"emsp", 8195}, {L"thinsp", 8201}, {L"zwnj", 8204}, {L"zwj", 8205}, {L"lrm", 8206},
    {L"rlm", 8207}, {L"ndash", 8211}, {L"mdash", 8212}, {L"lsquo", 8216}, {L"rsquo", 8217},
    {L"sbquo", 8218}, {L"ldquo", 8220}, {L"rdquo", 8221}, {L"bdquo", 8222}, {L"dagger", 8224},
    {L"Dagger", 8225}, {L"permil", 8240}, {L"lsaquo", 8249}, {L"rsaquo", 8250}, {L"euro", 8364},
    {L"apos", 39},
};

const int kEntityBuckets = 130;
// The longest listed name, thetasym, has 8 characters, and UnescapeText does not consult the table
// for longer ones. Adding a longer name means raising this, and the table entries have only one
// digit for the length.
const int kMaxEntityName = 8;

// lt gives 108 + 116 = 224 and, with 130 buckets, bucket 94. Because the sum folds, names as
// listed and names already folded land in the same bucket.
int BucketOf(const wchar_t* name, int length, int buckets)
{
    unsigned int sum = 0;
    for (int i = 0; i < length; ++i) sum += FoldLower(name[i]);
    return static_cast<int>(sum % static_cast<unsigned int>(buckets));
}

// 130 buckets, each one string of entries: '0' + name length, four digits of the code
// point, the name in lower case; in a bucket, ascending by the standard name, so that of
// two names that differ only in case the capitalised one comes first.
class EntityTable {
public:
    EntityTable()
    {
        std::array<std::vector<const NamedEntity*>, kEntityBuckets> lists;
        for (const NamedEntity& entity : kEntities) {
            lists[BucketOf(entity.name, static_cast<int>(std::wcslen(entity.name)), kEntityBuckets)].push_back(&entity);
        }
        for (int b = 0; b < kEntityBuckets; ++b) {
            // Capitals compare below small letters, so Alpha comes before alpha. Find depends on
            // this: its first hit is the capitalised form and its second the small one.
            std::sort(lists[b].begin(), lists[b].end(),
                      [](const NamedEntity* x, const NamedEntity* y) { return std::wcscmp(x->name, y->name) < 0; });
            for (const NamedEntity* entity : lists[b]) {
                const int length = static_cast<int>(std::wcslen(entity->name));
                wchar_t digits[8];
                // Four digits hold the listed code points, the highest being 9830; lt is stored as
                // 20060lt. A code point above 9999 would push the name off the fixed offset of 5
                // that Find uses.
                std::swprintf(digits, 8, L"%04d", entity->codePoint);
                buckets_[b] += static_cast<wchar_t>(L'0' + length);
                buckets_[b] += digits;
                for (int i = 0; i < length; ++i) buckets_[b] += FoldLower(entity->name[i]);
            }
        }
    }

    const std::wstring& Bucket(int index) const { return buckets_[index]; }

    // The code point of a reference name as written (`written`, folded in `folded`), or 0.
    int Find(const wchar_t* written, const wchar_t* folded, int length) const
    {
        const std::wstring& bucket = buckets_[BucketOf(folded, length, kEntityBuckets)];
        int first = 0, second = 0;
        // Each step uses the length stored in the entry, 5 + 2 = 7 characters for lt. The scan
        // goes on after a hit, since a second form may follow.
        for (size_t at = 0; at < bucket.size();) {
            const int entryLength = bucket[at] - L'0';
            const wchar_t* name = bucket.c_str() + at + 5;
            if (entryLength == length && std::wmemcmp(name, folded, static_cast<size_t>(length)) == 0) {
                const int codePoint = (bucket[at + 1] - L'0') * 1000 + (bucket[at + 2] - L'0') * 100 +
                                      (bucket[at + 3] - L'0') * 10 + (bucket[at + 4] - L'0');
                if (!first) first = codePoint;
                else second = codePoint;
            }
            at += 5 + static_cast<size_t>(entryLength);
        }
        // Two forms: the small one only for a reference written exactly in small letters.
        if (second && std::wmemcmp(written, folded, static_cast<size_t>(length)) == 0) return second;
        // Other spellings get the capitalised form or the only one: ALPHA gives 913 although alpha
        // gives 945, and NBSP, with a single form, gives 160. When nothing matched, first is still
        // 0.
        return first;
    }

private:
    std::array<std::wstring, kEntityBuckets> buckets_;
};

const EntityTable& Entities()
{
    static const EntityTable table;
    return table;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// The value of a character reference name ("#123" or "#x1F", folded); 0 when there is
// none or it lies beyond U+10FFFF.
int CharacterReference(const wchar_t* name, int length)
{
    // The name still has its #, so digits start at index 1, or at 2 behind an x. Reading stops at
    // the first character that is no digit: #12z gives 12, #x1f gives 31, and #x alone gives 0.
    int value = 0;
    if (length >= 2 && name[1] == L'x') {
        for (int i = 2; i < length; ++i) {
            const int digit = HexDigit(name[i]);
            if (digit < 0) break;
            value = value * 16 + digit;
            // Testing after each digit keeps value at or below 0x10FFFF before the next
            // multiplication, so a long run of digits cannot overflow it.
            if (value > 0x10FFFF) return 0;
        }
    } else {
        for (int i = 1; i < length && name[i] >= L'0' && name[i] <= L'9'; ++i) {
            value = value * 10 + (name[i] - L'0');
            if (value > 0x10FFFF) return 0;
        }
    }
    return value;
}

// A digit, hyphen or dot may continue a name but not start it, and # may only start it. Anything
// from U+0080 up is accepted.
bool StartsReferenceName(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'#' || c == L'_' || c == L':' || c >= 0x80;
}
bool ContinuesReferenceName(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' ||
           c == L':' || c == L'-' || c == L'.' || c >= 0x80;
}

// The length of the well-formed reference at text[0] ('&' ... ';'), or 0.
int ReferenceLength(const wchar_t* text)
{
    // Needs null-terminated text: the terminator neither starts nor continues a name, so the scan
    // stops there. &lt; gives 4, an ampersand followed by a space gives 0.
    if (!StartsReferenceName(text[1])) return 0;
    int i = 2;
    while (ContinuesReferenceName(text[i])) ++i;
    return text[i] == L';' ? i + 1 : 0;
}

}  // namespace

// Exposed for the tests of the table's layout.
const std::wstring& EntityBucket(int index) { return Entities().Bucket(index); }

}  // namespace xml
}  // namespace tovrel

using namespace tovrel::xml;

// Quotes are escaped only with EditQuotes. With EditKeepRefs an ampersand that already begins a
// well-formed reference is kept, so &amp; stays as it is; without the flag it becomes &amp;amp;.
// Null gives an empty string.
CString CMarkup::EscapeText(MCD_CSTR text, int flags)
{
    static const wchar_t* const kReplacements[] = {L"&lt;", L"&amp;", L"&gt;", L"&apos;", L"&quot;"};
    const wchar_t* source = text;
    if (!source) return CString();
    const bool quotes = (flags & EditQuotes) != 0;
    const bool keepRefs = (flags & EditKeepRefs) != 0;
    const size_t length = std::wcslen(source);
    std::wstring out;
    out.reserve(length + length / 10 + 7);
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = source[i];
        int which;
        switch (c) {
        case L'<': which = 0; break;
        case L'&': which = 1; break;
        case L'>': which = 2; break;
        case L'\'': which = quotes ? 3 : -1; break;
        case L'"': which = quotes ? 4 : -1; break;
        default: which = -1; break;
        }
        if (which < 0) {
            out += c;
            continue;
        }
        if (which == 1 && keepRefs) {
            const int reference = ReferenceLength(source + i);
            if (reference) {
                out.append(source + i, static_cast<size_t>(reference));
                i += static_cast<size_t>(reference) - 1;
                continue;
            }
        }
        // Six is the length of the longest replacement. Growing fourfold keeps text full of markup
        // characters from being reallocated again and again.
        if (out.capacity() - out.size() < 6) out.reserve(out.capacity() * 4);
        out += kReplacements[which];
    }
    return CString(std::move(out));
}

size_t tovrel::xml::UnitsBeforeOneOfInBlocks(const wchar_t* text, int length, wchar_t a, wchar_t b)
{
    static const bool blocks = tovrel::framework::HasAsciiBlocks();
    if (length <= 0) return 0;
    if (blocks) return UnitsBeforeEither(text, static_cast<size_t>(length), a, b);
    size_t at = 0;
    while (at < static_cast<size_t>(length) && text[at] != a && text[at] != b) ++at;
    return at;
}

// The code point of a named reference as written (`written`, folded in `folded`); the
// commonest, amp, lt and gt, without a table search (no other name folds to theirs).
static int CommonEntity(const wchar_t* written, const wchar_t* folded, int n)
{
    if (n == 3 && folded[0] == L'a' && folded[1] == L'm' && folded[2] == L'p') return L'&';
    if (n == 2 && folded[1] == L't' && (folded[0] == L'l' || folded[0] == L'g')) return folded[0] == L'l' ? L'<' : L'>';
    return n <= kMaxEntityName ? Entities().Find(written, folded, n) : 0;
}

// The runs between references are mostly a few characters: a loop of our own, not the
// C runtime's memcpy, whose start-up cost dominates there.
static void CopyUnits(wchar_t* out, const wchar_t* source, int count)
{
    if (count > 32) {
        std::wmemcpy(out, source, static_cast<size_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i) out[i] = source[i];
}

// Decodes the references in the `total` units of `source`, whose first '&' is at `first`,
// into `out`, which has room for `total` units (a reference never decodes to more units
// than it is long). The number of units written, or -1 when no reference was decoded.
static int DecodeReferences(const wchar_t* source, int total, int first, wchar_t* out)
{
    int written = 0;
    int copied = 0;  // the start of the run of characters not yet copied
    for (int i = first; i < total; i += 1 + static_cast<int>(UnitsBeforeOneOf(source + i + 1, total - i - 1, L'&', L'&'))) {
        // The name: up to nine characters below U+0080, then ';' within the text given.
        wchar_t folded[10];
        int n = 0;
        bool terminated = false;
        for (int j = i + 1; j < total && n <= 9; ++j) {
            const wchar_t c = source[j];
            if (c == L';') {
                terminated = true;
                break;
            }
            if (c >= 0x80 || n == 9) break;
            folded[n++] = FoldLower(c);
        }
        if (!terminated || n == 0) continue;
        const int codePoint = folded[0] == L'#' ? CharacterReference(folded, n) : CommonEntity(source + i + 1, folded, n);
        if (codePoint == 0) continue;
        CopyUnits(out + written, source + copied, i - copied);
        written += i - copied;
        if (codePoint < 0x10000) {
            out[written++] = static_cast<wchar_t>(codePoint);
        } else {
            out[written++] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            out[written++] = static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
        }
        i += n + 1;  // onto the ';'
        copied = i + 1;
    }
    if (copied == 0) return -1;
    CopyUnits(out + written, source + copied, total - copied);
    return written + total - copied;
}

CString tovrel::xml::DecodeFrom(const wchar_t* source, int total, int first)
{
    // Decoded straight into the result's own block: a reference never decodes to more
    // units than it is long, so `total` units are room enough.
    if (total <= 0) return CString();
    tovrel::framework::StringData* const data = tovrel::framework::AllocateStringData(total, sizeof(wchar_t));
    wchar_t* const out = reinterpret_cast<wchar_t*>(data + 1);
    int length = DecodeReferences(source, total, first, out);
    if (length < 0) {
        CopyUnits(out, source, total);
        length = total;
    }
    data->length = length;
    out[length] = 0;
    return CString::Adopt(data);
}

CString CMarkup::UnescapeText(MCD_CSTR text, int length)
{
    const wchar_t* source = text;
    if (!source) return CString();
    const int total = length < 0 ? static_cast<int>(std::wcslen(source)) : length;
    return UnescapeFrom(source, total, static_cast<int>(UnitsBeforeOneOf(source, total, L'&', L'&')));
}

// A CDATA section ends at the first ]]>, so each one in the content is split over two sections:
// for a]]>b the first holds a]] and the second >b, and a parser reads them as the original text.
// The replacement must come before the outer marks are added, or it would split the closing one
// too.
CString CMarkup::x_EncodeCDATASection(const wchar_t* text)
{
    CString section(L"<![CDATA[");
    CString content(text);
    content.Replace(L"]]>", L"]]]]><![CDATA[>");
    section += content;
    section += L"]]>";
    return section;
}
