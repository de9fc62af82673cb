// Registry values and services.
#include "Command.h"
#include "Io.h"

#include "CommonOperation.h"
#include "Regedit.h"
#include "TextFunctions.h"
#include "framework/Handles.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace tovrel {
namespace cli {

namespace {

HKEY ParseRoot(const std::wstring& name)
{
    const auto is = [&](const wchar_t* root) { return _wcsicmp(name.c_str(), root) == 0; };
    if (is(L"HKCU") || is(L"HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    if (is(L"HKLM") || is(L"HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    throw UsageError("unknown root key '" + MessageText(name) + "' (use HKCU or HKLM)");
}

// Selects which pair of CRegedit functions RunReg uses: the SZ ones for Text, the DWORD ones for
// Number.
enum class ValueType { Text, Number };

ValueType ParseType(const std::wstring& name)
{
    if (name == L"sz") return ValueType::Text;
    if (name == L"dword") return ValueType::Number;
    throw UsageError("unknown value type '" + MessageText(name) + "' (use sz or dword)");
}

unsigned long ParseNumber(const std::wstring& text)
{
    wchar_t* end = nullptr;
    // Base 0 lets the prefix choose the notation, so 8080 and 0x1F90 give the same number.
    const unsigned long long value = std::wcstoull(text.c_str(), &end, 0);
    // `end` stops at the first character not read, so "80x" fails. Empty text leaves `end` on the
    // terminator and needs its own test. A minus sign is refused because wcstoull would wrap the
    // value round, and a number too big for 64 bits comes back as the largest one, which fails the
    // range check.
    if (text.empty() || *end != 0 || text[0] == L'-' || value > 0xFFFFFFFFull)
        throw UsageError("'" + MessageText(text) + "' is no 32-bit number");
    return static_cast<unsigned long>(value);
}

std::string ErrorText(long code)
{
    framework::LocalMemory text;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
    std::wstring message = text ? static_cast<const wchar_t*>(text.get()) : L"";
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : " (" + MessageText(message) + ")");
}

const char* TypeName(DWORD type)
{
    switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_QWORD: return "REG_QWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_NONE: return "REG_NONE";
    default: return "of another type";
    }
}

// Throws unless the value, when it is there, has a type that reads as `type`: the
// library's readers take the bytes of any type.
void RequireType(HKEY root, const std::wstring& subKey, const wchar_t* name, ValueType type, int view64,
                 const std::string& where)
{
    framework::RegistryKey key;
    const REGSAM access = KEY_QUERY_VALUE | (view64 ? KEY_WOW64_64KEY : 0);
    if (RegOpenKeyExW(root, subKey.c_str(), 0, access, key.put()) != ERROR_SUCCESS) return;  // the reader says why
    DWORD stored = REG_NONE;
    if (RegQueryValueExW(key.get(), name, nullptr, &stored, nullptr, nullptr) != ERROR_SUCCESS) return;
    const bool fits = type == ValueType::Text ? stored == REG_SZ || stored == REG_EXPAND_SZ : stored == REG_DWORD;
    if (!fits)
        throw CommandError(where + " is a " + TypeName(stored) + " value, not " +
                           (type == ValueType::Text ? "sz (REG_SZ)" : "dword (REG_DWORD)"));
}

// reg read|write [--view 64] TYPE ROOT SUBKEY [NAME [VALUE]]
int RunReg(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--view"});
    if (arguments.empty() || (arguments[0] != L"read" && arguments[0] != L"write"))
        throw UsageError("expected read or write");
    const bool write = arguments[0] == L"write";
    Arguments rest;
    int view64 = 0;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == L"--view") {
            if (i + 1 == arguments.size() || (arguments[i + 1] != L"64" && arguments[i + 1] != L"32"))
                throw UsageError("--view needs 64 or 32");
            view64 = arguments[++i] == L"64";
        } else if (IsOption(arguments[i]) && !(write && rest.size() == 4)) {  // a VALUE may be "-1"
            throw UsageError("unknown option '" + MessageText(arguments[i]) + "'");
        } else {
            rest.push_back(arguments[i]);
        }
    }
    if (rest.size() < 3 || rest.size() > (write ? 5u : 4u) || (write && rest.size() < 5))
        throw UsageError(write ? "expected TYPE ROOT SUBKEY NAME VALUE" : "expected TYPE ROOT SUBKEY [NAME]");
    const ValueType type = ParseType(rest[0]);
    const HKEY root = ParseRoot(rest[1]);
    const std::wstring& subKey = rest[2];
    // No name (or an empty one): the key's default value.
    const wchar_t* name = rest.size() > 3 && !rest[3].empty() ? rest[3].c_str() : nullptr;
    const std::string where = MessageText(rest[1] + L"\\" + subKey) + " value '" + (name ? MessageText(name) : "") + "'";

