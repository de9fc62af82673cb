// The framework's Internet classes over WinINet: a URL parser, and a session that opens
// HTTP connections that open requests. Each object owns its WinINet handle and closes it
// when it goes out of scope (or on Close). Failed WinINet calls throw CInternetException,
// which the operations that use these classes catch and turn into a failure result.
#pragma once

#include "framework/CString.h"
#include "framework/Handles.h"

#include <windows.h>
#include <wininet.h>

namespace tovrel {
namespace framework {

namespace handle_traits {
struct Internet {
    using Handle = HINTERNET;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::InternetCloseHandle(handle); }
};
}  // namespace handle_traits
using InternetHandle = UniqueHandle<handle_traits::Internet>;

// A failed WinINet call: its error code (a Win32 or ERROR_INTERNET_* value).
class CInternetException {
public:
    explicit CInternetException(DWORD error) noexcept : m_error(error) {}
    DWORD GetErrorCode() const noexcept { return m_error; }

private:
    DWORD m_error;
};

// The parts of an absolute URL. `serviceType` is the scheme (INTERNET_SCHEME_HTTP,
// INTERNET_SCHEME_HTTPS, ...); `object` is the path with the query ("/" when the URL has
// none); `port` is the URL's port or its scheme's default.
struct ParsedUrl {
    INTERNET_SCHEME serviceType = INTERNET_SCHEME_UNKNOWN;
    CString server;
    CString object;
    INTERNET_PORT port = 0;
};

// False when the text is not an absolute URL with a server.
bool ParseURL(const wchar_t* url, ParsedUrl& parsed);

// One HTTP request: headers, sending with a body, the status and the response body.
class CHttpFile {
public:
    explicit CHttpFile(InternetHandle request) noexcept : m_request(std::move(request)) {}

    // `length` (DWORD)-1: the headers are zero-terminated.
    void AddRequestHeaders(const wchar_t* headers, DWORD flags, DWORD length = static_cast<DWORD>(-1));
    // Sends the request with `optional` as its body.
    void SendRequest(const void* optional, DWORD optionalLength);
    // HttpQueryInfo of a numeric value; false when the response does not have it.
    bool QueryInfo(DWORD level, DWORD& value) const;
    // The response body up to its first line feed, without the line end (CR LF or LF).
    // Reads only what has arrived, so that it stops with ERROR_INTERNET_TIMEOUT once
    // `deadline` (a GetTickCount64 value) has passed, and with ERROR_INSUFFICIENT_BUFFER
    // when the line is longer than `maxLength` bytes.
    CStringA ReadFirstLine(size_t maxLength = static_cast<size_t>(-1), ULONGLONG deadline = ~0ull);
    bool SetOption(DWORD option, DWORD value) noexcept;
    // The WinINet handle, for a call from another thread (closing it there ends a call
    // blocked on it); Abandon then forgets it without closing it again.
    HINTERNET Handle() const noexcept { return m_request.get(); }
    void Abandon() noexcept { m_request.release(); }
    void Close() noexcept { m_request.reset(); }

private:
    InternetHandle m_request;
};

class CHttpConnection {
public:
    explicit CHttpConnection(InternetHandle connection) noexcept : m_connection(std::move(connection)) {}

    // `verb` and `object` as HTTP gives them; no referrer, no accept types, HTTP/1.1.
    CHttpFile OpenRequest(const wchar_t* verb, const wchar_t* object, DWORD context, DWORD flags);
    bool SetOption(DWORD option, DWORD value) noexcept;
    void Close() noexcept { m_connection.reset(); }

private:
    InternetHandle m_connection;
};

class CInternetSession {
public:
    // `agent` null: the running program's name.
    explicit CInternetSession(const wchar_t* agent = nullptr, DWORD context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG, DWORD flags = 0);

    CHttpConnection GetHttpConnection(const wchar_t* server, INTERNET_PORT port, const wchar_t* user = nullptr,
                                      const wchar_t* password = nullptr);
    // InternetSetOption of a DWORD value (time-outs, ...), inherited by the handles the
    // session opens afterwards where WinINet passes it on.
    bool SetOption(DWORD option, DWORD value) noexcept;
    void Close() noexcept { m_session.reset(); }

private:
    InternetHandle m_session;
    DWORD m_context;
};

}  // namespace framework
}  // namespace tovrel
