// Settings files and text files of random bytes in every text mode: ReadFile's text is
// the documented detection and decoding of the bytes (its conversions are the library's
// own, held against the platform converter by the text cases), the table is the
// documented split of that text, and the writing modes write back exactly the table in
// the object's text mode. Random UTF-16 text is written and read back as well.
#include "SettingFile.h"
#include "TextFunctions.h"

#include "Guard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A pair the tests hand to CSettingFile: the text between key and value, and the text that ends an
// entry.
struct Separators {
    const wchar_t* keyValue;
    const wchar_t* line;
};
// The pairs include separators of two characters, a non-ASCII one, and L"=" beside L"==", where
// the line separator contains the key separator: "a=1==b=2" must split into lines first, giving
// a=1 and b=2.
const Separators kSeparators[] = {{L"=", L"\r\n"}, {L":", L"\n"}, {L"==", L";"}, {L"=", L"\n"},
                                  {L"\t", L"\r\n"}, {L"=", L"=="}, {L"\x4E2D", L"\r"}};
// The last entry, 7, lies outside the named modes: reading must still work with it, because
// detection replaces the mode, while writing must leave the file alone.
const int kTextModes[] = {CSettingFile::TextAnsi, CSettingFile::TextUtf8, CSettingFile::TextUtf16,
                          CSettingFile::TextUtf8NoDetect, 7};

std::wstring UpToZero(const std::wstring& s) { return s.substr(0, s.find(L'\0')); }

// The text ReadFile gives for the file's bytes in `textMode`.
std::wstring Decoded(const std::string& bytes, int textMode)
{
    int mode = textMode;
    // Every mode but TextUtf8NoDetect is only a request: the bytes decide, so a file starting with
    // FF FE decodes as UTF-16 even when ANSI was asked for.
    if (textMode != CSettingFile::TextUtf8NoDetect) {
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) mode = CSettingFile::TextUtf8;
        else if (bytes.compare(0, 2, "\xFF\xFE") == 0) mode = CSettingFile::TextUtf16;
        else {
            // Without a mark, UTF-16 needs an even size and a zero in every second byte. "k\0=\0"
            // passes; one unit such as 0x4E2D, stored as 2D 4E, turns the whole file into ANSI. An
            // empty file passes too and gives empty text.
            bool oddZero = bytes.size() % 2 == 0;
            for (size_t i = 1; oddZero && i < bytes.size(); i += 2) oddZero = bytes[i] == 0;
            mode = oddZero ? CSettingFile::TextUtf16 : CSettingFile::TextAnsi;
        }
    }
    switch (mode) {
    case CSettingFile::TextAnsi: return ANSIToUnicode(bytes);
    case CSettingFile::TextUtf8:
    case CSettingFile::TextUtf8NoDetect:
        // Only one leading mark is removed; a second one stays in the text.
        return UTF8ToUnicode(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes);
    case CSettingFile::TextUtf16: {
        // The division drops an odd last byte, so the loop never reads past the end.
        std::wstring units(bytes.size() / 2, L'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        if (!units.empty() && units[0] == 0xFEFF) units.erase(0, 1);
        return units;
    }
    default: return std::wstring();
    }
}

