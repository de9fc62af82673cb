// The reference web service: see ReferenceService.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "ReferenceService.h"

#include "GcryptPeer.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// The step of each waiting loop here, and so about the longest time an idle service takes to
// notice that it should stop.
const int kPollMilliseconds = 50;
// Bounds the memory one request can take. When it is reached, reading stops and the bytes received
// so far are handled as the request.
const size_t kMaxRequestBytes = 4u << 20;

// Changes ASCII letters only and keeps the length, so positions found in the result are also valid
// in the original.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Expects the head with the line break that ends its request line: the search begins with "\r\n",
// so only the start of a header line matches. 17 is the length of the text searched for; strtoul
// skips the blanks after it and stops at the end of the line. Without the header the body counts
// as empty.
size_t ContentLength(const std::string& head)
{
    const std::string lower = Lower(head);
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<size_t>(std::strtoul(lower.c_str() + at + 17, nullptr, 10));
}

// The value of the first form field named `name`, or nothing.
bool FormField(const std::string& body, const std::string& name, std::string& value)
{
    size_t start = 0;
    for (;;) {
        const size_t end = body.find('&', start);
        const std::string field = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The "=" is part of the comparison, so looking for "data" does not stop at "database=1".
        // The value is returned as sent, without URL decoding; `value` stays unchanged when no
        // field matches.
        if (field.compare(0, name.size() + 1, name + "=") == 0) {
            value = field.substr(name.size() + 1);
            return true;
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// send may take only a part of the bytes, so the rest is offered again until all are taken or the
// connection fails.
bool SendAll(SOCKET socket, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const int n = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The length is that of the body in bytes. "Connection: close" matches Serve, which handles one
// request per connection and then closes it.
std::string ReferenceService::HttpResponse(int status, const char* reason, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Locks because Respond reads the responder on the service's thread.
void ReferenceService::SetResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

ReferenceService::ReferenceService(std::string key, std::string answerText, Behaviour behaviour, int silentMilliseconds)
    : m_key(std::move(key)), m_answerText(std::move(answerText)), m_behaviour(behaviour),
      m_silentMilliseconds(silentMilliseconds), m_listener(INVALID_SOCKET)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("WSAStartup failed");
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // a free port, chosen by the system
    int size = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // The destructor does not run when a constructor throws, so the socket and the WSAStartup
        // call are undone here.
        if (listener != INVALID_SOCKET) closesocket(listener);
        WSACleanup();
        throw std::runtime_error("the reference service cannot listen on 127.0.0.1");
    }
    m_listener = listener;
    // getsockname has replaced the port 0 in `address` with the one the system chose, in network
    // byte order; Url needs it.
    m_port = ntohs(address.sin_port);
    // Comes last, because Serve uses the listener as soon as the thread starts.
    m_thread = std::thread(&ReferenceService::Serve, this);
}

ReferenceService::~ReferenceService()
{
    // The order matters: the thread must have ended before the listener it selects on is closed.
    // An idle Serve ends within about 50 ms; a connection still being read can hold up the join
    // until its receive timeout.
    m_stopping = true;
    m_thread.join();
    closesocket(m_listener);
    WSACleanup();
}

std::string ReferenceService::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

ReferenceService::Request ReferenceService::LastRequest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

// Serve counts a connection after Handle has returned, so when this returns true the counted
// requests are already stored for LastRequest. The limit is checked in steps of 50 ms: with 120,
// the wait gives up at the check for 150. Connections without a usable request count too.
bool ReferenceService::WaitForRequests(int count, int milliseconds) const
{
    for (int waited = 0; m_requests < count; waited += kPollMilliseconds) {
        if (waited >= milliseconds) return false;
        Sleep(kPollMilliseconds);
    }
    return true;
}

void ReferenceService::Serve()
{
    while (!m_stopping) {
        fd_set ready;
        // select overwrites the set, so it is filled again in each turn. The short wait lets the
        // loop look at m_stopping when no client comes.
        FD_ZERO(&ready);
        FD_SET(m_listener, &ready);
        timeval wait = {0, kPollMilliseconds * 1000};
        if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
        const SOCKET connection = accept(m_listener, nullptr, nullptr);
        if (connection == INVALID_SOCKET) continue;
        Handle(connection);
        closesocket(connection);
        ++m_requests;
    }
}

void ReferenceService::Handle(uintptr_t socketValue)
{
    const SOCKET connection = static_cast<SOCKET>(socketValue);
    const DWORD timeout = 5000;
    // Applies to each recv, not to the whole request: a client that falls silent ends the reading
    // loop instead of blocking the service.
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);

    Request request;
    std::string bytes;
    char block[8192];
    size_t headEnd = std::string::npos;
    while (bytes.size() < kMaxRequestBytes) {
        const int n = recv(connection, block, sizeof block, 0);
        if (n <= 0) break;
        bytes.append(block, static_cast<size_t>(n));
        // A TLS connection opens with a handshake record, whose first byte is 0x16; an HTTP
        // request starts with a letter. There is no answer to give, so reading stops at once.
        if (static_cast<unsigned char>(bytes[0]) == 0x16) {
            request.looksLikeTls = true;
            break;
        }
        if (headEnd == std::string::npos) headEnd = bytes.find("\r\n\r\n");
        // The request is complete when the head, its 4-byte end mark and the announced body have
        // arrived. The "+ 2" keeps the line break of the last header.
        if (headEnd != std::string::npos && bytes.size() >= headEnd + 4 + ContentLength(bytes.substr(0, headEnd + 2)))
            break;
    }
    if (headEnd != std::string::npos) {
        request.head = bytes.substr(0, headEnd + 2);
        request.body = bytes.substr(headEnd + 4);
        std::string value;
        if (FormField(request.body, "data", value) && value.size() >= 8) {
            // The value carries the nonce split around the cipher text, its second half in front:
            // "ABCD" + digits + "WXYZ" gives the nonce "WXYZABCD". It is also the end of the key.
            request.nonce = value.substr(value.size() - 4) + value.substr(0, 4);
            std::string plain;
            // The plain text must begin with the same nonce, which shows that the key was right; a
            // wrong key also yields bytes, but not these. The text after it runs to the first
            // zero, which cuts off the padding.
            if (DecryptHex(m_key + request.nonce, value.substr(4, value.size() - 8), plain) &&
                plain.compare(0, 8, request.nonce) == 0) {
                request.data = plain.substr(8, plain.find('\0') - 8);
                request.decrypted = true;
            }
        }
    }
    {
        // Stored before the answer is sent, so a client that has its answer will find its request
        // in LastRequest.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = request;
    }
    if (request.looksLikeTls || headEnd == std::string::npos) return;

    // The request is recorded, then the connection is held open and closed without an answer. The
    // loop watches m_stopping so that the destructor need not wait for the full time.
    if (m_behaviour == Behaviour::Silent) {
        for (int waited = 0; waited < m_silentMilliseconds && !m_stopping; waited += kPollMilliseconds)
            Sleep(kPollMilliseconds);
        return;
    }
    SendAll(connection, Respond(request));
    shutdown(connection, SD_SEND);
}

std::string ReferenceService::Respond(const Request& request) const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A responder replaces the behaviours below. It runs with m_mutex held, so it must not
        // call LastRequest or SetResponder, which lock the same mutex.
        if (m_responder) return m_responder(request);
    }
    if (m_behaviour == Behaviour::Fixed) return HttpResponse(200, "OK", m_answerText);
    if (!request.decrypted) return HttpResponse(400, "Bad Request", "the data field does not decrypt");
    // Only the nonce inside the text is wrong; the key still uses the real one. The client can
    // therefore decrypt the answer and has to notice the difference by comparing.
    const std::string nonce = m_behaviour == Behaviour::WrongNonce ? std::string("GHIJKLMN") : request.nonce;
    const std::string answer = EncryptHex(m_key + request.nonce, nonce + m_answerText + std::string(1, '\0'));
    // A second line, which the client must not take into the answer.
    const std::string body = (m_behaviour == Behaviour::NoMarker ? "" : "bingo") + answer + "\r\nsecond line\r\n";
    switch (m_behaviour) {
    case Behaviour::Status404:
        return HttpResponse(404, "Not Found", body);
    case Behaviour::Status500:
        return HttpResponse(500, "Internal Server Error", body);
    default:
        return HttpResponse(200, "OK", body);
    }
}

