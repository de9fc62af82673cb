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

// Points one import of `module` at `replacement`; false if it has no such import.
bool PatchImport(HMODULE module, const char* dll, const char* function, void* replacement)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
         ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            if (!::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return false;
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

// Stand-ins for a driver that faults: a write through a pointer that the compiler
// cannot see is null.
int* volatile g_nowhere = nullptr;
void Fault() { g_nowhere[4] = 1; }
HGLRC WINAPI FaultingCreateContext(HDC) { Fault(); return nullptr; }
BOOL WINAPI FaultingMakeCurrent(HDC, HGLRC) { Fault(); return FALSE; }

// The library's OpenGL probe with one of its driver calls faulting, then a fresh window.
void OpenGLFault(const char* function, void* replacement)
{
    CSystemInfo info;
    Print("patched", PatchImport(::GetModuleHandleW(L"tovrel.dll"), "opengl32.dll", function, replacement) ? 1 : 0);
    const HWND first = MakeWindow(nullptr);
    Print("fault", info.GetOpenGLVersion(first));
    const HWND fresh = MakeWindow(nullptr);
    Print("fresh", info.GetOpenGLVersion(fresh));
    ::DestroyWindow(fresh);
    ::DestroyWindow(first);
    Print("survived", 1);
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
    } else if (mode == "gl-bad-window") {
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
    } else if (mode == "gl-fault-create") {
        OpenGLFault("wglCreateContext", reinterpret_cast<void*>(FaultingCreateContext));
    } else if (mode == "gl-fault-current") {
        OpenGLFault("wglMakeCurrent", reinterpret_cast<void*>(FaultingMakeCurrent));
    } else if (mode == "machine-code-threads") {
        MachineCodeFromThreads();
    } else {
        std::fprintf(stderr, "usage: sysinfo_probe os|gl|gl-bad-window|gl-fault-create|gl-fault-current|machine-code-threads\n");
        return 2;
    }
    return 0;
}
