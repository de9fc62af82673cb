// The framework's string types: CString (UTF-16 text of wchar_t) and CStringA (narrow
// text, bytes in some code page).
//
// A string object is exactly one pointer, to its zero-terminated characters; the block
// they live in starts with a header (StringData) holding the count of owners, the length
// and the room. Copies share the block: copying a string, assigning one string to another
// or passing one by value counts one more owner and copies no character. A string that is
// about to change and shares its block first takes a block of its own (copy on write), so
// a change never shows through another string. Every member that hands out writable
// characters (GetBuffer, GetBufferSetLength) unshares first. The counts are atomic: copies
// of one string may be used, changed and dropped on different threads at once; one string
// object itself is used by one thread at a time.
//
// Blocks are made and released only inside tovrel.dll, by the library's string manager
// (AllocateStringData, ReshapeStringData, FreeStringData below): short texts come from
// size classes with a cache per thread, longer ones from the heap,
// long texts collected in place from reserved address space. A block made on one
// thread may be released on any other.
//
// Text moves between the two types through the calling thread's ANSI code page
// (CP_THREAD_ACP): constructing or assigning one from the other's characters converts.
//
// Variadic formatting: CString::Format and CStringA::Format, CLogPrintf and the C
// runtime's swprintf, _snwprintf, snprintf and _snprintf called with string objects take
// each string object as its characters (a "%s" reads its text). With a compiler that
// copies an object into "..." as its bytes (MSVC) this holds for any variadic function,
// the object being one pointer to its characters; MinGW g++ passes such an object by
// reference, so there only the functions named here, which hand over the pointer
// themselves, read it as text.
#pragma once

#include "TovrelApi.h"
#include "framework/CodePage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// Keeps a member's rare path out of the callers' inline code.
#if defined(_MSC_VER)
#define TOVREL_STRING_NOINLINE __declspec(noinline)
#elif defined(__GNUC__)
#define TOVREL_STRING_NOINLINE __attribute__((noinline))
#else
#define TOVREL_STRING_NOINLINE
#endif

namespace tovrel {
namespace framework {

// The header before a string's characters. The characters follow it directly, with room
// for `capacity` characters and a terminator (a zero is kept at `length` and at
// `capacity`).
struct StringData {
    // Owners of the block; -1 for the shared empty text, which is never counted or freed.
    std::atomic<long> references;
    // Characters in the text, without the terminator.
    int length;
    // Characters the block has room for, without the terminator.
    int capacity;
    // The string manager's size class of the block; -1 for a block from the heap, -2 for
    // a block in reserved address space (see ReserveStringData).
    int sizeClass;

    constexpr StringData(long owners, int textLength, int room, int blockClass)
        : references(owners), length(textLength), capacity(room), sizeClass(blockClass)
    {
    }
};

// The empty text every empty string points at: a header of length 0 and zero characters
// of either width. It lives in tovrel.dll and is never written.
struct EmptyStringBlock {
    StringData header;
    wchar_t terminator[2];
};
extern TOVREL_API EmptyStringBlock emptyStringBlock;

// A new block of one owner with room for at least `capacity` characters (0 or more) of
// `unitSize` bytes (1 or 2) and a terminator; the text is empty. Any thread. Throws
// std::bad_alloc when memory runs out (or the room asked for cannot be addressed).
TOVREL_API StringData* AllocateStringData(int capacity, int unitSize);
// A block of one owner with room for at least `capacity` characters that holds the first
// min(length, capacity) characters of `data`, in exchange for the caller's ownership of
// `data`: `data` itself when the caller is its only owner and it has the room, else a
// new block (and `data` loses one owner). Throws std::bad_alloc, leaving `data` and its
// ownership as they were, when memory runs out.
TOVREL_API StringData* ReshapeStringData(StringData* data, int capacity, int unitSize);
// Gives a block whose last owner is gone back to the string manager; any thread, not
// necessarily the one that made it.
TOVREL_API void FreeStringData(StringData* data);

// Long texts collected in place (the launcher's capture) live in a third kind of block:
// a run of reserved address space with the header at its front, whose pages are
// committed as the text grows, so that it grows without being copied. Its capacity is
// what is committed; every operation above works on it as on any other block (growing
// commits more pages where the address space allows). These three never throw.
//
// A new empty block of one owner with room for at least `capacity` units of `unitSize`
// bytes and address space reserved for `reserve` units where that is to be had; null
// when memory or address space runs out.
TOVREL_API StringData* ReserveStringData(size_t capacity, size_t reserve, int unitSize) noexcept;
// Room for at least `capacity` units in `data`, a reserved block of one owner: in place,
// committing pages and reserving the address space after the block (for `reserve` units)
// where it is free, else moved to a new reservation (the text copied, the old block
// released). The block, or null with `data` as it was when memory runs out.
TOVREL_API StringData* GrowReservedStringData(StringData* data, size_t capacity, size_t reserve, int unitSize) noexcept;
// Gives back the pages and the address space of a reserved block of one owner that lie
// past its text and terminator; its room shrinks to what stays committed.
TOVREL_API void TrimReservedStringData(StringData* data, int unitSize) noexcept;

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

template <typename Ch>
class StringT {
public:
    using Traits = CharTraits<Ch>;
    using OtherCh = typename Traits::Other;
    using Std = std::basic_string<Ch>;