std::string ReferenceService::EncryptHex(const std::string& key, const std::string& plain)
{
    std::vector<unsigned char> data(plain.begin(), plain.end());
    // Rounds up to whole blocks and fills with zeros: 14 bytes become (14 + 7) / 8 * 8 = 16, and
    // 16 stay 16.
    data.resize((data.size() + 7) / 8 * 8, 0);
    if (data.empty()) return std::string();
    const uint32_t zero[2] = {0, 0};
    gcrypt_peer::Blowfish cipher(0, key.data(), key.size(), zero);
    cipher.Encrypt(data.data(), data.size());
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : data) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool ReferenceService::DecryptHex(const std::string& key, const std::string& hex, std::string& plain)
{
    // Each block is 16 digits, so other lengths cannot be cipher text. `plain` is written only on
    // success.
    if (hex.empty() || hex.size() % 16 != 0 || key.empty()) return false;
    std::vector<unsigned char> data;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        // Checked before std::stoi, which would throw on "xy" and quietly read "7x" as 7.
        if (pair.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return false;
        data.push_back(static_cast<unsigned char>(std::stoi(pair, nullptr, 16)));
    }
    const uint32_t zero[2] = {0, 0};
    gcrypt_peer::Blowfish cipher(0, key.data(), key.size(), zero);
    cipher.Decrypt(data.data(), data.size());
    plain.assign(data.begin(), data.end());
    return true;
}
