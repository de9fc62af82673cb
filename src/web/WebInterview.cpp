// The encrypted web exchange: framing, the two cipher halves, the HTTP post, and the
// whole exchange.
#include "WebInterview.h"

#include "TextFunctions.h"
#include "framework/Internet.h"
#include "web/Blowfish.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fw = tovrel::framework;

namespace {

const int kNonceLength = 8;
const int kHalfNonce = 4;
// The framed request value and the decoded answer must fit buffers of this size,
// terminator included.
const int kWorkingBufferSize = 102400;
const uint32_t kZeroVector[2] = {0, 0};
const DWORD kHttpSuccessLow = 200, kHttpSuccessHigh = 299;
// The longest first line of a response worth reading: the marker and as many
// hexadecimal digits as the decoding buffer takes. A longer one cannot be decoded.
const size_t kLongestAnswerLine = 5 + 2 * kWorkingBufferSize;

// How long each step of a post (connect, send, receive) may wait: 30 s. The tests shorten
// it through the environment variable TOVREL_TEST_WEB_TIMEOUT_MS. The whole exchange is
// bounded by twice that.
DWORD StepTimeout()
{
    const DWORD kDefault = 30000;
    wchar_t text[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"TOVREL_TEST_WEB_TIMEOUT_MS", text, 16);
    if (length == 0 || length >= 16) return kDefault;
    const unsigned long value = std::wcstoul(text, nullptr, 10);
    return value > 0 && value < kDefault ? static_cast<DWORD>(value) : kDefault;
}

// Ends a post that runs past its bound: closing the request from this thread ends a
// WinINet call blocked on it, and makes every later call on it fail.
class ExchangeBound {
public:
    ExchangeBound(fw::CHttpFile& request, DWORD bound) : m_request(request), m_bound(bound)
    {
        try {
            m_thread = std::thread([this] {
                std::unique_lock<std::mutex> lock(m_lock);
                if (m_changed.wait_for(lock, std::chrono::milliseconds(m_bound), [this] { return m_done; })) return;
                m_expired = true;
                ::InternetCloseHandle(m_request.Handle());
            });
        } catch (const std::system_error&) {
            // No watch: each step still has its time-out.
        }
    }
    ~ExchangeBound()
    {
        if (m_thread.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(m_lock);
                m_done = true;
                m_changed.notify_all();
            }
            m_thread.join();
        }
        if (m_expired) m_request.Abandon();  // closed already
    }
    ExchangeBound(const ExchangeBound&) = delete;
    ExchangeBound& operator=(const ExchangeBound&) = delete;

private:
    fw::CHttpFile& m_request;
    DWORD m_bound;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_expired = false;
    std::thread m_thread;
};

// The parts are joined without a separator, so "ab" with "c" keys the same cipher as "a" with
// "bc". Two empty parts make the constructor throw.
CBlowfish ExchangeCipher(const CStringA& keyPart1, const CStringA& keyPart2)
{
    const CStringA key = keyPart1 + keyPart2;
    return CBlowfish(reinterpret_cast<const unsigned char*>(key.GetString()), static_cast<unsigned>(key.GetLength()),
                     kZeroVector);
}

CStringA ToAnsi(const CString& text) { return CStringA(UnicodeToANSI(text.GetString())); }
CString FromAnsi(const CStringA& text) { return CString(ANSIToUnicode(text.GetString()).c_str()); }

// Text read as UTF-8 and written in the ANSI code page: the hexadecimal digits and an
// ASCII nonce come out as they went in.
CStringA Utf8ToAnsi(const CStringA& text) { return CStringA(UnicodeToANSI(UTF8ToUnicode(text.GetString()))); }

int Exchange(const CString& data, const CString* extraFields, const CString& url, const CString& key, CString& answer)
{
    const CString nonce = GenerateRandomNumber(kNonceLength);
    const CStringA dataAnsi = ToAnsi(data), keyAnsi = ToAnsi(key), nonceAnsi = ToAnsi(nonce);

    const CStringA request = CWebInterview::EncrpytPostData(dataAnsi, keyAnsi, nonceAnsi);
    if (request.IsEmpty()) return 0;  // too large to frame
    CString body = FromAnsi(request);
    // Joined after the encryption and without any encoding, so the caller must supply the fields
    // ready for a form body.
    if (extraFields) body += L"&" + *extraFields;

    CString response;
    if (!CWebInterview::PostDataToWeb(url, body, response)) return 0;
    if (response.Find(L"bingo") < 0) return 0;
    response.Delete(0, 5);

    // answer is assigned before the nonce test, so it may have changed even when 0 is returned.
    answer = FromAnsi(CWebInterview::DecrpytWebData(ToAnsi(response), keyAnsi, nonceAnsi));
    if (answer.Find(nonce.GetString()) < 0) return 0;
    answer.Delete(0, kNonceLength);
    // Decoding works on narrow text and widening comes last, so a character made of several
    // decoded bytes is complete when it is converted.
    answer = CString(ANSIToUnicode(UrlDecode(UnicodeToANSI(answer.GetString()))).c_str());
    return 1;
}

}  // namespace

CWebInterview::CWebInterview() = default;
CWebInterview::CWebInterview(const CWebInterview&) = default;
CWebInterview::~CWebInterview() = default;
// Takes nothing from the right-hand side, unlike the copy constructor.
CWebInterview& CWebInterview::operator=(const CWebInterview&) { return *this; }

