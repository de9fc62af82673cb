// The framework's string types: CString (UTF-16 text of wchar_t) and CStringA
// (narrow text, bytes in some code page). Value semantics over a standard string;
// zero-terminated access through an implicit conversion to const character pointer.
//
// Text moves between the two through the calling thread's ANSI code page
// (CP_THREAD_ACP): constructing or assigning one from the other's characters converts.
#pragma once

#include "framework/CodePage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <cctype>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace tovrel {
namespace framework {

// Character-type specific pieces: lengths, formatting and case mapping.
template <typename Ch> struct CharTraits;

// StringT reaches everything that depends on the character type through these members, so both
// specialisations must offer the same set. Other names the opposite character type, from which
// StringT builds its converting constructors and assignments.
template <> struct CharTraits<wchar_t> {
    using Other = char;
    // Null counts as length 0; Replace relies on this to treat a null search text like an empty
    // one.
    static int Length(const wchar_t* s) { return s ? static_cast<int>(std::wcslen(s)) : 0; }
    static bool IsSpace(wchar_t c) { return std::iswspace(c) != 0; }
    static wchar_t Upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); }
    static wchar_t Lower(wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); }
    // The C runtime's wide printf conventions: %s is wide text, %S narrow text.
    static int FormattedLength(const wchar_t* format, va_list args) { return _vscwprintf(format, args); }
    // The size must include room for the terminator, because _vsnwprintf writes none when the text
    // fills the buffer exactly.
    static int FormatInto(wchar_t* out, size_t size, const wchar_t* format, va_list args)
    {
        return _vsnwprintf(out, size, format, args);
    }
    // StringT passes a length of -1 for zero-terminated text, otherwise the number of characters
    // to convert.
    static std::wstring FromOther(const char* s, int length) { return WidenText(s, length, CP_THREAD_ACP); }
};