    // --- construction, copy and assignment ------------------------------------------

    // The empty text (no block of its own).
    StringT() noexcept : m_chars(EmptyChars()) {}
    // A copy shares the other's block; no character is copied.
    StringT(const StringT& other) noexcept : m_chars(other.m_chars) { AddOwner(Data()); }
    // Takes the other's block; the other is left empty.
    StringT(StringT&& other) noexcept : m_chars(other.m_chars) { other.m_chars = EmptyChars(); }
    // The zero-terminated `text`; null is the empty text.
    StringT(const Ch* text) : m_chars(Make(text, Traits::Length(text))) {}
    // The first `length` characters of `text` (zeros included); empty for null or length <= 0.
    StringT(const Ch* text, int length) : m_chars(Make(text, text ? length : 0)) {}
    // `repeat` copies of `ch` (none when repeat <= 0).
    StringT(Ch ch, int repeat = 1) : m_chars(Make(nullptr, repeat))
    {
        if (repeat > 0) std::fill(m_chars, m_chars + repeat, ch);
    }
    // The standard string's characters, zeros included.
    explicit StringT(const Std& text) : m_chars(Make(text.data(), static_cast<int>(text.size()))) {}
    // Conversions from the other character type go through the thread ANSI code page.
    StringT(const OtherCh* text) : m_chars(Make(Traits::FromOther(text, -1))) {}
    // The first `length` units of `text` converted (empty for length <= 0).
    StringT(const OtherCh* text, int length) : m_chars(length > 0 ? Make(Traits::FromOther(text, length)) : EmptyChars()) {}
    // One unit of the other type, converted.
    StringT(OtherCh ch) : m_chars(Make(Traits::FromOther(&ch, 1))) {}
    StringT(const StringT<OtherCh>& other) : m_chars(Make(Traits::FromOther(other.GetString(), -1))) {}
    // Gives up this string's ownership of its block.
    ~StringT() { DropOwner(Data()); }
    // The string that takes over `data`, a block of one owner from the string manager
    // that holds a text (its length set, a zero after it): how the library hands over a
    // text it collected in a block of its own.
    static StringT Adopt(StringData* data) noexcept
    {
        StringT text;
        text.m_chars = CharsOf(data);
        return text;
    }

    // Shares the other's block (and gives up this one's).
    StringT& operator=(const StringT& other) noexcept
    {
        StringData* const mine = Data();
        AddOwner(other.Data());
        m_chars = other.m_chars;
        DropOwner(mine);
        return *this;
    }
    // Exchanges blocks with the other.
    StringT& operator=(StringT&& other) noexcept
    {
        std::swap(m_chars, other.m_chars);
        return *this;
    }
    // The zero-terminated `text` (which may lie in this string); null empties it.
    StringT& operator=(const Ch* text) { Assign(text, Traits::Length(text)); return *this; }
    StringT& operator=(Ch ch) { Assign(&ch, 1); return *this; }
    // The other type's zero-terminated text, converted through the thread ANSI code page.
    StringT& operator=(const OtherCh* text) { AssignStd(Traits::FromOther(text, -1)); return *this; }
    StringT& operator=(const StringT<OtherCh>& other) { return *this = other.GetString(); }
    // The first `length` characters of `text` (which may lie in this string) become the
    // string; null or length <= 0 empties it.
    void SetString(const Ch* text, int length)
    {
        if (text && length > 0) Assign(text, length);
        else Empty();
    }

