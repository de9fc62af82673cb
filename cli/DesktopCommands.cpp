// Time, version and network-address utilities.
#include "Command.h"
#include "Io.h"

#include "CommonOperation.h"
#include "DesktopFunctions.h"

#include <windows.h>

#include <string>

namespace tovrel {
namespace cli {

namespace {

// Turns a library string into the narrow text that WriteOutput takes; the handlers below send both
// their results and their user-supplied words through MessageText.
std::string Text(const CString& text) { return MessageText(text.Str()); }

// time
int RunTime(const Arguments& arguments)
{
    // Options are refused before the count is checked, so "time --utc" is reported as an unknown
    // option and "time now" as an unwanted argument.
    RejectOptions(arguments);
    if (!arguments.empty()) throw UsageError("time takes no arguments");
    SYSTEMTIME now;
    GetLocalTime(&now);
    // GetLocalTime fills in local wall-clock fields, not UTC ones, and they are handed over
    // unchanged.
    const __int64 seconds = CCommonOperation::SystemTimeToTimet(now);
    WriteOutput("Date:               " + Text(CCommonOperation::GetPCLocalDate()) + "\n" +
                "Time:               " + Text(CCommonOperation::GetPCLocalTime()) + "\n" +
                "Time, milliseconds: " + Text(CCommonOperation::GetPCLocalUTime()) + "\n" +
                "Seconds since 1970: " + std::to_string(seconds) + "\n");
    return 0;
}

// date TEXT
int RunDate(const Arguments& arguments)
{
    RejectOptions(arguments);
    if (arguments.size() != 1) throw UsageError("expected one date text");
    // Library exceptions are turned into CommandError here, so bad text ends with exit code 1 and
    // a readable message. E_INVALIDARG marks a date that was understood but lies outside the
    // range; every other code is reported as text that is not a date.
    try {
        WriteOutput(std::to_string(GetTimeFromString(arguments[0].c_str()).GetTime()) + "\n");
    } catch (const COleException& error) {
        if (error.m_sc == E_INVALIDARG)
            throw CommandError("'" + MessageText(arguments[0]) + "' is outside the range of the calendar time");
        throw CommandError("'" + MessageText(arguments[0]) + "' is not a date");
    }
    return 0;
}

// Throws "'FILE' not found" unless FILE names an existing file.
void RequireExisting(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw CommandError("'" + MessageText(path) + "' not found");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw CommandError("'" + MessageText(path) + "' is a directory");
}

// version FILE
int RunVersion(const Arguments& arguments)
{
    RejectOptions(arguments);
    if (arguments.size() != 1) throw UsageError("expected one file");
    RequireExisting(arguments[0]);
    const CString version = CCommonOperation::GetFileVer(arguments[0].c_str());
    if (version.IsEmpty()) throw CommandError("'" + MessageText(arguments[0]) + "' has no product version");
    WriteOutput(Text(version) + "\n");
    return 0;
}

// ip
int RunIp(const Arguments& arguments)
{
    RejectOptions(arguments);
    if (!arguments.empty()) throw UsageError("ip takes no arguments");
    const CString address = CCommonOperation::GetLocalIP();
    // An empty address becomes an error rather than a blank line, so a script can rely on the exit
    // code.
    if (address.IsEmpty()) throw CommandError("the host name has no IPv4 address");
    WriteOutput(Text(address) + "\n");
    return 0;
}

}  // namespace

// Entries follow the field order of Command: name, summary, usage, details, example, run. The text
// fields are bare pointers, so they must point to string literals or other storage that outlives
// the table.
std::vector<Command> DesktopCommands()
{
    return {
        {"time", "Show the local date and time strings and the seconds since 1970", "time",
         "Writes the local date (yyyymmdd), time (hhmmss), time with milliseconds\n"
         "(hhmmssmmmm) and the seconds since 1970-01-01 00:00:00 UTC.",
         "time",
         RunTime},
        {"date", "Seconds since 1970 of a date text", "date TEXT",
         "Reads TEXT in the date formats of the user's locale (for example\n"
         "\"2021-03-04 09:05:07\") as local time and writes its seconds since 1970;\n"
         "0 for dates before 1900. Text that is not a date is an error.",
         "date \"2021-03-04 09:05:07\"",
         RunDate},
        {"version", "Show the product version of a file", "version FILE",
         "Writes the ProductVersion string of FILE's version resource; a file without\n"
         "one is an error.",
         "version C:\\Apps\\Client\\client.exe",
         RunVersion},
        {"ip", "Show the host's first IPv4 address", "ip",
         "The first IPv4 address the host name resolves to; exit code 1 when there is none.", "ip", RunIp},
    };
}

}  // namespace cli
}  // namespace tovrel
