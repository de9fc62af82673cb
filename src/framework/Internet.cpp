// The framework's Internet classes: see framework/Internet.h.
#include "framework/Internet.h"

#include <cstring>
#include <string>

namespace tovrel {
namespace framework {
namespace {

[[noreturn]] void ThrowLastError() { throw CInternetException(::GetLastError()); }

// Takes ownership of a fresh handle. A null one throws at once, before another system call can
// overwrite the last error.
InternetHandle Checked(HINTERNET handle)
{
    if (!handle) ThrowLastError();
    return InternetHandle(handle);
}

// The running program's file name without folder and extension, as a user agent.
CString ProgramName()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so a fixed name replaces it.
    if (length == 0 || length >= MAX_PATH) return CString(L"tovrel");
    CString name(path);
    name = name.Mid(name.ReverseFind(L'\\') + 1);
    const int dot = name.ReverseFind(L'.');
    // "app.exe" gives "app"; a name whose only dot comes first, such as ".app", is kept whole.
    return dot > 0 ? name.Left(dot) : name;
}

}  // namespace

bool ParseURL(const wchar_t* url, ParsedUrl& parsed)
{
    if (!url || !*url) return false;
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    // Non-zero lengths with null pointers ask for pointers into the URL itself.
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    // `parsed` is written only after this check, so a failed parse leaves the caller's values as
    // they were.
    if (!::InternetCrackUrlW(url, 0, 0, &parts) || !parts.lpszHostName || parts.dwHostNameLength == 0) return false;

    parsed.serviceType = parts.nScheme;
    // The part pointers lead into `url` and have no terminator of their own, so each copy needs
    // its length.
    parsed.server = CString(parts.lpszHostName, static_cast<int>(parts.dwHostNameLength));
    parsed.object = CString(parts.lpszUrlPath, static_cast<int>(parts.dwUrlPathLength));
    parsed.object.Append(parts.lpszExtraInfo, static_cast<int>(parts.dwExtraInfoLength));
    // A request object starts with a slash: an empty one becomes "/", and "?x=1" becomes "/?x=1".
    if (parsed.object.IsEmpty() || parsed.object[0] != L'/') parsed.object.Insert(0, L'/');
    parsed.port = parts.nPort;
    return true;
}

void CHttpFile::AddRequestHeaders(const wchar_t* headers, DWORD flags, DWORD length)
{
    if (!::HttpAddRequestHeadersW(m_request.get(), headers, length, flags)) ThrowLastError();
}

void CHttpFile::SendRequest(const void* optional, DWORD optionalLength)
{
    // The cast only satisfies the API's non-const parameter. Extra headers are null here because
    // AddRequestHeaders has already attached them to the request.
    if (!::HttpSendRequestW(m_request.get(), nullptr, 0, const_cast<void*>(optional), optionalLength))
        ThrowLastError();
}

bool CHttpFile::QueryInfo(DWORD level, DWORD& value) const
{
    DWORD number = 0;
    DWORD size = sizeof number;
    // The number flag has WinINet convert the header to a DWORD. On failure `value` keeps what the
    // caller put there.
    if (!::HttpQueryInfoW(m_request.get(), level | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr)) return false;
    value = number;
    return true;
}

CStringA CHttpFile::ReadFirstLine(size_t maxLength, ULONGLONG deadline)
{
    std::string line;
    char block[4096];
    for (;;) {
        if (::GetTickCount64() >= deadline) throw CInternetException(ERROR_INTERNET_TIMEOUT);
        // What has arrived (waiting for the first bytes within the receive time-out): a
        // read of more may wait for all of it.
        DWORD available = 0;
        if (!::InternetQueryDataAvailable(m_request.get(), &available, 0, 0)) ThrowLastError();
        if (available == 0) break;
        DWORD read = 0;
        if (!::InternetReadFile(m_request.get(), block, available < sizeof block ? available : sizeof block, &read))
            ThrowLastError();
        if (read == 0) break;
        const void* feed = std::memchr(block, '\n', read);
        line.append(block, feed ? static_cast<size_t>(static_cast<const char*>(feed) - block) : read);
        if (line.size() > maxLength) throw CInternetException(ERROR_INSUFFICIENT_BUFFER);
        if (feed) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return CStringA(std::move(line));
}

namespace {
bool SetDwordOption(HINTERNET handle, DWORD option, DWORD value) noexcept
{
    return ::InternetSetOptionW(handle, option, &value, sizeof value) != FALSE;
}
}  // namespace

bool CHttpFile::SetOption(DWORD option, DWORD value) noexcept { return SetDwordOption(m_request.get(), option, value); }

bool CHttpConnection::SetOption(DWORD option, DWORD value) noexcept
{
    return SetDwordOption(m_connection.get(), option, value);
}

bool CInternetSession::SetOption(DWORD option, DWORD value) noexcept
{
    return SetDwordOption(m_session.get(), option, value);
}

CHttpFile CHttpConnection::OpenRequest(const wchar_t* verb, const wchar_t* object, DWORD context, DWORD flags)
{
    return CHttpFile(Checked(::HttpOpenRequestW(m_connection.get(), verb, object, nullptr, nullptr, nullptr, flags,
                                                context)));
}

CInternetSession::CInternetSession(const wchar_t* agent, DWORD context, DWORD accessType, DWORD flags)
    : m_context(context)
{
    // Held in a local so that the text outlives the InternetOpenW call. An empty, non-null `agent`
    // is passed as given.
    const CString defaultAgent = agent ? CString() : ProgramName();
    m_session = Checked(::InternetOpenW(agent ? agent : defaultAgent.GetString(), accessType, nullptr, nullptr, flags));
}

CHttpConnection CInternetSession::GetHttpConnection(const wchar_t* server, INTERNET_PORT port, const wchar_t* user,
                                                    const wchar_t* password)
{
    // Connections carry the session's context value, while OpenRequest takes one per request.
    return CHttpConnection(Checked(::InternetConnectW(m_session.get(), server, port, user, password,
                                                      INTERNET_SERVICE_HTTP, 0, m_context)));
}

}  // namespace framework
}  // namespace tovrel
