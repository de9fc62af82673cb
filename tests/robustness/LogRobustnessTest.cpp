// The log writer on random format texts, called with arguments that match the
// conversions the format holds (numbers for "%c" and "%d", texts for "%s", as many as
// are taken before processing stops): the message Analyze builds, and the record the
// function-call operator appends, against the documented format language.
#include "LogPrintf.h"

#include "Guard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds random formats with fitting arguments, calls the log writer with them and compares its
// message and its record with a small model of the format language, Expected. RandomCase makes a
// case, Serialize turns it into bytes, and Family hands those bytes to CheckLog, which decodes
// them again; new cases and replayed fixtures thus take the same path. Expected is used first
// without arguments to learn which kinds a format takes, then with them to get the message. At
// most kMaxArguments values go into one call, and RandomCase and CheckLog both keep to that.
const size_t kMaxArguments = 6;

struct Argument {
    bool isText = false;
    int number = 0;
    std::wstring text;
};

struct Case {
    std::wstring format;
    std::vector<Argument> arguments;
};

// The documented walk: the message, whether the whole format was processed, and the
// kinds of the arguments taken ('n' a number, 's' a text).
bool Expected(const std::wstring& format, const std::vector<Argument>* arguments, std::wstring& message, std::string& kinds)
{
    wchar_t previous = 0;
    for (const wchar_t unit : format) {
        if (previous != L'%') {
            message += unit;
        } else if (unit == L'c' || unit == L'd' || unit == L's') {
            // The percent sign was added as plain text one step earlier and is taken back now:
            // "n=%d!" with 5 goes "n=%", "n=", "n=5", "n=5!".
            message.pop_back();
            // kinds.size() is the index of this argument because its kind is added only on the
            // next line. The caller must make sure that there are enough arguments of the right
            // kinds.
            const Argument* argument = arguments ? &(*arguments)[kinds.size()] : nullptr;
            kinds += unit == L's' ? 's' : 'n';
            if (argument && unit == L'c') message += static_cast<wchar_t>(argument->number & 0xFFFF);
            if (argument && unit == L'd') message += std::to_wstring(argument->number);
            if (argument && unit == L's') message += argument->text;
        } else {
            // The percent sign stays in the message: "a%x" ends as "a%". A second percent sign
            // also stops the walk, while one at the very end of the format does not.
            return false;
        }
        previous = unit;
    }
    return true;
}

// Protected members, reached the way a derived class of a client reaches them.
class ExposedLog : public CLogPrintf {
public:
    ExposedLog() = default;
    bool AnalyzeAll(std::wstring& message, const wchar_t* format, ...)
    {
        va_list list;
        va_start(list, format);
        char* cursor = list;
        const bool result = Analyze(format, cursor, message);
        va_end(list);
        return result;
    }
};

struct Outcome {
    bool analyzed = false;
    std::wstring message;
};

// Calls both with the case's arguments as real variadic arguments of their own types.
template <typename... Args>
void CallWith(CLogPrintf& log, const Case& c, size_t index, Outcome& outcome, Args... args)
{
    // Ends the recursion at compile time. Each level adds an int or a text pointer, so 6 levels
    // already make 64 full argument lists; raising kMaxArguments by one doubles that.
    if constexpr (sizeof...(Args) < kMaxArguments) {
        if (index < c.arguments.size()) {
            const Argument& a = c.arguments[index];
            if (a.isText) CallWith(log, c, index + 1, outcome, args..., a.text.c_str());
            else CallWith(log, c, index + 1, outcome, args..., a.number);
            return;
        }
    }
    ExposedLog exposed;
    outcome.analyzed = exposed.AnalyzeAll(outcome.message, c.format.c_str(), args...);
    log(c.format.c_str(), args...);
}

// Fixture layout: the format's length (2 bytes) and UTF-16 units, then per argument a
// kind byte and a 4-byte number or a 2-byte length and UTF-16 units.
void PutUnits(std::string& out, const std::wstring& text)
{
    // Low byte first: 300 units give 0x2C 0x01. Two bytes hold lengths up to 65535, far above the
    // 3000 units of the longest text RandomCase makes.
    out += {static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8)};
    for (wchar_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
}

bool GetUnits(const std::string& in, size_t& at, std::wstring& text)
{
    if (at + 2 > in.size()) return false;
    const size_t length = static_cast<unsigned char>(in[at]) | static_cast<unsigned char>(in[at + 1]) << 8;
    at += 2;
    if (at + 2 * length > in.size()) return false;
    text.clear();
    for (size_t i = 0; i < length; ++i, at += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(in[at]) | static_cast<unsigned char>(in[at + 1]) << 8);
    return true;
}

std::string Serialize(const Case& c)
{
    std::string out;
    PutUnits(out, c.format);
    for (const Argument& a : c.arguments) {
        out += a.isText ? 's' : 'n';
        if (a.isText) PutUnits(out, a.text);
        else for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(static_cast<uint32_t>(a.number) >> shift);
    }
    return out;
}

bool Deserialize(const std::string& in, Case& c)
{
    size_t at = 0;
    if (!GetUnits(in, at, c.format)) return false;
    while (at < in.size()) {
        Argument a;
        a.isText = in[at++] == 's';
        if (a.isText) {
            if (!GetUnits(in, at, a.text)) return false;
        } else {
            if (at + 4 > in.size()) return false;
            uint32_t value = 0;
            // From the highest byte down, since Serialize writes the lowest first: 00 00 00 80
            // gives 0x80000000, INT_MIN.
            for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
            a.number = static_cast<int>(value);
            at += 4;
        }
        c.arguments.push_back(a);
    }
    return true;
}

