// Text commands: encoding conversion, Base64 and URL coding, each over whole inputs.
#include "Command.h"
#include "Io.h"

#include "CommonOperation.h"
#include "TextFunctions.h"

#include <climits>
#include <cstring>
#include <memory>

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

// The library's functions take int lengths.
int LengthArgument(size_t size)
{
    // Must be tested before the cast, since a size above 2,147,483,647 does not fit an int and
    // would arrive as a different number.
    if (size > static_cast<size_t>(INT_MAX)) throw CommandError("input too large");
    return static_cast<int>(size);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // For a text shorter than the prefix, compare uses what there is and reports a difference, so
    // short and empty texts need no check of their own.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// --- convert ---

enum class Encoding { Ansi, Utf8, Utf16le };

Encoding ParseEncoding(const std::wstring& name)
{
    // Both names select the same conversion, so gbk is not a code page of its own here.
    if (name == L"gbk" || name == L"acp") return Encoding::Ansi;
    if (name == L"utf8") return Encoding::Utf8;
    if (name == L"utf16le") return Encoding::Utf16le;
    throw UsageError("unknown encoding '" + MessageText(name) + "' (use gbk, acp, utf8 or utf16le)");
}

// Applies a conversion that stops at a zero character to each zero-separated piece
// of `text` and joins the results with zeros, so that no data is lost.
template <typename Text, typename Convert>
auto ConvertBetweenZeros(const Text& text, Convert convert) -> decltype(convert(text))
{
    using Unit = typename Text::value_type;
    // For "ab", a zero and "c", the first zero is at 2: "ab" is converted, a zero is added,
    // `start` becomes 3, and the last round converts "c". A zero at the very end leaves an empty
    // last piece, which is converted as well.
    size_t start = 0;
    size_t zero = text.find(Unit(0));
    // Text without zeros, the usual case, is converted directly and not copied into a piece first.
    if (zero == Text::npos) return convert(text);
    decltype(convert(text)) result;
    for (;;) {
        // In the last round `zero` is npos, so the count is far larger than what remains and
        // substr stops at the end of the text.
        result += convert(text.substr(start, zero - start));
        if (zero == Text::npos) return result;
        result.push_back(0);
        start = zero + 1;
        zero = text.find(Unit(0), start);
    }
}

// The library's buffer conversions hand over a buffer that the caller frees with delete[].
using LibraryBuffer = std::unique_ptr<unsigned char[]>;

std::wstring WidenAnsi(std::string& bytes)
{
    // Empty input has to leave here, because a result of no characters counts as a failure below.
    if (bytes.empty()) return std::wstring();
    unsigned char* out = nullptr;
    const int units = AnsiToUnicode(reinterpret_cast<unsigned char*>(&bytes[0]), LengthArgument(bytes.size()), &out);
    // Takes the buffer before the result is checked, so that it is freed even when the next line
    // throws.
    LibraryBuffer owner(out);
    if (units <= 0 || !out) throw CommandError("conversion from the ANSI code page failed");
    // `units` counts wide characters, not bytes. Giving the length explicitly keeps zero
    // characters inside the text.
    return std::wstring(reinterpret_cast<const wchar_t*>(out), static_cast<size_t>(units));
}

std::string NarrowToAnsi(std::wstring& text)
{
    if (text.empty()) return std::string();
    unsigned char* out = nullptr;
    // The length goes in as a count of wide characters, while the result is a count of bytes.
    const int bytes = UnicodeToAnsi(reinterpret_cast<unsigned char*>(&text[0]), LengthArgument(text.size()), &out);
    LibraryBuffer owner(out);
    if (bytes <= 0 || !out) throw CommandError("conversion to the ANSI code page failed");
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(bytes));
}

