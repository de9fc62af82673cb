// The captured text while it is collected: UTF-16 units in one string block of reserved
// address space (the string manager's kind for long texts), whose pages are committed as
// the text grows, so that growing never copies what was collected (the reservation is
// extended where it ends, and only moved when the address space after it is taken).
// The block then becomes the CString result as it is. Running out of memory or address
// space is a false result, never an exception.
#pragma once

#include "framework/CString.h"

#include <cstddef>

namespace tovrel {
namespace process {

class TextArena {
public:
    TextArena() = default;
    ~TextArena();  // releases the block unless it was handed over
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // Makes room for `units` more units after the text; false when memory runs out (the
    // text is kept as it was).
    bool MakeRoom(size_t units);
    // Where the next units go: the room MakeRoom made.
    wchar_t* End() { return Chars() + m_length; }
    // The units just written at End() become part of the text.
    void Grow(size_t units) { m_length += units; }

    const wchar_t* Text() const { return Chars(); }
    size_t Length() const { return m_length; }
    // Gives back the whole pages of the text that lie before unit `units` (they are no
    // longer readable): used while the text is copied into a buffer, piece by piece.
    void ReleaseBefore(size_t units);
    // The text becomes `output`: the block itself for a long text, with what lies past
    // the text given back; a copy for a short one (not worth address space of its own).
    // False, with `output` empty, when memory runs out. The arena is empty after it.
    bool HandOver(CString& output);

private:
    wchar_t* Chars() const;
    void Release();

    framework::StringData* m_data = nullptr;
    size_t m_length = 0;     // units
    size_t m_released = 0;   // bytes of the text given back by ReleaseBefore
};

}  // namespace process
}  // namespace tovrel
