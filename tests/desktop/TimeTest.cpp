// Local time strings against the platform's clock, file creation times, and seconds
// since 1970 from calendar fields and from date text.
#include "CommonOperation.h"
#include "DesktopFunctions.h"
#include "DesktopTestSupport.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

// Three WORD fields take at most five digits apiece, so 16 characters hold the text and its zero
// even for odd values. 4 March 2021 gives 20210304.
std::wstring DateDigits(const SYSTEMTIME& t)
{
    wchar_t text[16];
    swprintf(text, 16, L"%04d%02d%02d", t.wYear, t.wMonth, t.wDay);
    return text;
}

std::wstring TimeDigits(const SYSTEMTIME& t)
{
    wchar_t text[16];
    swprintf(text, 16, L"%02d%02d%02d", t.wHour, t.wMinute, t.wSecond);
    return text;
}

// Nothing is checked here, so the tests can also build dates that do not exist, such as month 13.
// Weekday and milliseconds stay zero.
SYSTEMTIME Fields(int year, int month, int day, int hour, int minute, int second)
{
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    return t;
}

// The weekday is left out of the comparison, so a difference there does not show.
bool SameFields(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

// A new empty file, deleted with its folder at the end of the scope.
class TempFile {
public:
    // The handle is closed at once, because a handle left open for writing would make later opens
    // that share no writing fail. A failed creation is not reported here; it shows when a test
    // opens the path.
    TempFile() : m_path(m_folder.Path(L"file"))
    {
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    const wchar_t* Path() const { return m_path.c_str(); }

private:
    // Must stay declared before m_path: members are built in declaration order, and the path is
    // made from the folder.
    const testing_support::TempFolder m_folder{L"tovrel_time_"};
    const std::wstring m_path;
};

}  // namespace

TEST(LocalTimeStrings, FollowThePlatformClock)
{
    // The strings are taken between two readings of the clock; they match one of them
    // unless a second boundary fell in between, so the check is repeated a few times.
    bool dateMatched = false, timeMatched = false;
    for (int attempt = 0; attempt < 5 && !(dateMatched && timeMatched); ++attempt) {
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        const CString date = CCommonOperation::GetPCLocalDate();
        const CString time = CCommonOperation::GetPCLocalTime();
        GetLocalTime(&after);
        // A match from an earlier attempt is kept, so the date and the time may succeed in
        // different rounds.
        dateMatched = dateMatched || date.Str() == DateDigits(before) || date.Str() == DateDigits(after);
        timeMatched = timeMatched || time.Str() == TimeDigits(before) || time.Str() == TimeDigits(after);
        EXPECT_EQ(date.GetLength(), 8);
        EXPECT_EQ(time.GetLength(), 6);
    }
    EXPECT_TRUE(dateMatched);
    EXPECT_TRUE(timeMatched);
}

TEST(LocalTimeStrings, MillisecondTimeIsTenDigitsBetweenTwoReadings)
{
    // Packs the clock fields into the number that the ten digits spell: 09:05:07.042 gives 90507 *
    // 10000 + 42 = 905070042, the value of "0905070042". The unsigned 64-bit factor is needed
    // because late hours pass the signed 32-bit limit: 23:59:59.999 gives 2359590999.
    auto value = [](const SYSTEMTIME& t) {
        return ((t.wHour * 100ull + t.wMinute) * 100 + t.wSecond) * 10000 + t.wMilliseconds;
    };
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    const CString text = CCommonOperation::GetPCLocalUTime();
    GetLocalTime(&after);
    // Fatal on purpose, since the checks below index the text up to position 9.
    ASSERT_EQ(text.GetLength(), 10) << text.GetString();
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(iswdigit(text[i])) << text.GetString();
    EXPECT_EQ(text[6], L'0');  // milliseconds take four digits, the first always 0
    // Base 10 is given outright; with base 0 the leading zero of a morning hour would make the
    // text octal.
    const unsigned long long got = std::wcstoull(text, nullptr, 10);
    if (value(before) <= value(after)) {  // not across midnight
        EXPECT_LE(value(before), got);
        EXPECT_LE(got, value(after));
    }
}

TEST(FileCreateTime, ReadsTheCreationTimeInLocalTime)
{
    TempFile file;
    FILETIME created, local;
    SYSTEMTIME expected;
    {
        // The expected value comes straight from the platform calls. FileTimeToLocalFileTime
        // applies the zone offset in force now, which suits a file created a moment ago.
        HANDLE handle = CreateFileW(file.Path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(GetFileTime(handle, &created, nullptr, nullptr));
        CloseHandle(handle);
        ASSERT_TRUE(FileTimeToLocalFileTime(&created, &local));
        ASSERT_TRUE(FileTimeToSystemTime(&local, &expected));
    }
    SYSTEMTIME time = {};
    ASSERT_EQ(CCommonOperation::GetFileCreateTime(file.Path(), time), 1);
    EXPECT_TRUE(SameFields(time, expected));

    // Starts at -2 because -1 is what SystemTimeToTimet gives for fields it refuses; a value left
    // unset can then be told from a failed conversion.
    __int64 seconds = -2;
    ASSERT_EQ(CCommonOperation::GetFileCreateTime(file.Path(), seconds), 1);
    // Ties the two overloads together: the seconds must equal the local fields passed through
    // SystemTimeToTimet.
    EXPECT_EQ(seconds, CCommonOperation::SystemTimeToTimet(expected));
    // A file made just now was made within a few seconds of the clock.
    EXPECT_LE(_time64(nullptr) - seconds, 60);
    EXPECT_GE(_time64(nullptr) - seconds, -2);
}

TEST(FileCreateTime, OpensFoldersToo)
{
    wchar_t folder[MAX_PATH];
    // The platform ends this path with a backslash, so that form has to open as well. CreateFileW
    // opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    GetTempPathW(MAX_PATH, folder);
    SYSTEMTIME time = {};
    EXPECT_EQ(CCommonOperation::GetFileCreateTime(folder, time), 1);
    // A loose lower bound that shows the structure was filled in, as its year was 0 before the
    // call.
    EXPECT_GE(time.wYear, 1980);
}

TEST(FileCreateTime, FailsLeavingTheTimeUntouched)
{
    const std::wstring missing = UniqueTempPath(L"tovrel_missing_");
    TempFile written;
    // Another handle writing to the file: the read handle, which shares no writing, cannot open.
    HANDLE writer = CreateFileW(written.Path(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // Four ways to fail: no such file, an empty path, a null path, and a file that exists but is
    // held open for writing.
    const wchar_t* paths[] = {missing.c_str(), L"", nullptr, written.Path()};
    for (const wchar_t* path : paths) {
        // Recognisable values go in before the call, so an output cleared or partly filled on
        // failure would show.
        SYSTEMTIME time = Fields(2001, 2, 3, 4, 5, 6);
        const SYSTEMTIME before = time;
        EXPECT_EQ(CCommonOperation::GetFileCreateTime(path, time), 0) << (path ? path : L"(null)");
        EXPECT_TRUE(SameFields(time, before));
        __int64 seconds = 12345;
        EXPECT_EQ(CCommonOperation::GetFileCreateTime(path, seconds), 0);
        EXPECT_EQ(seconds, 12345);
    }
    // Closed only after the loop, since this open handle is what makes the last path fail.
    CloseHandle(writer);
}

TEST(SystemTimeToTimet, ReadsTheFieldsAsLocalTime)
{
    // The sign in the zone text counts westwards, so "CST-8" is eight hours ahead of UTC and 08:00
    // local time on 1 January 1970 is second 0.
    const TimeZone utcPlus8("CST-8");
    struct Case {
        SYSTEMTIME fields;
        __int64 seconds;
    };
    const Case cases[] = {
        {Fields(1970, 1, 1, 8, 0, 0), 0},
        {Fields(1970, 1, 2, 8, 0, 0), 86400},
        {Fields(2021, 3, 4, 9, 5, 7), 1614819907},
        {Fields(2000, 2, 29, 23, 59, 59), 951839999},
        {Fields(2038, 1, 19, 19, 14, 8), 2147512448},  // past the 32-bit limit
        {Fields(2999, 12, 31, 23, 59, 59), 32503651199},
    };
    for (const Case& c : cases) {
        SYSTEMTIME fields = c.fields;
        fields.wDayOfWeek = 5;  // ignored, as are the milliseconds
        // Rounding would add a second here; the expected counts are those of the whole seconds.
        fields.wMilliseconds = 999;
        EXPECT_EQ(CCommonOperation::SystemTimeToTimet(fields), c.seconds) << c.fields.wYear;
    }
}

// The runtime's mktime carries excess fields over, turning 29 February 2021 into 1 March, so a -1
// here requires the fields themselves to be checked. The last second before 1970 in UTC would
// count as -1 anyway.
TEST(SystemTimeToTimet, FieldsThatAreNoCalendarTimeGiveMinusOne)
{
    const TimeZone utcPlus8("CST-8");
    const SYSTEMTIME cases[] = {
        Fields(2021, 0, 4, 0, 0, 0),   Fields(2021, 13, 4, 0, 0, 0),  Fields(2021, 2, 29, 0, 0, 0),
        Fields(2021, 4, 31, 0, 0, 0),  Fields(2021, 3, 0, 0, 0, 0),   Fields(2021, 3, 4, 24, 0, 0),
        Fields(2021, 3, 4, 0, 60, 0),  Fields(2021, 3, 4, 0, 0, 60),  Fields(1969, 12, 31, 0, 0, 0),
        Fields(1970, 1, 1, 7, 59, 59),  // before 1970 in UTC
        Fields(0, 0, 0, 0, 0, 0),
    };
    for (const SYSTEMTIME& fields : cases)
        EXPECT_EQ(CCommonOperation::SystemTimeToTimet(fields), -1)
            << fields.wYear << "-" << fields.wMonth << "-" << fields.wDay << " " << fields.wHour << ":"
            << fields.wMinute << ":" << fields.wSecond;
}

TEST(GetTimeFromString, ReadsDatesAsLocalTime)
{
    const TimeZone utcPlus8("CST-8");
    struct Case {
        const wchar_t* text;
        __int64 seconds;
    };
    // Separators and leading zeros make no difference. A missing time means midnight, 32707
    // seconds before 09:05:07. Dates before 1900 give 0 without an exception, the same value as
    // the true start of 1970, so a caller cannot tell them apart.
    const Case cases[] = {
        {L"2021-03-04 09:05:07", 1614819907},
        {L"2021/3/4 9:05:07", 1614819907},
        {L"2021-03-04", 1614787200},  // midnight
        {L"1970-01-01 08:00:00", 0},
        {L"2000-02-29 23:59:59", 951839999},
        {L"1899-12-31", 0},  // before 1900
        {L"1800-01-01 12:00:00", 0},
    };
    for (const Case& c : cases) {
        // Caught per row, so that one refused text is reported and the remaining rows still run.
        try {
            EXPECT_EQ(GetTimeFromString(c.text).GetTime(), c.seconds) << c.text;
        } catch (const COleException& e) {
            ADD_FAILURE() << "COleException " << std::hex << e.m_sc << " for " << testing::PrintToString(std::wstring(c.text));
        }
    }
}

TEST(GetTimeFromString, TextThatIsNotADateThrowsCatchably)
{
    const TimeZone utcPlus8("CST-8");
    // Empty text throws as well, unlike a date before 1900, which gives 0. The third text has the
    // shape of a date but no such month or day.
    const wchar_t* cases[] = {L"abc", L"", L"2021-13-45", L"12:00 tomorrow"};
    for (const wchar_t* text : cases) {
        bool thrown = false;
        try {
            GetTimeFromString(text);
        } catch (const COleException& e) {
            thrown = true;
            // Any failing code will do here; for dates that are readable but cannot be
            // represented, the next test fixes the code exactly.
            EXPECT_TRUE(FAILED(e.m_sc));
        }
        EXPECT_TRUE(thrown) << testing::PrintToString(std::wstring(text));
    }
}

TEST(GetTimeFromString, DatesTheRuntimeCannotRepresentThrow)
{
    const TimeZone utcPlus8("CST-8");
    // From 1900 on, but before 1970 in UTC: the runtime's 64-bit time has no value for it.
    const wchar_t* cases[] = {L"1950-06-01", L"1970-01-01 07:59:59"};
    for (const wchar_t* text : cases) {
        bool thrown = false;
        try {
            GetTimeFromString(text);
        } catch (const COleException& e) {
            thrown = true;
            EXPECT_EQ(e.m_sc, E_INVALIDARG);
        }
        EXPECT_TRUE(thrown) << testing::PrintToString(std::wstring(text));
    }
}

TEST(CTime, HoldsSecondsAndCompares)
{
    // The large value needs more than 32 bits, so a narrower count inside the class would change
    // it.
    const CTime zero, one(1), big(32503651199);
    EXPECT_EQ(zero.GetTime(), 0);
    EXPECT_EQ(big.GetTime(), 32503651199);
    EXPECT_TRUE(zero < one && one <= one && big > one && big >= big && zero != one && CTime(1) == one);
    // Checked at compile time: the operand of sizeof is not evaluated, so no object is made.
    static_assert(sizeof(CTime().GetTime()) == 8, "a 64-bit count");
}
