// Splitting, trimming, the longest common substring of byte strings, and the random
// operations on the C runtime's generator.
#include "CommonOperation.h"
#include "TextFunctions.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Calls addPiece(begin, length) for each piece of `text` around the occurrences of
// `separator`, left to right: n occurrences give n + 1 pieces, empty ones included.
// An empty separator occurs nowhere, so the whole text is one piece.
template <typename AddPiece>
void ForEachPiece(std::wstring_view text, std::wstring_view separator, AddPiece addPiece)
{
    size_t start = 0;
    if (!separator.empty()) {
        for (size_t hit; (hit = text.find(separator, start)) != std::wstring_view::npos; start = hit + separator.size())
            addPiece(text.data() + start, hit - start);
    }
    addPiece(text.data() + start, text.size() - start);
}

std::wstring_view View(const CString& text) { return std::wstring_view(text.GetString(), static_cast<size_t>(text.GetLength())); }

void AppendPieces(const CString& text, std::vector<CString>& parts, std::wstring_view separator)
{
    ForEachPiece(View(text), separator, [&parts](const wchar_t* piece, size_t length) {
        parts.emplace_back(piece, static_cast<int>(length));
    });
}

// `parse` is _wtol or _wtoi; it needs a terminated piece, so each is copied into one
// reused buffer. The value is stored with the same bits in signed or unsigned parts.
template <typename Number, typename Parse>
void AppendNumbers(const CString& text, std::vector<Number>& parts, wchar_t separator, Parse parse)
{
    std::wstring piece;
    ForEachPiece(View(text), std::wstring_view(&separator, 1), [&](const wchar_t* begin, size_t length) {
        piece.assign(begin, length);
        parts.push_back(static_cast<Number>(parse(piece.c_str())));
    });
}

// A narrow separator taken as a code unit by sign extension: ASCII stays itself,
// a byte above 0x7F becomes 0xFF00 + byte.
wchar_t SignExtended(char separator)
{
    const unsigned char byte = static_cast<unsigned char>(separator);
    return static_cast<wchar_t>(byte < 0x80 ? byte : 0xFF00 + byte);
}

void SeedFromClock() { std::srand(static_cast<unsigned int>(std::time(nullptr))); }

}  // namespace

void CCommonOperation::SplitString(CString text, std::vector<CString>& parts, const wchar_t* separator)
{
    parts.clear();
    if (!text.IsEmpty()) AppendPieces(text, parts, separator ? separator : L"");
}

void CCommonOperation::SplitString(CString text, std::vector<CString>& parts, char separator)
{
    // This form alone widens the separator through the thread ANSI code page.
    parts.clear();
    if (!text.IsEmpty()) AppendPieces(text, parts, View(CString(separator)));
}

void CCommonOperation::SplitString(CString text, std::vector<int>& parts, char separator)
{
    parts.clear();
    if (!text.IsEmpty()) AppendNumbers(text, parts, SignExtended(separator), _wtol);
}

void CCommonOperation::SplitString(CString text, std::vector<unsigned int>& parts, char separator)
{
    parts.clear();
    if (!text.IsEmpty()) AppendNumbers(text, parts, SignExtended(separator), _wtol);
}

void SplitString(CString text, std::vector<CString>& parts, char separator)
{
    if (text.IsEmpty()) return;
    parts.clear();
    AppendPieces(text, parts, std::wstring(1, SignExtended(separator)));
}

void SplitString(CString text, std::vector<int>& parts, char separator)
{
    if (text.IsEmpty()) return;
    parts.clear();
    AppendNumbers(text, parts, SignExtended(separator), _wtoi);
}

int CCommonOperation::DeleteLeftRightEmptyStr(CString& text)
{
    text.TrimLeft();
    text.TrimRight();
    return 1;
}

int STR_LCS(const char* first, int firstLength, const char* second, int secondLength, char*& out)
{
    if (!first || !second) return -1;
    if (firstLength <= 0 || secondLength <= 0) return 0;
    // run[j + 1]: length of the common run ending at first[i] and second[j]. Walking j
    // downwards lets one row hold both the previous and the current i.
    std::vector<int> run(static_cast<size_t>(secondLength) + 1, 0);
    int best = 0, bestEnd = 0;
    for (int i = 0; i < firstLength; ++i) {
        for (int j = secondLength - 1; j >= 0; --j) {
            if (first[i] != second[j]) {
                run[j + 1] = 0;
                continue;
            }
            run[j + 1] = run[j] + 1;
            if (run[j + 1] > best) {  // the first of equal lengths wins
                best = run[j + 1];
                bestEnd = j;
            }
        }
    }
    if (best == 0) return 0;
    out = new char[best];
    std::memcpy(out, second + bestEnd - best + 1, static_cast<size_t>(best));
    return best;
}

int CCommonOperation::RandNum(int low, int high)
{
    SeedFromClock();
    const int r = std::rand();
    // In 64 bits: high - low overflows an int for bounds far apart.
    const long long span = static_cast<long long>(high) - low;
    if (span == 0) return low;
    const long long offset = r % span;  // truncating division: 0 to |span| - 1, also for high < low
    // Past INT_MAX (high < low near the top) the sum wraps as int arithmetic does.
    return static_cast<int>(static_cast<unsigned int>(low) + static_cast<unsigned int>(offset));
}

CString GenerateRandomNumber(int count)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    SeedFromClock();
    std::wstring text;
    if (count > 0) {
        text.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) text += kDigits[std::rand() % 16];
    }
    return CString(std::move(text));
}
