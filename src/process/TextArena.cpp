#include "TextArena.h"

#include <windows.h>

#include <cstring>

namespace tovrel {
namespace process {
namespace {

const size_t kGranularity = 64 * 1024;      // of reservations
const size_t kPage = 4096;
const size_t kCommitStep = 1024 * 1024;     // pages are committed 1 MiB at a time at least
const size_t kFirstReservation = 1024 * 1024;
const size_t kMaxBytes = static_cast<size_t>(-1) / 2;

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

}  // namespace

TextArena::~TextArena() { ReleaseAll(); }

void TextArena::ReleaseAll()
{
    for (size_t i = 0; i < m_partCount; ++i) VirtualFree(m_parts[i].base, 0, MEM_RELEASE);
    m_partCount = 0;
    m_base = nullptr;
    m_reserved = m_committed = m_released = 0;
}

bool TextArena::MakeRoom(size_t units)
{
    if (units > kMaxBytes / sizeof(wchar_t) - m_length) return false;
    const size_t needed = (m_length + units) * sizeof(wchar_t);
    if (needed <= m_committed) return true;
    if (needed > m_reserved) {
        // The address space grows to four times what is needed, so that it moves rarely,
        // or less where that is not to be had. In place it may grow by just what is
        // needed; a move always leaves a quarter more, so that moves stay rare as memory
        // runs short (each copies the text).
        const size_t exact = RoundUp(needed, kGranularity);
        const size_t ample =
            needed > kMaxBytes / 4 ? exact
                                   : RoundUp(needed < kFirstReservation / 4 ? kFirstReservation : needed * 4, kGranularity);
        const size_t half = needed > kMaxBytes / 2 ? exact : RoundUp(needed * 2, kGranularity);
        const size_t quarter = RoundUp(needed + needed / 4, kGranularity);
        const bool grown = Extend(ample - m_reserved) || Extend(quarter - m_reserved) || Extend(exact - m_reserved) ||
                           Move(ample) || Move(half) || Move(quarter);
        if (!grown) return false;
    }
    return Commit(needed);
}

// Commits the pages up to `bytes` (and a step ahead where the reservation allows).
bool TextArena::Commit(size_t bytes)
{
    size_t target = RoundUp(bytes, kPage);
    if (target - m_committed < kCommitStep) target = m_committed + kCommitStep;
    if (target > m_reserved) target = RoundUp(bytes, kPage);
    const bool committed = ForEachPart(m_committed, target, [](char* at, size_t size) {
        return VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
    });
    if (committed) m_committed = target;
    return committed;
}

// Calls `step` for the piece of every reservation that lies in [from, to) of the run (a
// platform call on pages never spans two reservations); stops at the first false.
template <typename Step> bool TextArena::ForEachPart(size_t from, size_t to, Step step)
{
    char* const base = reinterpret_cast<char*>(m_base);
    for (size_t i = 0; i < m_partCount; ++i) {
        const size_t partStart = static_cast<size_t>(m_parts[i].base - base);
        const size_t partEnd = partStart + m_parts[i].size;
        const size_t start = from > partStart ? from : partStart;
        const size_t end = to < partEnd ? to : partEnd;
        if (start < end && !step(base + start, end - start)) return false;
    }
    return true;
}

// Reserves `bytes` more address space right after the run (the first reservation
// anywhere).
bool TextArena::Extend(size_t bytes)
{
    if (m_partCount == kMaxParts) return false;
    char* const at = m_base ? reinterpret_cast<char*>(m_base) + m_reserved : nullptr;
    void* const got = VirtualAlloc(at, bytes, MEM_RESERVE, PAGE_READWRITE);
    if (!got) return false;
    if (at && got != at) {
        VirtualFree(got, 0, MEM_RELEASE);
        return false;
    }
    m_parts[m_partCount++] = Part{static_cast<char*>(got), bytes};
    if (!m_base) m_base = static_cast<wchar_t*>(got);
    m_reserved += bytes;
    return true;
}

// Moves the text to a new reservation of `bytes` elsewhere: the one copy, when the
// address space after the run is taken.
bool TextArena::Move(size_t bytes)
{
    if (!m_base) return Extend(bytes);
    void* const got = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE);
    if (!got) return false;
    const size_t used = RoundUp(m_length * sizeof(wchar_t), kPage);
    if (used > 0 && !VirtualAlloc(got, used, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(got, 0, MEM_RELEASE);
        return false;
    }
    std::memcpy(got, m_base, m_length * sizeof(wchar_t));
    const size_t length = m_length;
    ReleaseAll();
    m_parts[m_partCount++] = Part{static_cast<char*>(got), bytes};
    m_base = static_cast<wchar_t*>(got);
    m_reserved = bytes;
    m_committed = used;
    m_length = length;
    return true;
}

void TextArena::ReleaseBefore(size_t units)
{
    const size_t end = units * sizeof(wchar_t) / kPage * kPage;
    if (end <= m_released) return;
    ForEachPart(m_released, end, [](char* at, size_t size) { return VirtualFree(at, size, MEM_DECOMMIT) != 0; });
    m_released = end;
}

}  // namespace process
}  // namespace tovrel
