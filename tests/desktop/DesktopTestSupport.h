// Helpers shared by the desktop tests: the C runtime's time zone for one scope, unique
// temporary paths and folders, and bounded waiting.
#pragma once

#include <windows.h>

#include "TempFolder.h"

#include <cstdlib>
#include <ctime>
#include <string>

// Sets the C runtime's time zone (the TZ variable, e.g. "CST-8" for UTC+8) for one
// scope; the library shares the runtime, so its local-time conversions follow.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        Set(zone);
    }
    ~TimeZone() { Set(m_had ? m_old.c_str() : ""); }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    static void Set(const char* zone)
    {
        _putenv_s("TZ", zone);
        _tzset();
    }
    bool m_had = false;
    std::string m_old;
};

// A path in the temporary folder no other test uses (nothing is made there): prefix,
// process id, a counter.
inline std::wstring UniqueTempPath(const wchar_t* prefix)
{
    static int counter = 0;
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + prefix + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter);
}

// Calls `condition` every 20 ms until it holds or `milliseconds` have passed.
template <typename Condition> bool WaitFor(Condition condition, DWORD milliseconds = 10000)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(20);
    }
}
