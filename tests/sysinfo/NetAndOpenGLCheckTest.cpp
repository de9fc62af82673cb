// The prerequisite checks built on the registry reader and the launcher: .NET 2.0 with
// its service pack and override value, and the OpenGL check tool's output protocol.
#include "SystemInfo.h"
#include "ScopedRegistry.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t kNetFramework[] = L"SOFTWARE\\Microsoft\\.NETFramework";
const std::wstring kNdp = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";

// "Helper not fully installed, cannot find the file tool\OpenGLCheck.exe".
const wchar_t kToolMissing[] = L"\x52A9\x624B\x672A\x5B89\x88C5\x5B8C\x5168\xFF0C\x627E\x4E0D\x5230"
                               L"tool\\OpenGLCheck.exe"
                               L"\x6587\x4EF6";

}  // namespace

TEST(NetFramework20, ServicePackOfTheFirstVersion2Key)
{
    CSystemInfo info;
    ScopedRegistryValue bypass(HKEY_LOCAL_MACHINE, kNetFramework, L"InstallBXBF");
    bypass.Remove();
    ScopedRegistryValue sp(HKEY_LOCAL_MACHINE, kNdp + L"\\v2.0.50727", L"SP");
    sp.Remove();
    EXPECT_EQ(info.ISdonet20spIsInstall(0), 0);  // a version key without "SP"

    ASSERT_TRUE(sp.SetNumber(1));
    EXPECT_EQ(info.ISdonet20spIsInstall(2), 0);
    EXPECT_EQ(info.ISdonet20spIsInstall(1), 1);
    EXPECT_EQ(info.ISdonet20spIsInstall(0), 1);
    ASSERT_TRUE(sp.SetNumber(2));
    EXPECT_EQ(info.ISdonet20spIsInstall(2), 1);
    EXPECT_EQ(info.ISdonet20spIsInstall(3), 0);
    EXPECT_EQ(info.ISdonet20spIsInstall(-1), 0);  // compared unsigned: -1 is above every pack

    // Other versions do not count; the first "v2.0" key decides.
    ScopedRegistryValue other(HKEY_LOCAL_MACHINE, kNdp + L"\\v1.1.4322", L"SP");
    ASSERT_TRUE(other.SetNumber(9));
    EXPECT_EQ(info.ISdonet20spIsInstall(3), 0);
    ScopedRegistryValue upper(HKEY_LOCAL_MACHINE, kNdp + L"\\V2.0.x", L"SP");  // names compare case-sensitively
    ASSERT_TRUE(upper.SetNumber(9));
    EXPECT_EQ(info.ISdonet20spIsInstall(3), 0);
}

TEST(NetFramework20, AnswersLongerThanTheBuffersReadAsNothing)
{
    CSystemInfo info;
    ScopedRegistryValue bypass(HKEY_LOCAL_MACHINE, kNetFramework, L"InstallBXBF");
    bypass.Remove();
    // A version key whose name does not fit the 200-character name buffer is skipped.
    ScopedRegistryValue longName(HKEY_LOCAL_MACHINE, kNdp + L"\\v2.0." + std::wstring(230, L'9'), L"SP");
    ASSERT_TRUE(longName.SetNumber(5));
    EXPECT_EQ(info.ISdonet20spIsInstall(1), 0);
    // A service pack value larger than its 200-byte buffer cannot be read.
    ScopedRegistryValue sp(HKEY_LOCAL_MACHINE, kNdp + L"\\v2.0.50727", L"SP");
    const std::vector<BYTE> large(300, 5);
    ASSERT_TRUE(sp.Set(REG_BINARY, large.data(), static_cast<DWORD>(large.size())));
    EXPECT_EQ(info.ISdonet20spIsInstall(1), 0);
    ASSERT_TRUE(sp.Set(REG_BINARY, large.data(), 200));
    EXPECT_EQ(info.ISdonet20spIsInstall(1), 1);
}

TEST(NetFramework20, NoKeysAndTheDefaultViewOnly)
{
    CSystemInfo info;
    ScopedRegistryValue bypass(HKEY_LOCAL_MACHINE, kNetFramework, L"InstallBXBF");
    bypass.Remove();
    EXPECT_EQ(info.ISdonet20spIsInstall(0), 0);
    ScopedRegistryValue native(HKEY_LOCAL_MACHINE, kNdp + L"\\v2.0.50727", L"SP", KEY_WOW64_64KEY);
    ASSERT_TRUE(native.SetNumber(2));
    EXPECT_EQ(info.ISdonet20spIsInstall(1), 0);
}

// The access a key grants everyone, for one scope; full access again afterwards.
class ScopedKeyAccess {
public:
    ScopedKeyAccess(HKEY root, const std::wstring& subKey, const wchar_t* sddl) : m_root(root), m_subKey(subKey)
    {
        m_set = Apply(sddl);
    }
    ~ScopedKeyAccess()
    {
        if (m_set) Apply(L"D:(A;OICI;KA;;;WD)");
    }
    ScopedKeyAccess(const ScopedKeyAccess&) = delete;
    ScopedKeyAccess& operator=(const ScopedKeyAccess&) = delete;
    bool set() const { return m_set; }

private:
    bool Apply(const wchar_t* sddl)
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        HKEY key = nullptr;
        bool applied = false;
        if (::RegOpenKeyExW(m_root, m_subKey.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
            applied = ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
            ::RegCloseKey(key);
        }
        ::LocalFree(descriptor);
        return applied;
    }