// Cuts the text at each separator from left to right, without overlap. Text ending in a separator
// gives an empty last part: "a=1;" split at ";" gives "a=1" and "". CheckSettings skips that part
// because it holds no key separator.
std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& separator)
{
    std::vector<std::wstring> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::wstring::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The file's bytes WriteFile makes of `text` in `textMode`.
std::string Encoded(const std::wstring& text, int textMode)
{
    switch (textMode) {
    case CSettingFile::TextAnsi: return UnicodeToANSI(text);
    case CSettingFile::TextUtf8:
    case CSettingFile::TextUtf8NoDetect: {
        std::string utf8 = UnicodeToUTF8(text);
        // Marks inside the text are lost on writing, so they are all erased before the single
        // leading one is added.
        for (size_t at; (at = utf8.find("\xEF\xBB\xBF")) != std::string::npos;) utf8.erase(at, 3);
        return "\xEF\xBB\xBF" + utf8;
    }
    case CSettingFile::TextUtf16: {
        std::string bytes = "\xFF\xFE";
        // The text ends at its first zero, and 0xFEFF units are dropped wherever they stand; the
        // only mark in the result is the one put in front.
        for (wchar_t c : UpToZero(text))
            if (c != 0xFEFF) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        return bytes;
    }
    default: return std::string();  // not reached: see CheckSettings
    }
}

// Input: text mode, object mode and separator pair (one byte each), then the file's bytes.
void CheckSettings(const std::string& input, const std::wstring& path)
{
    if (input.size() < 3) return;
    // The modulo makes any header byte valid: 9 % 5 selects entry 4, the mode 7. The unsigned cast
    // keeps bytes from 0x80 up from giving a negative index.
    const int textMode = kTextModes[static_cast<unsigned char>(input[0]) % (sizeof kTextModes / sizeof kTextModes[0])];
    const int mode = static_cast<unsigned char>(input[1]) % 3;
    const Separators& separators = kSeparators[static_cast<unsigned char>(input[2]) % (sizeof kSeparators / sizeof kSeparators[0])];
    const std::string bytes = input.substr(3);
    ASSERT_TRUE(robust::WriteBytes(path, bytes));

    // The old content shows that ReadFile replaces the text, even when the file decodes to
    // nothing.
    CString text(L"before");
    ASSERT_EQ(CSettingFile::ReadFile(path.c_str(), text, static_cast<CSettingFile::TextMode>(textMode)), 1);
    const std::wstring content = Decoded(bytes, textMode);
    ASSERT_EQ(text.Str(), content) << "ReadFile in text mode " << textMode;

    std::map<std::wstring, std::wstring> expected;
    const std::wstring keyValue = separators.keyValue;
    for (const std::wstring& line : Split(content, separators.line)) {
        const size_t at = line.find(keyValue);
        // The line is cut at its first key separator, so "a=b=c" gives key "a" and value "b=c".
        // emplace keeps the first of duplicate keys, and lines without a separator are left out.
        if (at != std::wstring::npos) expected.emplace(line.substr(0, at), line.substr(at + keyValue.size()));
    }
    {
        // The object lives only in this block: the file is compared after its destructor has run.
        CSettingFile settings(path.c_str(), static_cast<CSettingFile::Mode>(mode), static_cast<CSettingFile::TextMode>(textMode),
                              separators.keyValue, separators.line);
        std::map<std::wstring, std::wstring> table;
        for (const auto& entry : settings.GetValues()) table.emplace(entry.first.Str(), entry.second.Str());
        ASSERT_EQ(table, expected) << "the table";
        for (const auto& entry : expected) {  // Get takes zero-terminated keys
            if (entry.first.find(L'\0') == std::wstring::npos) {
                EXPECT_EQ(settings.Get(entry.first.c_str(), nullptr).Str(), entry.second) << "Get";
            }
        }
        EXPECT_EQ(settings.Get(L"\x1 no such key \x1", nullptr).GetLength(), 0);
    }
    // A text mode outside 0 to 3 writes nothing and keeps the old file (the settings
    // room's own choice over truncating it).
    std::string written = bytes;
    // An empty table must not be written either, so a file without any entry keeps its bytes in
    // every mode.
    if (mode != CSettingFile::ModeRead && !expected.empty() && textMode <= CSettingFile::TextUtf8NoDetect) {
        // Entries go out in the map's key order, each followed by the line separator, the last one
        // included: "b:2\na:1" becomes "a:1\nb:2\n". Keys and values are cut at their first zero.
        std::wstring table;
        for (const auto& entry : expected)
            table += UpToZero(entry.first) + keyValue + UpToZero(entry.second) + separators.line;
        // The requested mode counts here, not the detected one: a UTF-16 file opened as TextAnsi
        // is written back as ANSI.
        written = Encoded(table, textMode);
    }
    EXPECT_EQ(robust::ReadBytes(path), written) << "the file after the object";

    // Random UTF-16 text: written, then read back in UTF-16.
    std::wstring units(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    // WriteFile gets a bare pointer, so the text can only reach as far as its first zero.
    const std::wstring sent = UpToZero(units);
    ASSERT_EQ(CSettingFile::WriteFile(path.c_str(), sent.c_str(), CSettingFile::TextUtf16), 1);
    std::wstring back;
    for (wchar_t c : sent)
        if (c != 0xFEFF) back += c;
    CString read;
    // Reading as TextAnsi still has to give the UTF-16 text, since the written FF FE overrides the
    // requested mode.
    ASSERT_EQ(CSettingFile::ReadFile(path.c_str(), read, CSettingFile::TextAnsi), 1);
    EXPECT_EQ(read.Str(), back) << "WriteFile, then ReadFile, in UTF-16";
}

void AppendWide(std::string& out, wchar_t c) { out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)}; }

