// Text conversions against the platform converter itself (MultiByteToWideChar and
// WideCharToMultiByte). Two layouts: the text in lines, one call per line, as logs and
// settings are converted, and the text as one string. Two ways of comparing: the
// library's functions, which hand over a new text, against one call of the converter
// into a new buffer of the result's upper bound, the least any operation that hands over
// a new text must do; and the conversion alone, both into one buffer allocated once.
//
// Under Wine a heap block costs about as much as converting a short line, and the first
// touch of fresh memory about as much as converting it: both sides pay them alike, so
// the new-text figures show less of the conversion's own gain than the buffer ones. The
// reference rows "new buffers alone" time that share by itself: their ratio bounds what
// any new-text form can reach on this system.
#include "Harness.h"

#include "TextFunctions.h"
#include "framework/CString.h"
#include "framework/CodePage.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using tovrel::bench::Case;

namespace {

const size_t kTextBytes = 64u << 20;
const double kGoal = 1.5;
// Forms that return a new text, line by line: the platform's own allocation bounds them
// near 1.35 here (the "new buffers alone" rows).
const double kNewLineGoal = 1.25;
// UTF-8 to UTF-16, the conversion alone: two- and three-byte runs go in vector blocks too.
const double kUtf8WidenGoal = 2.0;

// Common Chinese characters, as they appear in settings, logs and messages.
const wchar_t kChinese[] =
    L"\u7684\u4E00\u662F\u5728\u4E0D\u4E86\u6709\u548C\u4EBA\u8FD9\u4E2D\u5927\u4E3A\u4E0A\u4E2A\u56FD\u6211"
    L"\u4EE5\u8981\u4ED6\u65F6\u6765\u7528\u4EEC\u751F\u5230\u4F5C\u5730\u4E8E\u51FA\u5C31\u5206\u5BF9\u6210"
    L"\u4F1A\u53EF\u4E5F\u4F60\u80FD\u800C\u597D\u65B9\u540E\u591A\u4E0B\u8FC7\u5B66\u4E48\u90FD\u540C\u73B0"
    L"\u5F53\u6CA1\u52A8\u9762\u8D77\u770B\u5B9A\u5929\u8FD8\u8FDB\u6837\u7406\u5FC3\u4E8B\u7ECF\u5DE5\u6240"
    L"\u672C\u4EF6\u636E\u4FE1\u606F\u7CFB\u7EDF\u914D\u7F6E\u6587\u6863\u76EE\u5F55\u7F51\u7EDC\u670D\u52A1"
    L"\u5668\u6237\u540D\u5BC6\u7801\u767B\u8F7D\u5B89\u88C5\u66F4\u65B0\u7248\u9519\u8BEF\u65E5\u5FD7\u7A0B"
    L"\u5E8F\u8FD0\u884C";
const wchar_t* const kAsciiWords[] = {L"file", L"C:\\Program Files\\tovrel", L"error", L"config.ini", L"user",
                                      L"http://example.com/a?b=1", L"version", L"0x1F", L"OK", L"2026-12-22",
                                      L"12:30:05", L"id=42", L"name", L"(debug)", L"path"};

// Mixed Chinese and ASCII text in lines, like log files and settings: Chinese phrases
// with full-width punctuation between ASCII words, numbers and paths, about
// `targetBytes` long once encoded with `chineseBytes` bytes per Chinese character.
// `asciiOneIn`: one token in that many is an ASCII word (3: mixed; 12: Chinese-heavy).
std::wstring MixedText(size_t targetBytes, size_t chineseBytes, unsigned asciiOneIn = 3)
{
    std::mt19937 random(20261222);
    const size_t chineseCount = sizeof kChinese / sizeof kChinese[0] - 1;
    const size_t wordCount = sizeof kAsciiWords / sizeof kAsciiWords[0];
    std::wstring text;
    size_t bytes = 0;
    auto append = [&](const std::wstring& piece, size_t pieceBytes) {
        text += piece;
        bytes += pieceBytes;
    };
    while (bytes < targetBytes) {
        const int tokens = 3 + static_cast<int>(random() % 10);
        for (int t = 0; t < tokens; ++t) {
            if (random() % asciiOneIn != 0) {
                const int length = 1 + static_cast<int>(random() % 4);
                for (int i = 0; i < length; ++i) append(std::wstring(1, kChinese[random() % chineseCount]), chineseBytes);
                if (random() % 4 == 0) append(random() % 2 ? L"\uFF0C" : L"\u3002", chineseBytes);
            } else {
                const std::wstring word = std::wstring(L" ") + kAsciiWords[random() % wordCount] + L" ";
                append(word, word.size());
            }
        }
        append(L"\r\n", 2);
    }
    return text;
}

wchar_t* volatile g_allocated = nullptr;

int Length(size_t size) { return static_cast<int>(size); }

unsigned char* UnitBytes(const std::string& text) { return reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())); }
unsigned char* UnitBytes(const std::wstring& text)
{
    return reinterpret_cast<unsigned char*>(const_cast<wchar_t*>(text.data()));
}

