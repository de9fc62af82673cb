// CCommonOperation: the library's static utility operations, grouped by theme.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include "framework/Platform.h"

#include <string>
#include <vector>

class TOVREL_API CCommonOperation {
public:
    CCommonOperation();
    ~CCommonOperation();
    CCommonOperation& operator=(const CCommonOperation& other);

    // Text encodings, for old callers that carry narrow bytes inside a wide string (new
    // code uses UnicodeToUTF8 and its kin in TextFunctions.h). ConvertGBKToUtf8 narrows
    // `text` with the thread ANSI code page, reads those bytes in the ANSI code page
    // (GBK on the product's systems; "GBK" is that page, not a fixed 936), and puts
    // their UTF-8 bytes back into `text` widened through the thread ANSI code page again.
    // ConvertUtf8ToGBK undoes it: thread code page bytes read as UTF-8, then written in
    // the ANSI code page. Text in the wide form of the bytes survives only where the thread
    // code page maps them one to one; both stop at a zero. The free ConvertUtf8ToGBK
    // (TextFunctions.h) is another thing: UTF-8 bytes to UTF-16 text.
    static void ConvertGBKToUtf8(CString& text);
    static void ConvertUtf8ToGBK(CString& text);
    // Reads the code units of `text` as little-endian byte pairs of narrow text (up to a
    // zero byte) and widens those bytes with the thread ANSI code page.
    static CString ServerStrToLocalStr(CString& text);

    // Splitting: n separators give n + 1 pieces, empty ones included; `parts` is
    // cleared first, so an empty `text` gives no pieces (the free SplitString of
    // TextFunctions.h leaves `parts` as it was instead). An empty or null separator
    // leaves the whole text one piece. The char separator of the CString form is widened
    // through the thread ANSI code page; the numeric forms take it as one code unit and
    // convert each piece with _wtol (0 for a piece that is not a number).
    static void SplitString(CString text, std::vector<CString>& parts, const wchar_t* separator);
    static void SplitString(CString text, std::vector<CString>& parts, char separator);
    static void SplitString(CString text, std::vector<int>& parts, char separator);
    static void SplitString(CString text, std::vector<unsigned int>& parts, char separator);
    // Trims white space on both sides, in place. Returns 1.
    static int DeleteLeftRightEmptyStr(CString& text);
    // low + (rand() mod (high - low)), the generator reseeded from the clock first.
    static int RandNum(int low, int high);

    // Base64 (RFC 4648 alphabet, "=" padding, no line breaks) into a caller-sized buffer.
    //
    // Base64Encode returns the full coded length, (length + 2) / 3 * 4, whatever was
    // written: a null `out` (or `outSize` 0) is a size query that writes nothing. It writes
    // as many whole groups of four characters as fit in `outSize` bytes, then a zero byte
    // if room is left: give length + 1 bytes for a terminated text. A short buffer is cut
    // at a whole group, so a result above what fits tells that the text was cut.
    //
    // Base64Decode returns length / 4 * 3 minus the "=" at the end of the text, whatever
    // was written (a null `out` is a size query; for malformed text the result may be 0 or
    // less). It writes at most `outSize` bytes and no terminator, and stops quietly at the
    // first character outside the alphabet: "=", a space, and a CR or LF too, so text
    // broken into lines decodes only up to its first line break (remove them first). The
    // result then counts past what was written.
    static int Base64Encode(const void* data, int length, unsigned char* out, int outSize);
    static int Base64Decode(const unsigned char* text, int length, void* out, int outSize);
    // Base64 of the text's bytes in the ANSI code page / the decoded bytes read as text in
    // the ANSI code page (the coded text itself goes through the thread ANSI code page),
    // up to their first zero byte. Both return the length of `out` in code units; decoding
    // gives an empty `out` and 0 for text that decodes to nothing.
    static int Base64Encode(const wchar_t* text, CString& out);
    static int Base64Decode(const wchar_t* text, CString& out);

    // Percent coding as %XX (upper-case hex) of the bytes 0x80-0xFF, the space and
    // ! # $ & ' ( ) * + , / : ; = ? @ [ ]; every other byte (control bytes too) stays.
    static std::string UrlEncode(const std::string& text);
    // Percent and plus decoding into raw bytes; a "%" without two hex digits after it is
    // kept. Unlike the free UrlDecode (TextFunctions.h), the bytes are not read as UTF-8.
    static std::string UrlDecode(const std::string& text);