std::string Narrow(UINT codePage, const std::wstring& text)
{
    // A "%c" with 0 puts a zero unit into the message; the record is expected to end its text
    // there.
    const std::wstring upToZero = text.substr(0, text.find(L'\0'));
    if (upToZero.empty()) return std::string();
    const int size = WideCharToMultiByte(codePage, 0, upToZero.data(), static_cast<int>(upToZero.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(codePage, 0, upToZero.data(), static_cast<int>(upToZero.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

std::string WithCrLf(const std::string& text)
{
    std::string out;
    // Each line feed gets a carriage return, even one that has it already: "\r\n" becomes
    // "\r\r\n".
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

void CheckLog(const std::string& input, const std::wstring& path)
{
    Case c;
    if (!Deserialize(input, c)) return;
    std::wstring expected;
    std::string kinds;
    // The log gets the format through c_str and so sees it only up to a zero unit; the model is
    // cut at the same place.
    const bool whole = Expected(c.format.substr(0, c.format.find(L'\0')), nullptr, expected, kinds);
    // The arguments must match the conversions: a fixture that does not is no case.
    if (kinds.size() > c.arguments.size() || kinds.size() > kMaxArguments) return;
    for (size_t i = 0; i < kinds.size(); ++i)
        if ((kinds[i] == 's') != c.arguments[i].isText) return;
    expected.clear();
    kinds.clear();
    Expected(c.format.substr(0, c.format.find(L'\0')), &c.arguments, expected, kinds);

    // The record is compared from the file's first byte, so the case before must leave nothing.
    DeleteFileW(path.c_str());
    CLogPrintf log(path.c_str(), L"source\x4E2D.cpp", 1234);
    Outcome outcome;
    CallWith(log, c, 0, outcome);
    EXPECT_EQ(outcome.analyzed, whole) << "Analyze's result";
    EXPECT_EQ(outcome.message, expected) << "Analyze's message";

    const std::string record = robust::ReadBytes(path);
    const std::string head = "\r\n\xCA\xB1\xBC\xE4:";
    const std::string place = "\r\n\xCE\xC4\xBC\xFE:source\xD6\xD0.cpp \xD0\xD0\xCA\xFD:1234\r\n";
    const std::string tail = "\xC4\xDA\xC8\xDD:" + WithCrLf(Narrow(CP_THREAD_ACP, expected)) + "\r\n";
    EXPECT_EQ(record.compare(0, head.size(), head), 0) << "the record's start: " << ::testing::PrintToString(record);
    // What stands between head and place is not compared, so the place is searched for.
    const size_t placeAt = record.find(place);
    EXPECT_NE(placeAt, std::string::npos) << "the record's source line: " << ::testing::PrintToString(record);
    // Runs to the end of the file, so nothing may follow the message. If the place is missing, the
    // comparison starts at 0 instead of adding to npos.
    EXPECT_EQ(record.substr(placeAt == std::string::npos ? 0 : placeAt + place.size()), tail) << "the record's message line";
}

std::wstring RandomText(std::mt19937& random, size_t longest)
{
    static const wchar_t units[] = {L'a', L'%', L'\n', L'\r', 0x4E2D, 0x00E9, 0x0E01, 0xD800, 0xDC00, 0xFFFF, L' ', L'd', L's'};
    std::wstring text;
    // Seven of eight texts have at most 11 units; the others go up to longest.
    const size_t length = random() % 8 ? random() % 12 : random() % (longest + 1);
    for (size_t i = 0; i < length; ++i)
        text += random() % 2 ? static_cast<wchar_t>(0x20 + random() % 0x5F) : units[random() % (sizeof units / sizeof units[0])];
    return text;
}

Case RandomCase(std::mt19937& random)
{
    static const wchar_t* const tokens[] = {L"%c", L"%d", L"%s", L"%%", L"%x", L"%5d", L"%ls", L"%", L"%\x4E2D", L"%\n",
                                            L"100%", L"%d%d", L"%s%c"};
    Case c;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
        // Pieces can join into a conversion, as "%" followed by "d", so the whole format is
        // counted again after each one. With 5 conversions so far, "%d%d" would make 7; the piece
        // is dropped and the format ends there.
        const std::wstring before = c.format;
        if (random() % 2) c.format += tokens[random() % (sizeof tokens / sizeof tokens[0])];
        else c.format += RandomText(random, 64);
        std::wstring message;
        std::string kinds;
        Expected(c.format, nullptr, message, kinds);
        if (kinds.size() > kMaxArguments) {  // keep to the conversions a case can pass
            c.format = before;
            break;
        }
    }
    std::wstring message;
    std::string kinds;
    Expected(c.format, nullptr, message, kinds);
    // For "%c", 0x1F600 does not fit one unit and is expected as 0xF600.
    static const int numbers[] = {0, -1, 1, INT_MIN, INT_MAX, 0x4E2D, 0xD800, 0x25, 0x1F600, 10, 13};
    for (char kind : kinds) {
        Argument a;
        a.isText = kind == 's';
        if (a.isText) a.text = RandomText(random, 3000);
        else a.number = random() % 2 ? numbers[random() % (sizeof numbers / sizeof numbers[0])] : static_cast<int>(random());
        c.arguments.push_back(a);
    }
    return c;
}

TEST(Log, RandomFormatsWithMatchingArguments)
{
    robust::TempFolder folder(L"robust-log");
    const std::wstring path = folder / L"log.txt";
    robust::Family family("log");
    const robust::Family::Check check = [&path](const std::string& input) { CheckLog(input, path); };
    if (family.Replay(check)) return;
    std::mt19937 random = robust::Random(6);
    // One generator feeds the cases in order, so with the same seed a larger budget only adds
    // cases after the same first ones.
    for (int i = 0, n = robust::CaseCount(3000); i < n; ++i)
        if (!family.Run(Serialize(RandomCase(random)), check)) return;
}

}  // namespace
