// The log writer: its small format language and the four-line record.
#include "LogPrintf.h"

#include "framework/CodePage.h"
#include "framework/File.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <new>
#include <ctime>
#include <string>

using tovrel::framework::File;
using tovrel::framework::NarrowTerminated;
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

// Appends `text` and a line end as a text-mode stream writes them: every LF, the line's
// own included, becomes CR LF.
void AppendLine(std::string& record, const char* text, size_t length)
{
    const char* const end = text + length;
    for (const char* lf; (lf = static_cast<const char*>(std::memchr(text, '\n', end - text))) != nullptr; text = lf + 1)
        record.append(text, lf).append("\r\n");
    record.append(text, end).append("\r\n");
}
void AppendLine(std::string& record, const std::string& text) { AppendLine(record, text.data(), text.size()); }

// The text up to its first zero in the thread ANSI code page, in pieces (never between
// the two units of a pair), each handed to `take`: the last with the zero after it, as
// a conversion with length -1 sees it. Empty when a piece cannot be converted.
template <typename Take> void NarrowInPieces(const std::wstring& text, Take take)
{
    const size_t kPiece = 1024 * 1024;
    const wchar_t* at = text.c_str();
    size_t left = std::wcslen(at);
    while (left > kPiece) {
        size_t count = kPiece;
        if (at[count - 1] >= 0xD800 && at[count - 1] < 0xDC00) --count;
        take(NarrowText(at, static_cast<int>(count), CP_THREAD_ACP));
        at += count;
        left -= count;
    }
    take(NarrowTerminated(at, static_cast<int>(left), CP_THREAD_ACP));
}

// The message line: "内容:" and the message in the thread ANSI code page, appended with
// its line ends to `record`, which is made large enough first, so that the message's
// bytes are made once and copied once. A message that cannot be converted is written
// as empty.
void AppendMessageLine(std::string& record, const std::wstring& message)
{
    size_t bytes = 0, feeds = 0;
    bool converted = true;
    NarrowInPieces(message, [&](const std::string& piece) {
        if (piece.empty()) converted = false;
        bytes += piece.size();
        for (const char* lf = piece.data(); (lf = static_cast<const char*>(std::memchr(lf, '\n', piece.data() + piece.size() - lf))) != nullptr; ++lf)
            ++feeds;
    });
    record.reserve(record.size() + sizeof kMessageLabel + (converted ? bytes + feeds : 0) + 2);
    record += kMessageLabel;
    if (converted && bytes > 0) {
        NarrowInPieces(message, [&](const std::string& piece) {
            const size_t start = record.size();
            record.append(piece);
            // Line feeds become CR LF in place: the record already has room.
            const size_t extra = static_cast<size_t>(std::count(record.begin() + start, record.end(), '\n'));
            if (extra == 0) return;
            record.resize(record.size() + extra);
            size_t to = record.size(), from = start + piece.size();
            while (from > start) {
                const char c = record[--from];
                record[--to] = c;
                if (c == '\n') record[--to] = '\r';
            }
        });
    }
    record += "\r\n";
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

// Out of memory, the record is dropped as when the file cannot be opened.
void CLogPrintf::operator()(const wchar_t* format, ...)
{
    std::wstring message;
    va_list arguments;
    va_start(arguments, format);
    bool built = true;
    try {
        Analyze(format, arguments, message);
    } catch (const std::bad_alloc&) {
        built = false;
    }
    va_end(arguments);
    if (built) WriteToFile(message);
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
    try {
        std::string record;
        AppendLine(record, std::string());
        AppendLine(record, kTimeLabel + LocalTimeText());
        AppendLine(record, kFileLabel + NarrowTerminated(sourceFileName.c_str(), static_cast<int>(sourceFileName.size()),
                                                         CP_THREAD_ACP) +
                               kLineLabel + std::to_string(lineNumber));
        AppendMessageLine(record, message);
        // One write, so that records of concurrent writers never interleave.
        return file.Write(record.data(), record.size()) && file.Close();
    } catch (const std::bad_alloc&) {
        return false;
    }
}
