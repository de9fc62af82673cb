// Result texts made from characters of the document. Most are a few characters long (a
// name, a short value): copying them with a loop of our own is several times faster than
// a call to the C runtime's memcpy, whose start-up cost dominates for a few bytes (its
// build for this platform moves short runs by string instructions).
#include "MarkupInternal.h"

#include <cstring>

namespace tovrel {
namespace xml {

namespace {
const int kLongestCopiedByLoop = 32;
const int kWord = 8;  // characters copied at once
}

CString MakeText(const wchar_t* text, int length, int readable)
{
    if (length <= 0) return CString();
    if (length < kWord && readable >= kWord) {
        // The smallest block has room for a word less its terminator: one copy of fixed
        // size, with no loop whose end depends on the length, and the zeros put back.
        CString made(L' ', 1);
        if (made.GetAllocLength() >= kWord - 1) {
            wchar_t* const out = made.GetBuffer();
            std::memcpy(out, text, sizeof(wchar_t) * kWord);
            out[made.GetAllocLength()] = 0;
            made.ReleaseBuffer(length);
            return made;
        }
    }
    if (length > kLongestCopiedByLoop) return CString(text, length);
    CString made(L' ', length);
    wchar_t* const out = made.GetBuffer();  // the string's own block: no copy, no call
    for (int i = 0; i < length; ++i) out[i] = text[i];
    return made;
}

}  // namespace xml
}  // namespace tovrel
