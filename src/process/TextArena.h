// The captured text while it is collected: UTF-16 units in one run of reserved address
// space whose pages are committed as the text grows, so that growing never copies what
// was collected (the reservation is extended where it ends, and only moved when the
// address space after it is taken). Running out of memory or address space is a false
// result, never an exception.
#pragma once

#include <cstddef>

namespace tovrel {
namespace process {

class TextArena {
public:
    TextArena() = default;
    ~TextArena();  // releases the address space
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // Makes room for `units` more units after the text; false when memory runs out (the
    // text is kept as it was).
    bool MakeRoom(size_t units);
    // Where the next units go: the room MakeRoom made.
    wchar_t* End() { return m_base + m_length; }
    // The units just written at End() become part of the text.
    void Grow(size_t units) { m_length += units; }

    const wchar_t* Text() const { return m_base; }
    size_t Length() const { return m_length; }
    // Gives back the whole pages that lie before unit `units` (they are no longer
    // readable): used while the text moves into its final buffer, piece by piece.
    void ReleaseBefore(size_t units);

private:
    bool Commit(size_t bytes);
    bool Extend(size_t bytes);
    bool Move(size_t bytes);
    template <typename Step> bool ForEachPart(size_t from, size_t to, Step step);
    void ReleaseAll();

    static const size_t kMaxParts = 32;
    struct Part {
        char* base;
        size_t size;
    };
    // The reservations that make up the run, in address order.
    Part m_parts[kMaxParts] = {};
    size_t m_partCount = 0;
    wchar_t* m_base = nullptr;
    size_t m_reserved = 0;   // bytes
    size_t m_committed = 0;  // bytes
    size_t m_released = 0;   // bytes at the front given back by ReleaseBefore
    size_t m_length = 0;     // units
};

}  // namespace process
}  // namespace tovrel
