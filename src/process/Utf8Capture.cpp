#include "Utf8Capture.h"

#include "framework/CodePage.h"
#include "framework/AsciiBlocks.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace tovrel {
namespace process {
namespace {

// Bytes a sequence announces by its lead byte (1 for anything that is no lead byte:
// the converter decides about those on its own).
size_t AnnouncedLength(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The length of the part of `bytes` that no sequence reaches past: the rest is the
// start of a sequence whose remaining bytes have not arrived.
size_t CompletePart(const unsigned char* bytes, size_t count)
{
    const size_t from = count > 3 ? count - 3 : 0;
    for (size_t p = from; p < count; ++p) {
        if (p + AnnouncedLength(bytes[p]) > count) return p;
    }
    return count;
}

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

// Widens the run of ASCII bytes at the start into `out`, which has room for `count`
// units, and returns its length: in vector blocks where the processor has them, else
// found 8 bytes at a time and copied.
size_t WidenAsciiRun(const unsigned char* bytes, size_t count, wchar_t* out)
{
    static const bool blocks = tovrel::framework::HasAsciiBlocks();
    size_t i = 0;
    if (blocks && count >= 16) {
        i = tovrel::framework::WidenAsciiRun(bytes, count, out);
        if (i < count - count % 16) return i;  // stopped before a byte that is not ASCII
    }
    const size_t start = i;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < count && bytes[i] < 0x80) ++i;
    for (size_t k = start; k < i; ++k) out[k] = bytes[k];
    return i;
}

}  // namespace

void Utf8Capture::Append(char* bytes, size_t count)
{
    if (!m_good) return;
    char* const start = bytes - m_carriedCount;
    std::memcpy(start, m_carried, m_carriedCount);
    const size_t total = WithoutZeros(start, m_carriedCount + count);
    const size_t complete = CompletePart(reinterpret_cast<const unsigned char*>(start), total);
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
    size_t units = 0;
    for (size_t i = 0; i < count;) {
        const size_t ascii = WidenAsciiRun(in + i, count - i, out + units);
        units += ascii;
        i += ascii;
        if (i == count) break;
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
