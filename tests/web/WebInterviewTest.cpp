// The encrypted web exchange: framing and the two cipher halves checked with libgcrypt,
// the value reader, and whole exchanges through the reference service.
#include <winsock2.h>

#include "WebInterview.h"

#include "ReferenceService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using Behaviour = ReferenceService::Behaviour;

// The service helpers take the whole exchange key, so tests that call them join kKey and the nonce
// themselves. The client calls take the two parts separately.
const char kKey[] = "client key";
// Eight upper-case hexadecimal digits, so the framed value can be checked as hexadecimal from end
// to end.
const char kNonce[] = "1A2B3C4D";

// Feeds failure messages only, so a character lost in the narrow form cannot change a result.
std::string Narrow(const CString& text) { return CStringA(text).Str(); }
// Goes through c_str(), so text after a zero byte would be lost; callers pass hexadecimal digits,
// keys and URLs.
CString Wide(const std::string& text) { return CString(text.c_str()); }

// Runs the action and returns the text it threw, or an empty string when nothing was thrown. Only
// `const char*` is caught: an exception of another type passes through and fails the test in
// GoogleTest.
template <typename Action> std::string ThrownText(Action action)
{
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// A loopback port where nothing listens: one the system just gave out and took back.
unsigned short UnusedPort()
{
    // Winsock counts startups per process, so this one is paired with the WSACleanup below and
    // does not disturb other users of sockets.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Zeroing leaves sin_port at 0, which makes bind pick a free port.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Overwrites `address` with the bound one, which now holds the chosen port. The socket is
    // closed without a listen call.
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(probe);
    WSACleanup();
    return ntohs(address.sin_port);
}

// A missing name and an empty value both give an empty string, so a caller cannot tell them apart
// by the result.
TEST(GetValueFromWebDecryptData, NamedValues)
{
    // Names match whole and by case: "na" does not find "name", and "ID" does not find "id". The
    // value runs from the first equals sign to the next ampersand, so "a=1=2&b" gives "1=2".
    // Escapes stay as written, and the first of two equal names wins.
    struct Case {
        const wchar_t* text;
        const wchar_t* name;
        const wchar_t* value;
    } const cases[] = {
        {L"id=5&name=x", L"id", L"5"},   {L"id=5&name=x", L"name", L"x"}, {L"id=5&name=x", L"na", L""},
        {L"id=5&name=x", L"ID", L""},    {L"x=1&xx=2", L"xx", L"2"},      {L"x=1&xx=2", L"x", L"1"},
        {L"a=&b=2", L"a", L""},          {L"a=1=2&b", L"a", L"1=2"},      {L"", L"a", L""},
        {L"k=%41+b", L"k", L"%41+b"},    {L"a=1&a=2", L"a", L"1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWebInterview::GetValueFromWebDecryptData(c.text, c.name), c.value) << Narrow(c.text) << " " << Narrow(c.name);
}

TEST(EncrpytPostData, FramesTheNonceAroundTheCipherText)
{
    // With the nonce given, the frame is predictable and can be taken apart by position.
    const CStringA body = CWebInterview::EncrpytPostData("payload", kKey, kNonce);
    ASSERT_EQ(body.Left(5), "data=");
    const std::string value = body.Mid(5).Str();
    // 8 nonce bytes, 7 data bytes and a zero: 16 bytes, 32 digits, and the nonce's 8.
    ASSERT_EQ(value.size(), 40u);
    EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos) << value;
    // The nonce is split around the cipher text with its halves exchanged: the value starts with
    // "3C4D" and ends with "1A2B", so end plus start gives "1A2B3C4D".
    EXPECT_EQ(value.substr(36) + value.substr(0, 4), kNonce);
    std::string plain;
    // The nonce is used twice: as the end of the cipher key and as the first bytes of the plain
    // text.
    ASSERT_TRUE(ReferenceService::DecryptHex(std::string(kKey) + kNonce, value.substr(4, 32), plain));
    EXPECT_EQ(plain, std::string(kNonce) + "payload" + std::string(1, '\0'));

    // A key part 2 of two characters: all of it after the cipher text, nothing before.
    const std::string shortNonce = CWebInterview::EncrpytPostData("x", kKey, "ab").Mid(5).Str();
    // "ab", "x" and the zero byte make 4 bytes, padded to one block of 8: 16 digits, then the two
    // nonce characters.
    EXPECT_EQ(shortNonce.size(), 16u + 2u);
    EXPECT_EQ(shortNonce.substr(16), "ab");
    ASSERT_TRUE(ReferenceService::DecryptHex(std::string(kKey) + "ab", shortNonce.substr(0, 16), plain));
    // DecryptHex keeps the padding, so the terminator and four padding bytes show up as five
    // zeros.
    EXPECT_EQ(plain, std::string("abx") + std::string(5, '\0'));
}

TEST(EncrpytPostData, FramedValueMustFitTheWorkingBuffers)
{
    // 8 + 51,183 + 1 bytes encrypt to 102,384 digits: with the nonce, 102,392 < 102,400.
    const CStringA largest = CWebInterview::EncrpytPostData(CStringA('d', 51183), kKey, kNonce);
    // The 5 is the length of "data=", which does not count towards the limit on the framed value.
    EXPECT_EQ(largest.GetLength(), 5 + 102392);
    // One byte more needs another block: 102,408 would not fit, and is refused.
    EXPECT_EQ(CWebInterview::EncrpytPostData(CStringA('d', 51184), kKey, kNonce), "");
}

TEST(ExchangeCipher, ErrorsPassThroughAsTheCipherRaisesThem)
{
    // Both key parts are empty, so the joined key has no bytes. One filled part is enough to avoid
    // this error.
    EXPECT_EQ(ThrownText([] { CWebInterview::EncrpytPostData("data", "", ""); }), "Incorrect key length");
    EXPECT_EQ(ThrownText([] { CWebInterview::DecrpytWebData("00", "", ""); }), "Incorrect key length");
    // A single digit does not make one byte, so the cipher gets no data. Three digits do not raise
    // this error, as BadTextGivesResultsNotErrors shows.
    EXPECT_EQ(ThrownText([] { CWebInterview::DecrpytWebData("A", kKey, kNonce); }), "Incorrect buffer length");
    EXPECT_EQ(CWebInterview::DecrpytWebData("", "", ""), "") << "empty text: no cipher, no error";
    EXPECT_EQ(CWebInterview::DecrpytWebDataW(L"", L"", L""), L"");
}

TEST(DecrpytWebData, DecryptsWhatTheServiceEncrypted)
{
    const std::string key = std::string(kKey) + kNonce;
    // The explicit length of 10 carries the text past its inner zero byte; as a plain C string it
    // would end at "hello".
    const std::string hex = ReferenceService::EncryptHex(key, std::string("hello\0tail", 10));
    EXPECT_EQ(CWebInterview::DecrpytWebData(hex.c_str(), kKey, kNonce), "hello") << "up to the first zero";
    // The digits are accepted in lower case too, although the client itself writes upper case.
    CStringA lower(hex.c_str());
    lower.MakeLower();
    EXPECT_EQ(CWebInterview::DecrpytWebData(lower, kKey, kNonce), "hello");

    // GBK text through the wide form: U+4E2D U+6587 are D6 D0 CE C4.
    const std::string gbk = ReferenceService::EncryptHex(key, "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(CWebInterview::DecrpytWebDataW(Wide(gbk), Wide(kKey), Wide(kNonce)), L"\x4E2D\x6587");
}

TEST(DecrpytWebData, TextBeyondTheDecodingBufferIsRefusedNotCut)
{
    const std::string key = std::string(kKey) + kNonce;
    // 102,400 bytes (204,800 digits) fit exactly; one block more does not.
    const std::string fits = ReferenceService::EncryptHex(key, std::string(102399, 'f') + std::string(1, '\0'));
    // The zero is the last of the 102,400 bytes, so the text is one shorter than the buffer.
    EXPECT_EQ(CWebInterview::DecrpytWebData(fits.c_str(), kKey, kNonce).GetLength(), 102399);
    const std::string tooLong = ReferenceService::EncryptHex(key, std::string(102407, 'f') + std::string(1, '\0'));
    // 102,408 bytes make 204,816 digits, 16 over the limit. The result is empty, not a shortened
    // text that could pass for a whole one.
    EXPECT_EQ(CWebInterview::DecrpytWebData(tooLong.c_str(), kKey, kNonce), "");
    // A full buffer without a zero byte ends at the buffer.
    const std::string noZero = ReferenceService::EncryptHex(key, std::string(102400, 'g'));
    EXPECT_EQ(CWebInterview::DecrpytWebData(noZero.c_str(), kKey, kNonce).GetLength(), 102400);
}

TEST(WebInteractive, CompleteExchange)
{
    // The answer's URL-encoded form: "id=5&name=" U+4E2D (UTF-8 E4 B8 AD) " ok".
    ReferenceService service(kKey, "id=5&name=%E4%B8%AD+ok");
    // The marker text shows whether a call wrote to its output; the failure tests rely on it
    // staying in place.
    CString answer = L"untouched";
    ASSERT_EQ(CWebInterview::WebInteractive(L"user=\x4E2D\x6587&n=1", Wide(service.Url()), Wide(kKey), answer), 1);
    // The nonce in front has been removed, the UTF-8 escapes have become one character and the
    // plus sign a space.
    EXPECT_EQ(answer, L"id=5&name=\x4E2D ok");
    EXPECT_EQ(CWebInterview::GetValueFromWebDecryptData(answer, L"id"), L"5");
    EXPECT_EQ(CWebInterview::GetValueFromWebDecryptData(answer, L"name"), L"\x4E2D ok");

    // LastRequest returns a copy, so all the checks below look at one and the same request.
    const ReferenceService::Request request = service.LastRequest();
    EXPECT_TRUE(request.decrypted) << request.body;
    EXPECT_EQ(request.data, "user=\xD6\xD0\xCE\xC4&n=1") << "the data in the ANSI code page";
    // The client makes this nonce itself, so its alphabet can be checked but not its value.
    EXPECT_EQ(request.nonce.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The 20 characters are exactly "POST /exchange HTTP/", which leaves the protocol version
    // open.
    EXPECT_EQ(request.head.compare(0, 20, "POST /exchange HTTP/"), 0) << request.head;
    EXPECT_NE(request.head.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(request.head.find("Accept: */*\r\n"), std::string::npos);
    EXPECT_EQ(request.body.compare(0, 5, "data="), 0);
    EXPECT_EQ(request.body.find('&'), std::string::npos) << "one field only";
}

TEST(WebInteractive, EmptyKeyAndDataStillExchange)
{
    // The exchange key is then the nonce alone: no key error, a complete exchange.
    ReferenceService service("", "empty=");
    CString answer;
    ASSERT_EQ(CWebInterview::WebInteractive(L"", Wide(service.Url()), L"", answer), 1);
    EXPECT_EQ(answer, L"empty=");
    // The data is also empty when decryption fails, so this flag is what proves the exchange
    // worked.
    EXPECT_TRUE(service.LastRequest().decrypted);
    EXPECT_EQ(service.LastRequest().data, "");
}

TEST(ExchangeCipher, BadTextGivesResultsNotErrors)
{
    // Odd lengths and characters that are not digits decrypt to something; no exception.
    for (const char* hex : {"ABC", "zz", "0123456789ABCDEF0", "not hexadecimal at all"}) {
        // An empty result means that nothing was thrown; what the bad text decrypts to is not
        // checked.
        EXPECT_EQ(ThrownText([&] { CWebInterview::DecrpytWebData(hex, kKey, kNonce); }), "") << hex;
        EXPECT_EQ(ThrownText([&] { CWebInterview::DecrpytWebDataW(Wide(hex), Wide(kKey), Wide(kNonce)); }), "") << hex;
    }
    // Both lengths are far beyond the buffers: the limits are 51,183 data bytes with this nonce
    // and 204,800 digits. Refusal must come as a result, not as an exception.
    EXPECT_EQ(ThrownText([] { CWebInterview::EncrpytPostData(CStringA('d', 200000), kKey, kNonce); }), "");
    EXPECT_EQ(ThrownText([] { CWebInterview::DecrpytWebData(CStringA('A', 300000), kKey, kNonce); }), "");
    EXPECT_EQ(ThrownText([] { CWebInterview::EncrpytPostData("", kKey, ""); }), "") << "key part 2 may be empty";
}

TEST(WebInteractive, ExtraFieldsFollowTheFramedValueUnencrypted)
{
    ReferenceService service(kKey, "ok=1");
    CString answer;
    ASSERT_EQ(CWebInterview::WebInteractiveEx(L"payload", L"a=1&b=2", Wide(service.Url("/ex?q=1")), Wide(kKey), answer), 1);
    EXPECT_EQ(answer, L"ok=1");
    const ReferenceService::Request request = service.LastRequest();
    // The query string of the URL must reach the request line; the 19 characters end within the
    // protocol version.
    EXPECT_EQ(request.head.compare(0, 19, "POST /ex?q=1 HTTP/1"), 0) << request.head;
    const std::string& body = request.body;
    // Keeps `size() - 8` below from wrapping around; 8 is the length of "&a=1&b=2".
    ASSERT_GT(body.size(), 8u);
    EXPECT_EQ(body.substr(body.size() - 8), "&a=1&b=2");
    EXPECT_EQ(request.data, "payload");
}

TEST(WebInteractive, FailedExchangesLeaveTheAnswer)
{
    // These failures show before anything is decrypted, so the caller's text stays. A wrong nonce
    // is found later and is tested separately.
    const Behaviour failures[] = {Behaviour::Status404, Behaviour::Status500, Behaviour::NoMarker};
    for (Behaviour behaviour : failures) {
        SCOPED_TRACE(static_cast<int>(behaviour));
        // A new service for each behaviour starts its request count at 0.
        ReferenceService service(kKey, "ok=1", behaviour);
        CString answer = L"untouched";
        EXPECT_EQ(CWebInterview::WebInteractive(L"payload", Wide(service.Url()), Wide(kKey), answer), 0);
        EXPECT_EQ(answer, L"untouched");
        // Exactly one connection: a failed exchange is not tried again.
        EXPECT_EQ(service.RequestCount(), 1);
    }
}

TEST(WebInteractive, WrongNonceLeavesTheDecryptedText)
{
    ReferenceService service(kKey, "ok=%41", Behaviour::WrongNonce);
    CString answer = L"untouched";
    EXPECT_EQ(CWebInterview::WebInteractive(L"payload", Wide(service.Url()), Wide(kKey), answer), 0);
    // The foreign nonce has letters beyond F, so it cannot equal one the client makes. The answer
    // is written before the nonce is compared, and "%41" would read "A" had it been decoded.
    EXPECT_EQ(answer, L"GHIJKLMNok=%41") << "decrypted, not decoded";
}

TEST(WebInteractive, AnswersThatAreNotWholeCipherText)
{
    // `body` is sent as it stands. `answer` is the text expected afterwards, and nullptr means it
    // is not checked because the decrypted bytes have no useful value. The marker is matched by
    // case, so "BINGO" counts as missing.
    struct Case {
        const char* body;
        const wchar_t* answer;
    } const cases[] = {
        {"bingo", L""},                      // decrypts to nothing, which lacks the nonce
        {"bingo\r\nA1B2", L""},              // only the first line counts
        {"bingozzzzzzzzzzzzzzzz", nullptr},  // not hexadecimal: decrypts to something without the nonce
        {"", L"untouched"},                  // no marker
        {"BINGO0011223344556677", L"untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ReferenceService service(kKey, c.body, Behaviour::Fixed);
        CString answer = L"untouched";
        EXPECT_EQ(CWebInterview::WebInteractive(L"payload", Wide(service.Url()), Wide(kKey), answer), 0);
        if (c.answer) {
            EXPECT_EQ(answer, c.answer);
        }
    }
    // "bingo" and one digit: the cipher's error reaches the caller.
    ReferenceService oneDigit(kKey, "bingo7", Behaviour::Fixed);
    CString answer = L"untouched";
    // The exception leaves WebInteractive itself, so callers must expect a thrown text besides the
    // results 0 and 1.
    EXPECT_EQ(ThrownText([&] { CWebInterview::WebInteractive(L"payload", Wide(oneDigit.Url()), Wide(kKey), answer); }),
              "Incorrect buffer length");
}

TEST(WebInteractive, AnswerLongerThanTheDecodingBufferFails)
{
    // 110,000 answer bytes: more than 204,800 digits. Cut to the buffer, the start would
    // still hold the nonce; the exchange must fail instead.
    ReferenceService service(kKey, "big=" + std::string(110000, 'x'));
    CString answer = L"untouched";
    EXPECT_EQ(CWebInterview::WebInteractive(L"payload", Wide(service.Url()), Wide(kKey), answer), 0);
    // Looks for the filler only, so the test does not fix what else the answer holds after the
    // failure.
    EXPECT_EQ(answer.Find(L"xxxx"), -1);
}

TEST(WebInteractive, DataTooLargeToFrameIsNotSent)
{
    ReferenceService service(kKey, "ok=1");
    CString answer = L"untouched";
    // One byte over the framing limit for an 8-character nonce, the same limit as in
    // FramedValueMustFitTheWorkingBuffers.
    EXPECT_EQ(CWebInterview::WebInteractive(CString(L'd', 51184), Wide(service.Url()), Wide(kKey), answer), 0);
    EXPECT_EQ(answer, L"untouched");
    // No connection was made, so the refusal comes before any network traffic. The next call
    // reaches the same service with one byte less.
    EXPECT_EQ(service.RequestCount(), 0);
    EXPECT_EQ(CWebInterview::WebInteractive(CString(L'd', 51183), Wide(service.Url()), Wide(kKey), answer), 1);
    EXPECT_EQ(service.LastRequest().data, std::string(51183, 'd'));
}

TEST(WebInteractive, UnreachableAndSilentServersFail)
{
    CString answer = L"untouched";
    const CString nobody = Wide("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/exchange");
    EXPECT_EQ(CWebInterview::WebInteractive(L"payload", nobody, Wide(kKey), answer), 0);
    EXPECT_EQ(answer, L"untouched");

    // Accepts, reads, never answers, and closes after a while.
    ReferenceService silent(kKey, "ok=1", Behaviour::Silent, 1500);
    EXPECT_EQ(CWebInterview::WebInteractive(L"payload", Wide(silent.Url()), Wide(kKey), answer), 0);
    EXPECT_EQ(answer, L"untouched");
    // The request did arrive whole, so the failure comes from the missing answer and not from
    // sending.
    EXPECT_TRUE(silent.LastRequest().decrypted);
}

TEST(PostDataToWeb, UrlsThatDoNotParse)
{
    CString response = L"untouched";
    // In turn: nothing at all, no scheme, no host, and an empty scheme name.
    for (const wchar_t* url : {L"", L"not a url", L"http://", L"://127.0.0.1/"}) {
        EXPECT_EQ(CWebInterview::PostDataToWeb(url, L"data=1", response), 0) << Narrow(url);
        EXPECT_EQ(response, L"untouched");
    }
}

TEST(PostDataToWeb, FirstLineOfA2xxResponse)
{
    ReferenceService service(kKey, "first \xD6\xD0 line\r\nsecond line", Behaviour::Fixed);
    CString response;
    ASSERT_EQ(CWebInterview::PostDataToWeb(Wide(service.Url()), L"a=\x4E2D", response), 1);
    // The line end is not part of the result, and the bytes D6 D0 become one character.
    EXPECT_EQ(response, L"first \x4E2D line");
    EXPECT_EQ(service.LastRequest().body, "a=\xD6\xD0") << "the body in the ANSI code page";
}

TEST(PostDataToWeb, SecureSchemeIsNeverSentAsPlainText)
{
    ReferenceService service(kKey, "ok=1");
    // Points the secure scheme at the port of a plain HTTP service, where an unencrypted form
    // would be readable.
    const std::string url = "https://127.0.0.1:" + std::to_string(service.Port()) + "/exchange";
    CString answer = L"untouched";
    EXPECT_EQ(CWebInterview::WebInteractive(L"secret payload", Wide(url), Wide(kKey), answer), 0);
    EXPECT_EQ(answer, L"untouched");
    // The plain-HTTP service hears a TLS handshake, or nothing at all; never the form.
    service.WaitForRequests(1, 3000);
    // The result of the wait is left unchecked because both outcomes are allowed; it gives a late
    // connection up to 3 seconds to be recorded.
    const ReferenceService::Request request = service.LastRequest();
    EXPECT_TRUE(request.body.empty()) << request.body;
    EXPECT_EQ(request.head.find("POST"), std::string::npos);
    // Without a connection there is no first record to judge, and looksLikeTls keeps its default
    // of false.
    if (service.RequestCount() > 0) {
        EXPECT_TRUE(request.looksLikeTls);
    }
}

}  // namespace

namespace {

// A server on 127.0.0.1 that reads a request and then stalls: it answers nothing, or
// trickles a body a byte at a time, or sends 4 MB of a first line and then waits with
// the line unfinished. It stops when the client goes away or the server is destroyed.
class StallingServer {
public:
    enum class Mode { Silent, Trickle, EndlessLine };

    explicit StallingServer(Mode mode) : m_mode(mode)
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 4);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~StallingServer()
    {
        m_stopping = true;
        closesocket(m_listener);
        m_thread.join();
        WSACleanup();
    }

    CString Url() const { return Wide("http://127.0.0.1:" + std::to_string(m_port) + "/exchange"); }

private:
    void Serve()
    {
        const SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        char request[8192];
        recv(client, request, sizeof request, 0);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nbingo";
        if (m_mode != Mode::Silent) Send(client, head.data(), static_cast<int>(head.size()));
        const std::string digits(16384, 'A');
        for (int block = 0; m_mode == Mode::EndlessLine && block < 256; ++block) {
            if (!Send(client, digits.data(), static_cast<int>(digits.size()))) break;
        }
        while (!m_stopping) {
            if (m_mode == Mode::Silent) {
                Sleep(50);
            } else if (m_mode == Mode::Trickle) {
                if (!Send(client, "A", 1)) break;
                Sleep(200);
            } else {
                Sleep(50);
            }
        }
        closesocket(client);
    }
    bool Send(SOCKET client, const char* bytes, int count)
    {
        const int sent = send(client, bytes, count, 0);
        if (sent <= 0) return false;
        m_sent += sent;
        return true;
    }

    Mode m_mode;
    SOCKET m_listener;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<long long> m_sent{0};
    std::thread m_thread;
};

// The per-step time-out shortened for a test (the library's default is 30 s).
class ShortWebTimeout {
public:
    explicit ShortWebTimeout(const wchar_t* milliseconds)
    {
        SetEnvironmentVariableW(L"TOVREL_TEST_WEB_TIMEOUT_MS", milliseconds);
    }
    ~ShortWebTimeout() { SetEnvironmentVariableW(L"TOVREL_TEST_WEB_TIMEOUT_MS", nullptr); }
};

}  // namespace

// A server that accepts and never answers, or answers a byte at a time, ends the post
// within its bound (each step 1 s here, the whole post 2 s) with the failure result.
TEST(PostDataToWeb, ServersThatStallAreGivenUpOn)
{
    const ShortWebTimeout timeout(L"1000");
    for (StallingServer::Mode mode : {StallingServer::Mode::Silent, StallingServer::Mode::Trickle}) {
        StallingServer server(mode);
        CString response = L"untouched";
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(CWebInterview::PostDataToWeb(server.Url(), L"data=1", response), 0);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_LT(took, 10000u) << "mode " << static_cast<int>(mode);
        EXPECT_EQ(response, L"untouched");
    }
}

// A first line longer than the decoding buffer can take is not read on: the post fails
// at once, not when the line would end or the time-outs (the default 30 s) pass.
TEST(PostDataToWeb, AnAnswerLineTooLongToDecodeStopsTheRead)
{
    StallingServer server(StallingServer::Mode::EndlessLine);
    CString response = L"untouched";
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(CWebInterview::PostDataToWeb(server.Url(), L"data=1", response), 0);
    EXPECT_LT(GetTickCount64() - start, 15000u);
    EXPECT_EQ(response, L"untouched");
}
