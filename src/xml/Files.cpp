// Document files: encoding detection on reading (byte order mark, declared encoding,
// UTF-8 check), conversion to and from UTF-16, and the notes of each file operation.
#include "Encodings.h"

#include "framework/File.h"
#include "framework/Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tovrel::xml;
using tovrel::framework::FileWriter;
using tovrel::framework::StreamHandle;

namespace {

// Moves a whole document between a file and a UTF-16 string, settling the encoding on the way and
// noting the steps as result entries. Reading takes the encoding from a byte order mark, else from
// the declaration in the first bytes, and then converts; writing takes it from the mark flags,
// else from the declaration in the text. Load and Save run these two on the object's own path,
// text, result and flags. The flags join them: the mark found by a load stays in docFlags, so the
// next save writes the same mark and unit order.
struct ByteOrderMark {
    const char* bytes;
    int length;
    const wchar_t* encoding;
    int flag;
    int unitSize;
};
// No mark is the start of another, so reading gives the same answer in any order. Writing takes
// the first entry whose flag is set, so the order counts there when flags are combined.
const ByteOrderMark kMarks[] = {
    {"\xEF\xBB\xBF", 3, L"UTF-8", CMarkup::DocUtf8Preamble, 1},
    {"\xFF\xFE", 2, L"UTF-16LE", CMarkup::DocUtf16LeFile, 2},
    {"\xFE\xFF", 2, L"UTF-16BE", CMarkup::DocUtf16BeFile, 2},
};
const int kMarkFlags = CMarkup::DocUtf8Preamble | CMarkup::DocUtf16LeFile | CMarkup::DocUtf16BeFile;
const int kModeFlags = CMarkup::DocReadMode | CMarkup::DocWriteMode | CMarkup::DocAppend;

// A "file_error" entry for an error code: the system's text (cut at its first line
// end) and the code.
void AddFileError(CString& entries, DWORD code)
{
    wchar_t message[100] = {};
    // Inserts are ignored because system texts may hold placeholders such as %1 and no arguments
    // are passed for them. A text that does not fit in 100 characters makes the call fail; the
    // entry then carries the code alone.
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
    // The callers report a null stream through GetLastError, so a null path has to leave an error
    // code too.
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Cleared first, because _wfopen can fail without setting the system error, and an older,
    // unrelated code would then be reported.
    SetLastError(ERROR_SUCCESS);
    FILE* file = _wfopen(path, mode);
    if (!file && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_OPEN_FAILED);
    return file;
}

// The caller's encoding overrides the one found for byte files; otherwise it learns it.
void ExchangeEncoding(CString* callers, CString& found, int unitSize)
{
    // For a byte file declared UTF-8, a caller's "windows-1252" replaces the found name. For a
    // UTF-16LE file the caller's string is overwritten instead, since the two-byte units already
    // fix how it is read. An empty caller's string is filled in either case.
    if (!callers || *callers == found) return;
    if (unitSize == 1 && !callers->IsEmpty()) found = *callers;
    else *callers = found;
}

// Closes the stream, noting a failure; true when it closed cleanly.
bool CloseNoting(StreamHandle& stream, CString& entries)
{
    // The handle gives up the stream before fclose, which may not be called twice on one stream
    // even when it fails.
    if (std::fclose(stream.release()) == 0) return true;
    AddFileError(entries, GetLastError());
    return false;
}

}  // namespace

