// Encodings shared by the XML sources: charset names and their code pages, and the
// conversion between a code page (or UTF-8) and UTF-16.
#pragma once

#include "MarkupInternal.h"

#include <string>

namespace tovrel {
namespace xml {

struct CharsetName {
    const wchar_t* name;
    int codePage;
};
extern const CharsetName kCharsetNames[];
extern const int kCharsetNameCount;

const int kCodePageUtf16 = 1200;
const int kCodePageUtf32 = 65005;

// One conversion between encodings, by name (an empty name or one without code page is
// the ANSI code page). `lost` is set when a character had no representation.
class EncodingConverter {
public:
    EncodingConverter(const wchar_t* toEncoding, const wchar_t* fromEncoding);
    // Bytes in the source encoding to UTF-16.
    std::wstring ToUtf16(const char* bytes, int length) const;
    // The same, made straight in a string's own block: one pass over the bytes and no
    // copy of the result (a document's text can be hundreds of megabytes).
    CString ToUtf16Text(const char* bytes, int length) const;
    // UTF-16 to bytes in the target encoding.
    std::string FromUtf16(const wchar_t* text, int length);
    bool Lost() const { return lost_; }

private:
    int toCodePage_;
    int fromCodePage_;
    bool lost_ = false;
};

}  // namespace xml
}  // namespace tovrel
