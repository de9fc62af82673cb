// Document files: encoding detection on reading (byte order mark, declared encoding,
// UTF-8 check), conversion to and from UTF-16, and the notes of each file operation.
#include "Encodings.h"

#include "framework/Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tovrel::xml;
using tovrel::framework::StreamHandle;

namespace {

// Reads and writes whole document files, translating between file bytes and UTF-16 text and
// collecting notes of the operation in a result string. Reading looks for a byte order mark, then
// a declared encoding, then a leading < as a sign of UTF-8; a caller's encoding overrides these
// for byte files, and a UTF-8 check is the last resort. Writing goes by the mark flags, then by
// the declaration in the text, then by UTF-8. Load and Save apply these two operations to the
// document's own text, flags and result.
struct ByteOrderMark {
    const char* bytes;
    int length;
    const wchar_t* encoding;
    int flag;
    // Bytes per code unit. With 2 the file's units are read and written directly as wchar_t; with
    // 1 the text passes through EncodingConverter.
    int unitSize;
};
const ByteOrderMark kMarks[] = {
    {"\xEF\xBB\xBF", 3, L"UTF-8", CMarkup::DocUtf8Preamble, 1},
    {"\xFF\xFE", 2, L"UTF-16LE", CMarkup::DocUtf16LeFile, 2},
    {"\xFE\xFF", 2, L"UTF-16BE", CMarkup::DocUtf16BeFile, 2},
};
const int kMarkFlags = CMarkup::DocUtf8Preamble | CMarkup::DocUtf16LeFile | CMarkup::DocUtf16BeFile;
// These describe a single operation and are stripped before the flags go back to the caller; the
// mark flags stay, as they describe the file.
const int kModeFlags = CMarkup::DocReadMode | CMarkup::DocWriteMode | CMarkup::DocAppend;

// A "file_error" entry for the last error: the system's text (cut at its first line
// end) and the code.
void AddFileError(CString& entries)
{
    const DWORD code = GetLastError();
    wchar_t message[100] = {};
    // System messages may hold placeholders such as %1 for which there are no arguments here, so
    // they are left unexpanded. A message too long for the buffer makes the call fail, and the
    // entry then carries only the code.
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message, 100,
                        nullptr)) {
        message[0] = 0;
    }
    message[99] = 0;
    for (wchar_t* c = message; *c; ++c) {
        if (*c == L'\r' || *c == L'\n') {
            *c = 0;
            break;
        }
    }
    AddResult(entries, L"file_error", message, ResultMessage | ResultNumber, static_cast<int>(code));
}

FILE* OpenFile(const wchar_t* path, const wchar_t* mode)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Cleared so that an old code is not taken for this failure. If the open fails without setting
    // one, ERROR_OPEN_FAILED stands in and the note does not read as success.
    SetLastError(ERROR_SUCCESS);
    FILE* file = _wfopen(path, mode);
    if (!file && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_OPEN_FAILED);
    return file;
}

// The caller's encoding overrides the one found for byte files; otherwise it learns it.
void ExchangeEncoding(CString* callers, CString& found, int unitSize)
{
    // For a 16-bit file the mark decides and the caller's string is overwritten. For a byte file a
    // non-empty string replaces found, and an empty one is filled from it.
    if (!callers || *callers == found) return;
    if (unitSize == 1 && !callers->IsEmpty()) found = *callers;
    else *callers = found;
}

// Closes the stream, noting a failure; true when it closed cleanly.
bool CloseNoting(StreamHandle& stream, CString& entries)
{
    // release() gives up ownership, so the handle does not close the stream a second time.
    // Buffered data is flushed here, so a full disk may show only at this point.
    if (std::fclose(stream.release()) == 0) return true;
    AddFileError(entries);
    return false;
}

