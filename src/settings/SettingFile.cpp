// The settings table: read at construction, written back at destruction.
#include "SettingFile.h"

#include "CommonOperation.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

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
        std::vector<CString> lines;
        CCommonOperation::SplitString(std::move(content), lines, lineSeparator);
        const int separatorLength = keyValueSeparator.GetLength();
        for (const CString& line : lines) {
            const int separator = line.Find(keyValueSeparator);
            if (separator < 0) continue;
            // Files are written in key order: the end is where the next key belongs. A key
            // already there keeps its first value.
            values.emplace_hint(values.end(), line.Left(separator), line.Mid(separator + separatorLength));
        }
    } catch (const std::exception&) {  // out of memory: the table keeps what it holds
    }
}

void CSettingFile::Write()
{
    if ((mode != ModeWrite && mode != ModeReadWrite) || values.empty()) return;
    if (keyValueSeparator.IsEmpty() || lineSeparator.IsEmpty()) return;
    // Each piece as its zero-terminated text, as a "%s" format takes it.
    auto append = [](std::wstring& text, const CString& piece) { text += piece.GetString(); };
    size_t length = 0;
    for (const auto& entry : values)
        length += entry.first.GetLength() + entry.second.GetLength() + keyValueSeparator.GetLength() +
                  lineSeparator.GetLength();
    std::wstring text;
    text.reserve(length);
    for (const auto& entry : values) {
        append(text, entry.first);
        append(text, keyValueSeparator);
        append(text, entry.second);
        append(text, lineSeparator);
    }
    WriteFile(path, text.c_str(), textMode);
}
