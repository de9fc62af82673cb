// Prerequisite checks: Windows Installer, .NET Framework, the Windows versions of the
// two requirement sets, and rundll32.exe.
#include "SystemInfo.h"

#include "CommonOperation.h"
#include "OsVersion.h"
#include "Process32Info.h"
#include "Regedit.h"
#include "framework/Handles.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

namespace {

using namespace tovrel::framework;
using namespace tovrel::sysinfo;

const UINT kMaxSystemPath = 260;
const wchar_t kRundll32[] = L"\\rundll32.exe";

const wchar_t kNetFrameworkKey[] = L"SOFTWARE\\Microsoft\\.NETFramework";
const wchar_t kNdpKey[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";
const DWORD kSubKeyNameLength = 200;
const DWORD kServicePackBytes = 200;

// "Helper not fully installed, cannot find the file tool\OpenGLCheck.exe".
const wchar_t kToolMissing[] = L"\x52A9\x624B\x672A\x5B89\x88C5\x5B8C\x5168\xFF0C\x627E\x4E0D\x5230"
                               L"tool\\OpenGLCheck.exe"
                               L"\x6587\x4EF6";
const wchar_t kIncompatibleLine[] = L"*** This system is incompatible, return code ";
const wchar_t kVerdictLine[] = L"*** This system is";
const wchar_t kExitZero[] = L"EXIT: 0";
const int kExplanationBefore = 999;
const int kExplanationLength = 1500;

// The Windows versions of the GM set, as the display line names them.
const wchar_t* const kGmVersions[] = {
    L"Microsoft Windows NT 4.0",      L"Microsoft Windows 2000",        L"Microsoft Windows XP",
    L"Microsoft Windows Server 2003", L"Microsoft Windows Server 2008", L"Microsoft Windows Vista",
    L"Microsoft Windows 7",           L"Microsoft Windows 8",           L"Microsoft Windows Server 2012",
};

// A configuration record of the service manager, in a buffer of the size it asks for.
// Null when the service refuses either query.
template <typename Query> LocalMemory QueryServiceRecord(Query query)
{
    // The first call passes no buffer and is meant to fail: ERROR_INSUFFICIENT_BUFFER comes with
    // the size needed. Success, or another error, leaves no size to work with and ends here.
    DWORD needed = 0;
    if (query(nullptr, 0, &needed) || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return LocalMemory();
    // LMEM_FIXED makes the returned handle the memory's address itself, so it can be used as a
    // pointer without locking.
    LocalMemory record(::LocalAlloc(LMEM_FIXED, needed));
    if (!record || !query(static_cast<BYTE*>(record.get()), needed, &needed)) return LocalMemory();
    return record;
}

// The 32-bit value "Install" of .NET 4's key; 0 when the key or the value is missing.
DWORD NetFramework4Install(const wchar_t* subKey)
{
    RegistryKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return 0;
    // The size tells the registry that four bytes fit; a longer value fails with an error and so
    // counts as not installed.
    DWORD install = 0, size = sizeof install;
    if (::RegQueryValueExW(key.get(), L"Install", nullptr, nullptr, reinterpret_cast<BYTE*>(&install), &size) !=
        ERROR_SUCCESS)
        return 0;
    return install;
}

// A system folder (GetSystemDirectoryW or GetSystemWow64DirectoryW) followed by
// "\rundll32.exe"; empty when the folder cannot be read into 260 characters.
template <typename FolderQuery> CString Rundll32In(FolderQuery query)
{
    wchar_t folder[kMaxSystemPath] = {};
    const UINT length = query(folder, kMaxSystemPath);
    // On success the folder query returns the length without the terminator, but when the buffer
    // is too small it returns the size needed. A result of 260 or more therefore means that
    // nothing usable was written.
    if (length == 0 || length >= kMaxSystemPath) return CString();
    return CString(folder) + kRundll32;
}

// The service pack number of the first .NET 2.0 key ("v2.0..."); false without one.
bool NetFramework20ServicePack(DWORD& servicePack)
{
    RegistryKey ndp;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNdpKey, 0, KEY_ALL_ACCESS, ndp.put()) != ERROR_SUCCESS) return false;
    DWORD subKeys = 0;
    if (::RegQueryInfoKeyW(ndp.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // A subkey that cannot be enumerated is skipped, but the first one starting with "v2.0", such
    // as "v2.0.50727", decides: if it cannot be opened or has no readable "SP" value, the answer
    // is false and no later key is tried.
    for (DWORD index = 0; index < subKeys; ++index) {
        wchar_t name[kSubKeyNameLength] = {};
        if (::RegEnumKeyW(ndp.get(), index, name, kSubKeyNameLength) != ERROR_SUCCESS) continue;
        if (std::wcsncmp(name, L"v2.0", 4) != 0) continue;
        RegistryKey version;
        if (::RegOpenKeyExW(ndp.get(), name, 0, KEY_ALL_ACCESS, version.put()) != ERROR_SUCCESS) return false;
        // Zeroed so that a value shorter than four bytes still gives a defined number: the copy
        // below takes the first four bytes whatever the size or type of the value.
        BYTE value[kServicePackBytes] = {};
        DWORD size = kServicePackBytes;
        if (::RegQueryValueExW(version.get(), L"SP", nullptr, nullptr, value, &size) != ERROR_SUCCESS) return false;
        std::memcpy(&servicePack, value, sizeof servicePack);
        return true;
    }
    return false;
}

// The tool's captured output; false when it could not be started.
bool RunTool(const CString& commandLine, CString& output)
{
    // CreateProcessW may write into its command line, so the tool gets a private, writable copy;
    // the + 1 takes the terminator along.
    std::vector<wchar_t> buffer(commandLine.GetString(), commandLine.GetString() + commandLine.GetLength() + 1);
    unsigned long exitCode = 0;
    wchar_t* captured = nullptr;
    const int started = CProcess32Info::CreateProcessW(buffer.data(), exitCode, &captured, INFINITE, 1, nullptr, 1);
    // Takes ownership before the start is checked, so the buffer is freed on the failure path as
    // well.
    const std::unique_ptr<wchar_t[]> owner(captured);  // the launcher hands its buffer over
    if (!started) return false;
    output = captured ? captured : L"";
    return true;
}

}  // namespace

// Valid means that the msiserver service exists, that both its configuration and its description
// can be read, and that its start type is not disabled; it need not be running. Both handles ask
// for full access, so an account that is refused it gets 0.
int CSystemInfo::IsWindowsInstallerValid()
{
    const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return 0;
    const ServiceHandle service(::OpenServiceW(manager.get(), L"msiserver", SERVICE_ALL_ACCESS));
    if (!service) return 0;
    const LocalMemory config = QueryServiceRecord([&service](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::QueryServiceConfigW(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer), size, needed);
    });
    if (!config) return 0;
    const LocalMemory description = QueryServiceRecord([&service](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, buffer, size, needed);
    });
    if (!description) return 0;
    return static_cast<const QUERY_SERVICE_CONFIGW*>(config.get())->dwStartType != SERVICE_DISABLED ? 1 : 0;
}

