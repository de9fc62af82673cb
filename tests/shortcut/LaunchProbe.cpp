// A child program for the launch-context tests: started with a chosen command line, it
// calls the function named in TOVREL_PROBE with the text in TOVREL_PROBE_TEXT and
// exits with the result.
#include "ShortcutFunctions.h"

#include <windows.h>

#include <string>

namespace {

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[512] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 512);
    return length < 512 ? value : L"";
}

}  // namespace

int wmain()
{
    const std::wstring probe = Variable(L"TOVREL_PROBE");
    const CString text = Variable(L"TOVREL_PROBE_TEXT").c_str();
    if (probe == L"toolid") return GetToolIDForShortcutCommandline(text);
    if (probe == L"shortcut") return CheckIsRunForShortcut(text);
    if (probe == L"autorun") return CheckFarelIsAutoRun(text);
    return 1000;
}