// Changes `bytes` when it drops a UTF-8 byte order mark, so the caller's copy is no longer the
// input as read. `path` serves only the error message.
std::wstring DecodeInput(std::string& bytes, Encoding from, const std::wstring& path)
{
    switch (from) {
    case Encoding::Ansi:
        return WidenAnsi(bytes);
    case Encoding::Utf8:
        // Removed before the conversion, so that the mark does not end up as a character in the
        // text.
        if (StartsWith(bytes, kUtf8Bom)) bytes.erase(0, 3);
        return ConvertBetweenZeros(bytes, UTF8ToUnicode);
    case Encoding::Utf16le: {
        // Each unit takes two bytes, so an odd count, such as 3, would leave half a unit over.
        if (bytes.size() % 2 != 0)
            throw CommandError("cannot read " + InputName(path) + ": odd number of bytes for utf16le");
        std::wstring text(bytes.size() / 2, L'\0');
        // The count is even here and wchar_t has two bytes on Windows, so the bytes fill `text`
        // exactly.
        if (!bytes.empty()) std::memcpy(&text[0], bytes.data(), bytes.size());  // Windows is little-endian
        // Drops one mark at the start; the same character further on is kept as text.
        if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
        return text;
    }
    }
    // Each encoding returns inside the switch; this line gives the function a result on the
    // remaining path.
    return std::wstring();
}

std::string EncodeOutput(std::wstring& text, Encoding to, bool bom)
{
    switch (to) {
    case Encoding::Ansi:
        return NarrowToAnsi(text);
    case Encoding::Utf8:
        // `bom` is looked at for the two Unicode outputs but not for ANSI, where
        // ParseConvertOptions has already refused it.
        return (bom ? kUtf8Bom : "") + ConvertBetweenZeros(text, UnicodeToUTF8);
    case Encoding::Utf16le: {
        std::string bytes = bom ? std::string(kUtf16leBom, 2) : std::string();
        // The length is given in bytes, two for each unit, so zero characters are copied like any
        // others.
        bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
        return bytes;
    }
    }
    return std::string();
}

struct ConvertOptions {
    // The flags are needed because `from` and `to` start as Ansi, which cannot be told apart from
    // a choice the user made.
    bool hasFrom = false, hasTo = false, bom = false;
    Encoding from = Encoding::Ansi, to = Encoding::Ansi;
    std::wstring path;  // empty: standard input
};

ConvertOptions ParseConvertOptions(const Arguments& arguments)
{
    ConvertOptions options;
    // Kept apart from the path because an empty path means standard input: an empty word on the
    // command line still counts as the one file allowed.
    bool hasPath = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument == L"--from" || argument == L"--to") {
            if (i + 1 == arguments.size()) throw UsageError(MessageText(argument) + " needs an encoding");
            // The encoding name is checked at once, and an option given twice keeps its last
            // value.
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
        } else if (IsOption(argument)) {
            throw UsageError("unknown option '" + MessageText(argument) + "'");
        } else {
            if (hasPath) throw UsageError("more than one input file");
            options.path = argument;
            hasPath = true;
        }
    }
    // Both are checked after the loop, so the options may come in any order and on either side of
    // the file.
    if (!options.hasFrom || !options.hasTo) throw UsageError("--from and --to are required");
    if (options.bom && options.to == Encoding::Ansi) throw UsageError("--bom needs utf8 or utf16le output");
    return options;
}