// The registry value InstallBXBF set to "TRUE" answers 1 before the framework is looked at.
// Otherwise the installed service pack must be at least the one asked for: with 2 installed,
// asking for 1 or 2 gives 1 and asking for 3 gives 0.
int CSystemInfo::ISdonet20spIsInstall(int servicePack)
{
    CString overrideValue;
    if (CRegedit::ReadSZ(HKEY_LOCAL_MACHINE, kNetFrameworkKey, L"InstallBXBF", overrideValue, 0) == ERROR_SUCCESS &&
        overrideValue == L"TRUE")
        return 1;
    DWORD installed = 0;
    if (!NetFramework20ServicePack(installed)) return 0;
    return installed >= static_cast<DWORD>(servicePack) ? 1 : 0;
}

// Either key is enough, and a missing one reads as 0, so a nonzero "Install" under "v4.0\Full" or
// "v4\Full" answers 1.
int CSystemInfo::ISdonet40IsInstall()
{
    const DWORD full40 = NetFramework4Install(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4.0\\Full");
    const DWORD full4 = NetFramework4Install(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full");
    return full40 || full4 ? 1 : 0;
}

// Searches the display line for the listed names, so the wording must match what
// WindowsDisplayLine builds. "Microsoft Windows Server 2008" also covers 2008 R2, because its line
// begins with the same words.
int CSystemInfo::IsSupportOSWithGM()
{
    const CString line = WindowsDisplayLine();
    if (line.IsEmpty()) return 0;
    for (const wchar_t* version : kGmVersions)
        if (line.Find(version) >= 0) return 1;
    return 0;
}

// Works by exclusion: version 5.2, version 5.1 with service pack 2 and the 6.0 workstation with
// service pack 1 are refused, and other versions pass. Version 5.1 with service pack 3 therefore
// gives 1. If the version cannot be read, the answer is 0.
int CSystemInfo::IsSupportOSWithBS()
{
    OSVERSIONINFOEXW version;
    if (!ReadVersion(version)) return 0;
    const DWORD major = version.dwMajorVersion, minor = version.dwMinorVersion;
    if (major == 5 && minor == 2) return 0;
    if (major == 5 && minor == 1 && version.wServicePackMajor == 2) return 0;
    if (major == 6 && minor == 0 && version.wProductType == VER_NT_WORKSTATION && version.wServicePackMajor == 1)
        return 0;
    return 1;
}

// Runs a checking program from the tool folder beside this executable and judges by its printed
// text; the program's exit code is not looked at. The explanation stays empty unless the tool
// could not be run or reported an incompatible system.
int CSystemInfo::IsSupportBSOpenGL(CString& explanation, const wchar_t* toolName)
{
    explanation.Empty();
    const CString name = toolName ? toolName : L"";
    CString output;
    // A quote cannot be part of a file name; it would end the program's name early.
    if (name.IsEmpty() || name.Find(L'"') >= 0 ||
        !RunTool(L"\"" + CCommonOperation::GetExeFileDirectory() + L"tool\\" + name + L"\"", output)) {
        explanation = kToolMissing;
        return 0;
    }
    int answer = 1;
    const int incompatible = output.Find(kIncompatibleLine);
    if (incompatible >= 0) {
        // Cuts out the report around the hit: at position 2500 the text starts at 1501 and runs
        // for up to 1500 characters, while a hit at 400 starts it at 0.
        const int start = incompatible > kExplanationBefore ? incompatible - kExplanationBefore : 0;
        explanation = output.Mid(start, kExplanationLength);
        answer = 0;
    }
    // Only output without a verdict line is judged by "EXIT: 0". The incompatible line begins with
    // the verdict text, so a 0 set above is never overturned here.
    if (output.Find(kVerdictLine) < 0) answer = output.Find(kExitZero) >= 0 ? 1 : 0;
    return answer;
}

// A process under WOW64 needs the file in both system folders; any other process needs it only in
// the native one.
int CSystemInfo::VerifyRundll32()
{
    const CString native = Rundll32In(::GetSystemDirectoryW);
    if (native.IsEmpty() || !IsFileExist(native)) return 0;
    if (IsWow64()) {
        const CString emulated = Rundll32In(::GetSystemWow64DirectoryW);
        if (emulated.IsEmpty() || !IsFileExist(emulated)) return 0;
    }
    return 1;
}

CString CSystemInfo::GetRundll32Info()
{
    BOOL wow64 = FALSE;
    const IsWow64ProcessFunction isWow64Process = IsWow64ProcessAddress();
    // Under WOW64 the path returned is the one in the folder for 32-bit programs. The path is
    // built without checking that the file is there; VerifyRundll32 does that.
    if (isWow64Process && isWow64Process(::GetCurrentProcess(), &wow64) && wow64)
        return Rundll32In(::GetSystemWow64DirectoryW);
    return Rundll32In(::GetSystemDirectoryW);
}

// Tests by opening for reading, so a folder, a file this account may not read, or a file that
// another process holds without sharing reads also gives 0.
int CSystemInfo::IsFileExist(CString path)
{
    const FileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? 1 : 0;
}
