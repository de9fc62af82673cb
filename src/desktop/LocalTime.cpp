// Local date and time strings, file creation times, and seconds since 1970 from
// calendar fields or from date text.
#include "CommonOperation.h"
#include "DesktopFunctions.h"

#include "framework/Handles.h"
#include "framework/OleVariant.h"

#include <ctime>
#include <cwchar>

using tovrel::framework::FileHandle;

namespace {

const int kTimeBuffer = 128;

CString FormatLocalNow(const wchar_t* format)
{
    const __time64_t now = _time64(nullptr);
    struct tm local;
    if (_localtime64_s(&local, &now) != 0) return CString();
    wchar_t text[kTimeBuffer];
    const size_t length = std::wcsftime(text, kTimeBuffer, format, &local);
    return CString(text, static_cast<int>(length));
}

// Writes `value` as `count` decimal digits, zero-padded, and returns the end.
wchar_t* PutDigits(wchar_t* out, unsigned value, int count)
{
    for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = static_cast<wchar_t>(L'0' + value % 10);
    return out + count;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsCalendarTime(const SYSTEMTIME& time)
{
    return time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
           time.wDay <= DaysInMonth(time.wYear, time.wMonth) && time.wHour <= 23 && time.wMinute <= 59 &&
           time.wSecond <= 59;
}

// The fields read as local time, daylight saving decided by the C runtime; -1 when the
// runtime's 64-bit time cannot represent them.
__time64_t LocalFieldsToSeconds(const SYSTEMTIME& time)
{
    struct tm fields = {};
    fields.tm_year = time.wYear - 1900;
    fields.tm_mon = time.wMonth - 1;
    fields.tm_mday = time.wDay;
    fields.tm_hour = time.wHour;
    fields.tm_min = time.wMinute;
    fields.tm_sec = time.wSecond;
    fields.tm_isdst = -1;
    return _mktime64(&fields);
}

enum class CreationTime { NotOpened, Unreadable, Read };

// Opens the file or folder for reading, writers excluded, and reads its creation time
// in local time into `time`, which is left untouched unless the time was read.
CreationTime ReadCreationTime(const wchar_t* path, SYSTEMTIME& time)
{
    if (!path) return CreationTime::NotOpened;
    const FileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return CreationTime::NotOpened;
    FILETIME created, local;
    SYSTEMTIME fields;
    if (!::GetFileTime(file.get(), &created, nullptr, nullptr) || !::FileTimeToLocalFileTime(&created, &local) ||
        !::FileTimeToSystemTime(&local, &fields))
        return CreationTime::Unreadable;
    time = fields;
    return CreationTime::Read;
}

}  // namespace

CString CCommonOperation::GetPCLocalDate() { return FormatLocalNow(L"%Y%m%d"); }

CString CCommonOperation::GetPCLocalTime() { return FormatLocalNow(L"%H%M%S"); }

CString CCommonOperation::GetPCLocalUTime()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t digits[10];
    wchar_t* out = PutDigits(digits, now.wHour, 2);
    out = PutDigits(out, now.wMinute, 2);
    out = PutDigits(out, now.wSecond, 2);
    PutDigits(out, now.wMilliseconds, 4);
    return CString(digits, 10);
}

int CCommonOperation::GetFileCreateTime(const wchar_t* path, SYSTEMTIME& time)
{
    return ReadCreationTime(path, time) == CreationTime::NotOpened ? 0 : 1;
}

int CCommonOperation::GetFileCreateTime(const wchar_t* path, __int64& time)
{
    SYSTEMTIME fields;
    const CreationTime result = ReadCreationTime(path, fields);
    if (result == CreationTime::Read) time = SystemTimeToTimet(fields);
    return result == CreationTime::NotOpened ? 0 : 1;
}

__int64 CCommonOperation::SystemTimeToTimet(SYSTEMTIME time)
{
    return IsCalendarTime(time) ? LocalFieldsToSeconds(time) : -1;
}

CTime GetTimeFromString(const CString& text)
{
    tovrel::framework::COleVariant value(text);
    value.ChangeType(VT_DATE);
    SYSTEMTIME fields;
    if (!::VariantTimeToSystemTime(value.Value().date, &fields)) throw COleException(E_INVALIDARG);
    if (fields.wYear < 1900) return CTime(0);
    const __time64_t seconds = LocalFieldsToSeconds(fields);
    if (seconds == -1) throw COleException(E_INVALIDARG);
    return CTime(seconds);
}
