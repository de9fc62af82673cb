// Free text functions: encoding conversions, splitting, common substrings, random
// strings and URL decoding to the ANSI code page.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include <string>
#include <vector>

// Standard strings; a zero character ends the input.
TOVREL_API std::wstring ANSIToUnicode(const std::string& text);
TOVREL_API std::string UnicodeToANSI(const std::wstring& text);
TOVREL_API std::wstring UTF8ToUnicode(const std::string& text);
TOVREL_API std::string UnicodeToUTF8(const std::wstring& text);

// Framework strings, ANSI code page.
TOVREL_API CStringA WChar2Char(const CString& text);
TOVREL_API CString Char2WChar(const CStringA& text);
// UTF-8 bytes to UTF-16 (the result is wide text). `length` -1: up to the first zero.
TOVREL_API CString ConvertUtf8ToGBK(unsigned char* const bytes, int length);

// Byte buffers, zero characters included. Both return the number of units written
// to a new zero-terminated buffer in *out, which the caller frees with delete[];
// 0 on failure (with *out untouched for bad arguments).
TOVREL_API int AnsiToUnicode(unsigned char* bytes, int length, unsigned char** out);
TOVREL_API int UnicodeToAnsi(unsigned char* units, int count, unsigned char** out);

// Decodes one UTF-8 sequence at text[*position], advances *position past it and
// returns the code point (63, "?", for a byte that cannot start a sequence).
TOVREL_API unsigned int utf8_decode(char* text, unsigned int* position);

// Like CCommonOperation::SplitString, but an empty `text` leaves `parts` as it was.
TOVREL_API void SplitString(CString text, std::vector<CString>& parts, char separator);
TOVREL_API void SplitString(CString text, std::vector<int>& parts, char separator);

// Longest common substring of two byte strings: its length, and the bytes in a new
// buffer in `out` (freed with delete[]) when the length is positive; -1 for null input.
TOVREL_API int STR_LCS(const char* first, int firstLength, const char* second, int secondLength, char*& out);

// `count` characters of "0123456789ABCDEF", the generator reseeded from the clock first.
TOVREL_API CString GenerateRandomNumber(int count);

// Percent and plus decoding, the bytes read as UTF-8 and returned in the ANSI code page.
TOVREL_API std::string UrlDecode(const std::string& text);