    HKEY m_root;
    std::wstring m_subKey;
    bool m_set = false;
};

TEST(NetFramework20, KeysThatDoNotOpenWithFullAccess)
{
    CSystemInfo info;
    ScopedRegistryValue bypass(HKEY_LOCAL_MACHINE, kNetFramework, L"InstallBXBF");
    bypass.Remove();
    ScopedRegistryValue sp(HKEY_LOCAL_MACHINE, kNdp + L"\\v2.0.50727", L"SP");
    ASSERT_TRUE(sp.SetNumber(2));
    ASSERT_EQ(info.ISdonet20spIsInstall(2), 1);
    {
        const ScopedKeyAccess readOnly(HKEY_LOCAL_MACHINE, kNdp + L"\\v2.0.50727", L"D:(A;OICI;KR;;;WD)");
        ASSERT_TRUE(readOnly.set());
        HKEY key = nullptr;
        const LONG opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kNdp + L"\\v2.0.50727").c_str(), 0, KEY_ALL_ACCESS, &key);
        if (opened == ERROR_SUCCESS) ::RegCloseKey(key);
        if (opened != ERROR_ACCESS_DENIED) GTEST_SKIP() << "the registry grants full access regardless";
        EXPECT_EQ(info.ISdonet20spIsInstall(2), 0);  // installed, but not open to full access
        ASSERT_TRUE(bypass.SetText(L"TRUE"));
        EXPECT_EQ(info.ISdonet20spIsInstall(2), 1);  // unless the override says so
    }
}

TEST(NetFramework20, OverrideValue)
{
    CSystemInfo info;
    ScopedRegistryValue bypass(HKEY_LOCAL_MACHINE, kNetFramework, L"InstallBXBF");
    ScopedRegistryValue sp(HKEY_LOCAL_MACHINE, kNdp + L"\\v2.0.50727", L"SP");
    sp.Remove();
    ASSERT_TRUE(bypass.SetText(L"TRUE"));
    EXPECT_EQ(info.ISdonet20spIsInstall(5), 1);  // without any .NET key
    for (const wchar_t* text : {L"true", L"TRUE ", L"1", L""}) {
        ASSERT_TRUE(bypass.SetText(text));
        EXPECT_EQ(info.ISdonet20spIsInstall(5), 0) << text;
    }
    ASSERT_TRUE(bypass.SetText(std::wstring(1100, L'T')));  // longer than the reader's buffer
    EXPECT_EQ(info.ISdonet20spIsInstall(5), 0);
}

TEST(OpenGLCheckTool, OutputProtocol)
{
    struct Case {
        const wchar_t* tool;
        int answer;
        const wchar_t* explanationStart;  // null: no explanation
    };
    const Case cases[] = {
        {L"check_incompatible_short.exe", 0, L"*** This system is incompatible, return code 12"},
        {L"check_verdict.exe", 1, nullptr},  // another verdict line, no exit line
        {L"check_exit0.exe", 1, nullptr},
        {L"check_exit3.exe", 0, nullptr},
        {L"check_silent.exe", 0, nullptr},
    };
    for (const Case& c : cases) {
        CString explanation = L"old";
        EXPECT_EQ(CSystemInfo::IsSupportBSOpenGL(explanation, c.tool), c.answer) << c.tool;
        if (c.explanationStart)
            EXPECT_EQ(explanation.Find(c.explanationStart), 0) << c.tool << L": " << explanation.Str();
        else
            EXPECT_TRUE(explanation.IsEmpty()) << c.tool << L": " << explanation.Str();
    }
}

TEST(OpenGLCheckTool, ExplanationIsTheIncompatibleLineWithWhatCameBefore)
{
    CString explanation;
    EXPECT_EQ(CSystemInfo::IsSupportBSOpenGL(explanation, L"check_incompatible.exe"), 0);
    // 999 characters before the line, then what follows it, 1500 characters in all.
    ASSERT_EQ(explanation.GetLength(), 1500);
    EXPECT_EQ(explanation.Find(L"*** This system is incompatible, return code 7\r\ndetail 00"), 999);
    EXPECT_EQ(explanation.Find(L"EXIT: 0"), -1);
}

TEST(OpenGLCheckTool, MissingTool)
{
    for (const wchar_t* tool : {L"no_such_tool.exe", L"", L"check_exit0.exe\" \"x", static_cast<const wchar_t*>(nullptr)}) {
        CString explanation;
        EXPECT_EQ(CSystemInfo::IsSupportBSOpenGL(explanation, tool), 0);
        EXPECT_EQ(explanation.Str(), kToolMissing);
    }
}
