// Result texts made from characters of the document. Most are a few characters long (a
// name, a short value): copying them with a loop of our own is several times faster than
// a call to the C runtime's memcpy, whose start-up cost dominates for a few bytes (its
// build for this platform moves short runs by string instructions).
#include "MarkupInternal.h"

namespace tovrel {
namespace xml {

namespace {
const int kLongestCopiedByLoop = 32;
}

CString MakeText(const wchar_t* text, int length)
{
    if (length <= 0) return CString();
    if (length > kLongestCopiedByLoop) return CString(text, length);
    CString made(L' ', length);
    wchar_t* const out = made.GetBuffer();  // the string's own block: no copy, no call
    for (int i = 0; i < length; ++i) out[i] = text[i];
    return made;
}

}  // namespace xml
}  // namespace tovrel
