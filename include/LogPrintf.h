// CLogPrintf: appends one four-line record per call to a text log file.
//
//   CLogPrintf(L"C:\\logs\\app.log", L"Main.cpp", __LINE__)(L"user %s, code %d", name, code);
//
// A record is an empty line, then "时间:" and the local time (strftime "%#c"), "文件:" and
// the source file name, " 行数:" and the line number, and "内容:" and the message, each
// line ended by CR LF. The labels are GBK bytes whatever the code page; the name and the
// message are in the thread ANSI code page. The file is opened, appended to in one write
// and closed for every record, so several writers may share one log file.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include <string>

class TOVREL_API CLogPrintf {
public:
    std::wstring logFilePath;
    std::wstring sourceFileName;
    int lineNumber;

    // Null pointers count as empty texts; a record for an empty path is never written.
    CLogPrintf(const wchar_t* logFilePath, const wchar_t* sourceFileName, int lineNumber);
    CLogPrintf(const CLogPrintf& other);
    CLogPrintf& operator=(const CLogPrintf& other);
    virtual ~CLogPrintf();

    // Builds the message from `format` and the arguments and appends its record, even
    // when the format stops early. The format knows three conversions: %c (an int, as
    // one UTF-16 code unit), %d (an int, in decimal) and %s (a const wchar_t*). Any other
    // unit after "%" ("%%" included) ends the message there, with the "%" kept.
    void operator()(const wchar_t* format, ...);
    // The same, called with CString or CStringA arguments: each is handed over as its
    // characters, so that a CString reads as its text for %s.
    template <typename... Args, typename = std::enable_if_t<tovrel::framework::HasStringObject<Args...>>>
    void operator()(const wchar_t* format, const Args&... args)
    {
        (*this)(format, tovrel::framework::VarArg(args)...);
    }

protected:
    CLogPrintf();

    // Appends the message for `format` to `message`, taking the arguments from the
    // caller's argument cursor and advancing it. False when the format stopped at an
    // unsupported conversion (or is null).
    bool Analyze(const wchar_t* format, char*& arguments, std::wstring& message);
    // Appends one record for `message`; false when the log file cannot be opened or written.
    bool WriteToFile(const std::wstring& message);
};