    // Time and desktop utilities.

    // The current local date "%Y%m%d", time "%H%M%S", and time with milliseconds as
    // ten digits hhmmssmmmm (an empty string if formatting fails).
    static CString GetPCLocalDate();
    static CString GetPCLocalTime();
    static CString GetPCLocalUTime();
    // 1 when the file or folder could be opened, else 0 with `time` untouched; `time`
    // gets its creation time in local time, or in seconds since 1970.
    static int GetFileCreateTime(const wchar_t* path, SYSTEMTIME& time);
    static int GetFileCreateTime(const wchar_t* path, __int64& time);
    // Seconds since 1970 of the calendar fields of `time` read as local time (day of
    // week and milliseconds ignored); -1 when the C runtime cannot represent them.
    static __int64 SystemTimeToTimet(SYSTEMTIME time);
    // Puts `text` on the clipboard as narrow text (CF_TEXT, thread ANSI code page):
    // 1 on success, 0 when the clipboard cannot be opened or take the text.
    static int CopyToClipboard(CString text);
    // Brings `window` to the top and to the foreground without leaving it topmost;
    // nonzero when it became the foreground window.
    static int SetTopWindow(HWND window);
    // Opens `address` with the shell (verb "open", no owner) and returns the shell's
    // result, above 32 on success. When the shell fails, the browser command of
    // HKEY_CLASSES_ROOT "http\shell\open\command" is started hidden with the address,
    // quoted as one argument, in place of each "%1"; an address holding a double quote
    // is not handed to it. The shell's result is returned either way.
    static HINSTANCE OpenUrl(const wchar_t* address, int showCommand);
    // The host's first IPv4 address in dotted form, or empty.
    static CString GetLocalIP();
    // The "ProductVersion" string of the file's version resource, or empty.
    static CString GetFileVer(const wchar_t* path);

    // Folders and paths.

    // Removes a folder and everything in it with the command interpreter's "rd /s /q",
    // waiting until it ends. Paths holding a double quote, "%" or a control character
    // are refused. 1 if the command was started, not that the folder is gone.
    static int DeleteDirectory(const wchar_t* path);
    // 1 if the path names an existing folder (one trailing "\" allowed), else 0.
    static int IsDirectory(const wchar_t* path);
    // Copies the folder's files and sub-folders into `destination`, made one level deep
    // if missing; files whose source path contains one of `exclusions` are left out.
    // 0 when a folder cannot be made (files copied until then stay), else 1.
    static int CopyFolder(const wchar_t* source, const wchar_t* destination, const std::vector<CString>& exclusions);
    // Creates every missing folder of a full folder path (ending in "\") or of a full
    // file path's folder; relative paths fail. 1 only when folders were created now (0
    // when the folder existed already).
    static int MakeSureDirPathExists(const wchar_t* path);
    // Lets the user pick files with the open-file dialog; `filter` in the form
    // "description|pattern|...||". 1 when at least one path was put in `paths`.
    static int OpenFiles(std::vector<CString>& paths, const wchar_t* filter);
    // The folder of the process's executable (the client program), with its trailing
    // "\"; found once and cached. The free GetExeFileDirectory (FolderFunctions.h) gives
    // the folder of tovrel.dll instead.
    static CString GetExeFileDirectory();
    // The text after the last "\".
    static CString GetFileName(CString path);
    // The text up to and including the last "\" or, without one, the last "/"; empty when
    // the path has neither. The free GetFileDir is the same function.
    static CString GetFileDir(CString path);

    // Processes.

    // The id of the first process, after the one the snapshot lists first, whose
    // executable name equals `name` exactly (case-sensitive); 0xFFFFFFFF if none
    // matches, 0 if the snapshot is empty.
    static unsigned long GetProcessIDFromName(const wchar_t* name);

    // Registry and services.

    // Sets the start type of the named service (2 automatic, 3 on demand, 4 disabled).
    // 1 on success, else 0.
    static int ChangeSvcStartType(const wchar_t* serviceName, unsigned long startType);
};
