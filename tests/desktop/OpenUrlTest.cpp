// Opening web addresses: through the shell for a scheme registered by the test, and
// through the browser command of the "http" class (set by the test, restored after)
// when the shell cannot open the address. A probe program records the arguments it
// is started with.
#include "CommonOperation.h"
#include "DesktopTestSupport.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring ProbePath()
{
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path = program;
    return path.substr(0, path.rfind(L'\\') + 1) + L"url_probe.exe";
}

// The default value of a key under HKEY_CLASSES_ROOT, set for one scope: a key that
// did not exist is removed afterwards, an existing value is put back.
class ClassCommand {
public:
    ClassCommand(std::wstring key, const std::wstring& command, const wchar_t* createdRoot = nullptr)
        : m_key(std::move(key)), m_createdRoot(createdRoot ? createdRoot : L"")
    {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, m_key.c_str(), 0, KEY_QUERY_VALUE, &handle) == ERROR_SUCCESS) {
            wchar_t value[2048] = {};
            DWORD size = sizeof value - sizeof(wchar_t);
            m_hadValue = RegQueryValueExW(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                         ERROR_SUCCESS;
            m_oldValue = value;
            RegCloseKey(handle);
        }
        Set(command);
    }
    ~ClassCommand()
    {
        if (!m_createdRoot.empty()) RegDeleteTreeW(HKEY_CLASSES_ROOT, m_createdRoot.c_str());
        else if (m_hadValue) Set(m_oldValue);
    }
    ClassCommand(const ClassCommand&) = delete;
    ClassCommand& operator=(const ClassCommand&) = delete;
    bool Ok() const { return m_ok; }

private:
    void Set(const std::wstring& value)
    {
        HKEY handle = nullptr;
        m_ok = RegCreateKeyExW(HKEY_CLASSES_ROOT, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                               nullptr) == ERROR_SUCCESS &&
               RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        if (handle) RegCloseKey(handle);
    }
    std::wstring m_key, m_createdRoot, m_oldValue;
    bool m_hadValue = false, m_ok = false;
};

// A URL scheme of the test's own, opened by the probe with the tag "shell".
class ProbeScheme {
public:
    ProbeScheme()
        : m_name(L"tovrelurl" + std::to_wstring(GetCurrentProcessId())),
          m_command(m_name + L"\\shell\\open\\command", L"\"" + ProbePath() + L"\" shell \"%1\"", m_name.c_str())
    {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, m_name.c_str(), 0, KEY_SET_VALUE, &handle) == ERROR_SUCCESS) {
            RegSetValueExW(handle, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
            RegCloseKey(handle);
        }
    }
    const std::wstring& Name() const { return m_name; }
    bool Ok() const { return m_command.Ok(); }

private:
    std::wstring m_name;
    ClassCommand m_command;
};

// The folder the probe writes into, made for one test and removed after it.
class ProbeFolder : public testing_support::TempFolder {
public:
    ProbeFolder() : TempFolder(L"tovrel_url_") { SetEnvironmentVariableW(L"TOVREL_URL_PROBE_DIR", Path().c_str()); }
    ~ProbeFolder() { SetEnvironmentVariableW(L"TOVREL_URL_PROBE_DIR", nullptr); }
    std::wstring File(const wchar_t* tag) const { return Path(std::wstring(tag) + L".txt"); }

    // The arguments the probe recorded under `tag`, waiting up to `milliseconds` for them.
    bool Recorded(const wchar_t* tag, std::vector<std::string>& arguments, DWORD milliseconds = 20000) const
    {
        const std::wstring path = File(tag);
        if (!WaitFor([&] { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }, milliseconds))
            return false;
        std::ifstream in(path.c_str(), std::ios::binary);
        std::string line;
        arguments.clear();
        while (std::getline(in, line)) arguments.push_back(line);
        return true;
    }
};

INT_PTR Result(HINSTANCE instance) { return reinterpret_cast<INT_PTR>(instance); }

using Arguments = std::vector<std::string>;

}  // namespace

