// A reference web service for the exchange's tests: the service side, on 127.0.0.1 on a
// free port, with its cipher from libgcrypt (never the library's). It reads the form
// field "data", recovers the nonce from the frame, decrypts, and answers "bingo" and the
// encrypted answer text, or one of the failures a test asks for. It serves one
// connection at a time on a thread of its own, from construction until destruction.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ReferenceService {
public:
    enum class Behaviour {
        Answer,      // 200, "bingo" + the encrypted nonce, answer text and zero byte
        Status404,   // a well-formed answer, but with status 404
        Status500,
        NoMarker,    // 200, the encrypted answer without "bingo"
        WrongNonce,  // 200, "bingo" + an answer that starts with another nonce
        Silent,      // reads the request, holds the connection without answering, then closes it
        Fixed,       // 200 with the answer text itself as the whole body, not encrypted
    };

    // What the service last received.
    struct Request {
        std::string head;      // request line and headers
        std::string body;      // the form body as sent
        std::string nonce;     // recovered from the frame
        std::string data;      // the decrypted client data (empty when it did not decrypt)
        bool decrypted = false;
        bool looksLikeTls = false;  // the connection began with a TLS handshake record
    };

    // `key`: the client key shared with the tests; `answerText`: the answer in its
    // URL-encoded form. Throws std::runtime_error when it cannot listen.
    ReferenceService(std::string key, std::string answerText, Behaviour behaviour = Behaviour::Answer,
                     int silentMilliseconds = 2000);
    ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    // A test's own answers: the whole HTTP response the service sends for a request,
    // in place of the behaviour's (an empty function gives the behaviour back).
    using Responder = std::function<std::string(const Request& request)>;
    void SetResponder(Responder responder);
    // An HTTP/1.1 response with the status, a plain-text body and its length.
    static std::string HttpResponse(int status, const char* reason, const std::string& body);

    unsigned short Port() const { return m_port; }
    std::string Url(const std::string& path = "/exchange") const;
    Request LastRequest() const;
    int RequestCount() const { return m_requests; }
    // Blocks until the service has handled `count` connections or `milliseconds` pass.
    bool WaitForRequests(int count, int milliseconds) const;

    // The pieces of the service side, for tests that frame or check by hand.
    static std::string EncryptHex(const std::string& key, const std::string& plain);  // zero-padded ECB
    static bool DecryptHex(const std::string& key, const std::string& hex, std::string& plain);

private:
    void Serve();
    void Handle(uintptr_t connection);
    std::string Respond(const Request& request) const;

    std::string m_key;
    std::string m_answerText;
    Behaviour m_behaviour;
    int m_silentMilliseconds;
    uintptr_t m_listener;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    Request m_last;
    Responder m_responder;
    std::thread m_thread;
};