    long result;
    if (write) {
        result = type == ValueType::Text ? CRegedit::WriteSZ(root, subKey.c_str(), name, rest[4].c_str(), view64)
                                         : CRegedit::WriteDWORD(root, subKey.c_str(), name, ParseNumber(rest[4]), view64);
        if (result != ERROR_SUCCESS) throw CommandError("cannot write " + where + ": " + ErrorText(result));
        return 0;
    }
    RequireType(root, subKey, name, type, view64, where);
    if (type == ValueType::Text) {
        CString text;
        result = CRegedit::ReadSZ(root, subKey.c_str(), name, text, view64);
        if (result == ERROR_SUCCESS) WriteOutput(MessageText(text.Str()) + "\n");
    } else {
        unsigned long value = 0;
        result = CRegedit::ReadDWORD(root, subKey.c_str(), name, value, view64);
        if (result == ERROR_SUCCESS) WriteOutput(std::to_string(value) + "\n");
    }
    if (result != ERROR_SUCCESS) throw CommandError("cannot read " + where + ": " + ErrorText(result));
    return 0;
}

// service start-type NAME auto|demand|disabled
int RunService(const Arguments& arguments)
{
    // Checks every word, so a service name that starts with "-" is refused as an option.
    RejectOptions(arguments);
    if (arguments.size() != 3 || arguments[0] != L"start-type") throw UsageError("expected start-type NAME TYPE");
    const std::wstring& type = arguments[2];
    // 0 can mark an unknown word because the three start types have the values 2, 3 and 4.
    const unsigned long startType = type == L"auto"       ? SERVICE_AUTO_START
                                    : type == L"demand"   ? SERVICE_DEMAND_START
                                    : type == L"disabled" ? SERVICE_DISABLED
                                                          : 0;
    if (startType == 0) throw UsageError("unknown start type '" + MessageText(type) + "' (use auto, demand or disabled)");
    if (!CCommonOperation::ChangeSvcStartType(arguments[1].c_str(), startType))
        throw CommandError("cannot change the start type of service '" + MessageText(arguments[1]) + "'");
    return 0;
}

}  // namespace

std::vector<Command> RegistryCommands()
{
    return {
        {"reg", "Read or write a registry value (text or number)",
         "reg read [--view 64] sz|dword HKCU|HKLM SUBKEY [NAME]\n"
         "reg write [--view 64] sz|dword HKCU|HKLM SUBKEY NAME VALUE",
         "sz       a text value (REG_SZ, REG_EXPAND_SZ), written in the output encoding\n"
         "         (read: up to 1023 characters); a value of another type is an error\n"
         "HKCU, HKLM  also HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, in any case\n"
         "dword    a 32-bit number, decimal or 0x hexadecimal\n"
         "NAME     the value's name; absent or \"\" for the key's default value\n"
         "--view 64  the 64-bit registry view (default: the view of this 32-bit program)\n"
         "A write creates a missing key. The platform's error code is reported on failure.",
         "reg write dword HKCU Software\\Client Port 8080\n"
         "reg read sz HKLM \"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\" ProductName",
         RunReg},
        {"service", "Change how a Windows service starts", "service start-type NAME auto|demand|disabled",
         "auto      started with the system\n"
         "demand    started when asked for\n"
         "disabled  not started at all\n"
         "Needs the right to change the service's configuration.",
         "service start-type Spooler demand",
         RunService},
    };
}

}  // namespace cli
}  // namespace tovrel
