// Token primitives over markup text: whitespace, tokens, name comparison, attributes
// inside a tag, and element paths.
#include "MarkupInternal.h"
#include "ScanBlocks.h"
#include "framework/AsciiBlocks.h"

#include <cstdint>
#include <cwchar>

namespace tovrel {
namespace xml {

namespace {

// Characters that may follow a name that a shorter token matches.
bool EndsName(wchar_t c) { return c == 0 || c == L' ' || c == L'=' || c == L'/' || c == L'[' || c == L']'; }

// wcschr also finds the terminating zero of `set`, so without the test for zero a scan would run
// past the end of its text.
bool InSet(wchar_t c, const wchar_t* set) { return c != 0 && std::wcschr(set, c) != nullptr; }

bool EndsAttributeName(wchar_t c)
{
    return c == L'=' || IsSpace(c) || c == L'>' || c == L'/' || c == L'?';
}

// The end of an attribute name or the text: EndsAttributeName or zero, by table.
struct NameStops {
    bool stops[128];
    constexpr NameStops() : stops()
    {
        for (const wchar_t c : {L'\0', L'=', L' ', L'\t', L'\n', L'\r', L'>', L'/', L'?'}) stops[c] = true;
    }
};
constexpr NameStops kNameStops;
inline bool StopsAttributeName(wchar_t c) { return c < 128 && kNameStops.stops[c]; }

// Where an attribute name starting at `at` ends. Every character that ends one lies at or
// below '?' (U+003F) and letters above it, so most characters take one comparison.
inline int AttributeNameEnd(const wchar_t* text, int at)
{
    for (;; ++at) {
        const wchar_t c = text[at];
        if (c > L'?') continue;
        if (StopsAttributeName(c)) return at;
    }
}

// The closing `quote` (or the terminating zero) of a quoted value starting at `at`, and
// in `amp` its first '&' (left null when it has none). The quotes, '&' and zero all lie
// at or below '\'' (U+0027), so most characters take one comparison.
inline const wchar_t* QuotedValueEnd(const wchar_t* at, wchar_t quote, const wchar_t*& amp)
{
    for (;; ++at) {
        const wchar_t unit = *at;
        if (unit > L'\'') continue;
        if (unit == quote || unit == 0) return at;
        if (unit == L'&' && !amp) amp = at;
    }
}

// QuotedValueEnd over the first `count` units at most: null when the value is longer.
inline const wchar_t* QuotedValueEndWithin(const wchar_t* at, wchar_t quote, const wchar_t*& amp, int count)
{
    for (const wchar_t* const end = at + count; at < end; ++at) {
        const wchar_t unit = *at;
        if (unit > L'\'') continue;
        if (unit == quote || unit == 0) return at;
        if (unit == L'&' && !amp) amp = at;
    }
    return nullptr;
}

// The units of a quoted value read one at a time before the rest is read in blocks.
const int kUnitsBeforeBlocks = 4;

// Characters of a path name: anything but space, '=', '/', '[' and ']'.
int SkipPathName(const wchar_t* path, int i)
{
    while (path[i] && !InSet(path[i], L" =/[]")) ++i;
    return i;
}

}  // namespace

// Leaves an empty token (end one before start) at the first unit that is not whitespace; false
// means that the text ended there.
bool SkipWhitespace(TokenPos& token)
{
    const wchar_t* text = token.text;
    while (IsSpace(text[token.next])) ++token.next;
    token.tokenStart = token.next;
    token.tokenEnd = token.next - 1;
    return text[token.next] != 0;
}

bool NextToken(TokenPos& token)
{
    if (!SkipWhitespace(token)) return false;
    const wchar_t* text = token.text;
    while (text[token.next] && !IsDelimiter(text[token.next])) ++token.next;
    // Nothing was passed, so a delimiter stands here: take it alone, or repeated calls would never
    // advance. For example, a="x" gives five tokens: a, =, ", x and ".
    if (token.next == token.tokenStart) ++token.next;
    token.tokenEnd = token.next - 1;
    return true;
}

// A negative `nameLength` means that `name` ends at a zero or another EndsName character;
// otherwise it is an upper limit on the units read from `name`. The token "item" matches
// "item[2]", because name[4] is '[', but not "items".
bool TokenMatches(const TokenPos& token, const wchar_t* name, int nameLength)
{
    if (!name) return false;
    const int n = TokenLength(token);
    const wchar_t* text = token.text + token.tokenStart;
    const bool limited = nameLength >= 0;
    if (limited && nameLength < n) return false;
    if (token.flags & CMarkup::DocIgnoreCase) {
        // ASCII letters fold until a pair of equal characters from U+0080 up has passed.
        bool exact = false;
        for (int i = 0; i < n; ++i) {
            const wchar_t a = text[i], b = name[i];
            if (b == 0) return false;
            // From here on case counts: "Aé" matches "aé", but "éA" does not match "éa".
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
    // With the limit used up, name[n] lies outside the given name and must not be read.
    if (limited && nameLength == n) return true;
    return EndsName(name[n]);
}

// With a name, the token becomes the attribute's value, or the name itself when no value follows.
// Without one, it becomes the name of the attribute at the zero-based `index`. Scanning from "a"
// in <a x="1" y="2">, index 1 gives y, since values are not counted.
bool LocateAttribute(TokenPos& token, const wchar_t* name, int index)
{
    const wchar_t* text = token.text;
    int count = -1;  // the tag name or target comes first and is not counted
    bool found = false, expectValue = false;
    int foundStart = 0, foundEnd = -1;
    for (;;) {
        // Kept from before the whitespace, so that stopping at a closing mark can put `next` back
        // there, and a match can report the space before its name.
        const int begin = token.next;
        while (IsSpace(text[token.next])) ++token.next;
        const wchar_t c = text[token.next];
        if (c == 0) break;
        token.tokenStart = token.next;
        const bool quoted = c == L'"' || c == L'\'';
        if (quoted) {
            // The token lies between the quotes; for "" its end is one before its start. A missing
            // closing quote lets the value run to the end of the text.
            token.tokenStart = ++token.next;
            while (text[token.next] && text[token.next] != c) ++token.next;
            token.tokenEnd = token.next - 1;
            if (text[token.next]) ++token.next;
            token.flags |= CMarkup::TokenQuoted;
        } else {
            token.flags &= ~CMarkup::TokenQuoted;
            // A '>' ends the tag even where a value is expected: it is never a value.
            if (c == L'>') {
                token.next = begin;
                break;
            }
            if (!expectValue && c == L'=') {
                token.tokenEnd = token.next++;
                expectValue = true;
                continue;
            }
            // The first unit is taken unseen, so each pass advances even at '/' or '?'. An
            // unquoted value keeps later slashes, as in href=a/b.
            ++token.next;
            if (expectValue) {
                while (text[token.next] && !IsSpace(text[token.next]) && text[token.next] != L'>') ++token.next;
            } else {
                while (text[token.next] && !EndsAttributeName(text[token.next])) ++token.next;
            }
            token.tokenEnd = token.next - 1;
        }
        if (expectValue || quoted) {
            const bool announced = expectValue;
            expectValue = false;
            if (!found) continue;
            if (announced) return true;
            break;  // a quoted token after the found name: the name is the answer
        }
        // Reached only outside a value, so this mark closes the tag.
        if (c == L'/' || c == L'?') {
            token.next = begin;
            break;
        }
        if (found) break;  // the name found had no value
        if (count >= 0) {
            if (!name) {
                if (count == index) return true;
            } else if (TokenMatches(token, name)) {
                found = true;
                foundStart = token.tokenStart;
                foundEnd = token.tokenEnd;
                token.spaceStart = begin;
                token.spaceLength = foundStart - begin;
            }
        }
        ++count;
    }
    if (!found) return false;
    // The scan has moved past the name to see whether a value follows, so the name's range is put
    // back.
    token.tokenStart = foundStart;
    token.tokenEnd = foundEnd;
    token.next = foundEnd + 1;
    return true;
}

// Lists the attribute name token [tokenStart, tokenEnd] that the scan below has read, with
// `next` just after it, and reads its value when the usual form, name="value", follows;
// `pending` becomes the span when its answer may still be a value. False when the scan
// ends here (the name or its value reaches the tag's last character).
bool TagAttributes::AddName(const wchar_t* text, int tokenStart, int tokenEnd, int last, int& next,
                            std::uint32_t* shapes, Span*& pending, int readable)
{
    // In 32-bit halves: a 64-bit shift is a sequence of its own on 32-bit processors.
    const unsigned bit =
        (static_cast<unsigned>(FoldUpper(text[tokenStart])) * 7u + static_cast<unsigned>(tokenEnd - tokenStart)) & 63u;
    const std::uint32_t mask = std::uint32_t(1) << (bit & 31u);
    const std::uint32_t seen = shapes[bit >> 5];
    shapes[bit >> 5] = seen | mask;
    // Filled in place: a flag byte written to a temporary and read back with its
    // neighbours stalls the copy.
    spans_.emplace_back();
    Span& span = spans_.back();
    span.nameStart = span.answerStart = tokenStart;
    span.nameEnd = span.answerEnd = tokenEnd;
    span.firstAmp = -1;
    span.firstOfItsShape = (seen & mask) == 0;
    pending = &span;
    if (tokenEnd >= last) return false;
    // The usual form, name="value": the value read here, as the two rounds of the loop for
    // the '=' and the quoted token would read it.
    const wchar_t quote = text[next] == L'=' ? text[next + 1] : 0;
    if (quote == L'"' || quote == L'\'') {
        next += 2;
        span.answerStart = next;
        // Its first units one at a time, where a short value ends without a call; the rest
        // a block at a time where the processor and the text allow.
        const wchar_t* amp = nullptr;
        const wchar_t* at = QuotedValueEndWithin(text + next, quote, amp, kUnitsBeforeBlocks);
        QuotedValue value;
        if (!at && readable && ReadQuotedValue(text, next + kUnitsBeforeBlocks, quote, readable, value)) {
            span.firstAmp = amp ? static_cast<int>(amp - (text + next)) : kUnitsBeforeBlocks + value.firstAmp;
            next = value.end;
        } else {
            if (!at) at = QuotedValueEnd(text + next + kUnitsBeforeBlocks, quote, amp);
            span.firstAmp = static_cast<int>((amp ? amp : at) - (text + next));
            next = static_cast<int>(at - text);
        }
        span.answerEnd = next - 1;
        if (text[next]) ++next;
        pending = nullptr;
        if (span.answerEnd >= last) return false;
    }
    return true;
}

// The scan of LocateAttribute, every name listed instead of one looked for: a name's answer
// is the value announced by the '=' right after it, else the name itself.
void TagAttributes::Locate(const wchar_t* text, int scanFrom, int tagEnd, int readable)
{
    static const bool blocks = tovrel::framework::HasAsciiBlocks();
    scanFrom_ = scanFrom;
    tagEnd_ = tagEnd;
    spans_.clear();
    named_ = static_cast<size_t>(-1);
    const int last = tagEnd - 1;  // a token reaching this far is not inside the tag
    int next = scanFrom;
    bool tagName = true, expectValue = false;
    Span* pending = nullptr;  // the name whose answer may still be its value
    std::uint32_t shapes[2] = {0, 0};  // a bit for each (length, initial) hash of the names so far
    for (;;) {
        while (IsSpace(text[next])) ++next;
        const wchar_t c = text[next];
        if (c == 0) break;
        if (!tagName && !expectValue && c > L'?') {
            // A name (no character above '?' is a quote, '>', '=', '/' or '?'): what the
            // rounds below do for it, without their tests.
            const int tokenStart = next;
            next = AttributeNameEnd(text, next + 1);
            if (!AddName(text, tokenStart, next - 1, last, next, shapes, pending, blocks ? readable : 0)) break;
            continue;
        }
        int tokenStart = next, tokenEnd;
        int firstAmp = -1;
        const bool quoted = c == L'"' || c == L'\'';
        if (quoted) {
            tokenStart = ++next;
            const wchar_t* amp = nullptr;
            const wchar_t* const at = QuotedValueEnd(text + next, c, amp);
            next = static_cast<int>(at - text);
            firstAmp = static_cast<int>((amp ? amp : at) - (text + tokenStart));
            tokenEnd = next - 1;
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
                next = AttributeNameEnd(text, next);
            }
            tokenEnd = next - 1;
        }
        if (expectValue || quoted) {
            if (pending && expectValue) {
                pending->answerStart = tokenStart;
                pending->answerEnd = tokenEnd;
                pending->firstAmp = firstAmp;
            }
            pending = nullptr;
            expectValue = false;
            if (tokenEnd >= last) break;
            continue;
        }
        if (c == L'/' || c == L'?') break;
        pending = nullptr;
        if (!tagName) {
            if (!AddName(text, tokenStart, tokenEnd, last, next, shapes, pending, blocks ? readable : 0)) break;
            continue;
        }
        tagName = false;
        if (tokenEnd >= last) break;
    }
}

PathPos ParsePathSteps(const wchar_t* path)
{
    PathPos result;
    result.kind = 0;
    result.text = path;
    result.stepStart = 0;
    if (!path || !path[0]) return result;
    int i = 0;
    if (path[0] == L'/') {
        const bool any = path[1] == L'/';
        result.kind = any ? 3 : 2;
        i = any ? 2 : 1;
    } else {
        result.kind = 1;
    }
    result.stepStart = i;
    const int kind = result.kind;
    if (!path[i]) {
        result.kind = -1;
        return result;
    }
    for (;;) {
        i = SkipPathName(path, i);
        if (path[i] == L'[') {
            ++i;
            if (path[i] == L'@') {
                i = SkipPathName(path, i + 1);
                if (path[i] == L'=') {
                    ++i;
                    const wchar_t quote = path[i];
                    if (quote == L'"' || quote == L'\'') {
                        ++i;
                        while (path[i] && path[i] != quote) ++i;
                        if (path[i] != quote) break;
                        ++i;
                    } else {
                        while (path[i] && path[i] != L']') ++i;
                    }
                }
            } else {
                i = SkipPathName(path, i);  // a position (digits) or a child name
            }
            if (path[i] != L']') break;
            ++i;
        }
        if (!path[i]) return result;
        if (path[i] != L'/' || kind == 3) break;
        ++i;
        if (path[i] == L'@') {
            i = SkipPathName(path, i + 1);
            if (!path[i]) return result;
            break;
        }
    }
    result.kind = -1;
    return result;
}

}  // namespace xml
}  // namespace tovrel
