#include "TextArena.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace tovrel {
namespace process {
namespace {

using framework::StringData;

const size_t kPage = 4096;
const size_t kGranularity = 64 * 1024;  // of reservations: no reservation spans such a step
const size_t kCommitStep = 512 * 1024;        // units: pages are committed 1 MiB at a time at least
const size_t kFirstReservation = 512 * 1024;  // units
const size_t kMostAhead = 32 * 1024 * 1024;   // units reserved past what is needed
// Texts shorter than this are copied into a string block of the ordinary kinds.
const size_t kShortText = 256 * 1024;
const size_t kMaxUnits = 0x7FFFFFFF / sizeof(wchar_t);
const int kUnit = static_cast<int>(sizeof(wchar_t));

std::uintptr_t RoundUp(std::uintptr_t value, std::uintptr_t step) { return (value + step - 1) / step * step; }

}  // namespace

TextArena::~TextArena() { Release(); }

void TextArena::Release()
{
    if (m_data) framework::FreeStringData(m_data);
    m_data = nullptr;
    m_length = m_released = 0;
}

wchar_t* TextArena::Chars() const { return m_data ? reinterpret_cast<wchar_t*>(m_data + 1) : nullptr; }

bool TextArena::MakeRoom(size_t units)
{
    if (units > kMaxUnits - m_length) return false;
    const size_t needed = m_length + units;
    if (m_data && needed <= static_cast<size_t>(m_data->capacity)) return true;
    // A step ahead, so that pages are committed in few calls; the address space to twice
    // what is needed, but at most 64 MiB ahead (the result keeps what its text ends in),
    // so that it moves rarely, or less where that is not to be had.
    const size_t ample = needed < kMaxUnits - kCommitStep ? needed + kCommitStep : needed;
    const size_t ahead = needed < kMostAhead ? needed : kMostAhead;
    const size_t reserve = needed < kFirstReservation ? kFirstReservation : needed < kMaxUnits - ahead ? needed + ahead : needed;
    StringData* grown = nullptr;
    if (!m_data) {
        grown = framework::ReserveStringData(ample, reserve, kUnit);
        if (!grown) grown = framework::ReserveStringData(needed, needed, kUnit);
    } else {
        m_data->length = static_cast<int>(m_length);  // what a move copies
        grown = framework::GrowReservedStringData(m_data, ample, reserve, kUnit);
        if (!grown) grown = framework::GrowReservedStringData(m_data, needed, needed, kUnit);
    }
    if (!grown) return false;
    m_data = grown;
    return true;
}

void TextArena::ReleaseBefore(size_t units)
{
    if (!m_data) return;
    // The page that holds the block's header stays.
    const std::uintptr_t chars = reinterpret_cast<std::uintptr_t>(Chars());
    std::uintptr_t from = RoundUp(chars, kPage) + m_released;
    const std::uintptr_t to = (chars + units * sizeof(wchar_t)) / kPage * kPage;
    if (to <= from) return;
    m_released = to - RoundUp(chars, kPage);
    while (from < to) {
        const std::uintptr_t step = (from / kGranularity + 1) * kGranularity;
        const std::uintptr_t end = step < to ? step : to;
        VirtualFree(reinterpret_cast<void*>(from), end - from, MEM_DECOMMIT);
        from = end;
    }
}

bool TextArena::HandOver(CString& output)
{
    if (m_length < kShortText) {
        try {
            output = CString(Text(), static_cast<int>(m_length));
        } catch (const std::bad_alloc&) {
            output.Empty();
            Release();
            return false;
        }
        Release();
        return true;
    }
    m_data->length = static_cast<int>(m_length);
    Chars()[m_length] = 0;
    framework::TrimReservedStringData(m_data, kUnit);
    output = CString::Adopt(m_data);
    m_data = nullptr;
    m_length = m_released = 0;
    return true;
}

}  // namespace process
}  // namespace tovrel
