// Whole text files in the four text modes: CSettingFile::ReadFile and WriteFile.
#include "SettingFile.h"

#include "framework/CodePage.h"
#include "framework/File.h"

#include <cstring>
#include <exception>
#include <string>

using tovrel::framework::File;
using tovrel::framework::NarrowTerminated;
using tovrel::framework::WidenTerminated;

namespace {

const char kUtf8Bom[] = "\xEF\xBB\xBF";
const char kUtf16Bom[] = "\xFF\xFE";
const wchar_t kByteOrderMark = 0xFEFF;

bool StartsWith(const std::string& bytes, const char* prefix)
{
    return bytes.compare(0, std::strlen(prefix), prefix) == 0;
}

// UTF-16 little-endian without a mark: every byte at an odd offset zero, as in ASCII text
// stored as UTF-16. An empty file counts as UTF-16.
bool LooksLikeUtf16(const std::string& bytes)
{
    if (bytes.size() % 2 != 0) return false;
    for (size_t i = 1; i < bytes.size(); i += 2)
        if (bytes[i] != 0) return false;
    return true;
}

CSettingFile::TextMode DetectedTextMode(const std::string& bytes)
{
    if (StartsWith(bytes, kUtf8Bom)) return CSettingFile::TextUtf8;
    if (StartsWith(bytes, kUtf16Bom) || LooksLikeUtf16(bytes)) return CSettingFile::TextUtf16;
    return CSettingFile::TextAnsi;
}

// Narrow text from `skip` up to the first zero byte, in the code page, converted as
// zero-terminated text (the string's own terminator where no zero is inside).
std::wstring WidenedUpToZero(const std::string& bytes, size_t skip, UINT codePage)
{
    if (skip >= bytes.size()) return std::wstring();
    return WidenTerminated(bytes.data() + skip, static_cast<int>(bytes.size() - skip), codePage);
}

std::wstring Utf16Units(const std::string& bytes)
{
    std::wstring units(bytes.size() / 2, L'\0');  // an odd last byte is dropped
    if (!units.empty()) std::memcpy(&units[0], bytes.data(), units.size() * sizeof(wchar_t));  // little-endian
    if (!units.empty() && units[0] == kByteOrderMark) units.erase(0, 1);
    return units;
}

// The text in a file's bytes for the text mode; false for an unknown mode.
bool DecodeText(const std::string& bytes, int textMode, std::wstring& text)
{
    switch (textMode) {
    case CSettingFile::TextAnsi:
        text = WidenedUpToZero(bytes, 0, CP_ACP);
        return true;
    case CSettingFile::TextUtf8:
    case CSettingFile::TextUtf8NoDetect:
        text = WidenedUpToZero(bytes, StartsWith(bytes, kUtf8Bom) ? 3 : 0, CP_UTF8);
        return true;
    case CSettingFile::TextUtf16:
        text = Utf16Units(bytes);
        return true;
    }
    return false;
}

void RemoveAll(std::string& bytes, const char* sequence)
{
    const size_t length = std::strlen(sequence);
    size_t hit = bytes.find(sequence);
    if (hit == std::string::npos) return;
    size_t out = hit;
    for (size_t in = hit; in < bytes.size();) {
        if (bytes.compare(in, length, sequence) == 0) {
            in += length;
        } else {
            bytes[out++] = bytes[in++];
        }
    }
    bytes.resize(out);
}

// A file's bytes for the text in the text mode; false for an unknown mode.
bool EncodeText(const wchar_t* text, int textMode, std::string& bytes)
{
    const int length = static_cast<int>(std::wcslen(text));
    switch (textMode) {
    case CSettingFile::TextAnsi:
        bytes = NarrowTerminated(text, length, CP_ACP);
        return true;
    case CSettingFile::TextUtf8:
    case CSettingFile::TextUtf8NoDetect:
        bytes = NarrowTerminated(text, length, CP_UTF8);
        RemoveAll(bytes, kUtf8Bom);  // no U+FEFF inside the text
        bytes.insert(0, kUtf8Bom);
        return true;
    case CSettingFile::TextUtf16: {
        bytes.assign(2 + static_cast<size_t>(length) * 2, '\0');
        std::memcpy(&bytes[0], kUtf16Bom, 2);
        size_t out = 2;
        for (const wchar_t* unit = text; *unit; ++unit) {
            if (*unit == kByteOrderMark) continue;
            bytes[out++] = static_cast<char>(*unit & 0xFF);
            bytes[out++] = static_cast<char>(*unit >> 8);
        }
        bytes.resize(out);
        return true;
    }
    }
    return false;
}

}  // namespace

int CSettingFile::ReadFile(const wchar_t* path, CString& text, TextMode textMode)
{
    try {
        File file;
        std::string bytes;
        if (!file.Open(path, File::OpenMode::Read) || !file.ReadAll(bytes)) return 0;
        file.Close();
        const int mode = textMode == TextUtf8NoDetect ? textMode : DetectedTextMode(bytes);
        std::wstring decoded;
        DecodeText(bytes, mode, decoded);
        text = CString(std::move(decoded));
        return 1;
    } catch (const std::exception&) {  // out of memory
        return 0;
    }
}

int CSettingFile::WriteFile(const wchar_t* path, const wchar_t* text, TextMode textMode)
{
    if (!path || !text) return 0;
    try {
        std::string bytes;
        if (!EncodeText(text, textMode, bytes)) return 0;
        // Replaced whole, never left half written.
        return tovrel::framework::ReplaceFileContent(path, bytes.data(), bytes.size()) ? 1 : 0;
    } catch (const std::exception&) {  // out of memory
        return 0;
    }
}