TEST(OpenUrl, TheShellOpensARegisteredSchemeAndNoFallbackStarts)
{
    const ProbeFolder folder;
    const ProbeScheme scheme;
    ASSERT_TRUE(scheme.Ok());
    const ClassCommand browser(L"http\\shell\\open\\command", L"\"" + ProbePath() + L"\" fallback \"%1\"");
    ASSERT_TRUE(browser.Ok());

    const std::wstring address = scheme.Name() + L":open/this?a=1";
    EXPECT_GT(Result(CCommonOperation::OpenUrl(address.c_str(), SW_HIDE)), 32);
    Arguments arguments;
    ASSERT_TRUE(folder.Recorded(L"shell", arguments));
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(arguments[0], std::string(address.begin(), address.end()));
    EXPECT_FALSE(folder.Recorded(L"fallback", arguments, 1500));
}

TEST(OpenUrl, FallbackHandsTheAddressToTheBrowserCommandAsOneArgument)
{
    const std::wstring unknown = L"tovrelnone" + std::to_wstring(GetCurrentProcessId()) + L":";
    const std::wstring probe = L"\"" + ProbePath() + L"\" fallback ";
    struct Case {
        std::wstring command;  // after the probe and its tag
        std::wstring address;
        Arguments expected;
    };
    const std::string a = std::string(unknown.begin(), unknown.end());
    const Case cases[] = {
        // Unquoted "%1": the spaces would split the address, "&" is no operator here.
        {L"%1", unknown + L"a b & c", {a + "a b & c"}},
        // Already quoted in the command: not quoted twice.
        {L"\"%1\"", unknown + L"x y", {a + "x y"}},
        // Trailing backslashes cannot escape the closing quote.
        {L"\"%1\" next", unknown + L"dir\\ sub\\\\", {a + "dir\\ sub\\\\", "next"}},
        {L"%1 next", unknown + L"dir\\", {a + "dir\\", "next"}},
        // Inside a longer quoted argument, and every "%1" replaced.
        {L"\"--url=%1 end\" %1", unknown + L"p q", {"--url=" + a + "p q end", a + "p q"}},
    };
    for (const Case& c : cases) {
        const ProbeFolder folder;
        const ClassCommand browser(L"http\\shell\\open\\command", probe + c.command);
        ASSERT_TRUE(browser.Ok());
        const INT_PTR result = Result(CCommonOperation::OpenUrl(c.address.c_str(), SW_SHOWNORMAL));
        EXPECT_LE(result, 32);
        EXPECT_GT(result, 0);
        Arguments arguments;
        ASSERT_TRUE(folder.Recorded(L"fallback", arguments)) << testing::PrintToString(c.command);
        EXPECT_EQ(arguments, c.expected) << testing::PrintToString(c.command);
    }
}

TEST(OpenUrl, AnAddressWithAQuoteIsNotHandedToTheBrowserCommand)
{
    const std::wstring unknown = L"tovrelnone" + std::to_wstring(GetCurrentProcessId()) + L":";
    const ProbeFolder folder;
    const ClassCommand browser(L"http\\shell\\open\\command", L"\"" + ProbePath() + L"\" fallback \"%1\"");
    ASSERT_TRUE(browser.Ok());
    const std::wstring address = unknown + L"x\" \"injected";
    EXPECT_LE(Result(CCommonOperation::OpenUrl(address.c_str(), SW_HIDE)), 32);
    Arguments arguments;
    EXPECT_FALSE(folder.Recorded(L"fallback", arguments, 1500));
}

TEST(OpenUrl, NoAddressOpensNothing)
{
    const ProbeFolder folder;
    const ClassCommand browser(L"http\\shell\\open\\command", L"\"" + ProbePath() + L"\" fallback \"%1\"");
    ASSERT_TRUE(browser.Ok());
    EXPECT_EQ(Result(CCommonOperation::OpenUrl(nullptr, SW_HIDE)), SE_ERR_FNF);
    EXPECT_EQ(Result(CCommonOperation::OpenUrl(L"", SW_HIDE)), SE_ERR_FNF);
    Arguments arguments;
    EXPECT_FALSE(folder.Recorded(L"fallback", arguments, 1000));
}
