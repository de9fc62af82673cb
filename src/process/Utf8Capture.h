// The captured output, decoded from UTF-8 as one stream while it arrives: a sequence
// that a read cuts in two waits for its remaining bytes, so the text is the one the
// whole output gives at once, whatever the read boundaries.
#pragma once

#include "TextArena.h"

#include <cstddef>

namespace tovrel {
namespace process {

// The text goes into a TextArena as it is decoded: it is never copied while it grows.
// When memory runs out the capture fails: what arrives after that is passed over.
class Utf8Capture {
public:
    // Bytes a caller's block must have writable before it (see Append).
    static const size_t kHeadroom = 3;

    Utf8Capture() = default;
    // False when memory ran out: the capture failed.
    bool Good() const { return m_good; }
    void Fail() { m_good = false; }
    // Decodes `count` bytes read elsewhere, in place: the block may be changed, and so
    // may the kHeadroom bytes before it (an unfinished sequence carried from the last
    // block is put there).
    void Append(char* bytes, size_t count);
    // Decodes what is still carried (an incomplete sequence at the end of the output).
    void Finish();
    // The text decoded so far.
    TextArena& Text() { return m_text; }

private:
    bool Decode(const char* bytes, size_t count);

    // The bytes of an unfinished sequence (at most 3) that the last block ended with.
    char m_carried[kHeadroom] = {};
    size_t m_carriedCount = 0;
    TextArena m_text;
    bool m_good = true;
};

}  // namespace process
}  // namespace tovrel
