// Appends records to one log file for the concurrent-append test:
//   log_append_helper LOG_FILE WRITER COUNT
// Record n of writer w comes from source line w and holds "writer w record n" and padding.
#include "LogPrintf.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 4) return 2;
    const std::wstring path = arguments[1];
    const int writer = _wtoi(arguments[2]);
    const int records = _wtoi(arguments[3]);
    LocalFree(arguments);

    const std::wstring padding(200, L'x');
    CLogPrintf log(path.c_str(), L"append_helper.cpp", writer);
    for (int n = 0; n < records; ++n) log(L"writer %d record %d %s", writer, n, padding.c_str());
    return 0;
}
