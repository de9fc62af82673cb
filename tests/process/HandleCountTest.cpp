// Every operation, run many times, leaves this process with no more handles than it
// had: every snapshot, process, thread and pipe handle is closed on every path.
#include "CommonOperation.h"
#include "Process32Info.h"
#include "ProcessOperation.h"

#include "ProcessTestSupport.h"

#include "HandleCount.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testing_support;

TEST(HandleCount, LookupsAndTerminations)
{
    ScratchFolder folder(L"handles");
    const std::wstring name = UniqueName(L"held.exe");
    RunningChild child(folder.CopyOfChild(name), L"sleep 600000");
    ASSERT_TRUE(child.started());
    const std::wstring absent = UniqueName(L"absent.exe");
    const std::wstring nowhere = folder.path() + L"nowhere\\";
    // Each lookup takes a snapshot of every process, a slow call under Wine.
    const int kTimes = 600;

    ExpectNoHandleLeft("GetList", kTimes, [] {
        std::vector<PROCESSENTRY32W> list;
        CProcess32Info::GetList(list);
    });
    ExpectNoHandleLeft("GetInfo", kTimes, [&] {
        PROCESSENTRY32W entry;
        CProcess32Info::GetInfo(child.id(), entry);
    });
    ExpectNoHandleLeft("IsStartedProcess", kTimes, [&] { CProcess32Info::IsStartedProcess(name.c_str()); });
    ExpectNoHandleLeft("GetProcessIDFromName", kTimes, [&] { CCommonOperation::GetProcessIDFromName(name.c_str()); });
    ExpectNoHandleLeft("GetProcessIDFromProcessName", kTimes,
                       [&] { CProcessOperation::GetProcessIDFromProcessName(name.c_str()); });
    ExpectNoHandleLeft("GetProcessFilePathByPId", 2000, [&] {
        CString path;
        CProcess32Info::GetProcessFilePathByPId(child.id(), path);
        CProcess32Info::GetProcessFilePathByPId(0xFFFFFFF1, path);
    });
    ExpectNoHandleLeft("CloseProcess by id", 2000, [] { CProcess32Info::CloseProcess(0xFFFFFFF1ul); });
    ExpectNoHandleLeft("CloseProcess by name", kTimes, [&] { CProcess32Info::CloseProcess(absent.c_str()); });
    // Every process is opened and its path read, none terminated.
    ExpectNoHandleLeft("CloseProcess by path", 100, [&] { CProcess32Info::CloseProcessByPath(nowhere.c_str(), nullptr); });
    ExpectNoHandleLeft("CloseProcess by path, kept", 100,
                       [&] { CProcess32Info::CloseProcessByPath(folder.path().c_str(), L"held.exe"); });
    EXPECT_TRUE(child.Running());
}

TEST(HandleCount, Launches)
{
    ExpectNoHandleLeft("failed starts", 1000, [] {
        CommandLine line(L"\"C:\\tovrel\\no such program.exe\"");
        CString output;
        CProcess32Info::CreateProcessAndWaitResult(line.get(), output);
        CProcess32Info::CreateProcessAndWaitDone(line.get(), 1);
    });
    ExpectNoHandleLeft("captures", 100, [] {
        CommandLine line = Child(L"out text");
        CString output;
        CProcess32Info::CreateProcessAndWaitResult(line.get(), output);
    });
    // Limits long enough for the program to be up: under Wine, a program terminated while
    // its console is still being made may leave the console host behind.
    ExpectNoHandleLeft("time limits", 10, [] {
        CommandLine line = Child(L"out text sleep 10000");
        unsigned long exitCode = 0;
        wchar_t* output = nullptr;
        CProcess32Info::CreateProcessW(line.get(), exitCode, &output, 600, 1, nullptr, 1);
        delete[] output;
    });
    ExpectNoHandleLeft("waits", 50, [] {
        CommandLine line = Child(L"exit 1");
        unsigned long exitCode = 0;
        CProcess32Info::CreateProcessAndWaitDone(line.get(), exitCode, 1);
    });
    ScratchFolder folder(L"runhandles");
    const std::wstring program = folder.CopyOfChild(L"setup.download");
    ExpectNoHandleLeft("RunProcess", 50, [&] {
        void* process = nullptr;
        CProcessOperation::RunProcess(program.c_str(), process, L"x exit 0");
        if (process) {
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
        CProcessOperation::RunProcess((folder.path() + L"absent.download").c_str(), process, L"");
    });
}
