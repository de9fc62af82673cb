// The prerequisite checks that read the registry, the service manager, the Windows
// version and the system folders.
#include "SystemInfo.h"
#include "PrivateAccess.h"
#include "ProbeRunner.h"
#include "ScopedRegistry.h"
#include "TempFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// CSystemInfo::IsFileExist is static, so its address is a plain function pointer, not a pointer to
// member. The macro has to stand at namespace scope because it defines types and explicitly
// instantiates a template.
TOVREL_PRIVATE_MEMBER(IsFileExistTag, int (*)(CString), CSystemInfo::IsFileExist);
int IsFileExist(const wchar_t* path) { return PrivateMember(IsFileExistTag())(path); }

const wchar_t kNdp[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";
const std::wstring kFull40 = std::wstring(kNdp) + L"\\v4.0\\Full";
const std::wstring kFull4 = std::wstring(kNdp) + L"\\v4\\Full";

}  // namespace

TEST(Prerequisites, WindowsInstallerAsTheServiceManagerSeesIt)
{
    // These defaults describe a service that can't be opened or read, so a failure in any step
    // below makes the expected answer 0.
    DWORD startType = SERVICE_DISABLED;
    bool readable = false;
    if (const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
        if (const SC_HANDLE service = ::OpenServiceW(manager, L"msiserver", SERVICE_ALL_ACCESS)) {
            // The strings of the configuration are stored in the same buffer behind the structure,
            // so it must be much larger than the structure itself.
            BYTE buffer[8192];
            DWORD needed = 0;
            if (::QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer), sizeof buffer, &needed)) {
                startType = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer)->dwStartType;
                // This call overwrites the buffer, so the start type has to be copied out first.
                readable = ::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer, sizeof buffer, &needed) != 0;
            }
            ::CloseServiceHandle(service);
        }
        ::CloseServiceHandle(manager);
    }
    CSystemInfo info;
    EXPECT_EQ(info.IsWindowsInstallerValid(), readable && startType != SERVICE_DISABLED ? 1 : 0);
    EXPECT_EQ(info.IsWindowsInstallerValid(), 1);  // Wine's installer service, on demand
}

TEST(Prerequisites, NetFramework4)
{
    CSystemInfo info;
    // Both guards are built before any key is created, so each records a missing shared parent
    // such as NDP. A key that still has subkeys can't be deleted, so full40, which is destroyed
    // last, is the one that removes that parent.
    ScopedRegistryValue full40(HKEY_LOCAL_MACHINE, kFull40, L"Install");
    ScopedRegistryValue full4(HKEY_LOCAL_MACHINE, kFull4, L"Install");
    full40.Remove();
    full4.Remove();
    EXPECT_EQ(info.ISdonet40IsInstall(), 0);

    ASSERT_TRUE(full40.SetNumber(1));
    EXPECT_EQ(info.ISdonet40IsInstall(), 1);  // v4.0\Full alone
    ASSERT_TRUE(full40.SetNumber(0));
    EXPECT_EQ(info.ISdonet40IsInstall(), 0);  // a key that says no, and none beside it
    ASSERT_TRUE(full4.SetNumber(1));
    EXPECT_EQ(info.ISdonet40IsInstall(), 1);  // v4\Full alone
    // Five characters and the terminating null take 12 bytes. The value in v4.0\Full is still 0
    // here, so nothing else can turn the answer into 1.
    ASSERT_TRUE(full4.SetText(L"12345"));     // too long for the 4 bytes read
    EXPECT_EQ(info.ISdonet40IsInstall(), 0);
    // Remove deletes only the value, which leaves both keys in place for the next check.
    full4.Remove();
    full40.Remove();
    EXPECT_EQ(info.ISdonet40IsInstall(), 0);  // keys without the value
}

