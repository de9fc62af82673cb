// A capture of 300 MB of output in this 32-bit program (linked large-address-aware):
// 600 MB of UTF-16 text, through both the caller's buffer and the CString form. Skipped
// where the machine has less than 4 GB of memory free.
#include "Process32Info.h"

#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace testing_support;

namespace {

const unsigned long long kBytes = 300000000;
const unsigned long long kFreeNeeded = 4ull << 30;

bool EnoughFreeMemory(std::string& why)
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return true;
    if (status.ullAvailPhys >= kFreeNeeded) return true;
    why = std::to_string(status.ullAvailPhys >> 20) + " MB of memory free, 4096 MB needed";
    return false;
}

// The child's output is "0123456789" over and over: the text must be that, whole.
void ExpectDigits(const wchar_t* text, size_t length)
{
    ASSERT_EQ(length, kBytes);
    for (size_t i = 0; i < length; i += 4093) {
        if (text[i] != static_cast<wchar_t>(L'0' + i % 10)) {
            ADD_FAILURE() << "unit " << i << " is " << static_cast<int>(text[i]);
            return;
        }
    }
    EXPECT_EQ(std::wstring(text + length - 10, 10), L"0123456789");
}

}  // namespace

TEST(LargeCapture, ThreeHundredMegabytesOfOutput)
{
    std::string why;
    if (!EnoughFreeMemory(why)) GTEST_SKIP() << "skipped: " << why;

    CString output;
    CommandLine line = Child(L"bytes " + std::to_wstring(kBytes));
    ASSERT_NE(CProcess32Info::CreateProcessAndWaitResult(line.get(), output), 0);
    ExpectDigits(output.GetString(), static_cast<size_t>(output.GetLength()));
    output.Empty();

    wchar_t* text = nullptr;
    unsigned long exitCode = 77;
    CommandLine again = Child(L"bytes " + std::to_wstring(kBytes) + L" exit 4");
    ASSERT_NE(CProcess32Info::CreateProcessW(again.get(), exitCode, &text, INFINITE, 1, nullptr, 1), 0);
    const std::unique_ptr<wchar_t[]> owned(text);  // the caller's buffer, released with delete[]
    EXPECT_EQ(exitCode, 4u);
    ExpectDigits(text, std::wcslen(text));
}
