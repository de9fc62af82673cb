// Conversions between UTF-16 and narrow text in a given code page: the one place
// where the framework and the library call the platform converter.
//
// All convert with flags 0 and no default character, with the result a single call of
// the platform converter gives; UTF-8 and GBK (936) text goes through a faster path of
// the library's own as far as that validates it.
//
// WidenText and NarrowText convert `length` units in one pass and without an oversized,
// zero-filled buffer; with -1, the text up to its first zero, handed to the converter
// with that zero as a call with length -1 does, which may end the last character
// differently (the zero itself is not part of the result). A failed conversion gives an
// empty result.
#pragma once

#include "TovrelApi.h"

#include "framework/Platform.h"

#include <string>

namespace tovrel {
namespace framework {

TOVREL_API std::wstring WidenText(const char* text, int length, UINT codePage);
TOVREL_API std::string NarrowText(const wchar_t* text, int length, UINT codePage);
// As NarrowText over `length` units (0 or more), setting *usedDefault when the code
// page's default character stood in for a character it lacks (left as it was
// otherwise). Null where the platform takes no such report, as for UTF-8.
TOVREL_API std::string NarrowText(const wchar_t* text, int length, UINT codePage, BOOL* usedDefault);

// As WidenText and NarrowText with -1, for zero-terminated text whose zero is known to
// be at `text[length]` or before (a standard string's data and size): faster on long
// text, which is read once.
TOVREL_API std::wstring WidenTerminated(const char* text, int length, UINT codePage);
TOVREL_API std::string NarrowTerminated(const wchar_t* text, int length, UINT codePage);

// Convert `length` units (1 or more; zeros are converted like any other unit) into
// `out`, which has room for `capacity` units, and return the number written, or 0 when
// the conversion fails or does not fit: what one call of the platform converter gives.
TOVREL_API int WidenInto(const char* text, int length, UINT codePage, wchar_t* out, int capacity);
TOVREL_API int NarrowInto(const wchar_t* text, int length, UINT codePage, char* out, int capacity);

}  // namespace framework
}  // namespace tovrel
