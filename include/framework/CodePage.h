// Conversions between UTF-16 and narrow text in a given code page: the one place
// where the framework and the library call the platform converter.
//
// Both convert `length` units (-1: up to the first zero, which is not converted) with
// flags 0 and no default character, with the result a single call of the platform
// converter gives, but in one pass and without an oversized, zero-filled buffer.
// A failed conversion gives an empty result.
#pragma once

#include "TovrelApi.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace tovrel {
namespace framework {

TOVREL_API std::wstring WidenText(const char* text, int length, UINT codePage);
TOVREL_API std::string NarrowText(const wchar_t* text, int length, UINT codePage);

}  // namespace framework
}  // namespace tovrel