    // --- length and access -------------------------------------------------------

    // Characters in the text, without the terminator.
    int GetLength() const noexcept { return Data()->length; }
    bool IsEmpty() const noexcept { return Data()->length == 0; }
    // Makes the string empty and gives up its block.
    void Empty() noexcept
    {
        StringData* const mine = Data();
        m_chars = EmptyChars();
        DropOwner(mine);
    }
    // The zero-terminated characters; valid until the string changes or is destroyed.
    const Ch* GetString() const noexcept { return m_chars; }
    operator const Ch*() const noexcept { return m_chars; }
    // The character at `index`; throws std::out_of_range outside [0, length).
    Ch GetAt(int index) const { return m_chars[Checked(index)]; }
    // Sets the character at `index` (unsharing first); throws std::out_of_range outside [0, length).
    void SetAt(int index, Ch ch)
    {
        const int at = Checked(index);
        PrepareWrite(GetLength())[at] = ch;
    }
    Ch operator[](int index) const { return GetAt(index); }
    // A standard string holding a copy of the characters.
    Std Str() const { return Std(m_chars, static_cast<size_t>(GetLength())); }

    // --- concatenation -----------------------------------------------------------

    // An empty string takes a share of the other's block instead of copying it.
    StringT& operator+=(const StringT& text)
    {
        if (IsEmpty()) return *this = text;
        return Append(text.m_chars, text.GetLength());
    }
    // Appends a zero-terminated text (null: nothing) or one character.
    StringT& operator+=(const Ch* text) { return Append(text, Traits::Length(text)); }
    StringT& operator+=(Ch ch) { AppendChar(ch); return *this; }
    // Appends the first `length` characters of `text` (which may lie in this string).
    StringT& Append(const Ch* text, int length)
    {
        if (!text || length <= 0) return *this;
        const int old = GetLength();
        const Ch* const source = Grow(text, old + length);
        std::memmove(m_chars + old, source, sizeof(Ch) * static_cast<size_t>(length));
        SetLength(old + length);
        return *this;
    }
    // Appends one character; the room doubles when it runs out, so n appends cost O(n).
    // Inline only the common case (an unshared block with room left); the rest is out of line.
    void AppendChar(Ch ch)
    {
        StringData* const data = Data();
        const int old = data->length;
        if (old < data->capacity && data->references.load(std::memory_order_acquire) == 1) {
            Ch* const chars = m_chars;
            chars[old] = ch;
            chars[old + 1] = 0;
            data->length = old + 1;
            return;
        }
        AppendCharGrowing(ch);
    }

    // --- comparison: ordinal by code unit, so the type orders a std::map ----------

    // <0, 0 or >0 as this text orders before, equal to or after `text` (null is empty).
    int Compare(const Ch* text) const
    {
        if (!text) text = EmptyChars();
        return CompareUnits(m_chars, GetLength(), text, Traits::Length(text));
    }
    // As Compare, with both sides mapped to lower case character by character.
    int CompareNoCase(const Ch* text) const
    {
        const Ch* a = m_chars;
        const Ch* b = text ? text : EmptyChars();
        for (;; ++a, ++b) {
            const Ch ca = Traits::Lower(*a), cb = Traits::Lower(*b);
            if (ca != cb) return ca < cb ? -1 : 1;
            if (ca == 0) return 0;
        }
    }

    // --- searching: indexes are code units; -1 means not found ---------------------