// The result is stored in two stages: the entries up to the mark are assigned, those of the
// reading itself are appended. The flags are handed back only at the end, so an early failure
// leaves the caller's as they were.
bool CMarkup::ReadTextFile(MCD_CSTR path, CString& text, CString* result, int* flags, CString* encoding)
{
    int operation = (flags ? *flags : 0) | DocReadMode;
    CString entries;
    text.Empty();
    StreamHandle file(OpenFile(path.text, L"rb"));
    if (!file) {
        AddFileError(entries, GetLastError());
        if (result) *result = entries;
        return false;
    }
    // `assign` is true until the first entries have been stored in the result, and false
    // afterwards, so that a late failure keeps them.
    auto fail = [&](CString& noted, bool assign) {
        AddFileError(noted, GetLastError());
        if (result) {
            if (assign) *result = noted;
            else *result += noted;
        }
        text.Empty();
        return false;
    };

    // Stays -1 when the seek fails, and ftell answers -1 on failure, so one test covers both.
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return fail(entries, true);
    char head[1024];
    const size_t headLength = static_cast<size_t>(std::min<long>(size, sizeof head));
    if (headLength && std::fread(head, 1, headLength, file.get()) != headLength) return fail(entries, true);

    // The marks in the file decide; flags left from an earlier document must not survive here.
    operation &= ~kMarkFlags;
    CString found;
    int unitSize = 1, markLength = 0;
    bool assumedUtf8 = false;
    for (const ByteOrderMark& mark : kMarks) {
        // The length is tested first, so that a one-byte file is not compared against bytes of the
        // buffer that were never read.
        if (headLength >= static_cast<size_t>(mark.length) && std::memcmp(head, mark.bytes, static_cast<size_t>(mark.length)) == 0) {
            operation |= mark.flag;
            found = mark.encoding;
            unitSize = mark.unitSize;
            markLength = mark.length;
            break;
        }
    }
    if (!markLength) {
        // This decoding serves only the search for a declaration and is then dropped, so a
        // character cut at byte 1024 does no harm.
        const std::wstring start = EncodingConverter(L"UTF-16", L"UTF-8").ToUtf16(head, static_cast<int>(headLength));
        found = GetDeclaredEncoding(start.c_str());
        // Taken for UTF-8, unless the bytes turn out not to be.
        if (found.IsEmpty() && headLength && head[0] == '<') {
            found = L"UTF-8";
            assumedUtf8 = true;
        }
    }
    // The detection has read up to 1024 bytes; go back to the first byte after the mark, for
    // instance offset 3 for UTF-8, or 0 without a mark.
    if (std::fseek(file.get(), markLength, SEEK_SET) != 0) return fail(entries, true);
    if (markLength) AddResult(entries, L"bom");
    if (result) *result = entries;
    // Must come before the exchange, which may fill an empty caller's string and so hide that the
    // caller gave none.
    if (encoding && !encoding->IsEmpty()) assumedUtf8 = false;  // the caller's encoding decides
    ExchangeEncoding(encoding, found, unitSize);

    CString step;
    const size_t remaining = static_cast<size_t>(size - markLength);
    // The branches below take the address of the first element, so a file without content is
    // settled here; the text is already empty.
    if (remaining == 0) {
        AddResult(step, L"read", found, ResultEncoding | ResultLength, 0);
    } else if (unitSize == 2) {
        std::wstring units(remaining / 2, L'\0');
        if (!units.empty() && std::fread(&units[0], 2, units.size(), file.get()) != units.size()) return fail(step, false);
        AddResult(step, L"read", found, ResultEncoding | ResultLength, static_cast<int>(units.size()));
        const size_t before = units.size();
        // Zeros go before the swap, which is possible because a zero unit is the same in both byte
        // orders. Left in, one would end the document early for the zero-terminated scans.
        units.erase(std::remove(units.begin(), units.end(), L'\0'), units.end());
        if (units.size() != before) AddResult(step, L"nulls_removed", nullptr, ResultCount, static_cast<int>(before - units.size()));
        if (operation & DocUtf16BeFile) {
            // The bytes 00 41 of a big-endian 'A' arrive as 0x4100 and become 0x0041.
            for (wchar_t& unit : units) unit = static_cast<wchar_t>(((unit & 0xFF) << 8) | ((unit >> 8) & 0xFF));
            AddResult(step, L"endian_swap");
        }
        text = CString(std::move(units));
    } else {
        std::string bytes(remaining, '\0');
        if (std::fread(&bytes[0], 1, bytes.size(), file.get()) != bytes.size()) return fail(step, false);
        const size_t before = bytes.size();
        bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
        // Bytes that are not UTF-8 are read through the ANSI code page, as the detection does.
        if (assumedUtf8 && !DetectUTF8(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr)) {
            // The emptied name leads into the detection below, which fails again on the same
            // bytes, so the converter receives the empty name. The caller's string had learned
            // "UTF-8" in the exchange and is corrected as well.
            found.Empty();
            if (encoding) *encoding = found;
        }
        AddResult(step, L"read", found, ResultEncoding | ResultLength, static_cast<int>(before));
        if (bytes.size() != before) AddResult(step, L"nulls_removed", nullptr, ResultCount, static_cast<int>(before - bytes.size()));
        if (found.IsEmpty()) {
            if (DetectUTF8(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr)) {
                found = L"UTF-8";
                AddResult(step, L"read", found, ResultEncoding | ResultFind);
            }
            AddResult(step, L"utf8_detection");
        }
        CString units = EncodingConverter(L"UTF-16", found).ToUtf16Text(bytes.data(), static_cast<int>(bytes.size()));
        // Swapping with a temporary frees the buffer at once; clear() would keep its memory.
        std::string().swap(bytes);
        AddResult(step, L"converted_to", L"UTF-16", ResultEncoding | ResultLength, units.GetLength());
        text = units;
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
    // A replacing save writes beside the file and puts what it wrote in the file's place
    // in one step once it is whole, so that a failure never leaves a half-written document
    // and the old file keeps its attributes and its other names.
    FileWriter file;
    auto fail = [&](CString& noted, bool assign) {
        AddFileError(noted, file.LastError());
        if (result) {
            if (assign) *result = noted;
            else *result += noted;
        }
        return false;
    };
    if (!(append ? file.OpenAppending(path.text) : file.OpenReplacing(path.text))) return fail(entries, true);

    CString found;
    int unitSize = 1;
    for (const ByteOrderMark& mark : kMarks) {
        if (!(operation & mark.flag)) continue;
        found = mark.encoding;
        unitSize = mark.unitSize;
        // A mark belongs only at the start of a file. Appending to one with content skips it, but
        // still takes over its encoding and unit size.
        if (!(append && file.InitialSize() > 0)) {
            if (!file.Write(mark.bytes, static_cast<size_t>(mark.length))) return fail(entries, true);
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

    // The "write" entry follows only once the bytes are in the file for good.
    CString step;
    const int length = text.GetLength();
    int written = 0;
    if (length > 0 && unitSize == 2) {
        const wchar_t* units = text.GetString();
        // Declared outside the branch because `units` points into it until the write is done.
        std::wstring swapped;
        if (operation & DocUtf16BeFile) {
            swapped.assign(units, static_cast<size_t>(length));
            for (wchar_t& unit : swapped) unit = static_cast<wchar_t>(((unit & 0xFF) << 8) | ((unit >> 8) & 0xFF));
            units = swapped.c_str();
            AddResult(step, L"endian_swap");
        }
        // Multiplied as size_t, so that the byte count of a long text does not overflow an int.
        if (!file.Write(units, 2 * static_cast<size_t>(length))) return fail(step, false);
        written = length;
    } else if (length > 0) {
        EncodingConverter converter(found, L"UTF-16");
        const std::string bytes = converter.FromUtf16(text.GetString(), length);
        AddResult(step, L"converted_from", L"UTF-16", ResultEncoding | ResultLength, length);
        // Lost characters do not stop the save; the entry is the only sign of them.
        if (converter.Lost()) AddResult(step, L"conversion_loss");
        if (!file.Write(bytes.data(), bytes.size())) return fail(step, false);
        written = static_cast<int>(bytes.size());
    }
    // Empty text comes through here too, so a replacing save of it still completes.
    if (!file.Finish()) return fail(step, false);
    AddResult(step, L"write", found, ResultEncoding | ResultLength, written);
    if (result) *result += step;
    if (flags) *flags = operation & ~kModeFlags;
    return true;
}

bool CMarkup::Load(MCD_CSTR path)
{
    // Kept even when the load fails; Save() without a path writes to it.
    filePath = path.text;
    if (x_InMode(DocReadMode | DocWriteMode)) return false;
    if (ReadTextFile(path, documentText, &resultText, &docFlags, nullptr)) return x_ParseDoc();
    // The records hold offsets into the old text, so both go together. With nextFreeIndex at 0 the
    // Find methods answer that there is nothing.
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
    return WriteTextFile(filePath.GetString(), documentText, &resultText, &docFlags, nullptr);
}

bool CMarkup::Save(MCD_CSTR path)
{
    // This path is not stored in filePath, so a later Save() still goes to the earlier one.
    if (x_InMode(DocReadMode | DocWriteMode)) return false;
    return WriteTextFile(path, documentText, &resultText, &docFlags, nullptr);
}
