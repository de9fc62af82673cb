// The settings table: read at construction, written back at destruction.
#include "SettingFile.h"

#include <exception>
#include <string>
#include <string_view>

namespace {

using Table = std::map<CString, CString>;

// Calls addLine for each piece of `text` around the occurrences of `separator`, as the
// string form of SplitString cuts it: n occurrences give n + 1 pieces, the last one
// empty when the text ends with a separator; an empty text gives none. The pieces are
// views into the text: only the keys and values kept are copied.
template <typename AddLine>
void ForEachLine(std::wstring_view text, std::wstring_view separator, AddLine addLine)
{
    if (text.empty()) return;
    size_t start = 0;
    for (size_t hit; (hit = text.find(separator, start)) != std::wstring_view::npos; start = hit + separator.size())
        addLine(text.substr(start, hit - start));
    addLine(text.substr(start));
}

CString Piece(std::wstring_view text) { return CString(text.data(), static_cast<int>(text.size())); }

std::wstring_view View(const CString& text) { return std::wstring_view(text.GetString(), static_cast<size_t>(text.GetLength())); }

// The first separator divides key from value; a line without one is skipped, and a key
// already in the table keeps its first value. Files are written in key order, so the end
// of the table is where the next key belongs.
void AddEntry(Table& table, std::wstring_view line, std::wstring_view separator)
{
    const size_t divider = line.find(separator);
    if (divider == std::wstring_view::npos) return;
    table.emplace_hint(table.end(), Piece(line.substr(0, divider)), Piece(line.substr(divider + separator.size())));
}

}  // namespace

CSettingFile::CSettingFile(const wchar_t* path, Mode mode, TextMode textMode, const wchar_t* keyValueSeparator,
                           const wchar_t* lineSeparator)
    : mode(mode), textMode(textMode), path(path), keyValueSeparator(keyValueSeparator), lineSeparator(lineSeparator)
{
    Read();
}

CSettingFile::CSettingFile(const CSettingFile& other) = default;

CSettingFile::~CSettingFile()
{
    try {
        Write();
    } catch (const std::exception&) {  // out of memory: the changes are lost, the file stays
    }
}

int CSettingFile::Set(const wchar_t* key, const wchar_t* value)
{
    if (!key || !value) return 0;
    values[key] = value;
    return 1;
}

CString CSettingFile::Get(const wchar_t* key, const wchar_t* defaultValue)
{
    if (key) {
        const auto found = values.find(key);
        if (found != values.end()) return found->second;
    }
    return CString(defaultValue);
}

int CSettingFile::Del(const wchar_t* key)
{
    return key && values.erase(key) ? 1 : 0;
}

const std::map<CString, CString>& CSettingFile::GetValues() { return values; }

void CSettingFile::Read()
{
    // With an empty separator the file cannot be split into what it was written from.
    if (keyValueSeparator.IsEmpty() || lineSeparator.IsEmpty()) return;
    try {
        CString content;
        if (!ReadFile(path, content, textMode)) return;
        values.clear();
        const std::wstring_view separator = View(keyValueSeparator);
        ForEachLine(View(content), View(lineSeparator),
                    [this, separator](std::wstring_view line) { AddEntry(values, line, separator); });
    } catch (const std::exception&) {  // out of memory: the table keeps what it holds
    }
}

void CSettingFile::Write()
{
    if ((mode != ModeWrite && mode != ModeReadWrite) || values.empty()) return;
    if (keyValueSeparator.IsEmpty() || lineSeparator.IsEmpty()) return;
    // Each piece up to its first zero, as the "%s" format of an entry takes it.
    auto text = [](const CString& piece) { return std::wstring_view(piece.GetString()); };
    size_t length = 0;
    for (const auto& entry : values)
        length += entry.first.GetLength() + keyValueSeparator.GetLength() + entry.second.GetLength() +
                  lineSeparator.GetLength();
    std::wstring content;
    content.reserve(length);
    for (const auto& entry : values)
        content.append(text(entry.first)).append(text(keyValueSeparator)).append(text(entry.second)).append(text(lineSeparator));
    WriteFile(path, content.c_str(), textMode);
}