    // The first `ch` at or after `start` (negative: 0; past the end: -1).
    int Find(Ch ch, int start = 0) const
    {
        if (start < 0) start = 0;
        if (start > GetLength()) return -1;
        const Ch* const found = std::char_traits<Ch>::find(m_chars + start, static_cast<size_t>(GetLength() - start), ch);
        return found ? static_cast<int>(found - m_chars) : -1;
    }
    // The first occurrence of `text` at or after `start` (an empty text is found at
    // `start`; null is found nowhere).
    int Find(const Ch* text, int start = 0) const
    {
        if (!text) return -1;
        if (start < 0) start = 0;
        if (start > GetLength()) return -1;
        return FindUnits(text, Traits::Length(text), start);
    }
    // The last `ch`.
    int ReverseFind(Ch ch) const
    {
        for (int i = GetLength() - 1; i >= 0; --i) {
            if (m_chars[i] == ch) return i;
        }
        return -1;
    }
    // The first character that is in `set` (null: none).
    int FindOneOf(const Ch* set) const
    {
        if (!set) return -1;
        const size_t setLength = static_cast<size_t>(Traits::Length(set));
        for (int i = 0; i < GetLength(); ++i) {
            if (std::char_traits<Ch>::find(set, setLength, m_chars[i])) return i;
        }
        return -1;
    }

    // --- extraction: out-of-range arguments are clamped to the text ------------------

    // The text from `first` to the end.
    StringT Mid(int first) const { return Mid(first, GetLength()); }
    // `count` characters from `first`; the whole text comes back as a share of this
    // string's block.
    StringT Mid(int first, int count) const
    {
        if (first < 0) first = 0;
        if (count < 0) count = 0;
        if (first >= GetLength()) return StringT();
        if (count > GetLength() - first) count = GetLength() - first;
        if (first == 0 && count == GetLength()) return *this;
        return StringT(m_chars + first, count);
    }
    // The first `count` characters.
    StringT Left(int count) const { return Mid(0, count); }
    // The last `count` characters.
    StringT Right(int count) const
    {
        if (count < 0) count = 0;
        if (count > GetLength()) count = GetLength();
        return Mid(GetLength() - count, count);
    }

    // --- editing: each returns what the framework's string does ----------------------

    // Replaces every `from` by `to`; the number replaced.
    int Replace(Ch from, Ch to)
    {
        const int length = GetLength();
        const Ch* const found = std::char_traits<Ch>::find(m_chars, static_cast<size_t>(length), from);
        if (!found || from == to) return found ? Count(from) : 0;
        const int first = static_cast<int>(found - m_chars);
        Ch* const text = PrepareWrite(length);
        int count = 0;
        for (int i = first; i < length; ++i) {
            if (text[i] == from) { text[i] = to; ++count; }
        }
        return count;
    }
    // Replaces every occurrence of `from` (left to right, not overlapping) by `to` (null:
    // nothing); the number replaced. An empty or null `from` replaces nothing.
    int Replace(const Ch* from, const Ch* to)
    {
        const int fromLength = Traits::Length(from);
        if (fromLength == 0) return 0;
        int hit = FindUnits(from, fromLength, 0);
        if (hit < 0) return 0;
        const Std replacement = to ? to : EmptyChars();
        Std result;
        result.reserve(static_cast<size_t>(GetLength()));
        int count = 0;
        int start = 0;
        for (; hit >= 0; start = hit + fromLength, hit = FindUnits(from, fromLength, start)) {
            ++count;
            result.append(m_chars + start, static_cast<size_t>(hit - start)).append(replacement);
        }
        result.append(m_chars + start, static_cast<size_t>(GetLength() - start));
        Assign(result.data(), static_cast<int>(result.size()));
        return count;
    }
    // Removes every `ch`; the number removed.
    int Remove(Ch ch)
    {
        const int length = GetLength();
        if (!std::char_traits<Ch>::find(m_chars, static_cast<size_t>(length), ch)) return 0;
        Ch* const text = PrepareWrite(length);
        Ch* const end = std::remove(text, text + length, ch);
        SetLength(static_cast<int>(end - text));
        return length - GetLength();
    }
    // Inserts before `index` (clamped to the text); the new length.
    int Insert(int index, Ch ch) { return Insert(index, &ch, 1); }
    int Insert(int index, const Ch* text) { return Insert(index, text, Traits::Length(text)); }
    // Deletes `count` characters from `index` (clamped to the text); the new length.
    int Delete(int index, int count = 1)
    {
        if (index < 0) index = 0;
        const int length = GetLength();
        if (count > 0 && index < length) {
            if (count > length - index) count = length - index;
            Ch* const text = PrepareWrite(length);
            std::memmove(text + index, text + index + count, sizeof(Ch) * static_cast<size_t>(length - index - count));
            SetLength(length - count);
        }
        return GetLength();
    }

