// Opening a web address: the shell first, then the browser's own command.
#include "CommonOperation.h"
#include "Process32Info.h"
#include "Regedit.h"

#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// The address as it goes into the browser command at a "%1". Inside a quoted argument
// it goes in as it stands; elsewhere it is wrapped in quotes, so that its spaces cannot
// split it. A run of backslashes just before a quote is doubled, so that it cannot
// escape the quote. The address itself holds no quote (refused before).
std::wstring QuotedAddress(const std::wstring& address, bool insideQuotes, bool quoteFollows)
{
    size_t trailing = 0;
    while (trailing < address.size() && address[address.size() - 1 - trailing] == L'\\') ++trailing;
    std::wstring result = insideQuotes ? L"" : L"\"";
    result += address;
    if (!insideQuotes || quoteFollows) result.append(trailing, L'\\');
    if (!insideQuotes) result += L'"';
    return result;
}

// The command with every "%1" replaced by the address, quoted for where it stands.
// Quotes toggle the quoted state as the platform's argument splitting does: a quote
// after an odd run of backslashes is a literal one.
std::wstring BrowserCommandLine(const std::wstring& command, const std::wstring& address)
{
    std::wstring line;
    bool insideQuotes = false;
    size_t backslashes = 0;
    for (size_t i = 0; i < command.size(); ++i) {
        const wchar_t c = command[i];
        if (c == L'%' && i + 1 < command.size() && command[i + 1] == L'1') {
            const bool quoteFollows = i + 2 < command.size() && command[i + 2] == L'"';
            line += QuotedAddress(address, insideQuotes, quoteFollows);
            ++i;
            backslashes = 0;
            continue;
        }
        if (c == L'"' && backslashes % 2 == 0) insideQuotes = !insideQuotes;
        backslashes = c == L'\\' ? backslashes + 1 : 0;
        line += c;
    }
    return line;
}

// Starts the browser command of the "http" class with the address, hidden, without
// waiting, handles not inherited.
void StartBrowserCommand(const wchar_t* address)
{
    if (std::wcschr(address, L'"')) return;  // could close a quote and add arguments
    CString command;
    CRegedit::ReadSZ(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", nullptr, command, 0);
    if (command.IsEmpty()) return;
    const std::wstring line = BrowserCommandLine(command.Str(), address);
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    unsigned long exitCode = 0;
    CProcess32Info::CreateProcessW(writable.data(), exitCode, nullptr, 0, 1, nullptr, 0);
}

}  // namespace

HINSTANCE CCommonOperation::OpenUrl(const wchar_t* address, int showCommand)
{
    // No address: nothing to open, and nothing for the shell to guess at.
    if (!address || !*address) return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_FNF));
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, showCommand);
    if (reinterpret_cast<INT_PTR>(result) > 32) return result;
    StartBrowserCommand(address);
    return result;
}