std::string RandomSettings(std::mt19937& random)
{
    std::string input = {static_cast<char>(random()), static_cast<char>(random()), static_cast<char>(random())};
    static const char* const narrow[] = {"=", "\r\n", ":", "\n", ";", "==", "\r", "\t", "key", "value", "\xD6\xD0",
                                         "\xE4\xB8\xAD", "\xEF\xBB\xBF", "\x81", "\xC3", "\0", " "};
    static const wchar_t wide[] = {L'=', L'\r', L'\n', L':', L';', L'\t', L'k', L'v', 0x4E2D, 0xFEFF, 0xD800, 0xDC00, 0, L' '};
    // Shape 0 is narrow text without a mark, 1 has the UTF-8 mark, 2 is UTF-16 with its mark and 3
    // is UTF-16 without.
    const int shape = static_cast<int>(random() % 4);
    if (shape == 1) input += "\xEF\xBB\xBF";
    if (shape == 2) input += "\xFF\xFE";
    const int tokens = static_cast<int>(random() % 10 ? random() % 40 : random() % 2000);
    for (int i = 0; i < tokens; ++i) {
        if (shape >= 2) {  // UTF-16 text, with or without its byte order mark
            if (random() % 3) AppendWide(input, static_cast<wchar_t>(L'a' + random() % 26));
            else AppendWide(input, wide[random() % (sizeof wide / sizeof wide[0])]);
        } else if (random() % 8 == 0) {
            input += static_cast<char>(random());
        } else {
            const char* token = narrow[random() % (sizeof narrow / sizeof narrow[0])];
            // The "\0" token looks like an empty C string, so it is turned into one real zero byte
            // here.
            input += *token ? std::string(token) : std::string(1, '\0');
        }
    }
    // In shape 3 this makes the size odd, which rules out UTF-16 detection; in shape 2 the byte is
    // dropped by the decoder.
    if (random() % 16 == 0) input += static_cast<char>(random());  // an odd last byte
    return input;
}

TEST(Settings, RandomFilesInEveryTextMode)
{
    robust::TempFolder folder(L"robust-settings");
    const std::wstring path = folder / L"settings.txt";
    robust::Family family("settings");
    const robust::Family::Check check = [&path](const std::string& input) { CheckSettings(input, path); };
    // A replayed input takes the place of the random run.
    if (family.Replay(check)) return;
    std::mt19937 random = robust::Random(5);
    for (int i = 0, n = robust::CaseCount(3000); i < n; ++i)
        if (!family.Run(RandomSettings(random), check)) return;
}

TEST(Settings, MissingFileLeavesTextAndTableAlone)
{
    robust::TempFolder folder(L"robust-settings");
    const std::wstring path = folder / L"missing.txt";
    for (int textMode : kTextModes) {
        CString text(L"kept");
        EXPECT_EQ(CSettingFile::ReadFile(path.c_str(), text, static_cast<CSettingFile::TextMode>(textMode)), 0);
        EXPECT_EQ(text.Str(), L"kept");
        CSettingFile settings(path.c_str(), CSettingFile::ModeWrite, static_cast<CSettingFile::TextMode>(textMode), L"=", L"\n");
        EXPECT_TRUE(settings.GetValues().empty());
    }
    // Checked after the loop, when the writing object of each text mode has been destroyed.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "an empty table wrote a file";
}

}  // namespace
