// The Blowfish cipher and the encrypted web exchange.
#include "Command.h"
#include "Io.h"

#include "TextFunctions.h"
#include "WebInterview.h"
#include "web/Blowfish.h"

#include <string>
#include <vector>

namespace tovrel {
namespace cli {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// The range '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage return.
// Plain comparisons depend on no locale and accept a negative char, which std::isspace must not be
// given.
bool IsAsciiWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The input as hexadecimal text: white space and line breaks are skipped.
std::string ReadHexInput(const std::wstring& path)
{
    // Digits are gathered across the gaps, so a pair may be split anywhere: "4 8" on one line and
    // "65" on the next give "4865".
    std::string hex;
    for (char c : ReadInput(path)) {
        if (IsAsciiWhiteSpace(c)) continue;
        if (!IsHexDigit(c)) throw CommandError(InputName(path) + " is not hexadecimal text");
        hex += c;
    }
    // The count is checked after white space is gone. HexBytes halves the length, so without this
    // check "486" would yield one byte and lose its last digit without a word.
    if (hex.size() % 2 != 0) throw CommandError(InputName(path) + " has an odd number of hexadecimal digits");
    return hex;
}

// Expects what ReadHexInput returns, an even number of hexadecimal digits. Each pair becomes one
// byte, so "4865" gives 0x48 and 0x65, and two digits never exceed 255, which keeps the cast
// exact.
std::vector<unsigned char> HexBytes(const std::string& hex)
{
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

std::string UpperHex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : bytes) {
        // The high half goes first, so 0xAC becomes "AC". The loop variable is unsigned, which
        // keeps both indexes within 0 to 15.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// --- blowfish ---

struct BlowfishOptions {
    bool encrypt = true;
    std::string key;  // the key text's bytes in the ANSI code page
    int mode = CBlowfish::ModeEcb;
    std::wstring path;  // empty: standard input
};

BlowfishOptions ParseBlowfishOptions(const Arguments& given)
{
    // The loop below knows only the form with the value as a word of its own, so joined values
    // have to be split off first.
    const Arguments arguments = SplitOptionValues(given, {L"--key", L"--mode"});
    if (arguments.empty() || (arguments[0] != L"encrypt" && arguments[0] != L"decrypt"))
        throw UsageError("expected encrypt or decrypt");
    BlowfishOptions options;
    options.encrypt = arguments[0] == L"encrypt";
    bool hasKey = false, hasPath = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument != L"--key" && argument != L"--mode") {
            if (IsOption(argument)) throw UsageError("unknown option '" + MessageText(argument) + "'");
            if (hasPath) throw UsageError("more than one input file");
            options.path = argument;
            hasPath = true;
            continue;
        }
        if (i + 1 == arguments.size()) throw UsageError(MessageText(argument) + " needs a value");
        // Stepping over the value here keeps a key that begins with dashes from being read as an
        // option. A repeated option simply overwrites the earlier value.
        const std::wstring& value = arguments[++i];
        if (argument == L"--key") {
            options.key = UnicodeToANSI(value);  // the cipher keys with the ANSI bytes, whatever the output encoding
            hasKey = true;
        } else if (value == L"ecb") {
            options.mode = CBlowfish::ModeEcb;
        } else if (value == L"cbc") {
            options.mode = CBlowfish::ModeCbc;
        } else if (value == L"cfb") {
            options.mode = CBlowfish::ModeCfb;
        } else {
            throw UsageError("unknown mode '" + MessageText(value) + "' (use ecb, cbc or cfb)");
        }
    }
    // Tested after the loop and on the converted bytes, so the last --key decides: a good key
    // followed by an empty one is refused.
    if (!hasKey || options.key.empty()) throw UsageError("--key needs a non-empty key");
    return options;
}

int RunBlowfish(const Arguments& arguments)
{
    // Options are parsed before any input is read, so a usage error shows up without waiting on
    // standard input.
    const BlowfishOptions options = ParseBlowfishOptions(arguments);
    const std::vector<unsigned char> input = HexBytes(ReadHexInput(options.path));
    // Both directions start from the same fixed vector. It is not part of the output, so
    // decrypting needs only the same key and mode.
    const uint32_t zeroVector[2] = {0, 0};
    const CBlowfish cipher(reinterpret_cast<const unsigned char*>(options.key.data()),
                           static_cast<unsigned>(options.key.size()), zeroVector);
    // No bytes means no output at all, not even the line break. Leaving here also keeps the null
    // pointer that an empty vector may return from data() away from the cipher calls.
    if (input.empty()) return 0;
    if (options.encrypt) {
        const CStringA hex = cipher.EncryptToHex(input.data(), static_cast<unsigned>(input.size()), options.mode);
        WriteOutput(hex.Str() + "\n");
    } else {
        if (input.size() % 8 != 0) throw CommandError(InputName(options.path) + " is not whole 8-byte blocks");
        // Decrypt works in place, so it gets a copy of the const input. The hexadecimal text
        // carries no original length, so zeros added when encrypting stay: "48656C6C6F" comes back
        // as "48656C6C6F000000".
        std::vector<unsigned char> plain = input;
        cipher.Decrypt(plain.data(), static_cast<unsigned>(plain.size()), options.mode);
        WriteOutput(UpperHex(plain) + "\n");
    }
    return 0;
}

// --- post ---

int RunPost(const Arguments& given)
{
    // Only the word after DATA may be "--fields=EXTRA": URL, KEY and DATA stay as typed.
    Arguments arguments = given;
    // URL KEY DATA --fields=x has four words and becomes five here, the same shape as the form
    // with a separate EXTRA. Any other fourth word leaves a count that the next check refuses.
    if (given.size() == 4) {
        const Arguments last = SplitOptionValues(Arguments(given.begin() + 3, given.end()), {L"--fields"});
        arguments.pop_back();
        arguments.insert(arguments.end(), last.begin(), last.end());
    }
    if (arguments.size() != 3 && !(arguments.size() == 5 && arguments[3] == L"--fields"))
        throw UsageError("expected URL KEY DATA [--fields EXTRA]");
    RejectOptions(Arguments(arguments.begin(), arguments.begin() + 1));  // KEY and DATA may say anything
    const CString url = arguments[0].c_str(), key = arguments[1].c_str(), data = arguments[2].c_str();
    const CString unchanged = L"\x1F";  // no answer text can be this
    // The marker tells two failures apart when the result is 0: an answer that was changed, even
    // to an empty text, did arrive, while an untouched one means that none did.
    CString answer = unchanged;
    int result = 0;
    try {
        result = arguments.size() == 5 ? CWebInterview::WebInteractiveEx(data, arguments[4].c_str(), url, key, answer)
                                       : CWebInterview::WebInteractive(data, url, key, answer);
    } catch (const char* cipherError) {
        // Only a thrown const char* is turned into a command failure here; exceptions of other
        // types pass through to the caller.
        throw CommandError(std::string("the answer cannot be decrypted: ") + cipherError);
    }
    if (!result) {
        if (answer != unchanged) throw CommandError("the answer does not carry the request's nonce");
        throw CommandError("no answer from " + MessageText(url.GetString()) +
                           " (not reachable, a status outside 2xx, or no \"bingo\" in the answer)");
    }
    WriteOutput(MessageText(answer.GetString()) + "\n");
    return 0;
}

}  // namespace

