// How the program was started (switches and a tool id on its command line), and the
// skin colour of a settings file.
#include "ShortcutFunctions.h"

#include "TextFunctions.h"
#include "shortcut/ShellLink.h"

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Plain substring search over the whole command line, program path included; an empty text counts
// as present.
bool CommandLineContains(const CString& text) { return std::wcsstr(::GetCommandLineW(), text) != nullptr; }

}  // namespace

int CheckIsRunForShortcut(CString text) { return CommandLineContains(text) ? 1 : 0; }

int CheckFarelIsAutoRun(CString switchText) { return CommandLineContains(switchText) ? 1 : 0; }

int GetToolIDForShortcutCommandline(CString switchText)
{
    const wchar_t* line = ::GetCommandLineW();
    const wchar_t* found = std::wcsstr(line, switchText);
    if (!found) return 0;
    const wchar_t* number = found + switchText.GetLength();
    const wchar_t* bar = std::wcschr(line, L'|');
    if (!bar || bar <= number) return 0;
    return _wtoi(std::wstring(number, bar).c_str());
}

unsigned long GetSkinColorFromConfigFile(CString path, CString section, CString key, unsigned long defaultColor)
{
    wchar_t value[tovrel::shortcut::kTextBuffer] = {};
    ::GetPrivateProfileStringW(section, key, L"", value, tovrel::shortcut::kTextBuffer, path);
    std::vector<int> numbers;
    SplitString(CString(value), numbers, ',');
    // Three parts are needed: "255,128,0" gives 0x0080FF, red in the low byte. The mask keeps
    // eight bits, so 256 counts as 0.
    if (numbers.size() != 3) return defaultColor;
    return RGB(numbers[0] & 0xFF, numbers[1] & 0xFF, numbers[2] & 0xFF);
}
