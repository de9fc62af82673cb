// Conversions between bytes in a code page and UTF-16 that say whether anything was
// lost, and the character boundaries that let large inputs be converted in pieces.
#pragma once

#include <string>

namespace tovrel {
namespace cli {

const unsigned kCodePageUtf8 = 65001;
const unsigned kCodePageUtf16le = 1200;

// `size` bytes in `codePage` (UTF-16LE too) as UTF-16. A byte sequence that is not a
// character there becomes '?' (UTF-8, UTF-16) or the platform's replacement, and sets
// `*exact` to false; it is left as it was otherwise.
std::wstring DecodeBytes(unsigned codePage, const char* bytes, size_t size, bool& exact);
// UTF-16 in `codePage` (UTF-16LE too). A character the code page lacks, or a lone
// surrogate, becomes '?' and sets `*exact` to false.
std::string EncodeText(unsigned codePage, const wchar_t* text, size_t size, bool& exact);

// How many of the first `size` bytes (which start on a character boundary) make whole
// characters: the rest begins a character whose other bytes have not come yet.
size_t WholeCharacters(unsigned codePage, const char* bytes, size_t size);

// True when every byte sequence of `bytes` is UTF-8.
bool IsUtf8(const std::string& bytes);
// True when `bytes` has a byte of 0x80 or above.
bool HasNonAscii(const std::string& bytes);

}  // namespace cli
}  // namespace tovrel