std::vector<Command> WebCommands()
{
    // Each entry is filled by position: name, summary, usage, help text, example and the function
    // to run. A new entry has to keep this order.
    return {
        {"blowfish", "Blowfish-encrypt or decrypt hexadecimal text",
         "blowfish encrypt|decrypt --key KEY [--mode ecb|cbc|cfb] [FILE]",
         "Reads the bytes as hexadecimal text from FILE (standard input when absent or \"-\";\n"
         "white space skipped) and writes the result as upper-case hexadecimal text and a\n"
         "line break.\n"
         "  encrypt  pads the bytes with zeros to whole 8-byte blocks\n"
         "  decrypt  needs whole blocks; writes every decrypted byte\n"
         "  --key    the key text in the ANSI code page; its first 56 bytes are used\n"
         "  --mode   ecb (the default), cbc or cfb, chained from a zero initial vector",
         "blowfish encrypt --key secret --mode cbc plain.hex > cipher.hex",
         RunBlowfish},
        {"post", "One encrypted exchange with the web service", "post URL KEY DATA [--fields EXTRA]",
         "Posts DATA encrypted under KEY and a fresh nonce to URL, and writes the decoded\n"
         "answer text and a line break.\n"
         "  --fields EXTRA  form fields appended to the request unencrypted, as a=1&b=2\n"
         "Exit code 1 when the exchange fails.",
         "post http://127.0.0.1:8080/exchange \"shared key\" \"user=7\" --fields \"v=2\"",
         RunPost},
    };
}

}  // namespace cli
}  // namespace tovrel
