// CTime: the framework's calendar-time value, seconds since 1970-01-01 00:00:00 UTC as
// the C runtime's 64-bit time counts them.
#pragma once

#include <ctime>

class CTime {
public:
    CTime() noexcept = default;
    CTime(__time64_t time) noexcept : m_time(time) {}

    __time64_t GetTime() const noexcept { return m_time; }

    friend bool operator==(CTime a, CTime b) noexcept { return a.m_time == b.m_time; }
    friend bool operator!=(CTime a, CTime b) noexcept { return a.m_time != b.m_time; }
    friend bool operator<(CTime a, CTime b) noexcept { return a.m_time < b.m_time; }
    friend bool operator>(CTime a, CTime b) noexcept { return a.m_time > b.m_time; }
    friend bool operator<=(CTime a, CTime b) noexcept { return a.m_time <= b.m_time; }
    friend bool operator>=(CTime a, CTime b) noexcept { return a.m_time >= b.m_time; }

private:
    __time64_t m_time = 0;
};
