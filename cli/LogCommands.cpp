// Log: appending records to a log file.
#include "Command.h"
#include "Io.h"

#include "LogPrintf.h"

#include <cerrno>
#include <climits>
#include <cwchar>

namespace tovrel {
namespace cli {

namespace {

// The log writer with its record writer at hand, so that the message is written as it
// stands instead of being read as a format.
class LogFile : public CLogPrintf {
public:
    using CLogPrintf::CLogPrintf;
    bool Append(const std::wstring& message) { return WriteToFile(message); }
};

int ParseLineNumber(const std::wstring& text)
{
    wchar_t* end = nullptr;
    errno = 0;
    const long value = std::wcstol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        throw UsageError("LINE must be a whole number, not '" + MessageText(text) + "'");
    return static_cast<int>(value);
}

int RunLog(const Arguments& arguments)
{
    if (arguments.size() < 4) throw UsageError("expected FILE SOURCE LINE MESSAGE");
    // LINE may be negative and the message may say anything; FILE and SOURCE are no options.
    RejectOptions(Arguments(arguments.begin(), arguments.begin() + 2));
    const int line = ParseLineNumber(arguments[2]);
    std::wstring message = arguments[3];
    for (size_t i = 4; i < arguments.size(); ++i) message += L" " + arguments[i];

    LogFile log(arguments[0].c_str(), arguments[1].c_str(), line);
    if (!log.Append(message)) throw CommandError("cannot open '" + MessageText(arguments[0]) + "' for appending");
    return 0;
}

}  // namespace

std::vector<Command> LogCommands()
{
    return {
        {"log", "Append one record to a log file", "log FILE SOURCE LINE MESSAGE...",
         "Appends an empty line and the time, source place and message lines to FILE\n"
         "(created when missing), each ended by CR LF.\n"
         "  SOURCE   the source file name written after the file label\n"
         "  LINE     its line number, a whole number\n"
         "  MESSAGE  the words of the message, joined by single spaces and written as\n"
         "           they stand (no format conversions)",
         "log app.log main.cpp 42 connection lost",
         RunLog},
    };
}

}  // namespace cli
}  // namespace tovrel
