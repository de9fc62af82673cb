// ChangeSvcStartType on a real service of the Wine prefix's service control manager:
// one made for the test, so that no other program's service changes under it.
#include "CommonOperation.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Gives each test a new service of its own, made by SetUp with demand start and deleted by
// TearDown, and lets the test compare what ChangeSvcStartType returns with what the service
// control manager then holds. StartType and ServiceType query the manager through the fixture's
// own handle, while the function under test is given a name alone. SetUp's assertions end a test
// early when the manager or the service cannot be had.
class ScratchService : public testing::Test {
protected:
    void SetUp() override
    {
        m_name = L"tovrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
        m_manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_TRUE(m_manager);
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring binary = std::wstring(L"\"") + system + L"\\notepad.exe\"";
        m_service = CreateServiceW(m_manager, m_name.c_str(), m_name.c_str(), SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                   binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_service) << GetLastError();
    }
    void TearDown() override
    {
        // TearDown also runs after an assertion in SetUp has failed, when a handle may still be
        // null. The deleted service goes away once its last handle is closed.
        if (m_service) {
            DeleteService(m_service);
            CloseServiceHandle(m_service);
        }
        if (m_manager) CloseServiceHandle(m_manager);
    }

    DWORD StartType() const
    {
        DWORD needed = 0;
        // This first call is meant to fail: it just tells the size, since the strings follow the
        // structure in the same buffer.
        QueryServiceConfigW(m_service, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed ? needed : 1);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        // No real start type has this value, so a failed query fails the comparison in the test.
        if (!QueryServiceConfigW(m_service, config, needed, &needed)) return 0xFFFFFFFF;
        return config->dwStartType;
    }
    DWORD ServiceType() const
    {
        DWORD needed = 0;
        QueryServiceConfigW(m_service, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed ? needed : 1);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (!QueryServiceConfigW(m_service, config, needed, &needed)) return 0xFFFFFFFF;
        return config->dwServiceType;
    }

    std::wstring m_name;
    SC_HANDLE m_manager = nullptr;
    SC_HANDLE m_service = nullptr;
};

}  // namespace

TEST_F(ScratchService, ChangesTheStartTypeAndNothingElse)
{
    // The service begins with demand start, so each of the three steps is a real change.
    for (DWORD type : {SERVICE_DISABLED, SERVICE_AUTO_START, SERVICE_DEMAND_START}) {
        EXPECT_EQ(CCommonOperation::ChangeSvcStartType(m_name.c_str(), type), 1);
        EXPECT_EQ(StartType(), type);
    }
    EXPECT_EQ(ServiceType(), static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
}

TEST_F(ScratchService, FailsForUnknownServicesAndStartTypes)
{
    EXPECT_EQ(CCommonOperation::ChangeSvcStartType(L"tovrel-no-such-service", SERVICE_DISABLED), 0);
    EXPECT_EQ(CCommonOperation::ChangeSvcStartType(nullptr, SERVICE_DISABLED), 0);
    EXPECT_EQ(CCommonOperation::ChangeSvcStartType(L"", SERVICE_DISABLED), 0);
    EXPECT_EQ(CCommonOperation::ChangeSvcStartType(m_name.c_str(), 77), 0);
    EXPECT_EQ(StartType(), static_cast<DWORD>(SERVICE_DEMAND_START));
}
