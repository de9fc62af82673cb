// Result texts made from characters of the document. Most are a few characters long (a
// name, a short value): copying them with a loop of our own is several times faster than
// a call to the C runtime's memcpy, whose start-up cost dominates for a few bytes (its
// build for this platform moves short runs by string instructions).
#include "MarkupInternal.h"
#include "framework/StringBlocks.h"

#include <cstring>

namespace tovrel {
namespace xml {

namespace {
const int kLongestCopiedByLoop = 32;
const int kWord = 8;  // characters copied at once
}

void ShortBlocks::Refill() { count_ = tovrel::framework::TakeStringBlocks(Room, sizeof(wchar_t), blocks_, kBatch); }

void ShortBlocks::Release()
{
    while (count_) tovrel::framework::FreeStringData(blocks_[--count_]);
}

CString MakeText(const wchar_t* text, int length, int readable)
{
    if (length <= 0) return CString();
    // A block of the exact size from the string manager, filled and handed over: no
    // fill, no unsharing check, no second pass.
    tovrel::framework::StringData* const data = tovrel::framework::AllocateStringData(length, sizeof(wchar_t));
    wchar_t* const out = reinterpret_cast<wchar_t*>(data + 1);
    if (length < kWord && readable >= kWord && data->capacity >= kWord - 1) {
        // The smallest block has room for a word less its terminator: one copy of fixed
        // size, with no loop whose end depends on the length, and the zeros put back.
        std::memcpy(out, text, sizeof(wchar_t) * kWord);
        out[data->capacity] = 0;
    } else if (length > kLongestCopiedByLoop) {
        std::memcpy(out, text, sizeof(wchar_t) * static_cast<size_t>(length));
    } else {
        for (int i = 0; i < length; ++i) out[i] = text[i];
    }
    data->length = length;
    out[length] = 0;
    return CString::Adopt(data);
}

}  // namespace xml
}  // namespace tovrel