TEST(Prerequisites, NetFramework4CountsOnlyInTheDefaultView)
{
    CSystemInfo info;
    ScopedRegistryValue full40(HKEY_LOCAL_MACHINE, kFull40, L"Install");
    full40.Remove();
    // The two guards address different values only in a 32-bit process, whose default view of
    // SOFTWARE is redirected away from the 64-bit one. The default view is emptied first, so a 1
    // could only come from the native value.
    ScopedRegistryValue native(HKEY_LOCAL_MACHINE, kFull40, L"Install", KEY_WOW64_64KEY);
    ASSERT_TRUE(native.SetNumber(1));
    EXPECT_EQ(info.ISdonet40IsInstall(), 0);
}

TEST(Prerequisites, WindowsVersionRulesOfEachVersion)
{
    // By the version record Wine reports: GM, then BS.
    struct Case {
        const wchar_t* wineVersion;
        int gm, bs;
    };
    const Case cases[] = {
        {L"nt40", 0, 1},      // no display line below Windows 2000
        {L"win2k", 1, 1},     {L"winxp", 1, 1},    // XP with service pack 3
        {L"winxp64", 1, 0},   // 5.2: XP x64 edition
        {L"win2003", 1, 0},   {L"vista", 1, 1},    // Vista with service pack 2
        {L"win2008", 1, 1},   {L"win7", 1, 1},     {L"win2008r2", 1, 1}, {L"win8", 1, 1},
    };
    for (const Case& c : cases) {
        // Each version needs a process of its own, because the setting applies to the probe's
        // program name and not to this test program.
        auto values = RunProbe(L"os", c.wineVersion);
        // When the probe could not run, the map is empty and operator[] yields an empty string, so
        // the test stops here instead of reporting misleading mismatches below.
        ASSERT_FALSE(values["version"].empty()) << c.wineVersion;
        EXPECT_EQ(values["gm"], std::to_wstring(c.gm)) << c.wineVersion << L": " << values["os"];
        EXPECT_EQ(values["bs"], std::to_wstring(c.bs)) << c.wineVersion << L": " << values["version"];
    }
    CSystemInfo info;
    // These calls run in the test process, which the probe's version setting does not touch.
    EXPECT_EQ(info.IsSupportOSWithGM(), 1);  // this prefix's Windows 7
    EXPECT_EQ(CSystemInfo::IsSupportOSWithBS(), 1);
}

TEST(Prerequisites, Rundll32)
{
    wchar_t wow64[MAX_PATH] = {};
    // The function returns 0 on a 32-bit Windows, so this test needs a 64-bit system.
    ASSERT_GT(::GetSystemWow64DirectoryW(wow64, MAX_PATH), 0u);
    EXPECT_EQ(CSystemInfo::GetRundll32Info().Str(), std::wstring(wow64) + L"\\rundll32.exe");
    EXPECT_EQ(CSystemInfo::VerifyRundll32(), 1);
}

TEST(Prerequisites, FileThatOpensForReading)
{
    const testing_support::TempFolder scratch(L"tovrel-sysinfo-");
    const std::wstring path = scratch.Path(L"readable.txt");
    // The sharing mode lets others read but not write. An open for reading must itself share
    // writing to succeed beside this handle, so the next check also covers the share mode that
    // IsFileExist asks for.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(IsFileExist(path.c_str()), 1);  // also while another handle writes to it
    ::CloseHandle(file);
    EXPECT_EQ(IsFileExist(path.c_str()), 1);

    // A share mode of 0 refuses any other open for reading until this handle is closed. It must
    // also be closed before the file can be deleted.
    const HANDLE locked = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(IsFileExist(path.c_str()), 0);  // held without sharing
    ::CloseHandle(locked);
    ::DeleteFileW(path.c_str());

    EXPECT_EQ(IsFileExist(path.c_str()), 0);
    EXPECT_EQ(IsFileExist(L""), 0);
    // The temporary folder exists, yet the expected answer is 0: a path that names a folder does
    // not count as a file.
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    EXPECT_EQ(IsFileExist(folder), 0);
}
