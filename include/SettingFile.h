// CSettingFile: a key/value table kept in a text file.
//
// The file is read whole at construction and split into entries: after every line
// separator a new entry begins, and the first key/value separator of an entry divides
// key from value (lines without one are skipped; the first line of a repeated key wins).
// In the writing modes the table is written back whole at destruction, in ascending key
// order as key, separator, value, line separator, when it holds at least one entry.
//
//   {
//       CSettingFile settings(L"app.ini", CSettingFile::ModeReadWrite, CSettingFile::TextUtf8, L"=", L"\r\n");
//       settings.Set(L"volume", L"7");
//   }   // app.ini now holds "volume=7", CR LF, and the other entries
//
// A file is never left half written: the new content goes to a temporary file beside it,
// which then replaces it in one step.
//
// The write-back at destruction cannot report a failure (a read-only file, a file
// another program holds open, a full disk): it is silent. A caller who needs to know
// opens the file in ModeRead, changes the table with Set and Del, and writes it itself
// with WriteFile, which returns 0 on failure:
//
//   CSettingFile settings(L"app.ini", CSettingFile::ModeRead, CSettingFile::TextUtf8, L"=", L"\r\n");
//   settings.Set(L"volume", L"7");
//   CString text;
//   for (const auto& entry : settings.GetValues()) text += entry.first + L"=" + entry.second + L"\r\n";
//   if (!CSettingFile::WriteFile(L"app.ini", text, CSettingFile::TextUtf8)) ReportFailure();
//
// Nothing is escaped: a key holding the key/value separator, or a key or value holding
// the line separator, does not read back as it was written.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include <map>

class TOVREL_API CSettingFile {
public:
    enum Mode {
        ModeRead = 0,       // never written back
        ModeWrite = 1,      // written back at destruction
        ModeReadWrite = 2,  // the same as ModeWrite
    };
    // How ReadFile and WriteFile store text. Reading detects the encoding first, except in
    // TextUtf8NoDetect: a UTF-8 byte order mark, a UTF-16 one, or an even length with every
    // odd byte zero (an empty file too) mean UTF-8, UTF-16 and UTF-16; anything else ANSI.
    // So in every other mode the mode chosen decides only how the file is written, and a
    // UTF-8 file without a mark reads as ANSI text: TextUtf8NoDetect is the mode that reads
    // UTF-8 without a mark (a mark, if there, is skipped; it writes UTF-8 with its mark).
    // "ANSI" is the process's ANSI code page (GBK on the product's systems).
    enum TextMode {
        TextAnsi = 0,          // the ANSI code page, no byte order mark
        TextUtf8 = 1,          // UTF-8 with its byte order mark
        TextUtf16 = 2,         // UTF-16 little-endian with its byte order mark
        TextUtf8NoDetect = 3,  // UTF-8 as TextUtf8, read without detection
    };

    Mode mode;
    TextMode textMode;
    CString path;
    CString keyValueSeparator;
    CString lineSeparator;
    std::map<CString, CString> values;

    // Reads the table from `path`; a missing or unreadable file gives an empty table.
    // Both separators must be non-empty: with an empty one nothing is read and nothing is
    // ever written back.
    CSettingFile(const wchar_t* path, Mode mode, TextMode textMode, const wchar_t* keyValueSeparator,
                 const wchar_t* lineSeparator);
    // An independent copy, table included, that writes back at its own destruction.
    CSettingFile(const CSettingFile& other);
    CSettingFile& operator=(const CSettingFile& other) = delete;
    // Writes the table back in ModeWrite and ModeReadWrite; failures are silent (see the
    // top of this header for writing with a result).
    ~CSettingFile();

    // Inserts or replaces an entry in the table (the file is not touched). 1; 0 for a null key or value.
    int Set(const wchar_t* key, const wchar_t* value);
    // The value for `key`, or `defaultValue` (empty when null) when there is none.
    CString Get(const wchar_t* key, const wchar_t* defaultValue);
    // Removes the entry: 1 when it was there, 0 when not.
    int Del(const wchar_t* key);
    // The table, in ascending key order (ordinal, case-sensitive).
    const std::map<CString, CString>& GetValues();

    // The whole file as text: 1, or 0 when it cannot be read (`text` then unchanged).
    // ANSI and UTF-8 text ends at its first zero byte; UTF-16 keeps zero units (and
    // drops an odd last byte).
    static int ReadFile(const wchar_t* path, CString& text, TextMode textMode);
    // Replaces the file's content with `text` in the text mode (a byte order mark first
    // for UTF-8 and UTF-16, and none of U+FEFF inside): 1, or 0 when it cannot be
    // written, in which case the file keeps its old content. An unknown text mode is 0.
    static int WriteFile(const wchar_t* path, const wchar_t* text, TextMode textMode);

private:
    void Read();
    void Write();
};
