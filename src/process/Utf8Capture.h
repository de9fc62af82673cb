// The captured output, decoded from UTF-8 as one stream while it arrives: a sequence
// that a read cuts in two waits for its remaining bytes, so the text is the one the
// whole output gives at once, whatever the read boundaries.
#pragma once

#include "TextArena.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace tovrel {
namespace process {

// The text goes into a TextArena as it is decoded: it is never copied while it grows.
// When memory runs out the capture fails: what arrives after that is passed over.
class Utf8Capture {
public:
    static const size_t kReadSize = 256 * 1024;

    Utf8Capture();
    // False when memory ran out (for the slot or the text): the capture failed.
    bool Good() const { return m_good; }
    void Fail() { m_good = false; }
    // Decodes `count` (at most kReadSize) bytes read elsewhere.
    void Append(const char* bytes, size_t count)
    {
        if (!m_good) return;
        std::memcpy(m_bytes.get() + m_carried, bytes, count);
        Commit(count);
    }
    // Decodes what is still carried (an incomplete sequence at the end of the output).
    void Finish();
    // The text decoded so far.
    TextArena& Text() { return m_text; }

private:
    void Commit(size_t count);
    bool Decode(const char* bytes, size_t count);

    // The carried bytes of an unfinished sequence (at most 3), then room for a read.
    std::unique_ptr<char[]> m_bytes;
    size_t m_carried = 0;
    TextArena m_text;
    bool m_good;
};

}  // namespace process
}  // namespace tovrel
