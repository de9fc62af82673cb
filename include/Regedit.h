// CRegedit: single registry values read and written in either registry view, and the
// Windows start-up list. Each operation opens its key, does one thing, closes it and
// returns the platform's error code (0 = ERROR_SUCCESS).
//
// `view64` nonzero aims the call at the 64-bit registry view (KEY_WOW64_64KEY); zero
// uses the default view of this 32-bit module.
#pragma once

#include "RegistryFunctions.h"
#include "TovrelApi.h"
#include "framework/CString.h"

#include "framework/Platform.h"

class TOVREL_API CRegedit {
public:
    CRegedit();
    ~CRegedit();
    CRegedit& operator=(const CRegedit& other);

    // Any value of at most 4 bytes, stored into `value`'s low bytes; `value` is
    // unchanged when the key or value is missing.
    static long ReadDWORD(HKEY root, const wchar_t* subKey, const wchar_t* valueName, unsigned long& value,
                          int view64);
    // Any value of at most 2048 bytes as text up to its first NUL (`valueName` null:
    // the key's default value); `text` is empty on failure, ERROR_MORE_DATA (234) for
    // a larger value.
    static long ReadSZ(HKEY root, const wchar_t* subKey, const wchar_t* valueName, CString& text, int view64);
    // Writes create a missing key (in the same view). Text is stored as REG_SZ with a
    // length of twice its character count: no terminator.
    static long WriteDWORD(HKEY root, const wchar_t* subKey, const wchar_t* valueName, unsigned long value,
                           int view64);
    static long WriteSZ(HKEY root, const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text,
                        int view64);
    // Sets `valueName` to `commandLine` in HKEY_LOCAL_MACHINE's start-up list
    // "Software\Microsoft\Windows\CurrentVersion\Run" (default view; never created).
    static long RegisterPcStartup(const wchar_t* valueName, const wchar_t* commandLine);

private:
    // `size`: in, the buffer's size in bytes; out, the bytes stored.
    static long Read(HKEY root, const wchar_t* subKey, const wchar_t* valueName, unsigned long* type,
                     unsigned char* data, unsigned long* size, int view64);
    static long Write(HKEY root, const wchar_t* subKey, const wchar_t* valueName, unsigned long type,
                      unsigned char* data, unsigned long size, int view64);
};
