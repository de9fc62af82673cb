// What the process tests share: the child program and copies of it under other names,
// scratch folders, children started directly (to watch them from outside), and a
// listener on the debugger output channel.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include "AddressSpaceBallast.h"
#include "TempFolder.h"

#include <string>
#include <vector>

namespace testing_support {

inline std::wstring ThisFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

inline std::wstring ChildPath() { return ThisFolder() + L"" PROCESS_CHILD_NAME; }

// A name no other test run uses: the process id and a serial number.
inline std::wstring UniqueName(const wchar_t* label)
{
    static unsigned serial = 0;
    return L"tvr" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial) + L"-" + label;
}

// A command line as a writable buffer.
class CommandLine {
public:
    explicit CommandLine(const std::wstring& text) : m_units(text.begin(), text.end()) { m_units.push_back(0); }
    wchar_t* get() { return m_units.data(); }
    std::wstring text() const { return std::wstring(m_units.data()); }

private:
    std::vector<wchar_t> m_units;
};

// The child program with these actions.
inline CommandLine Child(const std::wstring& actions) { return CommandLine(L"\"" + ChildPath() + L"\" " + actions); }

// A folder of its own under the temporary folder, removed with its files at the end.
// Its path ends with a backslash: the tests append names to it directly.
class ScratchFolder : public TempFolder {
public:
    explicit ScratchFolder(const wchar_t* label = L"folder")
        : TempFolder(L"tvr-" + std::wstring(label) + L"-"), m_slashed(PathWithBackslash())
    {
    }

    const std::wstring& path() const { return m_slashed; }

    // A copy of the child program at `relative` (folders on the way are made).
    std::wstring CopyOfChild(const std::wstring& relative) const
    {
        const std::wstring target = m_slashed + relative;
        for (size_t cut = target.find(L'\\', m_slashed.size()); cut != std::wstring::npos;
             cut = target.find(L'\\', cut + 1))
            CreateDirectoryW(target.substr(0, cut).c_str(), nullptr);
        EXPECT_TRUE(CopyFileW(ChildPath().c_str(), target.c_str(), FALSE)) << GetLastError();
        return target;
    }

private:
    std::wstring m_slashed;
};

// A program started directly, so that a test can watch it from outside; terminated
// at the end if it still runs. Without a console: under Wine, a console host whose
// program is terminated early may stay behind, holding the test's output open.
class RunningChild {
public:
    RunningChild(const std::wstring& program, const std::wstring& actions)
    {
        CommandLine line(L"\"" + program + L"\" " + actions);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (CreateProcessW(program.c_str(), line.get(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                           &startup, &info)) {
            CloseHandle(info.hThread);
            m_process = info.hProcess;
            m_id = info.dwProcessId;
            WaitUntilLoaded();
        }
    }
    ~RunningChild()
    {
        if (!m_process) return;
        if (Running()) TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 5000);
        CloseHandle(m_process);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    bool started() const { return m_process != nullptr; }
    DWORD id() const { return m_id; }
    bool Running() const { return WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
    // Whether it ends within `ms`; its exit code then goes to `code`.
    bool EndsWithin(DWORD ms, DWORD& code) const
    {
        if (WaitForSingleObject(m_process, ms) != WAIT_OBJECT_0) return false;
        GetExitCodeProcess(m_process, &code);
        return true;
    }

private:
    // A process just made has no modules yet, nor a name in the process list.
    void WaitUntilLoaded() const
    {
        for (int i = 0; i < 200; ++i) {
            HMODULE module = nullptr;
            DWORD needed = 0;
            wchar_t path[MAX_PATH];
            if (EnumProcessModules(m_process, &module, sizeof module, &needed) &&
                GetModuleFileNameExW(m_process, module, path, MAX_PATH) > 0)
                return;
            Sleep(10);
        }
    }

    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

inline std::string ReadFileBytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

inline std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

}  // namespace testing_support