    // --- case and order ------------------------------------------------------------

    // Each character mapped by the C runtime's towupper/toupper (lower: towlower/tolower);
    // a text that the mapping leaves as it is stays shared.
    StringT& MakeUpper() { return Transform([](Ch c) { return Traits::Upper(c); }); }
    StringT& MakeLower() { return Transform([](Ch c) { return Traits::Lower(c); }); }
    // The characters in reverse order (code units, so surrogate pairs are split).
    StringT& MakeReverse()
    {
        if (GetLength() > 1) {
            Ch* const text = PrepareWrite(GetLength());
            std::reverse(text, text + GetLength());
        }
        return *this;
    }

    // --- trimming: white space as the C runtime's isspace/iswspace define it, or a given set

    // TrimLeft drops leading characters, TrimRight trailing ones, Trim both: white space,
    // one given character, or any character of a set. A text they leave alone stays shared.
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

    // --- printf-style formatting with the C runtime's conventions for this type -------

    // Replaces the text by the formatted arguments. String objects may be passed as
    // arguments: they are handed over as their text; any other argument must be a
    // value that "..." can carry (checked at compile time).
    template <typename... Args> void Format(const Ch* format, const Args&... args)
    {
        StringT result;
        result.AppendFormatRaw(format, FormatArgument(args)...);
        *this = std::move(result);
    }
    // Appends the formatted arguments, as Format.
    template <typename... Args> void AppendFormat(const Ch* format, const Args&... args)
    {
        AppendFormatRaw(format, FormatArgument(args)...);
    }
    // As Format, with the arguments in a va_list.
    void FormatV(const Ch* format, va_list args)
    {
        StringT result;
        result.AppendFormatV(format, args);
        *this = std::move(result);
    }
    // Appends the text `format` gives with `args`; nothing for a null format or a
    // format the runtime refuses.
    void AppendFormatV(const Ch* format, va_list args)
    {
        if (!format) return;
        va_list measure;
        va_copy(measure, args);
        const int length = Traits::FormattedLength(format, measure);
        va_end(measure);
        if (length <= 0) return;
        const int start = GetLength();
        Ch* const text = PrepareWrite(start + length);
        Traits::FormatInto(text + start, static_cast<size_t>(length) + 1, format, args);
        SetLength(start + length);
    }

    // --- direct buffer access ----------------------------------------------------
    //
    // The pointer these return is writable and this string's alone (it is unshared
    // first); it stays valid until the next change of the string other than through it.
    // Copy the string only after ReleaseBuffer: a copy made in between shares the block.

    // The characters, writable; the length stays.
    Ch* GetBuffer() { return PrepareWrite(GetLength()); }
    // The characters with room for at least `minLength` characters and a terminator;
    // room beyond the text is zero-filled. The length stays until ReleaseBuffer.
    Ch* GetBuffer(int minLength)
    {
        const int length = GetLength();
        if (minLength <= length) return GetBuffer();
        Ch* const text = PrepareWrite(minLength);
        std::fill(text + length, text + minLength + 1, Ch(0));
        return text;
    }
    // The characters with the length set to `length` (clamped at 0): characters added
    // are zeros, characters beyond are dropped.
    Ch* GetBufferSetLength(int length)
    {
        if (length < 0) length = 0;
        const int old = GetLength();
        Ch* const text = PrepareWrite(length);
        if (length > old) std::fill(text + old, text + length, Ch(0));
        SetLength(length);
        return m_chars;
    }
    // Ends direct access: the text becomes the characters up to the first zero (-1), or
    // the first `newLength` characters (clamped to the room).
    void ReleaseBuffer(int newLength = -1)
    {
        StringData* const data = Data();
        if (newLength < 0) newLength = static_cast<int>(std::char_traits<Ch>::length(m_chars));
        const bool own = data->references.load(std::memory_order_acquire) == 1;
        const int limit = own ? data->capacity : data->length;
        if (newLength > limit) newLength = limit;
        if (!own) {
            if (newLength == 0) {
                Empty();
                return;
            }
            PrepareWrite(newLength);
        }
        SetLength(newLength);
    }
    // Makes room for at least `length` characters without changing the text.
    void Preallocate(int length)
    {
        if (length > 0) PrepareWrite(length > GetLength() ? length : GetLength());
    }
    // The number of characters the string holds room for, without its terminator.
    int GetAllocLength() const noexcept { return Data()->capacity; }