int CWebInterview::PostDataToWeb(CString url, CString body, CString& response)
{
    fw::ParsedUrl target;
    if (!fw::ParseURL(url.GetString(), target)) return 0;
    DWORD flags = INTERNET_FLAG_EXISTING_CONNECT;
    if (target.serviceType == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    const DWORD timeout = StepTimeout();
    const DWORD timeouts[] = {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                              INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                              INTERNET_OPTION_DATA_RECEIVE_TIMEOUT};
    const ULONGLONG deadline = GetTickCount64() + 2ull * timeout;
    try {
        fw::CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG, 0);
        for (DWORD option : timeouts) session.SetOption(option, timeout);
        fw::CHttpConnection connection = session.GetHttpConnection(target.server.GetString(), target.port);
        for (DWORD option : timeouts) connection.SetOption(option, timeout);
        fw::CHttpFile request = connection.OpenRequest(L"POST", target.object.GetString(), 1, flags);
        // Set on every handle: not every WinINet passes them on.
        for (DWORD option : timeouts) request.SetOption(option, timeout);
        const ExchangeBound bound(request, 2 * timeout);
        request.AddRequestHeaders(L"Content-Type: application/x-www-form-urlencoded", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
        request.AddRequestHeaders(L"Accept: */*", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
        const std::string bytes = fw::NarrowText(body.GetString(), body.GetLength(), CP_ACP);
        request.SendRequest(bytes.data(), static_cast<DWORD>(bytes.size()));

        DWORD status = 0;
        if (!request.QueryInfo(HTTP_QUERY_STATUS_CODE, status) || status < kHttpSuccessLow || status > kHttpSuccessHigh)
            return 0;
        const CStringA line = request.ReadFirstLine(kLongestAnswerLine, deadline);
        response = CString(fw::WidenText(line.GetString(), line.GetLength(), CP_ACP));
        return 1;
    } catch (const fw::CInternetException&) {
        return 0;
    }
}

CStringA CWebInterview::EncrpytPostData(CStringA data, CStringA keyPart1, CStringA keyPart2)
{
    const CBlowfish cipher = ExchangeCipher(keyPart1, keyPart2);
    const CStringA plain = keyPart2 + data;
    // Encrypted with its terminating zero byte, in whole blocks, two digits a byte,
    // between the two halves of key part 2.
    const unsigned long long blocks = (static_cast<unsigned long long>(plain.GetLength()) + 1 + 7) / 8;
    // Checked before encrypting. With an 8-byte part 2, 10 bytes of data make 19 with the zero,
    // hence 3 blocks, 48 digits and 56 characters framed; the most that fits is 51183 bytes of
    // data.
    if (static_cast<unsigned long long>(keyPart2.GetLength()) + blocks * 16 >= kWorkingBufferSize) return CStringA();
    const CStringA hex = cipher.EncryptToHex(reinterpret_cast<const unsigned char*>(plain.GetString()),
                                             static_cast<unsigned>(plain.GetLength()) + 1, CBlowfish::ModeEcb);
    // A part 2 of 01234567 gives 4567, the digits, then 0123.
    const CStringA framed = keyPart2.Mid(kHalfNonce) + hex + keyPart2.Left(kHalfNonce);
    const CStringA reencoded = Utf8ToAnsi(framed);
    // Measured again because the conversion can change the length when part 2 is not ASCII.
    if (reencoded.GetLength() >= kWorkingBufferSize) return CStringA();
    return "data=" + reencoded;
}

CStringA CWebInterview::DecrpytWebData(CStringA hex, CStringA keyPart1, CStringA keyPart2)
{
    // Returns early because the cipher throws when there are no bytes to read.
    if (hex.IsEmpty()) return CStringA();
    const CBlowfish cipher = ExchangeCipher(keyPart1, keyPart2);
    if (hex.GetLength() / 2 > kWorkingBufferSize) return CStringA();  // would not fit: refused, not cut
    std::vector<unsigned char> buffer(kWorkingBufferSize, 0);
    cipher.DecryptHexToBuffer(hex, buffer.data(), kWorkingBufferSize, CBlowfish::ModeEcb);
    // A completely filled buffer may hold no zero, so the search is bounded and the length falls
    // back to the buffer size.
    const void* zero = std::memchr(buffer.data(), 0, buffer.size());
    const size_t length = zero ? static_cast<const unsigned char*>(zero) - buffer.data() : buffer.size();
    const CStringA text(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(length));
    ::SecureZeroMemory(buffer.data(), buffer.size());
    return text;
}

CString CWebInterview::DecrpytWebDataW(CString hex, CString keyPart1, CString keyPart2)
{
    return Char2WChar(DecrpytWebData(WChar2Char(hex), WChar2Char(keyPart1), WChar2Char(keyPart2)));
}

int CWebInterview::WebInteractive(CString data, CString url, CString key, CString& answer)
{
    return Exchange(data, nullptr, url, key, answer);
}

// An empty extraFields still adds a lone & to the body; WebInteractive passes null and adds
// nothing.
int CWebInterview::WebInteractiveEx(CString data, CString extraFields, CString url, CString key, CString& answer)
{
    return Exchange(data, &extraFields, url, key, answer);
}

CString CWebInterview::GetValueFromWebDecryptData(CString text, CString name)
{
    // The added & lets the first pair match like the others, and it keeps the name id from
    // matching inside userid.
    const CString pairs = L"&" + text;
    const CString pattern = L"&" + name + L"=";
    const int found = pairs.Find(pattern.GetString());
    if (found < 0) return CString();
    const int start = found + pattern.GetLength();
    // For a=1&b=2 and the name b, the pattern is found at 4, the value starts at 7, and with no
    // further & it runs to the end: 2. The first of repeated names wins, and an empty value looks
    // the same as a missing name.
    const int end = pairs.Find(L'&', start);
    return end < 0 ? pairs.Mid(start) : pairs.Mid(start, end - start);
}
