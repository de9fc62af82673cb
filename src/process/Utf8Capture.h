// The captured output, decoded from UTF-8 as one stream while it arrives: a sequence
// that a read cuts in two waits for its remaining bytes, so the text is the one the
// whole output gives at once, whatever the read boundaries.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tovrel {
namespace process {

class Utf8Capture {
public:
    static const size_t kReadSize = 64 * 1024;

    Utf8Capture();
    // Where the next read puts its bytes: kReadSize bytes of room.
    char* ReadSlot() { return m_bytes.get() + m_carried; }
    // Decodes the `count` bytes just read into the slot, with those carried before.
    void Commit(size_t count);
    // Decodes `count` (at most kReadSize) bytes read elsewhere.
    void Append(const char* bytes, size_t count)
    {
        std::memcpy(ReadSlot(), bytes, count);
        Commit(count);
    }
    // Decodes what is still carried (an incomplete sequence at the end of the output)
    // and hands the text over.
    std::wstring Finish();

private:
    void Decode(const char* bytes, size_t count);

    // The carried bytes of an unfinished sequence (at most 3), then the slot.
    std::unique_ptr<char[]> m_bytes;
    size_t m_carried = 0;
    // The text in pieces of about kPieceUnits, each allocated once, joined at the end:
    // collecting it never copies what was collected.
    static const size_t kPieceUnits = 1024 * 1024;
    std::vector<std::wstring> m_pieces;
    std::wstring m_text;  // the piece being filled
};

}  // namespace process
}  // namespace tovrel
