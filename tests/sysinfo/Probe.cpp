// A program the system-information tests run in processes of their own: for a fresh
// process-wide state (the OpenGL failure flag) or a Windows version that Wine reports
// to this program only. It prints "name=value" lines in UTF-8.
#include "SystemInfo.h"

#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

void Print(const char* name, const CString& value)
{
    const std::string bytes = tovrel::framework::NarrowText(value.GetString(), -1, CP_UTF8);
    std::printf("%s=%s\n", name, bytes.c_str());
}

void Print(const char* name, int value) { std::printf("%s=%d\n", name, value); }

HWND MakeWindow(HWND parent)
{
    return ::CreateWindowExW(0, L"STATIC", L"probe", parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, parent,
                             nullptr, nullptr, nullptr);
}

// A handle that names no window any more: it has no device context to take a pixel format.
HWND DestroyedWindow()
{
    const HWND window = MakeWindow(nullptr);
    ::DestroyWindow(window);
    return window;
}

// Several threads make their first call at the same moment.
void MachineCodeFromThreads()
{
    const int kThreads = 8;
    std::mutex lock;
    std::condition_variable go;
    bool started = false;
    std::vector<CString> codes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> guard(lock);
                go.wait(guard, [&] { return started; });
            }
            codes[i] = CSystemInfo::GetMachineCode();
        });
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        started = true;
    }
    go.notify_all();
    for (std::thread& thread : threads) thread.join();
    std::set<std::wstring> distinct;
    for (const CString& code : codes) distinct.insert(code.Str());
    Print("distinct", static_cast<int>(distinct.size()));
    Print("code", codes[0]);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    CSystemInfo info;
    if (mode == "os") {
        OSVERSIONINFOEXW version = {};
        version.dwOSVersionInfoSize = sizeof version;
        ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
        std::printf("version=%lu.%lu.%lu/%d\n", version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber,
                    version.wProductType);
        Print("os", CSystemInfo::GetOSInfo());
        Print("gm", info.IsSupportOSWithGM());
        Print("bs", CSystemInfo::IsSupportOSWithBS());
    } else if (mode == "gl-flag") {
        // A window that cannot take a pixel format, then a fresh, good one.
        Print("bad", info.GetOpenGLVersion(DestroyedWindow()));
        const HWND good = MakeWindow(nullptr);
        Print("good", info.GetOpenGLVersion(good));
        ::DestroyWindow(good);
    } else if (mode == "gl") {
        const HWND good = MakeWindow(nullptr);
        Print("first", info.GetOpenGLVersion(good));
        Print("again", info.GetOpenGLVersion(good));
        ::DestroyWindow(good);
    } else if (mode == "machine-code-threads") {
        MachineCodeFromThreads();
    } else {
        std::fprintf(stderr, "usage: sysinfo_probe os|gl|gl-flag|machine-code-threads\n");
        return 2;
    }
    return 0;
}