template <> struct CharTraits<char> {
    using Other = wchar_t;
    static int Length(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
    // The cast to unsigned char is needed because the C runtime's character functions accept only
    // that range and EOF; where char is signed, a byte above 0x7F would arrive as a negative
    // number. Upper and Lower cast for the same reason.
    static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    static char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
    static char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
    static int FormattedLength(const char* format, va_list args) { return _vscprintf(format, args); }
    static int FormatInto(char* out, size_t size, const char* format, va_list args)
    {
        return _vsnprintf(out, size, format, args);
    }
    static std::string FromOther(const wchar_t* s, int length) { return NarrowText(s, length, CP_THREAD_ACP); }
};

// Text held by value in one standard string, for either character type. Lengths and indexes are
// int and count code units. Null pointers are accepted as empty text almost throughout, and most
// positions and counts are clamped; GetAt, SetAt and operator[] throw instead.
template <typename Ch>
class StringT {
public:
    using Traits = CharTraits<Ch>;
    using OtherCh = typename Traits::Other;
    using Std = std::basic_string<Ch>;

    StringT() = default;
    // A standard string must not be built from a null pointer, so null is swapped for the shared
    // empty text.
    StringT(const Ch* text) : m_text(text ? text : Empty_()) {}
    // Takes exactly `length` characters, embedded zeros included, so the caller must have that
    // many readable. Null or a length below 1 gives an empty string.
    StringT(const Ch* text, int length) : m_text(text && length > 0 ? Std(text, length) : Std()) {}
    // The test keeps a negative repeat from turning into a huge size_t; it gives an empty string
    // instead.
    StringT(Ch ch, int repeat = 1) : m_text(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
    explicit StringT(const Std& text) : m_text(text) {}
    explicit StringT(Std&& text) : m_text(std::move(text)) {}
    // Conversions from the other character type go through the thread ANSI code page.
    StringT(const OtherCh* text) : m_text(Traits::FromOther(text, -1)) {}
    // A negative length stops here as empty text, since -1 handed on to FromOther would ask for
    // the whole zero-terminated text.
    StringT(const OtherCh* text, int length)
        : m_text(length > 0 ? Traits::FromOther(text, length) : Std()) {}
    StringT(OtherCh ch) : m_text(Traits::FromOther(&ch, 1)) {}
    // Only a pointer is handed over, so the conversion ends at the first zero and anything after
    // an embedded zero is lost. Copying a string of the same character type keeps it.
    StringT(const StringT<OtherCh>& other) : m_text(Traits::FromOther(other.GetString(), -1)) {}

    StringT& operator=(const Ch* text) { m_text = text ? text : Empty_(); return *this; }
    StringT& operator=(Ch ch) { m_text.assign(1, ch); return *this; }
    StringT& operator=(const OtherCh* text) { m_text = Traits::FromOther(text, -1); return *this; }
    StringT& operator=(const StringT<OtherCh>& other) { return *this = other.GetString(); }
    // The first `length` characters of `text` (which may lie in this string) become the string.
    void SetString(const Ch* text, int length)
    {
        if (text && length > 0) m_text.assign(text, static_cast<size_t>(length));
        else m_text.clear();
    }

    // Length and access.
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const Ch* GetString() const { return m_text.c_str(); }
    // The pointer belongs to this string and lasts only until the string is changed or destroyed,
    // so one taken from a temporary must not be kept beyond the statement.
    operator const Ch*() const { return m_text.c_str(); }
    // Throws std::out_of_range for a position outside the text. Index turns a negative position
    // into the largest size_t, which at() rejects too. In "abc" the last valid index is 2; the
    // terminator at 3 cannot be read this way.
    Ch GetAt(int index) const { return m_text.at(Index(index)); }
    void SetAt(int index, Ch ch) { m_text.at(Index(index)) = ch; }
    // Returns a copy of the character, so writing through the brackets is not possible; SetAt does
    // that.
    Ch operator[](int index) const { return GetAt(index); }
    const Std& Str() const { return m_text; }

    // Concatenation.
    StringT& operator+=(const StringT& text) { m_text += text.m_text; return *this; }
    StringT& operator+=(const Ch* text) { if (text) m_text += text; return *this; }
    StringT& operator+=(Ch ch) { m_text += ch; return *this; }
    StringT& Append(const Ch* text, int length)
    {
        if (text && length > 0) m_text.append(text, static_cast<size_t>(length));
        return *this;
    }
    void AppendChar(Ch ch) { m_text += ch; }

    // Comparison: ordinal by code unit, so the type orders a std::map.
    int Compare(const Ch* text) const { return m_text.compare(text ? text : Empty_()); }
    // Orders by lower-cased units, so results can differ from Compare: "B" against "_" gives 1
    // here (0x62 after 0x5F) but a negative value there (0x42 before 0x5F). It also stops at the
    // first zero, whereas Compare covers this string's full length.
    int CompareNoCase(const Ch* text) const
    {
        const Ch* a = m_text.c_str();
        const Ch* b = text ? text : Empty_();
        for (;; ++a, ++b) {
            const Ch ca = Traits::Lower(*a), cb = Traits::Lower(*b);
            if (ca != cb) return ca < cb ? -1 : 1;
            // Both texts ended together. When one is shorter, its zero has already differed from
            // the other's character above: "ab" against "abc" returns -1.
            if (ca == 0) return 0;
        }
    }

    // Searching. Indexes are code units; -1 means not found.
    int Find(Ch ch, int start = 0) const
    {
        if (start < 0) start = 0;
        if (start > GetLength()) return -1;
        return Pos(m_text.find(ch, static_cast<size_t>(start)));
    }
    int Find(const Ch* text, int start = 0) const
    {
        if (!text) return -1;
        if (start < 0) start = 0;
        // A start equal to the length is allowed, so an empty search text is found there: Find("",
        // 3) in "abc" returns 3.
        if (start > GetLength()) return -1;
        return Pos(m_text.find(text, static_cast<size_t>(start)));
    }
    int ReverseFind(Ch ch) const { return Pos(m_text.rfind(ch)); }
    int FindOneOf(const Ch* set) const { return set ? Pos(m_text.find_first_of(set)) : -1; }

    // Extraction. Out-of-range arguments are clamped to the text.
    StringT Mid(int first) const { return Mid(first, GetLength()); }
    StringT Mid(int first, int count) const
    {
        // A negative start moves to 0 without shortening the count: Mid(-2, 3) of "abcdef" is
        // "abc".
        if (first < 0) first = 0;
        if (count < 0) count = 0;
        if (first >= GetLength()) return StringT();
        // Comparing with the remaining length, rather than adding first and count, avoids integer
        // overflow when the count is very large.
        if (count > GetLength() - first) count = GetLength() - first;
        return StringT(m_text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
    }
    StringT Left(int count) const { return Mid(0, count); }
    StringT Right(int count) const
    {
        if (count < 0) count = 0;
        if (count > GetLength()) count = GetLength();
        return Mid(GetLength() - count, count);
    }

    // Editing. Each returns what the framework's string does: a count or the new length.
    int Replace(Ch from, Ch to)
    {
        int count = 0;
        for (Ch& c : m_text) {
            if (c == from) { c = to; ++count; }
        }
        return count;
    }
    int Replace(const Ch* from, const Ch* to)
    {
        const int fromLength = Traits::Length(from);
        // An empty search text would match at every position without moving on, so the loop below
        // would never end.
        if (fromLength == 0) return 0;
        const Std replacement = to ? to : Empty_();
        Std result;
        int count = 0;
        size_t start = 0;
        // The search goes on behind each hit in the old text, so inserted text is never searched
        // again. Replacing "aa" by "b" in "aaa" hits once at 0, goes on from 2, and gives "ba"
        // with a count of 1.
        for (size_t hit; (hit = m_text.find(from, start, static_cast<size_t>(fromLength))) != Std::npos;
             start = hit + static_cast<size_t>(fromLength)) {
            if (count++ == 0) result.reserve(m_text.size());
            result.append(m_text, start, hit - start).append(replacement);
        }
        // Without a hit, result is still empty and must not be swapped in; the string then stays
        // as it was.
        if (count) {
            result.append(m_text, start, Std::npos);
            m_text.swap(result);
        }
        return count;
    }
    int Remove(Ch ch)
    {
        const size_t before = m_text.size();
        // std::remove moves the kept characters forward in order and returns their new end; erase
        // then cuts off the leftover tail.
        m_text.erase(std::remove(m_text.begin(), m_text.end(), ch), m_text.end());
        return static_cast<int>(before - m_text.size());
    }
    // The character travels as zero-terminated text, so inserting a zero character adds nothing.
    int Insert(int index, Ch ch) { return Insert(index, StringT(ch).GetString()); }
    int Insert(int index, const Ch* text)
    {
        if (index < 0) index = 0;
        if (index > GetLength()) index = GetLength();
        if (text) m_text.insert(static_cast<size_t>(index), text);
        return GetLength();
    }
    int Delete(int index, int count = 1)
    {
        if (index < 0) index = 0;
        if (count > 0 && index < GetLength()) {
            // Limits the count to what is left: Delete(2, 10) on "abcd" removes 2 characters and
            // returns the new length 2.
            if (count > GetLength() - index) count = GetLength() - index;
            m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
        }
        return GetLength();
    }

    // Case and order.
    StringT& MakeUpper() { for (Ch& c : m_text) c = Traits::Upper(c); return *this; }
    StringT& MakeLower() { for (Ch& c : m_text) c = Traits::Lower(c); return *this; }
    StringT& MakeReverse() { std::reverse(m_text.begin(), m_text.end()); return *this; }

    // Trimming: white space as the C runtime's isspace/iswspace define it, or a given set.
    StringT& TrimLeft() { return EraseFront([](Ch c) { return Traits::IsSpace(c); }); }
    StringT& TrimRight() { return EraseBack([](Ch c) { return Traits::IsSpace(c); }); }
    // The right end goes first, so that erasing the front has fewer characters to shift.
    StringT& Trim() { return TrimRight().TrimLeft(); }
    StringT& TrimLeft(Ch target) { return EraseFront([target](Ch c) { return c == target; }); }
    StringT& TrimRight(Ch target) { return EraseBack([target](Ch c) { return c == target; }); }
    StringT& Trim(Ch target) { return TrimRight(target).TrimLeft(target); }
    StringT& TrimLeft(const Ch* set) { return EraseFront(InSet(set)); }
    StringT& TrimRight(const Ch* set) { return EraseBack(InSet(set)); }
    StringT& Trim(const Ch* set) { return TrimRight(set).TrimLeft(set); }

    // printf-style formatting with the C runtime's conventions for this character type.
    // String objects may be passed as arguments: they are handed over as their text.
    template <typename... Args> void Format(const Ch* format, const Args&... args)
    {
        // The old text is cleared before the arguments are read, so this string's own text must
        // not be among them.
        m_text.clear();
        AppendFormatRaw(format, FormatArgument(args)...);
    }
    template <typename... Args> void AppendFormat(const Ch* format, const Args&... args)
    {
        AppendFormatRaw(format, FormatArgument(args)...);
    }
    void FormatV(const Ch* format, va_list args)
    {
        m_text.clear();
        AppendFormatV(format, args);
    }
    void AppendFormatV(const Ch* format, va_list args)
    {
        if (!format) return;
        va_list measure;
        // Measuring uses up a va_list, so it runs on a copy and leaves `args` fresh for the
        // writing pass.
        va_copy(measure, args);
        const int length = Traits::FormattedLength(format, measure);
        va_end(measure);
        // Covers both a formatting error (negative) and empty output; either way nothing is
        // appended.
        if (length <= 0) return;
        const size_t start = m_text.size();
        // The extra character is room for the terminator the formatter writes, and the last resize
        // drops it again. Appending "%d" with 42 to "ab" measures 2, grows the text to 5, writes
        // "42" and a zero from index 2, then cuts it to 4.
        m_text.resize(start + static_cast<size_t>(length) + 1);
        Traits::FormatInto(&m_text[start], static_cast<size_t>(length) + 1, format, args);
        m_text.resize(start + static_cast<size_t>(length));
    }

    // Direct buffer access: GetBuffer(n) gives room for n characters and a terminator;
    // ReleaseBuffer() then takes the text up to the first zero (or the given length).
    Ch* GetBuffer() { return &m_text[0]; }
    Ch* GetBuffer(int minLength)
    {
        // Only grows, keeping the old text and filling the new room with zeros. Until
        // ReleaseBuffer is called, GetLength reports the enlarged size, not the length of the text
        // written.
        if (minLength > GetLength()) m_text.resize(static_cast<size_t>(minLength));
        return &m_text[0];
    }
    Ch* GetBufferSetLength(int length)
    {
        // Unlike GetBuffer(int), this also shortens, losing the text beyond `length`.
        m_text.resize(length > 0 ? static_cast<size_t>(length) : 0);
        return &m_text[0];
    }
    void ReleaseBuffer(int newLength = -1)
    {
        if (newLength < 0) newLength = Traits::Length(m_text.c_str());
        // Can only shorten; a larger length is ignored. After GetBuffer(260) on an empty string
        // and a write of "C:\a", the first zero is at 4 and the length drops from 260 to 4.
        if (newLength < GetLength()) m_text.resize(static_cast<size_t>(newLength));
    }
    void Preallocate(int length) { if (length > 0) m_text.reserve(static_cast<size_t>(length)); }
    // The number of characters the string holds room for, without its terminator.
    int GetAllocLength() const { return static_cast<int>(m_text.capacity()); }

    // Defined as friends inside the class, the operators accept implicit conversions on either
    // side as long as one operand is a StringT.
    friend StringT operator+(const StringT& a, const StringT& b) { StringT r(a); r += b; return r; }
    friend StringT operator+(const StringT& a, const Ch* b) { StringT r(a); r += b; return r; }
    friend StringT operator+(const Ch* a, const StringT& b) { StringT r(a); r += b; return r; }
    friend StringT operator+(const StringT& a, Ch b) { StringT r(a); r += b; return r; }
    friend StringT operator+(Ch a, const StringT& b) { StringT r(a); r += b; return r; }

    friend bool operator==(const StringT& a, const StringT& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const StringT& a, const StringT& b) { return a.m_text != b.m_text; }
    friend bool operator<(const StringT& a, const StringT& b) { return a.m_text < b.m_text; }
    friend bool operator>(const StringT& a, const StringT& b) { return a.m_text > b.m_text; }
    friend bool operator<=(const StringT& a, const StringT& b) { return a.m_text <= b.m_text; }
    friend bool operator>=(const StringT& a, const StringT& b) { return a.m_text >= b.m_text; }
    // The pointer forms go through Compare, so a null pointer equals an empty string.
    friend bool operator==(const StringT& a, const Ch* b) { return a.Compare(b) == 0; }
    friend bool operator!=(const StringT& a, const Ch* b) { return a.Compare(b) != 0; }
    friend bool operator==(const Ch* a, const StringT& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const Ch* a, const StringT& b) { return b.Compare(a) != 0; }

private:
    // What a variadic argument is handed over as. Only trivially copyable values can
    // pass through "...", so other objects are refused at compile time.
    template <typename T> static const T& FormatArgument(const T& value)
    {
        // A standard string object, for instance, stops the build here; its c_str() has to be
        // passed instead.
        static_assert(std::is_trivially_copyable<T>::value, "pass text to Format as a character pointer");
        return value;
    }
    static const Ch* FormatArgument(const StringT& value) { return value.GetString(); }
    // The text is handed over unconverted, so the format must ask for the other width, with %S in
    // the runtime's convention.
    static const OtherCh* FormatArgument(const StringT<OtherCh>& value) { return value.GetString(); }

    void AppendFormatRaw(const Ch* format, ...)
    {
        va_list args;
        va_start(args, format);
        AppendFormatV(format, args);
        va_end(args);
    }

    static const Ch* Empty_() { static const Ch empty[1] = {0}; return empty; }
    static int Pos(size_t found) { return found == Std::npos ? -1 : static_cast<int>(found); }
    // Relies on npos being larger than any string size, so that at() throws for it.
    static size_t Index(int index) { return index < 0 ? Std::npos : static_cast<size_t>(index); }
    static auto InSet(const Ch* set)
    {
        // The lambda keeps the pointer, not a copy, so the set must stay valid while the trim
        // runs. A null set matches nothing and leaves the text alone.
        return [set](Ch c) { return set && c != 0 && std::char_traits<Ch>::find(set, Traits::Length(set), c); };
    }
    template <typename Pred> StringT& EraseFront(Pred pred)
    {
        // Counts the whole matching run first and erases it in one go, so the remaining text is
        // moved only once.
        size_t n = 0;
        while (n < m_text.size() && pred(m_text[n])) ++n;
        m_text.erase(0, n);
        return *this;
    }
    template <typename Pred> StringT& EraseBack(Pred pred)
    {
        size_t n = m_text.size();
        while (n > 0 && pred(m_text[n - 1])) --n;
        m_text.resize(n);
        return *this;
    }

    Std m_text;
};

}  // namespace framework
}  // namespace tovrel

using CString = tovrel::framework::StringT<wchar_t>;
using CStringA = tovrel::framework::StringT<char>;
