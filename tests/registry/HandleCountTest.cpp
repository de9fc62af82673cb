// Every registry and service operation, run a few thousand times on its success and
// failure paths, leaves this process with no more handles than it had.
#include "CommonOperation.h"
#include "Regedit.h"
#include "RegistryFunctions.h"
#include "RegistryTestSupport.h"

#include "HandleCount.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using testing_support::ExpectNoHandleLeft;

TEST(HandleCount, RegistryAndServices)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"handles");
    // Stays uncreated, so opening it fails on each pass.
    const std::wstring missing = key.Below(L"missing");
    const int kTimes = 3000;
    // Results are ignored in all these blocks, as only the handle count matters. This block must
    // run first, because it writes the values "s" and "d" that the reads need.
    ExpectNoHandleLeft("writes", kTimes, [&] {
        CRegedit::WriteSZ(HKEY_CURRENT_USER, key.Path(), L"s", L"text", 0);
        CRegedit::WriteDWORD(HKEY_CURRENT_USER, key.Path(), L"d", 1, 1);
        // The failure path: without a root key nothing can be opened.
        CRegedit::WriteSZ(nullptr, key.Path(), L"s", L"text", 0);
    });
    ExpectNoHandleLeft("reads", kTimes, [&] {
        CString text;
        unsigned long value = 0;
        CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), L"s", text, 0);
        // Fails later than the missing key below: the key is opened first and has to be closed
        // although the value is absent.
        CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), L"absent", text, 1);
        CRegedit::ReadDWORD(HKEY_CURRENT_USER, key.Path(), L"d", value, 0);
        CRegedit::ReadDWORD(HKEY_CURRENT_USER, missing.c_str(), L"d", value, 0);
    });
    ExpectNoHandleLeft("key tests", kTimes, [&] {
        CheckRegPathIsExist(HKEY_CURRENT_USER, key.Path());
        CheckRegPathIsExist(HKEY_CURRENT_USER, missing.c_str());
    });
    // A service name that does not exist exercises the failure path without changing any real
    // service's start type.
    ExpectNoHandleLeft("service changes", 1000,
                       [] { CCommonOperation::ChangeSvcStartType(L"tovrel-no-such-service", SERVICE_DISABLED); });
}
