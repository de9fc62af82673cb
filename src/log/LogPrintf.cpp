// The log writer: its small format language and the four-line record.
#include "LogPrintf.h"

#include "framework/CodePage.h"
#include "framework/File.h"

#include <cstdarg>
#include <ctime>
#include <string>

using tovrel::framework::File;
using tovrel::framework::NarrowText;

namespace {

// The labels in GBK (code page 936), whatever the code page of the system.
const char kTimeLabel[] = "\xCA\xB1\xBC\xE4:";             // "时间:"
const char kFileLabel[] = "\xCE\xC4\xBC\xFE:";             // "文件:"
const char kLineLabel[] = " \xD0\xD0\xCA\xFD:";            // " 行数:"
const char kMessageLabel[] = "\xC4\xDA\xC8\xDD:";          // "内容:"

std::wstring TextOf(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// The local time as the C runtime's long date and time form for its current locale.
std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (localtime_s(&local, &now) != 0) return std::string();
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%#c", &local));
}

// Text in the thread ANSI code page, up to its first zero; empty when it cannot be converted.
std::string Narrowed(const std::wstring& text) { return NarrowText(text.c_str(), -1, CP_THREAD_ACP); }

// Appends `text` and a line end as a text-mode stream writes them: every LF, the line's
// own included, becomes CR LF.
void AppendLine(std::string& record, const std::string& text)
{
    size_t start = 0;
    for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        record.append(text, start, lf - start).append("\r\n");
    record.append(text, start, std::string::npos).append("\r\n");
}

}  // namespace

CLogPrintf::CLogPrintf(const wchar_t* logFilePath, const wchar_t* sourceFileName, int lineNumber)
    : logFilePath(TextOf(logFilePath)), sourceFileName(TextOf(sourceFileName)), lineNumber(lineNumber)
{
}

CLogPrintf::CLogPrintf() : lineNumber(0) {}

CLogPrintf::CLogPrintf(const CLogPrintf& other) = default;

CLogPrintf& CLogPrintf::operator=(const CLogPrintf& other) = default;

CLogPrintf::~CLogPrintf() = default;

void CLogPrintf::operator()(const wchar_t* format, ...)
{
    std::wstring message;
    va_list arguments;
    va_start(arguments, format);
    Analyze(format, arguments, message);
    va_end(arguments);
    WriteToFile(message);
}

bool CLogPrintf::Analyze(const wchar_t* format, char*& arguments, std::wstring& message)
{
    if (!format) return false;
    wchar_t previous = 0;
    for (const wchar_t* unit = format; *unit; previous = *unit++) {
        if (previous != L'%') {
            message += *unit;
            continue;
        }
        switch (*unit) {
        case L'c':
            message.back() = static_cast<wchar_t>(va_arg(arguments, int) & 0xFFFF);
            break;
        case L'd':
            message.pop_back();
            message += std::to_wstring(va_arg(arguments, int));
            break;
        case L's': {
            message.pop_back();
            const wchar_t* text = va_arg(arguments, const wchar_t*);
            message += text ? text : L"(null)";
            break;
        }
        default:  // "%%", "%x", "%5d", ...: the message ends with the "%"
            return false;
        }
    }
    return true;
}

bool CLogPrintf::WriteToFile(const std::wstring& message)
{
    File file;
    if (!file.Open(logFilePath.c_str(), File::OpenMode::Append)) return false;

    std::string record;
    AppendLine(record, std::string());
    AppendLine(record, kTimeLabel + LocalTimeText());
    AppendLine(record, kFileLabel + Narrowed(sourceFileName) + kLineLabel + std::to_string(lineNumber));
    AppendLine(record, kMessageLabel + Narrowed(message));
    // One write, so that records of concurrent writers never interleave.
    return file.Write(record.data(), record.size()) && file.Close();
}