    // A new text of both sides' characters.
    friend StringT operator+(const StringT& a, const StringT& b) { return Concat(a.m_chars, a.GetLength(), b.m_chars, b.GetLength()); }
    friend StringT operator+(const StringT& a, const Ch* b) { return Concat(a.m_chars, a.GetLength(), b, Traits::Length(b)); }
    friend StringT operator+(const Ch* a, const StringT& b) { return Concat(a, Traits::Length(a), b.m_chars, b.GetLength()); }
    friend StringT operator+(const StringT& a, Ch b) { return Concat(a.m_chars, a.GetLength(), &b, 1); }
    friend StringT operator+(Ch a, const StringT& b) { return Concat(&a, 1, b.m_chars, b.GetLength()); }

    // Ordinal comparisons by code unit (a string of the same block is equal at once).
    friend bool operator==(const StringT& a, const StringT& b)
    {
        return a.m_chars == b.m_chars ||
               (a.GetLength() == b.GetLength() && CompareUnits(a.m_chars, a.GetLength(), b.m_chars, b.GetLength()) == 0);
    }
    friend bool operator!=(const StringT& a, const StringT& b) { return !(a == b); }
    friend bool operator<(const StringT& a, const StringT& b) { return Order(a, b) < 0; }
    friend bool operator>(const StringT& a, const StringT& b) { return Order(a, b) > 0; }
    friend bool operator<=(const StringT& a, const StringT& b) { return Order(a, b) <= 0; }
    friend bool operator>=(const StringT& a, const StringT& b) { return Order(a, b) >= 0; }
    friend bool operator==(const StringT& a, const Ch* b) { return a.Compare(b) == 0; }
    friend bool operator!=(const StringT& a, const Ch* b) { return a.Compare(b) != 0; }
    friend bool operator==(const Ch* a, const StringT& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const Ch* a, const StringT& b) { return b.Compare(a) != 0; }

private:
    template <typename> friend class StringT;

    StringData* Data() const noexcept { return reinterpret_cast<StringData*>(m_chars) - 1; }
    static Ch* CharsOf(StringData* data) noexcept { return reinterpret_cast<Ch*>(data + 1); }
    static Ch* EmptyChars() noexcept { return CharsOf(&emptyStringBlock.header); }