std::string Encode(const std::wstring& text, UINT codePage)
{
    std::string result(text.size() * 3, '\0');
    result.resize(static_cast<size_t>(
        WideCharToMultiByte(codePage, 0, text.data(), Length(text.size()), &result[0], Length(result.size()), nullptr, nullptr)));
    return result;
}

void Report(const char* name, bool agrees)
{
    if (!agrees) std::printf("warning: %s does not give the platform converter's result\n", name);
}

// The text's lines, each with its line break.
template <typename Text> std::vector<Text> Lines(const Text& text)
{
    std::vector<Text> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(static_cast<typename Text::value_type>('\n'), start);
        end = end == Text::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The peer: the platform converter over the same input, in either layout.
class PlatformConverter {
public:
    PlatformConverter(const std::string& narrow, const std::wstring& wide, UINT codePage)
        : m_narrow(narrow), m_wide(wide), m_codePage(codePage), m_narrowLines(Lines(narrow)),
          m_wideLines(Lines(wide))
    {
        CPINFO info = {};
        GetCPInfo(codePage, &info);
        m_bytesPerUnit = codePage == CP_UTF8 ? 3 : static_cast<int>(info.MaxCharSize);
    }

    // The whole text into a new buffer of its upper bound.
    void WidenWhole() const
    {
        const int capacity = Length(m_narrow.size());
        wchar_t* out = new wchar_t[static_cast<size_t>(capacity) + 1];
        MultiByteToWideChar(m_codePage, 0, m_narrow.data(), capacity, out, capacity);
        delete[] out;
    }
    void NarrowWhole() const
    {
        const int capacity = Length(m_wide.size()) * m_bytesPerUnit;
        char* out = new char[static_cast<size_t>(capacity) + 1];
        WideCharToMultiByte(m_codePage, 0, m_wide.data(), Length(m_wide.size()), out, capacity, nullptr, nullptr);
        delete[] out;
    }
    // Line by line, each into a new buffer of its upper bound.
    void WidenLines() const
    {
        for (const std::string& line : m_narrowLines) {
            const int capacity = Length(line.size());
            wchar_t* out = new wchar_t[static_cast<size_t>(capacity) + 1];
            MultiByteToWideChar(m_codePage, 0, line.data(), capacity, out, capacity);
            delete[] out;
        }
    }
    void NarrowLines() const
    {
        for (const std::wstring& line : m_wideLines) {
            const int capacity = Length(line.size()) * m_bytesPerUnit;
            char* out = new char[static_cast<size_t>(capacity) + 1];
            WideCharToMultiByte(m_codePage, 0, line.data(), Length(line.size()), out, capacity, nullptr, nullptr);
            delete[] out;
        }
    }

    const std::vector<std::string>& NarrowLinesOf() const { return m_narrowLines; }
    const std::vector<std::wstring>& WideLinesOf() const { return m_wideLines; }

    // The same new buffers with nothing converted into them: the part of the peer's time
    // that any form handing over a new text pays as well.
    void AllocateLines() const
    {
        for (const std::string& line : m_narrowLines) {
            wchar_t* out = new wchar_t[line.size() + 1];
            out[0] = 0;
            Touch(out);
            delete[] out;
        }
    }
    // Standard strings of each line's length made from text in cache and dropped: what a
    // form that returns a std::wstring pays for its result alone.
    void MakeStringLines() const
    {
        static const std::vector<wchar_t> source(4096, L'x');
        for (const std::string& line : m_narrowLines) {
            const std::wstring out(source.data(), line.size() < source.size() ? line.size() : source.size());
            Touch(const_cast<wchar_t*>(out.data()));
        }
    }
    void AllocateWhole() const
    {
        // Every page written once, as the converter writes the result.
        const size_t units = m_narrow.size();
        wchar_t* out = new wchar_t[units + 1];
        for (size_t i = 0; i < units; i += 2048) out[i] = 0;
        Touch(out);
        delete[] out;
    }
    double InputBytes() const { return static_cast<double>(m_narrow.size()); }

private:
    // Keeps the compiler from leaving out a buffer nobody reads.
    static void Touch(wchar_t* out) { g_allocated = out; }

    const std::string& m_narrow;
    const std::wstring& m_wide;
    UINT m_codePage;
    int m_bytesPerUnit = 2;
    std::vector<std::string> m_narrowLines;
    std::vector<std::wstring> m_wideLines;
};

// Our string conversions in both layouts, beside the platform's.
template <typename Widen, typename Narrow>
std::vector<Case> StringCases(const char* widenName, Widen widen, const char* narrowName, Narrow narrow,
                              const std::string& narrowText, const std::wstring& wideText, const PlatformConverter& platform)
{
    const double bytes = platform.InputBytes();
    return {
        {std::string(widenName) + ", lines", bytes, [&, widen] { for (const auto& line : platform.NarrowLinesOf()) widen(line); },
         [&] { platform.WidenLines(); }, kNewLineGoal},
        {std::string(narrowName) + ", lines", bytes, [&, narrow] { for (const auto& line : platform.WideLinesOf()) narrow(line); },
         [&] { platform.NarrowLines(); }, kNewLineGoal},
        {std::string(widenName) + ", whole", bytes, [&, widen] { widen(narrowText); }, [&] { platform.WidenWhole(); }, kGoal},
        {std::string(narrowName) + ", whole", bytes, [&, narrow] { narrow(wideText); }, [&] { platform.NarrowWhole(); }, kGoal},
    };
}

// Reference rows: the new buffers alone against the peer's allocation and conversion.
// The ratio is the most a form that hands over a new text could reach here if its
// conversion took no time at all.
std::vector<Case> AllocationCases(const PlatformConverter& platform)
{
    const double bytes = platform.InputBytes();
    return {
        {"new buffers alone, lines", bytes, [&] { platform.AllocateLines(); }, [&] { platform.WidenLines(); }, 0},
        {"new standard strings alone, lines", bytes, [&] { platform.MakeStringLines(); }, [&] { platform.WidenLines(); }, 0},
        {"new buffer alone, whole", bytes, [&] { platform.AllocateWhole(); }, [&] { platform.WidenWhole(); }, 0},
    };
}

// The conversion alone: the fast path and the platform converter, both into one buffer
// allocated once, large enough for any line or the whole text.
std::vector<Case> ConversionCases(const char* name, UINT codePage, const std::string& narrowText,
                                  const std::wstring& wideText, const PlatformConverter& platform,
                                  std::vector<wchar_t>& wideOut, std::vector<char>& narrowOut)
{
    using tovrel::framework::NarrowInto;
    using tovrel::framework::WidenInto;
    const double bytes = platform.InputBytes();
    wchar_t* const w = wideOut.data();
    char* const n = narrowOut.data();
    const int wideCapacity = Length(wideOut.size()), narrowCapacity = Length(narrowOut.size());
    auto widen = [=](const std::string& t, bool ours) {
        return ours ? WidenInto(t.data(), Length(t.size()), codePage, w, wideCapacity)
                    : MultiByteToWideChar(codePage, 0, t.data(), Length(t.size()), w, wideCapacity);
    };
    auto narrow = [=](const std::wstring& t, bool ours) {
        return ours ? NarrowInto(t.data(), Length(t.size()), codePage, n, narrowCapacity)
                    : WideCharToMultiByte(codePage, 0, t.data(), Length(t.size()), n, narrowCapacity, nullptr, nullptr);
    };
    const std::string widenName = std::string(name) + " to UTF-16";
    const std::string narrowName = std::string("UTF-16 to ") + name;
    const double widenGoal = codePage == CP_UTF8 ? kUtf8WidenGoal : kGoal;
    return {
        {widenName + ", lines", bytes, [&, widen] { for (const auto& line : platform.NarrowLinesOf()) widen(line, true); },
         [&, widen] { for (const auto& line : platform.NarrowLinesOf()) widen(line, false); }, widenGoal},
        {narrowName + ", lines", bytes, [&, narrow] { for (const auto& line : platform.WideLinesOf()) narrow(line, true); },
         [&, narrow] { for (const auto& line : platform.WideLinesOf()) narrow(line, false); }, kGoal},
        {widenName + ", whole", bytes, [&, widen] { widen(narrowText, true); }, [&, widen] { widen(narrowText, false); },
         widenGoal},
        {narrowName + ", whole", bytes, [&, narrow] { narrow(wideText, true); }, [&, narrow] { narrow(wideText, false); },
         kGoal},
    };
}

void AnsiBuffer(const std::string& text)
{
    unsigned char* out = nullptr;
    AnsiToUnicode(UnitBytes(text), Length(text.size()), &out);
    delete[] out;
}

void UnicodeBuffer(const std::wstring& text)
{
    unsigned char* out = nullptr;
    UnicodeToAnsi(UnitBytes(text), Length(text.size()), &out);
    delete[] out;
}

void RunConversionCases(const char* name, UINT codePage, const std::string& narrowText, const std::wstring& wideText,
                        const PlatformConverter& platform, std::vector<wchar_t>& wideOut, std::vector<char>& narrowOut)
{
    const std::vector<Case> cases = ConversionCases(name, codePage, narrowText, wideText, platform, wideOut, narrowOut);
    char title[160];
    std::snprintf(title, sizeof title, "The conversion alone, %s and UTF-16, the same text, MiB/s of narrow text", name);
    tovrel::bench::RunCases(title, "MultiByteToWideChar/WideCharToMultiByte into the same buffer", cases);
}

void BenchAnsi()
{
    const std::wstring wide = MixedText(kTextBytes, 2);
    const std::string gbk = Encode(wide, CP_ACP);
    const PlatformConverter platform(gbk, wide, CP_ACP);

    Report("ANSIToUnicode", ANSIToUnicode(gbk) == wide);
    Report("UnicodeToANSI", UnicodeToANSI(wide) == gbk);
    unsigned char* out = nullptr;
    Report("AnsiToUnicode", AnsiToUnicode(UnitBytes(gbk), Length(gbk.size()), &out) == Length(wide.size()));
    delete[] out;
    out = nullptr;
    Report("UnicodeToAnsi", UnicodeToAnsi(UnitBytes(wide), Length(wide.size()), &out) == Length(gbk.size()));
    delete[] out;

    std::vector<Case> cases = StringCases(
        "ANSIToUnicode", [](const std::string& t) { ANSIToUnicode(t); }, "UnicodeToANSI",
        [](const std::wstring& t) { UnicodeToANSI(t); }, gbk, wide, platform);
    const std::vector<Case> buffers =
        StringCases("AnsiToUnicode", AnsiBuffer, "UnicodeToAnsi", UnicodeBuffer, gbk, wide, platform);
    cases.insert(cases.end(), buffers.begin(), buffers.end());
    const std::vector<Case> allocation = AllocationCases(platform);
    cases.insert(cases.end(), allocation.begin(), allocation.end());

    char title[160];
    std::snprintf(title, sizeof title,
                  "ANSI code page %u, %.0f MiB of mixed Chinese/ASCII text in %u lines, MiB/s of narrow text", GetACP(),
                  platform.InputBytes() / (1 << 20), static_cast<unsigned>(platform.NarrowLinesOf().size()));
    tovrel::bench::RunCases(title, "MultiByteToWideChar/WideCharToMultiByte into a new buffer", cases);

    std::vector<wchar_t> wideOut(gbk.size() + 16);
    std::vector<char> narrowOut(3 * wide.size() + 16);
    RunConversionCases("GBK", CP_ACP, gbk, wide, platform, wideOut, narrowOut);
}

void BenchUtf8()
{
    const std::wstring wide = MixedText(kTextBytes, 3);
    const std::string utf8 = Encode(wide, CP_UTF8);
    const PlatformConverter platform(utf8, wide, CP_UTF8);

    Report("UTF8ToUnicode", UTF8ToUnicode(utf8) == wide);
    Report("UnicodeToUTF8", UnicodeToUTF8(wide) == utf8);

    std::vector<Case> cases = StringCases(
        "UTF8ToUnicode", [](const std::string& t) { UTF8ToUnicode(t); }, "UnicodeToUTF8",
        [](const std::wstring& t) { UnicodeToUTF8(t); }, utf8, wide, platform);
    const std::vector<Case> allocation = AllocationCases(platform);
    cases.insert(cases.end(), allocation.begin(), allocation.end());
    char title[160];
    std::snprintf(title, sizeof title, "UTF-8, %.0f MiB of mixed Chinese/ASCII text in %u lines, MiB/s of UTF-8 text",
                  platform.InputBytes() / (1 << 20), static_cast<unsigned>(platform.NarrowLinesOf().size()));
    tovrel::bench::RunCases(title, "MultiByteToWideChar/WideCharToMultiByte into a new buffer", cases);

    std::vector<wchar_t> wideOut(utf8.size() + 16);
    std::vector<char> narrowOut(3 * wide.size() + 16);
    RunConversionCases("UTF-8", CP_UTF8, utf8, wide, platform, wideOut, narrowOut);
}

// CString against std::wstring on the three things strings do most: copying a text (a
// CString copy shares the block), making and dropping a short text (a block from the
// string manager's per-thread cache against a heap block) and growing a text one
// character at a time.
const wchar_t* volatile g_sink = nullptr;

void BenchStrings()
{
    const int kCopies = 1000000, kShort = 1000000, kAppends = 1000000;
    const std::wstring longText(1000, L'\u4E2D');
    const CString longString(longText.c_str());
    const wchar_t* const shortText = L"twenty characters!!!";
    const std::vector<Case> cases = {
        {"copy a 1,000-character text", 2000.0 * kCopies,
         [&] {
             for (int i = 0; i < kCopies; ++i) {
                 const CString copy = longString;
                 g_sink = copy.GetString();
             }
         },
         [&] {
             for (int i = 0; i < kCopies; ++i) {
                 const std::wstring copy = longText;
                 g_sink = copy.c_str();
             }
         },
         10.0},
        {"make and drop a 20-character text", 40.0 * kShort,
         [&] {
             for (int i = 0; i < kShort; ++i) {
                 const CString text(shortText);
                 g_sink = text.GetString();
             }
         },
         [&] {
             for (int i = 0; i < kShort; ++i) {
                 const std::wstring text(shortText);
                 g_sink = text.c_str();
             }
         },
         2.0},
        {"append 1 million characters one at a time", 2.0 * kAppends,
         [&] {
             CString text;
             for (int i = 0; i < kAppends; ++i) text.AppendChar(static_cast<wchar_t>(L'a' + (i & 15)));
             g_sink = text.GetString();
         },
         [&] {
             std::wstring text;
             for (int i = 0; i < kAppends; ++i) text.push_back(static_cast<wchar_t>(L'a' + (i & 15)));
             g_sink = text.c_str();
         },
         1.0},
        // Reference: the two atomic operations a copy and its release of a shared block
        // cannot do without (one more owner, one fewer), by themselves.
        {"two atomic count changes alone (copy's floor)", 2000.0 * kCopies,
         [&] {
             static std::atomic<long> counter{1};
             for (int i = 0; i < kCopies; ++i) {
                 counter.fetch_add(1, std::memory_order_relaxed);
                 g_sink = longString.GetString();
                 if (counter.fetch_sub(1, std::memory_order_acq_rel) == 1) g_sink = nullptr;
             }
         },
         [&] {
             for (int i = 0; i < kCopies; ++i) {
                 const std::wstring copy = longText;
                 g_sink = copy.c_str();
             }
         },
         0},
    };
    tovrel::bench::RunCases("CString against std::wstring, MiB/s of characters handled", "std::wstring", cases);
}

// UTF-8 to UTF-16, the conversion alone, on Chinese-heavy text (one token in twelve ASCII).
void BenchUtf8ChineseHeavy()
{
    const std::wstring wide = MixedText(kTextBytes, 3, 12);
    const std::string utf8 = Encode(wide, CP_UTF8);
    const PlatformConverter platform(utf8, wide, CP_UTF8);
    std::vector<wchar_t> wideOut(utf8.size() + 16);
    wchar_t* const w = wideOut.data();
    const int capacity = Length(wideOut.size());
    auto widen = [=](const std::string& t, bool ours) {
        return ours ? tovrel::framework::WidenInto(t.data(), Length(t.size()), CP_UTF8, w, capacity)
                    : MultiByteToWideChar(CP_UTF8, 0, t.data(), Length(t.size()), w, capacity);
    };
    Report("WidenInto, Chinese-heavy", widen(utf8, true) == Length(wide.size()) &&
                                           std::wstring(w, wide.size()) == wide);
    const double bytes = platform.InputBytes();
    const std::vector<Case> cases = {
        {"UTF-8 to UTF-16, Chinese-heavy, lines", bytes,
         [&, widen] { for (const auto& line : platform.NarrowLinesOf()) widen(line, true); },
         [&, widen] { for (const auto& line : platform.NarrowLinesOf()) widen(line, false); }, kUtf8WidenGoal},
        {"UTF-8 to UTF-16, Chinese-heavy, whole", bytes, [&, widen] { widen(utf8, true); },
         [&, widen] { widen(utf8, false); }, kUtf8WidenGoal},
    };
    tovrel::bench::RunCases("The conversion alone, Chinese-heavy UTF-8 to UTF-16, MiB/s of UTF-8 text",
                            "MultiByteToWideChar into the same buffer", cases);
}

}  // namespace

// With the argument "strings", the CString rows alone; with "utf8", the UTF-8 rows alone.
int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "strings") BenchStrings();
    if (only == "strings") return 0;
    if (only.empty()) BenchAnsi();  // each encoding's texts are released before the next one's are made
    BenchUtf8();
    BenchUtf8ChineseHeavy();
    return 0;
}
