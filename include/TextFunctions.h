// Free text functions: encoding conversions, splitting, common substrings, random
// strings and URL decoding to the ANSI code page.
//
// "ANSI" here is the process's ANSI code page (CP_ACP, the system's: GBK, 936, on the
// product's systems), not the thread's. Names that say "GBK" convert through that same
// ANSI code page; a conversion with a fixed code page (936 whatever the system's) is
// tovrel::framework::WidenText / NarrowText in framework/CodePage.h. Assigning narrow
// text to a CString (or a CString to a CStringA) converts through the thread ANSI code
// page instead, as the framework string does. Characters the target lacks become the
// code page's default character ("?").
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include <string>
#include <vector>

// Standard strings; a zero character ends the input. Empty on failure.
TOVREL_API std::wstring ANSIToUnicode(const std::string& text);
TOVREL_API std::string UnicodeToANSI(const std::wstring& text);
TOVREL_API std::wstring UTF8ToUnicode(const std::string& text);
TOVREL_API std::string UnicodeToUTF8(const std::wstring& text);

// Framework strings, ANSI code page, up to the first zero.
TOVREL_API CStringA WChar2Char(const CString& text);
TOVREL_API CString Char2WChar(const CStringA& text);
// Despite its name, UTF-8 bytes to UTF-16: the result is wide text, not GBK (narrow it
// with WChar2Char for that). `length` bytes, or -1 up to the first zero; the result
// ends at the first zero. Empty for null bytes.
TOVREL_API CString ConvertUtf8ToGBK(unsigned char* const bytes, int length);

// Byte buffers, zeros converted like any other unit. AnsiToUnicode converts `length`
// bytes of ANSI text into UTF-16 and returns the number of UTF-16 code units (the buffer
// holds them, two bytes each, and a zero unit); UnicodeToAnsi converts `count` UTF-16 code
// units (`units` points at 2 * count bytes) and returns the number of bytes (and a zero
// byte follows them). The new buffer goes to *out and the caller frees it with
// delete[]. 0 when the arguments are null or not positive or the conversion fails (*out
// untouched), or when out of memory (*out null).
TOVREL_API int AnsiToUnicode(unsigned char* bytes, int length, unsigned char** out);
TOVREL_API int UnicodeToAnsi(unsigned char* units, int count, unsigned char** out);

// Decodes one UTF-8 sequence at text[*position], advances *position past it (by the
// length its lead byte announces, up to 6) and returns the code point (63, "?", for a
// byte that cannot start a sequence). Continuation bytes are not checked; the text's
// zero terminator ends a cut sequence.
TOVREL_API unsigned int utf8_decode(char* text, unsigned int* position);

// Like CCommonOperation::SplitString (n separators give n + 1 pieces, `parts` cleared
// first), but an empty `text` leaves `parts` as it was, untouched rather than emptied.
// The separator is one code unit; the number form converts with _wtoi.
TOVREL_API void SplitString(CString text, std::vector<CString>& parts, char separator);
TOVREL_API void SplitString(CString text, std::vector<int>& parts, char separator);

// Longest common substring of two byte strings: its length in bytes, and those bytes,
// not zero-terminated, in a new buffer in `out` (freed by the caller with delete[]) when
// the length is positive; `out` is untouched for 0 (nothing in common, or a length of 0
// or less) and -1 (a null string).
TOVREL_API int STR_LCS(const char* first, int firstLength, const char* second, int secondLength, char*& out);

// `count` characters of "0123456789ABCDEF" (empty for 0 or less), the C runtime's
// generator reseeded from the clock (in seconds) first: calls within one second repeat.
TOVREL_API CString GenerateRandomNumber(int count);

// Percent and plus decoding, the bytes read as UTF-8 (utf8_decode) and returned in the
// ANSI code page; a "%" without two hex digits after it is dropped, characters the code
// page lacks become its default character, and code points above U+FFFF keep only their
// low 16 bits. CCommonOperation::UrlDecode, by the
// same name, gives the raw bytes and keeps a stray "%".
TOVREL_API std::string UrlDecode(const std::string& text);
