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

    // Text encodings. These carry UTF-8 bytes inside a wide string: each narrows
    // with the thread ANSI code page and widens the result back the same way.
    static void ConvertGBKToUtf8(CString& text);
    static void ConvertUtf8ToGBK(CString& text);
    // Reads the code units of `text` as little-endian byte pairs of narrow text.
    static CString ServerStrToLocalStr(CString& text);

    // Splitting: n separators give n + 1 pieces, empty ones included; `parts` is
    // cleared first. The numeric forms convert each piece with _wtol.
    static void SplitString(CString text, std::vector<CString>& parts, const wchar_t* separator);
    static void SplitString(CString text, std::vector<CString>& parts, char separator);
    static void SplitString(CString text, std::vector<int>& parts, char separator);
    static void SplitString(CString text, std::vector<unsigned int>& parts, char separator);
    // Trims white space on both sides, in place. Returns 1.
    static int DeleteLeftRightEmptyStr(CString& text);
    // low + (rand() mod (high - low)), the generator reseeded from the clock first.
    static int RandNum(int low, int high);

    // Base64 into a caller-sized buffer; both return the full coded length.
    static int Base64Encode(const void* data, int length, unsigned char* out, int outSize);
    static int Base64Decode(const unsigned char* text, int length, void* out, int outSize);
    // Base64 of text in the ANSI code page; both return the length of `out`.
    static int Base64Encode(const wchar_t* text, CString& out);
    static int Base64Decode(const wchar_t* text, CString& out);

    static std::string UrlEncode(const std::string& text);
    // Percent and plus decoding into raw bytes; a stray "%" is kept.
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
    // waiting until it ends. Paths that the interpreter would read as more than a path
    // (quotes, "%", "!", "&", "|", "<", ">", "^", "(", ")", control characters) are
    // refused. 1 if the command was started, not that the folder is gone.
    static int DeleteDirectory(const wchar_t* path);
    // 1 if the path names an existing folder (one trailing "\" allowed), else 0.
    static int IsDirectory(const wchar_t* path);
    // Copies the folder's files and sub-folders into `destination`, made one level deep
    // if missing; files whose source path contains one of `exclusions` are left out.
    // 0 when a folder cannot be made (files copied until then stay), else 1.
    static int CopyFolder(const wchar_t* source, const wchar_t* destination, const std::vector<CString>& exclusions);
    // Creates every missing folder of a folder path (ending in "\") or of a file's
    // folder. 1 only when folders were created now.
    static int MakeSureDirPathExists(const wchar_t* path);
    // Lets the user pick files with the open-file dialog; `filter` in the form
    // "description|pattern|...||". 1 when at least one path was put in `paths`.
    static int OpenFiles(std::vector<CString>& paths, const wchar_t* filter);
    // The folder of the process's executable, with its trailing "\"; cached.
    static CString GetExeFileDirectory();
    // The text after the last "\".
    static CString GetFileName(CString path);
    // The text up to and including the last "\" or, without one, the last "/".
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
