// Helpers shared by the text tests: the calling thread's locale, and GBK sample text.
#pragma once

#include <windows.h>

// The tests run with the ANSI code page GBK (936). U+4E2D U+6587 ("zhong wen") in GBK:
#define GBK_ZHONG "\xD6\xD0"
#define GBK_WEN "\xCE\xC4"
#define W_ZHONG L"\x4E2D"
#define W_WEN L"\x6587"
// The same two characters in UTF-8.
#define UTF8_ZHONG "\xE4\xB8\xAD"
#define UTF8_WEN "\xE6\x96\x87"

const LCID kEnglishUs = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

// Sets the calling thread's locale for one scope, so that its ANSI code page
// (CP_THREAD_ACP) differs from the process's (CP_ACP); restores the old one after.
class ThreadLocale {
public:
    explicit ThreadLocale(LCID locale) : m_saved(GetThreadLocale()) { m_set = SetThreadLocale(locale) != 0; }
    ~ThreadLocale() { SetThreadLocale(m_saved); }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

    // True when the locale took effect and the two code pages now differ as the tests need:
    // the thread's is 1252 (GBK bytes D6 D0 read as two Latin letters), the process's 936.
    bool ThreadUsesWindows1252() const
    {
        wchar_t units[2] = {};
        return m_set && GetACP() == 936 &&
               MultiByteToWideChar(CP_THREAD_ACP, 0, GBK_ZHONG, 2, units, 2) == 2 && units[0] == 0xD6 &&
               units[1] == 0xD0;
    }

private:
    LCID m_saved;
    bool m_set = false;
};

// Under en-US, Windows-1252 text for the bytes D6 D0: "O with diaeresis", "Eth".
#define W1252_ZHONG L"\x00D6\x00D0"
