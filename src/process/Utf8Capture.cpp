#include "Utf8Capture.h"

#include "framework/CodePage.h"
#include "framework/AsciiBlocks.h"
#include "framework/Utf8Cut.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace tovrel {
namespace process {
namespace {

// Zero bytes end the text of a zero-terminated result; they are left out, so that the
// text after them is kept. (No byte of a UTF-8 sequence is zero.)
size_t WithoutZeros(char* bytes, size_t count)
{
    char* zero = static_cast<char*>(std::memchr(bytes, 0, count));
    if (!zero) return count;
    char* out = zero;
    for (const char* in = zero; in != bytes + count; ++in) {
        if (*in) *out++ = *in;
    }
    return static_cast<size_t>(out - bytes);
}

}  // namespace

void Utf8Capture::Append(char* bytes, size_t count)
{
    if (!m_good) return;
    char* const start = bytes - m_carriedCount;
    std::memcpy(start, m_carried, m_carriedCount);
    const size_t total = WithoutZeros(start, m_carriedCount + count);
    // The rest starts a sequence whose remaining bytes have not arrived.
    const unsigned char* const all = reinterpret_cast<const unsigned char*>(start);
    const size_t complete = tovrel::framework::FirstUtf8SequenceCrossing(all, 0, total);
    m_good = Decode(start, complete);
    m_carriedCount = total - complete;
    std::memcpy(m_carried, start + complete, m_carriedCount);
}

void Utf8Capture::Finish()
{
    if (m_good) m_good = Decode(m_carried, m_carriedCount);
    m_carriedCount = 0;
}

bool Utf8Capture::Decode(const char* bytes, size_t count)
{
    if (count == 0) return true;
    // At most one UTF-16 unit per byte.
    if (!m_text.MakeRoom(count)) return false;
    wchar_t* const out = m_text.End();
    const unsigned char* const in = reinterpret_cast<const unsigned char*>(bytes);
    // ASCII bytes are their own characters and never part of a longer sequence, so the
    // runs between them go to the converter on their own, with the result it gives for
    // the whole text. Units never outnumber the bytes before them, so `out` has room for
    // the bytes still to come from `units` on.
    static const bool blocks = tovrel::framework::HasAsciiBlocks();
    size_t units = 0;
    for (size_t i = 0; i < count;) {
        if (in[i] < 0x80) {
            const size_t ascii = tovrel::framework::WidenAscii(in + i, count - i, out + units, blocks);
            units += ascii;
            i += ascii;
            continue;
        }
        size_t end = i;
        while (end < count && in[end] >= 0x80) ++end;
        const int converted = tovrel::framework::WidenInto(bytes + i, static_cast<int>(end - i), CP_UTF8, out + units,
                                                           static_cast<int>(end - i));
        units += static_cast<size_t>(converted > 0 ? converted : 0);
        i = end;
    }
    m_text.Grow(units);
    return true;
}

}  // namespace process
}  // namespace tovrel
