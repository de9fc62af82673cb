// Conversions between UTF-16 and narrow text in a given code page: the one place
// where the framework and the library call the platform converter.
//
// Both convert `length` units (-1: up to the first zero, which is not converted)
// with flags 0 and no default character, in one pass into a buffer sized by an upper
// bound, asking the converter for the exact size only if the bound was too small.
// A failed conversion gives an empty result.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace tovrel {
namespace framework {

// The most bytes one UTF-16 code unit can need in `codePage`.
inline int MaxBytesPerUnit(UINT codePage)
{
    if (codePage == CP_UTF8) return 3;  // a surrogate pair, two units, takes four bytes
    CPINFO info;
    return GetCPInfo(codePage, &info) && info.MaxCharSize > 0 ? static_cast<int>(info.MaxCharSize) : 4;
}

inline std::wstring WidenText(const char* text, int length, UINT codePage)
{
    if (!text) return std::wstring();
    if (length < 0) length = static_cast<int>(std::strlen(text));
    if (length == 0) return std::wstring();
    // Every code page needs at least one byte for each UTF-16 code unit it yields.
    std::wstring result(static_cast<size_t>(length), L'\0');
    int units = MultiByteToWideChar(codePage, 0, text, length, &result[0], length);
    if (units <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
        if (units > 0) {
            result.assign(static_cast<size_t>(units), L'\0');
            units = MultiByteToWideChar(codePage, 0, text, length, &result[0], units);
        }
    }
    result.resize(units > 0 ? static_cast<size_t>(units) : 0);
    return result;
}

inline std::string NarrowText(const wchar_t* text, int length, UINT codePage)
{
    if (!text) return std::string();
    if (length < 0) length = static_cast<int>(std::wcslen(text));
    if (length == 0) return std::string();
    const long long bound = static_cast<long long>(length) * MaxBytesPerUnit(codePage);
    int capacity = bound > 0x7FFFFFFF ? 0 : static_cast<int>(bound);
    std::string result;
    int bytes = 0;
    if (capacity > 0) {
        result.assign(static_cast<size_t>(capacity), '\0');
        bytes = WideCharToMultiByte(codePage, 0, text, length, &result[0], capacity, nullptr, nullptr);
    }
    if (bytes <= 0 && (capacity == 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER)) {
        bytes = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            result.assign(static_cast<size_t>(bytes), '\0');
            bytes = WideCharToMultiByte(codePage, 0, text, length, &result[0], bytes, nullptr, nullptr);
        }
    }
    result.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    // The bound overshoots most for ASCII text; give the surplus back on large results.
    if (result.capacity() > 2 * result.size() + 4096) result.shrink_to_fit();
    return result;
}

}  // namespace framework
}  // namespace tovrel
