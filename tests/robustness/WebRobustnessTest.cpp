// The web exchange's readers of outside text: random hexadecimal text through the
// exported decoders (DecrpytWebData, DecrpytWebDataW), and random answers of the
// reference service (sound, truncated, not hexadecimal, without "bingo", huge, with
// other statuses, broken HTTP) through WebInteractive and WebInteractiveEx. Where the
// documented steps determine the outcome it is computed with libgcrypt's cipher and
// checked; otherwise the exchange must still end with 0 or 1 and touch the answer only
// as documented.
#include <winsock2.h>

#include "TextFunctions.h"
#include "WebInterview.h"

#include "GcryptPeer.h"
#include "Guard.h"
#include "ReferenceService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const size_t kWorkBufferBytes = 102400;

int HexValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

enum class Decryption {
    Determined,  // `plain` is the documented result
    NotHex,      // a pair that is read is not two hexadecimal digits: its byte is the implementation's
    TooLong,     // more than the working buffer holds: `plain` is the text cut to it, or the
                 // implementation refuses it (the limit's handling is its own)
};

// Keys that libgcrypt refuses as weak ("Weak encryption key": S-boxes with equal
// entries) are a limit of the reference, not a fault of the library: their cases are
// passed over.
int g_weakKeys = 0;
bool WeakForTheReference(const std::string& key)
{
    if (key.empty()) return false;
    const uint32_t zero[2] = {0, 0};
    try {
        gcrypt_peer::Blowfish cipher(0, key.data(), key.size(), zero);
    } catch (const std::exception& error) {
        if (std::string(error.what()).find("Weak encryption key") == std::string::npos) throw;
        ++g_weakKeys;
        return true;
    }
    return false;
}

