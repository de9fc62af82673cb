// Text commands: encoding conversion, Base64 and URL coding. Each reads its input a
// piece at a time, so that inputs of any size pass in bounded memory.
#include "Command.h"
#include "Encoding.h"
#include "Io.h"

#include "CommonOperation.h"

#include <windows.h>

#include <cstring>

namespace tovrel {
namespace cli {

namespace {

// Transforms whole inputs in memory for convert, base64 and url: each handler parses its words,
// reads all of the input, works out the full result and writes it in one call. A conversion that
// throws therefore leaves no partial output. RunConvert goes through UTF-16 text, with DecodeInput
// on one side and EncodeOutput on the other, so any input encoding can be paired with any output
// encoding. The base64 and url commands work on the raw bytes. Lengths passed to the library as
// int go through LengthArgument first.
const char kUtf8Bom[] = "\xEF\xBB\xBF";
const char kUtf16leBom[] = "\xFF\xFE";

bool StartsWith(const std::string& text, const char* prefix)
{
    // For a text shorter than the prefix, compare uses what there is and reports a difference, so
    // short and empty texts need no check of their own.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// --- convert ---

struct Encoding {
    unsigned codePage;
    std::string name;  // for messages
};

Encoding ParseEncoding(const std::wstring& given)
{
    const std::wstring name = Lower(given);
    if (name == L"gbk" || name == L"gb2312" || name == L"cp936" || name == L"936") return {936, "gbk"};
    if (name == L"acp" || name == L"ansi") return {GetACP(), "the ANSI code page"};
    if (name == L"utf8" || name == L"utf-8" || name == L"cp65001" || name == L"65001") return {kCodePageUtf8, "utf8"};
    if (name == L"utf16le" || name == L"utf-16le" || name == L"utf16" || name == L"utf-16")
        return {kCodePageUtf16le, "utf16le"};
    throw UsageError("unknown encoding '" + MessageText(given) + "' (use gbk, acp, utf8 or utf16le)");
}

struct ConvertOptions {
    bool hasFrom = false, hasTo = false, bom = false, lossy = false;
    Encoding from{0, ""}, to{0, ""};
    std::wstring path;  // empty: standard input
};

ConvertOptions ParseConvertOptions(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--from", L"--to"});
    ConvertOptions options;
    bool hasPath = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument == L"--from" || argument == L"--to") {
            if (i + 1 == arguments.size()) throw UsageError(MessageText(argument) + " needs an encoding");
            const Encoding encoding = ParseEncoding(arguments[++i]);
            if (argument == L"--from") {
                options.from = encoding;
                options.hasFrom = true;
            } else {
                options.to = encoding;
                options.hasTo = true;
            }
        } else if (argument == L"--bom") {
            options.bom = true;
        } else if (argument == L"--lossy") {
            options.lossy = true;
        } else if (IsOption(argument)) {
            throw UsageError("unknown option '" + MessageText(argument) + "'");
        } else {
            if (hasPath) throw UsageError("more than one input file");
            options.path = argument;
            hasPath = true;
        }
    }
    if (!options.hasFrom || !options.hasTo) throw UsageError("--from and --to are required");
    if (options.bom && options.to.codePage != kCodePageUtf8 && options.to.codePage != kCodePageUtf16le)
        throw UsageError("--bom needs utf8 or utf16le output");
    return options;
}

int RunConvert(const Arguments& arguments)
{
    const ConvertOptions options = ParseConvertOptions(arguments);
    const unsigned from = options.from.codePage, to = options.to.codePage;
    InputStream input(options.path);
    std::string pending;  // bytes read and not yet converted: at most a piece and a character
    bool exactInput = true, exactOutput = true, first = true, more = true;
    unsigned long long total = 0;
    while (more) {
        const size_t before = pending.size();
        more = input.ReadMore(pending);
        total += pending.size() - before;
        std::string output;
        if (first) {
            if (from == kCodePageUtf8 && StartsWith(pending, kUtf8Bom)) pending.erase(0, 3);
            if (from == kCodePageUtf16le && StartsWith(pending, kUtf16leBom)) pending.erase(0, 2);
            if (options.bom) output = to == kCodePageUtf8 ? std::string(kUtf8Bom) : std::string(kUtf16leBom, 2);
            first = false;
        }
        const size_t whole = more ? WholeCharacters(from, pending.data(), pending.size()) : pending.size();
        const std::wstring text = DecodeBytes(from, pending.data(), whole, exactInput);
        pending.erase(0, whole);
        output += EncodeText(to, text.data(), text.size(), exactOutput);
        WriteOutput(output);
    }
    if (options.lossy) return 0;
    if (from == kCodePageUtf16le && total % 2)
        throw CommandError("cannot read " + InputName(options.path) + ": odd number of bytes for utf16le");
    if (!exactInput)
        throw CommandError(InputName(options.path) + " is not all " + options.from.name +
                           " text: what is not was written as '?' (--lossy accepts this)");
    if (!exactOutput)
        throw CommandError("some characters do not exist in " + options.to.name +
                           ": they were written as '?' (--lossy accepts this)");
    return 0;
}

// --- base64 ---

bool IsBase64Letter(unsigned char c)
{
    // The explicit ranges do not depend on the locale, as isalnum would.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whole groups of four alphabet letters, the last one padded with at most two "=".
bool IsBase64Text(const std::string& text)
{
    // Empty text passes this and the tests below, so decoding an empty input is no error.
    if (text.size() % 4 != 0) return false;
    size_t letters = text.size();
    // Drops at most two "=" from the end, and the loop below refuses any that remain. "QQ=="
    // leaves "QQ" and passes; "Q===" leaves "Q=" and fails.
    for (int pad = 0; pad < 2 && letters > 0 && text[letters - 1] == '='; ++pad) --letters;
    for (size_t i = 0; i < letters; ++i)
        if (!IsBase64Letter(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The range covers the codes 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
bool IsAsciiWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string EncodeBase64(const char* data, size_t size)
{
    const int length = static_cast<int>(size);
    const int coded = CCommonOperation::Base64Encode(data, length, nullptr, 0);
    std::string text(static_cast<size_t>(coded) + 1, '\0');  // room for the zero byte it ends with
    CCommonOperation::Base64Encode(data, length, reinterpret_cast<unsigned char*>(&text[0]), coded + 1);
    text.resize(static_cast<size_t>(coded));
    return text;
}

std::string DecodeBase64(const char* text, size_t size)
{
    const auto* letters = reinterpret_cast<const unsigned char*>(text);
    const int length = static_cast<int>(size);
    const int decoded = CCommonOperation::Base64Decode(letters, length, nullptr, 0);
    if (decoded <= 0) return std::string();
    std::string data(static_cast<size_t>(decoded), '\0');
    CCommonOperation::Base64Decode(letters, length, &data[0], decoded);
    return data;
}

// The input file of a command that takes at most one: "" (standard input) when none.
std::wstring InputPath(const Arguments& operands)
{
    // Options are refused before the words are counted, so an option is not reported as a second
    // input file.
    RejectOptions(operands);
    if (operands.size() > 1) throw UsageError("more than one input file");
    return operands.empty() ? std::wstring() : operands[0];
}

// Pieces of whole three-byte groups, so that their codes join into the code of the whole.
void EncodeBase64Stream(InputStream& input)
{
    std::string pending;
    bool more = true, wrote = false;
    while (more) {
        more = input.ReadMore(pending, 3 << 18);
        const size_t whole = more ? pending.size() - pending.size() % 3 : pending.size();
        if (whole == 0) continue;
        WriteOutput(EncodeBase64(pending.data(), whole));
        pending.erase(0, whole);
        wrote = true;
    }
    if (wrote) WriteOutput("\n");
}

// White space skipped; whole groups of four letters decoded as they come, the last group
// (where padding may be) kept until the end.
void DecodeBase64Stream(InputStream& input)
{
    std::string read, letters;
    bool more = true;
    while (more) {
        read.clear();
        more = input.ReadMore(read);
        for (char c : read)
            if (!IsAsciiWhiteSpace(c)) letters += c;
        if (more && letters.size() < (1u << 20)) continue;
        size_t ready = letters.size() - letters.size() % 4;
        if (more && ready >= 4) ready -= 4;
        if (!more) {
            if (!IsBase64Text(letters)) throw CommandError(InputName(input.Path()) + " is not Base64 text");
            ready = letters.size();
        } else {
            for (size_t i = 0; i < ready; ++i)
                if (!IsBase64Letter(static_cast<unsigned char>(letters[i])))
                    throw CommandError(InputName(input.Path()) + " is not Base64 text");
        }
        WriteOutput(DecodeBase64(letters.data(), ready));
        letters.erase(0, ready);
    }
}

int RunBase64(const Arguments& arguments)
{
    if (arguments.empty() || (arguments[0] != L"encode" && arguments[0] != L"decode"))
        throw UsageError("expected encode or decode");
    InputStream input(InputPath(Arguments(arguments.begin() + 1, arguments.end())));
    if (arguments[0] == L"encode") EncodeBase64Stream(input);
    else DecodeBase64Stream(input);
    return 0;
}

// --- url ---

// Removes one trailing line break from `text` and returns it ("" when there is none).
std::string TakeTrailingLineBreak(std::string& text)
{
    size_t length = 0;
    // The pair is tested first, since its last character would also match the single line feed and
    // leave the "\r" in the text. "a=1\r\n" becomes "a=1" and gives back "\r\n".
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) length = 2;
    else if (!text.empty() && text.back() == '\n') length = 1;
    // Copied before the text is cut. With a length of 0 this starts at the very end and gives an
    // empty string.
    const std::string lineBreak = text.substr(text.size() - length);
    text.resize(text.size() - length);
    return lineBreak;
}

// How much of `text` can be coded now when more input follows: not the line break it
// ends with (it may be the input's last) nor an escape cut short.
size_t CodableLength(const std::string& text, bool decode)
{
    size_t length = text.size();
    for (int kept = 0; kept < 2 && length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'); ++kept)
        --length;
    if (decode) {
        if (length >= 1 && text[length - 1] == '%') length -= 1;
        else if (length >= 2 && text[length - 2] == '%') length -= 2;
    }
    return length;
}

int RunUrl(const Arguments& arguments)
{
    if (arguments.empty() || (arguments[0] != L"encode" && arguments[0] != L"decode"))
        throw UsageError("expected encode or decode");
    const bool encode = arguments[0] == L"encode";
    const bool utf8 = !encode && arguments.size() > 1 && arguments[1] == L"--utf8";
    const size_t first = utf8 ? 2 : 1;
    InputStream input(InputPath(Arguments(arguments.begin() + first, arguments.end())));

    std::string pending, decoded;  // input not yet coded; with --utf8, bytes not yet read as UTF-8
    bool more = true;
    while (more) {
        more = input.ReadMore(pending);
        std::string lineBreak;
        size_t length = pending.size();
        if (more) length = CodableLength(pending, !encode);
        else lineBreak = TakeTrailingLineBreak(pending), length = pending.size();
        const std::string text = pending.substr(0, length);
        pending.erase(0, length);
        if (encode) {
            WriteOutput(CCommonOperation::UrlEncode(text) + lineBreak);
        } else if (!utf8) {
            WriteOutput(CCommonOperation::UrlDecode(text) + lineBreak);
        } else {
            decoded += CCommonOperation::UrlDecode(text);
            const size_t whole = more ? WholeCharacters(kCodePageUtf8, decoded.data(), decoded.size()) : decoded.size();
            bool exact = true;  // malformed UTF-8 shows as '?'
            WriteOutput(MessageText(DecodeBytes(kCodePageUtf8, decoded.data(), whole, exact)) + lineBreak);
            decoded.erase(0, whole);
        }
    }
    return 0;
}

}  // namespace

std::vector<Command> TextCommands()
{
    return {
        {"convert", "Convert text between the ANSI code page, GBK, UTF-8 and UTF-16LE",
         "convert --from ENC --to ENC [--bom] [--lossy] [FILE]",
         "Reads FILE (standard input when absent or \"-\") and writes it to standard output\n"
         "in another encoding, a piece at a time (inputs of any size). Zero characters\n"
         "pass through.\n"
         "  ENC      gbk (gb2312, cp936), acp (ansi: the ANSI code page), utf8 (utf-8),\n"
         "           utf16le (utf-16le, utf-16); any case\n"
         "           A byte order mark at the start of utf8 or utf16le input is dropped.\n"
         "  --bom    start utf8 or utf16le output with a byte order mark\n"
         "  --lossy  exit code 0 even when input bytes are not valid in the source\n"
         "           encoding or characters do not exist in the target; without it\n"
         "           these are written as '?' and the exit code is 1\n"
         "Options also take the form --from=ENC.",
         "convert --from gbk --to utf8 notes.txt > notes-utf8.txt",
         RunConvert},
        {"base64", "Base64-encode or decode a file or standard input", "base64 encode|decode [FILE]",
         "Reads FILE (standard input when absent or \"-\"), a piece at a time.\n"
         "encode  writes the Base64 text of the input as one line\n"
         "decode  skips white space and line breaks and writes the decoded bytes;\n"
         "        input that is not Base64 text is an error (exit code 1)",
         "base64 encode picture.png > picture.txt\n"
         "base64 decode picture.txt > picture.png",
         RunBase64},
        {"url", "Percent-encode or decode a file or standard input", "url encode|decode [--utf8] [FILE]",
         "Reads FILE (standard input when absent or \"-\"), a piece at a time.\n"
         "encode  escapes reserved characters, space and bytes from 0x80 as %XX\n"
         "decode  turns %XX into the byte XX and + into a space\n"
         "  --utf8  then reads the bytes as UTF-8 (a malformed sequence shows as '?') and\n"
         "          writes the text in the output encoding (UTF-8 unless --ansi)\n"
         "One trailing line break of the input is left out of the coding and written back.",
         "url decode --utf8 query.txt",
         RunUrl},
    };
}

}  // namespace cli
}  // namespace tovrel