// A file beside the target, created empty; removed unless kept.
class SiblingFile {
public:
    // The file goes into the target's own folder so that the later move stays on one volume:
    // data\a.xml gives data\, a bare a.xml the current folder. GetTempFileNameW accepts no folder
    // longer than MAX_PATH - 14; if it is too long or the call fails, path_ stays empty and the
    // caller writes in place.
    explicit SiblingFile(const wchar_t* target)
    {
        if (!target || !*target) return;
        std::wstring folder(target);
        const size_t slash = folder.find_last_of(L"\\/");
        folder = slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash + 1);
        wchar_t name[MAX_PATH];
        if (folder.size() < MAX_PATH - 14 && GetTempFileNameW(folder.c_str(), L"xml", 0, name)) path_ = name;
    }
    ~SiblingFile()
    {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    SiblingFile(const SiblingFile&) = delete;
    SiblingFile& operator=(const SiblingFile&) = delete;

    bool Exists() const { return !path_.empty(); }
    const wchar_t* Path() const { return path_.c_str(); }
    // Replaces the target by this file in one step; the file is then the target's.
    bool ReplaceTarget(const wchar_t* target)
    {
        if (!MoveFileExW(path_.c_str(), target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return false;
        // An empty path_ tells the destructor that nothing is left to delete; after a failed move
        // the file is still removed.
        path_.clear();
        return true;
    }

private:
    std::wstring path_;
};

}  // namespace

bool CMarkup::ReadTextFile(MCD_CSTR path, CString& text, CString* result, int* flags, CString* encoding)
{
    int operation = (flags ? *flags : 0) | DocReadMode;
    CString entries;
    text.Empty();
    StreamHandle file(OpenFile(path.text, L"rb"));
    if (!file) {
        AddFileError(entries);
        if (result) *result = entries;
        return false;
    }
    // assign is true as long as result has not been set; later notes are appended so that the
    // earlier ones survive. It reads the last error, so call it straight after the step that
    // failed.
    auto fail = [&](CString& noted, bool assign) {
        AddFileError(noted);
        if (result) {
            if (assign) *result = noted;
            else *result += noted;
        }
        text.Empty();
        return false;
    };

    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return fail(entries, true);
    char head[1024];
    const size_t headLength = static_cast<size_t>(std::min<long>(size, sizeof head));
    if (headLength && std::fread(head, 1, headLength, file.get()) != headLength) return fail(entries, true);

    operation &= ~kMarkFlags;
    CString found;
    int unitSize = 1, markLength = 0;
    for (const ByteOrderMark& mark : kMarks) {
        if (headLength >= static_cast<size_t>(mark.length) && std::memcmp(head, mark.bytes, static_cast<size_t>(mark.length)) == 0) {
            operation |= mark.flag;
            found = mark.encoding;
            unitSize = mark.unitSize;
            markLength = mark.length;
            break;
        }
    }
    if (!markLength) {
        // The head is widened as UTF-8 only to be searched: a declaration is plain ASCII, which
        // reads the same in the ASCII-based encodings. One that lies beyond the first 1024 bytes
        // is not found.
        const std::wstring start = EncodingConverter(L"UTF-16", L"UTF-8").ToUtf16(head, static_cast<int>(headLength));
        found = GetDeclaredEncoding(start.c_str());
        if (found.IsEmpty() && headLength && head[0] == '<') found = L"UTF-8";
    }
    if (std::fseek(file.get(), markLength, SEEK_SET) != 0) return fail(entries, true);
    if (markLength) AddResult(entries, L"bom");
    if (result) *result = entries;
    ExchangeEncoding(encoding, found, unitSize);

    CString step;
    const size_t remaining = static_cast<size_t>(size - markLength);
    if (remaining == 0) {
        AddResult(step, L"read", found, ResultEncoding | ResultLength, 0);
    } else if (unitSize == 2) {
        // An odd last byte is left out: 7 remaining bytes give 3 units.
        std::wstring units(remaining / 2, L'\0');
        if (!units.empty() && std::fread(&units[0], 2, units.size(), file.get()) != units.size()) return fail(step, false);
        AddResult(step, L"read", found, ResultEncoding | ResultLength, static_cast<int>(units.size()));
        const size_t before = units.size();
        units.erase(std::remove(units.begin(), units.end(), L'\0'), units.end());
        if (units.size() != before) AddResult(step, L"nulls_removed", nullptr, ResultCount, static_cast<int>(before - units.size()));
        if (operation & DocUtf16BeFile) {
            // A big-endian < arrives as 0x3C00; exchanging the halves gives 0x003C.
            for (wchar_t& unit : units) unit = static_cast<wchar_t>(((unit & 0xFF) << 8) | ((unit >> 8) & 0xFF));
            AddResult(step, L"endian_swap");
        }
        text = CString(std::move(units));
    } else {
        std::string bytes(remaining, '\0');
        if (std::fread(&bytes[0], 1, bytes.size(), file.get()) != bytes.size()) return fail(step, false);
        AddResult(step, L"read", found, ResultEncoding | ResultLength, static_cast<int>(bytes.size()));
        const size_t before = bytes.size();
        // Has to precede the UTF-8 check, since DetectUTF8 stops at a null and would judge only
        // the part before it.
        bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
        if (bytes.size() != before) AddResult(step, L"nulls_removed", nullptr, ResultCount, static_cast<int>(before - bytes.size()));
        // Reached with no mark, no declaration, no leading < and no encoding from the caller. If
        // the check fails as well, found stays empty and the converter uses the ANSI code page.
        if (found.IsEmpty()) {
            if (DetectUTF8(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr)) {
                found = L"UTF-8";
                AddResult(step, L"read", found, ResultEncoding | ResultFind);
            }
            AddResult(step, L"utf8_detection");
        }
        std::wstring units = EncodingConverter(L"UTF-16", found).ToUtf16(bytes.data(), static_cast<int>(bytes.size()));
        std::string().swap(bytes);
        AddResult(step, L"converted_to", L"UTF-16", ResultEncoding | ResultLength, static_cast<int>(units.size()));
        text = CString(std::move(units));
    }
    const bool closed = CloseNoting(file, step);
    if (result) *result += step;
    if (flags) *flags = operation & ~kModeFlags;
    return closed;
}

bool CMarkup::WriteTextFile(MCD_CSTR path, const CString& text, CString* result, int* flags, CString* encoding)
{
    const int operation = (flags ? *flags : 0) | DocWriteMode;
    const bool append = (operation & DocAppend) != 0;
    CString entries;
    // A replacing save writes beside the file and then replaces it in one step, so that
    // a failure never leaves a half-written document; where no file can be made beside
    // it, it writes in place.
    SiblingFile sibling(append ? nullptr : path.text);
    // sibling is declared before file, so on an early return the stream is closed first. Windows
    // would refuse to delete the temporary file while it is open.
    StreamHandle file(OpenFile(sibling.Exists() ? sibling.Path() : path.text, append ? L"ab" : L"wb"));
    if (!file) {
        AddFileError(entries);
        if (result) *result = entries;
        return false;
    }
    auto fail = [&](CString& noted, bool assign) {
        AddFileError(noted);
        if (result) {
            if (assign) *result = noted;
            else *result += noted;
        }
        return false;
    };

    // Matters only when appending: a mark belongs at the very start, so none is written to a file
    // that already has content.
    long size = 0;
    if (append) {
        if (std::fseek(file.get(), 0, SEEK_END) != 0 || (size = std::ftell(file.get())) < 0) return fail(entries, true);
    }
    CString found;
    int unitSize = 1;
    for (const ByteOrderMark& mark : kMarks) {
        if (!(operation & mark.flag)) continue;
        found = mark.encoding;
        unitSize = mark.unitSize;
        if (!(append && size > 0)) {
            if (std::fwrite(mark.bytes, 1, static_cast<size_t>(mark.length), file.get()) != static_cast<size_t>(mark.length))
                return fail(entries, true);
            AddResult(entries, L"bom");
        }
        break;
    }
    if (result) *result = entries;
    if (!(operation & kMarkFlags) && !text.IsEmpty()) {
        found = GetDeclaredEncoding(text.GetString());
        if (found.IsEmpty()) found = L"UTF-8";
    }
    ExchangeEncoding(encoding, found, unitSize);

    CString step;
    const int length = text.GetLength();
    if (length == 0) {
        AddResult(step, L"write", found, ResultEncoding | ResultLength, 0);
    } else if (unitSize == 2) {
        const wchar_t* units = text.GetString();
        std::wstring swapped;
        // The swap works on a copy, as text is the caller's. Little-endian needs none, since
        // Windows holds wchar_t in that order.
        if (operation & DocUtf16BeFile) {
            swapped.assign(units, static_cast<size_t>(length));
            for (wchar_t& unit : swapped) unit = static_cast<wchar_t>(((unit & 0xFF) << 8) | ((unit >> 8) & 0xFF));
            units = swapped.c_str();
            AddResult(step, L"endian_swap");
        }
        if (std::fwrite(units, 2, static_cast<size_t>(length), file.get()) != static_cast<size_t>(length)) return fail(step, false);
        AddResult(step, L"write", found, ResultEncoding | ResultLength, length);
    } else {
        EncodingConverter converter(found, L"UTF-16");
        const std::string bytes = converter.FromUtf16(text.GetString(), length);
        AddResult(step, L"converted_from", L"UTF-16", ResultEncoding | ResultLength, length);
        // A loss is only noted; the write goes ahead and can still return true.
        if (converter.Lost()) AddResult(step, L"conversion_loss");
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return fail(step, false);
        AddResult(step, L"write", found, ResultEncoding | ResultLength, static_cast<int>(bytes.size()));
    }
    // The close must come first: it flushes the data and lets the file be moved. After a failed
    // close the target is not replaced, and sibling removes the temporary file.
    bool written = CloseNoting(file, step);
    if (written && sibling.Exists() && !sibling.ReplaceTarget(path.text)) {
        AddFileError(step);
        written = false;
    }
    if (result) *result += step;
    if (flags) *flags = operation & ~kModeFlags;
    return written;
}

bool CMarkup::Load(MCD_CSTR path)
{
    // Set before the mode check and the read, so it holds this path even when loading fails.
    // Save() without a path writes there; Save with a path leaves it unchanged.
    filePath = path.text;
    if (x_InMode(DocReadMode | DocWriteMode)) return false;
    if (ReadTextFile(path, documentText, &resultText, &docFlags, nullptr)) return x_ParseDoc();
    // A failed read leaves an empty document: the record indexes restart at 0, and saved positions
    // are dropped along with the records they were made for.
    documentText.Empty();
    records->Free();
    nextFreeIndex = releasedHead = 0;
    x_DiscardSavedPositions();
    ResetPos();
    return false;
}

bool CMarkup::Save()
{
    if (x_InMode(DocReadMode | DocWriteMode)) return false;
    // docFlags still holds the mark found by Load, so a file that had a byte order mark is saved
    // with the same one.
    return WriteTextFile(filePath.GetString(), documentText, &resultText, &docFlags, nullptr);
}

bool CMarkup::Save(MCD_CSTR path)
{
    if (x_InMode(DocReadMode | DocWriteMode)) return false;
    return WriteTextFile(path, documentText, &resultText, &docFlags, nullptr);
}
