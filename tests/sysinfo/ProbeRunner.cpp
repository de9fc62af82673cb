/*
 * Starts a child process, collects what it prints and turns its "name=value" lines into a map.
 * RunProbe first stores the wanted Windows version in the registry, since it must be there before
 * the probe starts, then runs the probe through RunAndCapture and parses the text once the child
 * has ended. The registry key is shared by all calls and removed when RunProbe returns, so calls
 * that set a version must not overlap.
 */
#include "ProbeRunner.h"

#include <sstream>

namespace {

const wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults\\sysinfo_probe.exe";

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty()) return std::wstring();
    // UTF-8 text never has more UTF-16 units than bytes, so the byte count is always enough room.
    // The three bytes of U+662F, for example, become one unit, and the resize below trims the
    // rest.
    std::wstring wide(text.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                             static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return wide;
}

// Wine's version for one program, set for one scope.
class WineVersion {
public:
    explicit WineVersion(const wchar_t* version)
    {
        if (!version) return;
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kAppDefaults, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr))
            return;
        // Set before the value is written, so that the destructor removes the key even if that
        // write fails.
        m_set = true;
        ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                         static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    ~WineVersion()
    {
        if (m_set) ::RegDeleteKeyW(HKEY_CURRENT_USER, kAppDefaults);
    }
    WineVersion(const WineVersion&) = delete;
    WineVersion& operator=(const WineVersion&) = delete;

private:
    bool m_set = false;
};

}  // namespace

std::wstring TestProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // The trailing backslash is kept, so a file name can be appended directly.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// The command line is taken by value because CreateProcessW may modify the buffer it is given.
// When the start fails, exitCode keeps the caller's value.
bool RunAndCapture(std::wstring commandLine, std::string& output, DWORD& exitCode)
{
    output.clear();
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    // Only the write end is inherited. The parent closes its own copy right after the start, or
    // ReadFile would never see the end of the pipe. Reading comes before waiting, because a child
    // that fills the pipe would otherwise block forever.
    const BOOL started = ::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(write);
    if (started) {
        char chunk[4096];
        DWORD count = 0;
        while (::ReadFile(read, chunk, sizeof chunk, &count, nullptr) && count) output.append(chunk, count);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::GetExitCodeProcess(process.hProcess, &exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(read);
    return started != 0;
}

std::map<std::string, std::wstring> RunProbe(const std::wstring& arguments, const wchar_t* wineVersion)
{
    const WineVersion version(wineVersion);
    std::map<std::string, std::wstring> values;
    std::string output;
    DWORD exitCode = 0;
    if (!RunAndCapture(L"\"" + TestProgramFolder() + L"sysinfo_probe.exe\" " + arguments, output, exitCode)) return values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // A program writing in text mode ends its lines with "\r\n", and getline removes only the
        // "\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        // The split is at the first '=', so a value may contain more of them. If a name repeats,
        // its last line wins.
        if (equals != std::string::npos) values[line.substr(0, equals)] = FromUtf8(line.substr(equals + 1));
    }
    return values;
}
