// A child program for the web-address tests: started by the shell or by the browser
// command, it writes the arguments after its first one, one per line in UTF-8, to the
// file named by that first argument in the folder TOVREL_URL_PROBE_DIR.
#include <windows.h>
#include <shellapi.h>

#include <string>

int wmain()
{
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    wchar_t folder[MAX_PATH] = {};
    if (!words || count < 2 || !GetEnvironmentVariableW(L"TOVREL_URL_PROBE_DIR", folder, MAX_PATH)) return 1;
    std::string text;
    for (int i = 2; i < count; ++i) {
        char bytes[4096];
        const int length = WideCharToMultiByte(CP_UTF8, 0, words[i], -1, bytes, sizeof bytes, nullptr, nullptr);
        text.append(bytes, length > 0 ? length - 1 : 0);
        text += '\n';
    }
    // Written under another name first, so that the test never reads half a file.
    const std::wstring path = std::wstring(folder) + L"\\" + words[1] + L".txt";
    const std::wstring partial = path + L".part";
    LocalFree(words);
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileW(partial.c_str(), path.c_str()) ? 0 : 1;
}