int RunConvert(const Arguments& arguments)
{
    const ConvertOptions options = ParseConvertOptions(arguments);
    std::string input = ReadInput(options.path);
    std::wstring text = DecodeInput(input, options.from, options.path);
    input = std::string();  // large inputs: give the memory back before encoding
    WriteOutput(EncodeOutput(text, options.to, options.bom));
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

std::string WithoutWhiteSpace(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (!IsAsciiWhiteSpace(c)) result += c;
    return result;
}

std::string EncodeBase64(const std::string& data)
{
    const int length = LengthArgument(data.size());
    // The first call has no buffer and only measures; the second one fills. Three bytes of input
    // give a size of 4, so the buffer gets 5 and is cut back to 4 afterwards.
    const int size = CCommonOperation::Base64Encode(data.data(), length, nullptr, 0);
    std::string text(static_cast<size_t>(size) + 1, '\0');  // room for the zero byte it ends with
    CCommonOperation::Base64Encode(data.data(), length, reinterpret_cast<unsigned char*>(&text[0]), size + 1);
    text.resize(static_cast<size_t>(size));
    return text;
}

std::string DecodeBase64(const std::string& text)
{
    const auto* letters = reinterpret_cast<const unsigned char*>(text.data());
    const int length = LengthArgument(text.size());
    const int size = CCommonOperation::Base64Decode(letters, length, nullptr, 0);
    // No bytes to decode gives an empty result, not an error. Bad text has to be refused
    // beforehand, as RunBase64 does with IsBase64Text.
    if (size <= 0) return std::string();
    std::string data(static_cast<size_t>(size), '\0');
    CCommonOperation::Base64Decode(letters, length, &data[0], size);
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

int RunBase64(const Arguments& arguments)
{
    if (arguments.empty() || (arguments[0] != L"encode" && arguments[0] != L"decode"))
        throw UsageError("expected encode or decode");
    const std::wstring path = InputPath(Arguments(arguments.begin() + 1, arguments.end()));
    const std::string input = ReadInput(path);
    if (arguments[0] == L"encode") {
        const std::string text = EncodeBase64(input);
        // Empty input gives empty output, without a lone line break.
        WriteOutput(text.empty() ? text : text + "\n");
    } else {
        // Has to come before the check, which wants a multiple of four: "QUJD" with a line feed is
        // 5 characters long, and 4 without it.
        const std::string text = WithoutWhiteSpace(input);
        if (!IsBase64Text(text)) throw CommandError(InputName(path) + " is not Base64 text");
        WriteOutput(DecodeBase64(text));
    }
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

int RunUrl(const Arguments& arguments)
{
    if (arguments.empty() || (arguments[0] != L"encode" && arguments[0] != L"decode"))
        throw UsageError("expected encode or decode");
    const bool encode = arguments[0] == L"encode";
    // --utf8 is recognised only as the word right after decode. Anywhere else, and with encode, it
    // stays among the words that InputPath checks.
    const bool utf8 = !encode && arguments.size() > 1 && arguments[1] == L"--utf8";
    // Never beyond the end of the list, since `utf8` is true only when a second word exists.
    const size_t first = utf8 ? 2 : 1;

    std::string text = ReadInput(InputPath(Arguments(arguments.begin() + first, arguments.end())));
    // Taken off so that encode does not escape the line break that ends the input; it is added
    // again, uncoded, after the result.
    const std::string lineBreak = TakeTrailingLineBreak(text);
    // The leading :: selects the free function UrlDecode for --utf8, which is a different one from
    // the static function of the same name in CCommonOperation.
    const std::string result = encode ? CCommonOperation::UrlEncode(text)
                               : utf8 ? ::UrlDecode(text)
                                      : CCommonOperation::UrlDecode(text);
    WriteOutput(result + lineBreak);
    return 0;
}

}  // namespace

// Each entry carries its own handler, and the handlers check their words themselves, so the usage
// lines here have to follow what the parsing code accepts.
std::vector<Command> TextCommands()
{
    return {
        {"convert", "Convert text between the ANSI code page, UTF-8 and UTF-16LE",
         "convert --from ENC --to ENC [--bom] [FILE]",
         "Reads FILE (standard input when absent or \"-\") and writes it to standard output\n"
         "in another encoding. Zero characters pass through.\n"
         "  ENC     gbk or acp: the ANSI code page; utf8; utf16le\n"
         "          A byte order mark at the start of utf8 or utf16le input is dropped.\n"
         "  --bom   start utf8 or utf16le output with a byte order mark",
         "convert --from gbk --to utf8 notes.txt > notes-utf8.txt",
         RunConvert},
        {"base64", "Base64-encode or decode a file or standard input", "base64 encode|decode [FILE]",
         "Reads FILE (standard input when absent or \"-\").\n"
         "encode  writes the Base64 text of the input as one line\n"
         "decode  skips white space and line breaks and writes the decoded bytes;\n"
         "        input that is not Base64 text is an error",
         "base64 encode picture.png > picture.txt\n"
         "base64 decode picture.txt > picture.png",
         RunBase64},
        {"url", "Percent-encode or decode a file or standard input", "url encode|decode [--utf8] [FILE]",
         "Reads FILE (standard input when absent or \"-\").\n"
         "encode  escapes reserved characters, space and bytes from 0x80 as %XX\n"
         "decode  turns %XX into the byte XX and + into a space\n"
         "  --utf8  then reads the bytes as UTF-8 and writes them in the ANSI code page\n"
         "One trailing line break of the input is left out of the coding and written back.",
         "url decode --utf8 query.txt",
         RunUrl},
    };
}

}  // namespace cli
}  // namespace tovrel
