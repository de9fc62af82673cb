// Rewrites one file over and over until it is stopped, for the test that stops it in the
// middle of a write:   settings_rewrite_helper FILE
#include "SettingFile.h"
#include "SettingsTestSupport.h"

#include <shellapi.h>

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2) return 2;
    const std::wstring path = arguments[1];
    LocalFree(arguments);

    const std::wstring texts[] = {RewriteText(L'a', kRewriteLines), RewriteText(L'b', kRewriteLines)};
    for (int round = 0; round < 10000; ++round)  // bounded, should the test not stop it
        if (!CSettingFile::WriteFile(path.c_str(), texts[round % 2].c_str(), CSettingFile::TextUtf16)) return 1;
    return 0;
}