// What the decoder documents for hex text under the key, computed with libgcrypt.
Decryption Decrypted(const std::string& key, const std::string& hex, std::string& plain)
{
    const size_t n = (std::min)(hex.size() / 2, kWorkBufferBytes);
    std::vector<unsigned char> bytes((n + 7) / 8 * 8, 0);
    for (size_t i = 0; i < n; ++i) {
        const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return Decryption::NotHex;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    const uint32_t zero[2] = {0, 0};
    gcrypt_peer::Blowfish cipher(0, key.data(), key.size(), zero);
    cipher.Decrypt(bytes.data(), bytes.size());
    plain.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    plain = plain.substr(0, plain.find('\0'));
    return hex.size() / 2 > kWorkBufferBytes ? Decryption::TooLong : Decryption::Determined;
}

// Equality of long texts, reported by their lengths and first difference.
template <typename Text>
::testing::AssertionResult Same(const Text& actual, const Text& expected)
{
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "lengths " << actual.size() << " and " << expected.size()
                                         << ", first difference at " << at << ": "
                                         << ::testing::PrintToString(actual.substr(at, 24)) << " against "
                                         << ::testing::PrintToString(expected.substr(at, 24));
}

template <typename Action> std::string Thrown(Action action)
{
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return std::string();
}

// Hexadecimal text ------------------------------------------------------------------------

std::string RandomKey(std::mt19937& random)
{
    std::string key;
    const size_t length = random() % 5 == 0 ? 0 : random() % 4 ? random() % 16 : random() % 70;
    for (size_t i = 0; i < length; ++i) key += static_cast<char>(0x21 + random() % 0x5E);
    return key;
}

// Input: the two key parts, each as a length byte and its bytes, then the hex text.
void CheckHex(const std::string& input)
{
    size_t at = 0;
    std::string parts[2];
    for (std::string& part : parts) {
        if (at >= input.size()) return;
        const size_t length = static_cast<unsigned char>(input[at++]);
        if (at + length > input.size()) return;
        part = input.substr(at, length);
        at += length;
    }
    const std::string hex = input.substr(at);
    const std::string key = parts[0] + parts[1];
    if (WeakForTheReference(key)) return;

    std::string expectedError;
    if (!hex.empty() && key.empty()) expectedError = "Incorrect key length";
    else if (hex.size() == 1) expectedError = "Incorrect buffer length";
    CStringA result("unchanged");
    const std::string error = Thrown([&] {
        result = CWebInterview::DecrpytWebData(CStringA(hex), CStringA(parts[0]), CStringA(parts[1]));
    });
    ASSERT_EQ(error, expectedError) << "DecrpytWebData's exception";
    if (!error.empty()) return;
    std::string plain;
    const Decryption decryption = hex.empty() ? Decryption::Determined : Decrypted(key, hex, plain);
    if (decryption == Decryption::Determined) EXPECT_TRUE(Same(result.Str(), plain)) << "DecrpytWebData";
    else if (decryption == Decryption::TooLong) EXPECT_TRUE(result.IsEmpty() || Same(result.Str(), plain)) << "DecrpytWebData";
    else EXPECT_LE(result.GetLength(), static_cast<int>((std::min)(hex.size() / 2, kWorkBufferBytes) + 7));

    // The wide form over the same (ASCII) text.
    CString wide(L"unchanged");
    const std::string wideError = Thrown([&] {
        wide = CWebInterview::DecrpytWebDataW(CString(hex.c_str()), CString(parts[0].c_str()), CString(parts[1].c_str()));
    });
    ASSERT_EQ(wideError, expectedError) << "DecrpytWebDataW's exception";
    EXPECT_TRUE(Same(wide.Str(), Char2WChar(result).Str())) << "DecrpytWebDataW";
}

std::string RandomHexCase(std::mt19937& random)
{
    std::string input;
    for (int part = 0; part < 2; ++part) {
        const std::string key = RandomKey(random);
        input += static_cast<char>(key.size());
        input += key;
    }
    static const size_t lengths[] = {0, 1, 2, 3, 15, 16, 17, 204798, 204800, 204801, 204816, 210000};
    const size_t length = random() % 40 == 0 ? lengths[random() % (sizeof lengths / sizeof lengths[0])]
                                             : random() % 4 ? random() % 64 : random() % 4000;
    const bool clean = random() % 3 != 0;
    static const char digits[] = "0123456789ABCDEFabcdef";
    for (size_t i = 0; i < length; ++i)
        input += clean || random() % 8 ? digits[random() % 22] : static_cast<char>(0x20 + random() % 0x60);
    return input;
}

TEST(Web, RandomHexadecimalTextThroughTheDecoders)
{
    robust::Family family("hex");
    if (family.Replay(CheckHex)) return;
    std::mt19937 random = robust::Random(7);
    for (int i = 0, n = robust::CaseCount(3000); i < n; ++i)
        if (!family.Run(RandomHexCase(random), CheckHex)) return;
}

// Answers of the service ------------------------------------------------------------------

const char kClientKey[] = "robust key \xD6\xD0";  // its ANSI bytes, GBK included

enum Kind : unsigned char {
    Sound,          // "bingo" + the encrypted nonce, answer text and zero byte
    Truncated,      // the same, cut after "bingo" + some digits
    NotHex,         // "bingo" + other characters
    NoMarker,       // the sound hex text, or it behind a near miss of the marker
    Huge,           // the sound answer followed by digits beyond what is read, or a huge answer text
    OtherStatus,    // a sound body with a status outside 2xx, or 204 and no body
    OneDigit,       // "bingo" + one character: the cipher's length error
    WrongNonce,     // a sound encryption of a text without the nonce
    BrokenHttp,     // a response that is not well-formed HTTP
    MarkerInside,   // "bingo" somewhere after the start
    kKinds
};

struct AnswerCase {
    Kind kind = Sound;
    unsigned parameter = 0;   // the kind's choice (cut, status, padding)
    bool extended = false;    // through WebInteractiveEx
    std::string answerText;   // URL-encoded answer text (ANSI bytes)
    std::string data;         // the client's data (ANSI bytes)
};

std::string Serialize(const AnswerCase& c)
{
    std::string out = {static_cast<char>(c.kind), static_cast<char>(c.extended)};
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(c.parameter >> shift);
    for (const std::string* text : {&c.answerText, &c.data}) {
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(text->size() >> shift);
        out += *text;
    }
    return out;
}

bool Deserialize(const std::string& in, AnswerCase& c)
{
    if (in.size() < 6) return false;
    c.kind = static_cast<Kind>(static_cast<unsigned char>(in[0]) % kKinds);
    c.extended = in[1] != 0;
    auto word = [&in](size_t at) {
        unsigned value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
        return value;
    };
    c.parameter = word(2);
    size_t at = 6;
    for (std::string* text : {&c.answerText, &c.data}) {
        if (at + 4 > in.size()) return false;
        const size_t length = word(at);
        at += 4;
        if (length > in.size() - at) return false;
        *text = in.substr(at, length);
        at += length;
    }
    return true;
}

struct Response {
    int status = 200;
    std::string body;        // empty raw: a well-formed response of status and body
    std::string raw;
};

Response Build(const AnswerCase& c, const std::string& nonce)
{
    const std::string key = std::string(kClientKey) + nonce;
    const std::string sound = ReferenceService::EncryptHex(key, nonce + c.answerText + std::string(1, '\0'));
    const unsigned p = c.parameter;
    Response r;
    switch (c.kind) {
    case Sound: r.body = "bingo" + sound + (p % 2 ? "\r\nsecond line\r\n" : p % 4 ? "\n" : ""); break;
    case Truncated: r.body = "bingo" + sound.substr(0, p % (sound.size() + 1)); break;
    case NotHex: {
        std::string noise;
        for (unsigned i = 0, n = p % 300; i < n; ++i) noise += static_cast<char>(0x20 + (p * 7 + i * 13) % 0x5F);
        r.body = "bingo" + (p % 3 ? sound.substr(0, p % (sound.size() + 1)) : std::string()) + noise;
        break;
    }
    case NoMarker: r.body = std::string(p % 3 == 0 ? "" : p % 3 == 1 ? "Bingo" : "bing0") + sound; break;
    case Huge:  // digits behind the sound answer, within what is read or beyond it
        r.body = "bingo" + sound + std::string(p % 2 ? p % 4000 : 210000 + p % 100000, "0123456789ABCDEF"[p % 16]);
        break;
    case OtherStatus: {
        static const int statuses[] = {404, 500, 302, 400, 204, 299, 199};
        r.status = statuses[p % (sizeof statuses / sizeof statuses[0])];
        r.body = r.status == 204 ? "" : "bingo" + sound;
        break;
    }
    case OneDigit: r.body = std::string("bingo") + "0123456789ABCDEFxz"[p % 18]; break;
    case WrongNonce:
        r.body = "bingo" + ReferenceService::EncryptHex(key, std::string("GHIJKLMN") + c.answerText + std::string(1, '\0'));
        break;
    case BrokenHttp: {
        const std::string full = ReferenceService::HttpResponse(200, "OK", "bingo" + sound);
        switch (p % 5) {
        case 0: r.raw = full.substr(0, p % full.size()); break;  // cut anywhere
        case 1: r.raw = "bingo" + sound + "\r\n"; break;          // no status line at all
        case 2: r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 999999\r\n\r\nbingo" + sound; break;
        case 3: r.raw = "HTTP/1.1 abc\r\n\r\nbingo" + sound; break;
        default: r.raw = std::string(p % 5000, '\0'); break;
        }
        break;
    }
    default: r.body = "xx bingo" + sound; break;  // MarkerInside
    }
    return r;
}

std::string RawOf(const Response& r)
{
    if (!r.raw.empty()) return r.raw;
    const char* reason = r.status == 200 ? "OK" : "Other";
    return ReferenceService::HttpResponse(r.status, reason, r.body);
}

std::string RandomAnswerText(std::mt19937& random, bool huge)
{
    static const char* const pieces[] = {"id=5", "&", "name=", "%E4%B8%AD", "+", "%41", "%zz", "%", "x", "\xD6\xD0", "=", "%2B"};
    std::string text;
    const int count = huge ? 12000 : static_cast<int>(random() % 20);
    for (int i = 0; i < count; ++i) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    return text;
}

AnswerCase RandomAnswerCase(std::mt19937& random)
{
    AnswerCase c;
    c.kind = static_cast<Kind>(random() % kKinds);
    c.parameter = random();
    c.extended = random() % 4 == 0;
    c.answerText = RandomAnswerText(random, c.kind == Huge && random() % 2);
    for (unsigned i = 0, n = random() % 40; i < n; ++i) c.data += static_cast<char>(0x20 + random() % 0x5F);
    return c;
}

class Exchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_service.SetResponder([this](const ReferenceService::Request& request) {
            return RawOf(Build(m_case, request.nonce));
        });
    }
    void TearDown() override { m_service.SetResponder(nullptr); }

    void Check(const std::string& input)
    {
        if (!Deserialize(input, m_case)) return;
        const int requestsBefore = m_service.RequestCount();
        const CString url(m_service.Url().c_str());
        const CString key(kClientKey);
        CString answer(L"unchanged");
        int result = -1;
        const std::string error = Thrown([&] {
            result = m_case.extended
                         ? CWebInterview::WebInteractiveEx(CString(m_case.data.c_str()), CString(L"a=1&b=2"), url, key, answer)
                         : CWebInterview::WebInteractive(CString(m_case.data.c_str()), url, key, answer);
        });
        ASSERT_TRUE(m_service.WaitForRequests(requestsBefore + 1, 10000)) << "the service saw no request";
        const std::string nonce = m_service.LastRequest().nonce;
        ASSERT_TRUE(m_service.LastRequest().decrypted) << "the request did not decrypt";
        const Response response = Build(m_case, nonce);

        // The documented outcome, where the response determines it.
        bool determined = response.raw.empty();
        int expectedResult = 0;
        std::wstring expectedAnswer = L"unchanged";
        std::string expectedError;
        const size_t lineEnd = response.body.find('\n');
        std::string line = response.body.substr(0, lineEnd);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (determined && response.status >= 200 && response.status <= 299 && line.find("bingo") != std::string::npos) {
            const std::string hex = line.substr(5);
            std::string plain;
            if (hex.size() == 1) {
                expectedError = "Incorrect buffer length";
            } else {
                if (WeakForTheReference(std::string(kClientKey) + nonce)) return;
                const Decryption decryption = hex.empty() ? Decryption::Determined : Decrypted(std::string(kClientKey) + nonce, hex, plain);
                const std::wstring decrypted = ANSIToUnicode(plain);
                expectedAnswer = decrypted;
                if (decrypted.find(std::wstring(nonce.begin(), nonce.end())) != std::wstring::npos) {
                    expectedResult = 1;
                    expectedAnswer = ANSIToUnicode(UrlDecode(UnicodeToANSI(decrypted.substr(8))));
                }
                // Beyond the working buffer: the cut text's outcome, or a refusal: 0 with an
                // empty answer, or with the answer untouched when the post gives up on a
                // line too long to decode.
                if (decryption == Decryption::TooLong && error.empty() && result == 0 &&
                    (answer.IsEmpty() || answer == L"unchanged"))
                    return;
                determined = decryption != Decryption::NotHex;
            }
        }
        if (!determined) {
            EXPECT_TRUE(error.empty() || error == "Incorrect buffer length") << "exception " << error;
            EXPECT_TRUE(result == 0 || result == 1 || !error.empty()) << "result " << result;
            return;
        }
        ++m_determined;
        ASSERT_EQ(error, expectedError) << "the exchange's exception";
        if (!error.empty()) return;
        EXPECT_EQ(result, expectedResult) << "the exchange's result";
        EXPECT_TRUE(Same(answer.Str(), expectedAnswer)) << "the answer";
    }

    ReferenceService m_service{kClientKey, ""};
    AnswerCase m_case;
    int m_determined = 0;  // cases whose outcome the documented steps fix
};

TEST_F(Exchange, RandomAnswersOfTheService)
{
    robust::Family family("answers", 30000);
    const robust::Family::Check check = [this](const std::string& input) { Check(input); };
    if (family.Replay(check)) return;
    std::mt19937 random = robust::Random(8);
    for (int i = 0, n = robust::CaseCount(2500); i < n; ++i)
        if (!family.Run(Serialize(RandomAnswerCase(random)), check)) break;
    std::printf("robustness: %d of the answers' outcomes determined and checked\n", m_determined);
    if (g_weakKeys > 0) std::printf("robustness: %d cases passed over: keys libgcrypt refuses as weak\n", g_weakKeys);
}

}  // namespace