    static void AddOwner(StringData* data) noexcept
    {
        if (data->references.load(std::memory_order_relaxed) >= 0)
            data->references.fetch_add(1, std::memory_order_relaxed);
    }
    // The only owner frees without an atomic write: no other string can reach the block.
    static void DropOwner(StringData* data) noexcept
    {
        const long owners = data->references.load(std::memory_order_acquire);
        if (owners < 0) return;
        if (owners == 1 || data->references.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeStringData(data);
    }

    // This string's own block with room for `length` characters, the text kept as far
    // as it fits; the characters.
    Ch* PrepareWrite(int length)
    {
        StringData* const data = Data();
        if (data->references.load(std::memory_order_acquire) != 1 || data->capacity < length)
            m_chars = CharsOf(ReshapeStringData(data, length, static_cast<int>(sizeof(Ch))));
        return m_chars;
    }
    // As PrepareWrite for a text growing to `length`, with the room at least doubled (so
    // that n appends cost O(n)); `source`, which
    // may lie in this string's block, is returned as where its characters now are.
    const Ch* Grow(const Ch* source, int length)
    {
        StringData* const data = Data();
        if (data->references.load(std::memory_order_acquire) == 1 && data->capacity >= length) return source;
        const bool inside = source && source >= m_chars && source <= m_chars + data->capacity;
        const ptrdiff_t offset = inside ? source - m_chars : 0;
        const int doubled = data->capacity < 0x3FFFFFF0 ? data->capacity * 2 : length;
        const int room = doubled > length ? doubled : length;
        m_chars = CharsOf(ReshapeStringData(data, room, static_cast<int>(sizeof(Ch))));
        return inside ? m_chars + offset : source;
    }
    TOVREL_STRING_NOINLINE void AppendCharGrowing(Ch ch)
    {
        const int old = GetLength();
        Grow(nullptr, old + 1);
        m_chars[old] = ch;
        SetLength(old + 1);
    }
    void SetLength(int length) noexcept
    {
        Data()->length = length;
        m_chars[length] = 0;
    }
    // The first `length` characters of `text`, which may lie in this string's block.
    void Assign(const Ch* text, int length)
    {
        if (length <= 0) {
            Empty();
            return;
        }
        StringData* const data = Data();
        if (data->references.load(std::memory_order_acquire) == 1 && data->capacity >= length) {
            std::memmove(m_chars, text, sizeof(Ch) * static_cast<size_t>(length));
        } else {
            StringData* const fresh = AllocateStringData(length, static_cast<int>(sizeof(Ch)));
            std::memcpy(CharsOf(fresh), text, sizeof(Ch) * static_cast<size_t>(length));
            m_chars = CharsOf(fresh);
            DropOwner(data);
        }
        SetLength(length);
    }
    void AssignStd(const Std& text) { Assign(text.data(), static_cast<int>(text.size())); }
    // The characters of a new block holding the first `length` characters of `text`
    // (left to the caller when `text` is null), or the empty text for length <= 0.
    static Ch* Make(const Ch* text, int length)
    {
        if (length <= 0) return EmptyChars();
        StringData* const data = AllocateStringData(length, static_cast<int>(sizeof(Ch)));
        Ch* const chars = CharsOf(data);
        if (text) std::memcpy(chars, text, sizeof(Ch) * static_cast<size_t>(length));
        data->length = length;
        chars[length] = 0;
        return chars;
    }
    static Ch* Make(const Std& text) { return Make(text.data(), static_cast<int>(text.size())); }
    int Insert(int index, const Ch* text, int count)
    {
        if (index < 0) index = 0;
        const int length = GetLength();
        if (index > length) index = length;
        if (!text || count <= 0) return length;
        if (text >= m_chars && text <= m_chars + length) return Insert(index, Std(text, static_cast<size_t>(count)).c_str(), count);
        Grow(nullptr, length + count);
        std::memmove(m_chars + index + count, m_chars + index, sizeof(Ch) * static_cast<size_t>(length - index));
        std::memcpy(m_chars + index, text, sizeof(Ch) * static_cast<size_t>(count));
        SetLength(length + count);
        return GetLength();
    }
    static StringT Concat(const Ch* a, int aLength, const Ch* b, int bLength)
    {
        StringT result;
        const int length = aLength + bLength;
        if (length <= 0) return result;
        result.m_chars = Make(nullptr, length);
        if (aLength > 0) std::memcpy(result.m_chars, a, sizeof(Ch) * static_cast<size_t>(aLength));
        if (bLength > 0) std::memcpy(result.m_chars + aLength, b, sizeof(Ch) * static_cast<size_t>(bLength));
        return result;
    }
    static int CompareUnits(const Ch* a, int aLength, const Ch* b, int bLength)
    {
        const int shorter = aLength < bLength ? aLength : bLength;
        const int order = std::char_traits<Ch>::compare(a, b, static_cast<size_t>(shorter));
        if (order != 0) return order;
        return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
    }
    static int Order(const StringT& a, const StringT& b)
    {
        return a.m_chars == b.m_chars ? 0 : CompareUnits(a.m_chars, a.GetLength(), b.m_chars, b.GetLength());
    }
    // The first index at or after `start` where the `count` units at `what` stand; -1.
    int FindUnits(const Ch* what, int count, int start) const
    {
        const Ch* const end = m_chars + GetLength();
        const Ch* const begin = m_chars + start;
        const Ch* const found = std::search(begin, end, what, what + count);
        return found == end && count > 0 ? -1 : static_cast<int>(found - m_chars);
    }
    int Count(Ch ch) const { return static_cast<int>(std::count(m_chars, m_chars + GetLength(), ch)); }
    int Checked(int index) const
    {
        if (index < 0 || index >= GetLength()) throw std::out_of_range("CString index");
        return index;
    }
    template <typename Map> StringT& Transform(Map map)
    {
        const int length = GetLength();
        int first = 0;
        while (first < length && map(m_chars[first]) == m_chars[first]) ++first;
        if (first == length) return *this;
        Ch* const text = PrepareWrite(length);
        for (int i = first; i < length; ++i) text[i] = map(text[i]);
        return *this;
    }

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

    static auto InSet(const Ch* set)
    {
        return [set](Ch c) { return set && c != 0 && std::char_traits<Ch>::find(set, Traits::Length(set), c); };
    }
    template <typename Pred> StringT& EraseFront(Pred pred)
    {
        const int length = GetLength();
        int n = 0;
        while (n < length && pred(m_chars[n])) ++n;
        if (n == 0) return *this;
        if (n == length) {
            Empty();
            return *this;
        }
        Ch* const text = PrepareWrite(length);
        std::memmove(text, text + n, sizeof(Ch) * static_cast<size_t>(length - n));
        SetLength(length - n);
        return *this;
    }
    template <typename Pred> StringT& EraseBack(Pred pred)
    {
        int n = GetLength();
        while (n > 0 && pred(m_chars[n - 1])) --n;
        if (n == GetLength()) return *this;
        if (n == 0) {
            Empty();
            return *this;
        }
        PrepareWrite(n);
        SetLength(n);
        return *this;
    }

    // The one member: the characters, with the header just before them.
    Ch* m_chars;
};

// Variadic arguments of the functions that take string objects as their text: string
// objects become their character pointers, any other argument passes as it is.
template <typename T> const T& VarArg(const T& value) { return value; }
template <typename Ch> const Ch* VarArg(const StringT<Ch>& text) { return text.GetString(); }

template <typename T> struct IsStringObject : std::false_type {};
template <typename Ch> struct IsStringObject<StringT<Ch>> : std::true_type {};
// True when one of the arguments is a string object.
template <typename... Args> struct AnyStringObject : std::false_type {};
template <typename First, typename... Rest>
struct AnyStringObject<First, Rest...>
    : std::integral_constant<bool, IsStringObject<std::decay_t<First>>::value || AnyStringObject<Rest...>::value> {};
template <typename... Args> constexpr bool HasStringObject = AnyStringObject<Args...>::value;

}  // namespace framework
}  // namespace tovrel

using CString = tovrel::framework::StringT<wchar_t>;
using CStringA = tovrel::framework::StringT<char>;

// The C runtime's bounded printf forms called with string objects: each string object is
// handed over as its characters (see the top of this file). Calls without string objects
// go to the runtime's own functions unchanged.
template <typename... Args, typename = std::enable_if_t<tovrel::framework::HasStringObject<Args...>>>
int swprintf(wchar_t* out, size_t size, const wchar_t* format, const Args&... args)
{
    return ::swprintf(out, size, format, tovrel::framework::VarArg(args)...);
}
template <typename... Args, typename = std::enable_if_t<tovrel::framework::HasStringObject<Args...>>>
int _snwprintf(wchar_t* out, size_t size, const wchar_t* format, const Args&... args)
{
    return ::_snwprintf(out, size, format, tovrel::framework::VarArg(args)...);
}
template <typename... Args, typename = std::enable_if_t<tovrel::framework::HasStringObject<Args...>>>
int snprintf(char* out, size_t size, const char* format, const Args&... args)
{
    return ::snprintf(out, size, format, tovrel::framework::VarArg(args)...);
}
template <typename... Args, typename = std::enable_if_t<tovrel::framework::HasStringObject<Args...>>>
int _snprintf(char* out, size_t size, const char* format, const Args&... args)
{
    return ::_snprintf(out, size, format, tovrel::framework::VarArg(args)...);
}
