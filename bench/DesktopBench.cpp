// The thin desktop and shortcut wrappers against the bare platform calls they wrap:
// each should cost at most 1.2 times the bare calls (a ratio of ours to the peer's
// throughput of at least 1 / 1.2 = 0.83).
//
// - GetPCLocalUTime: GetLocalTime and the C runtime's "%02d%02d%02d%04d" into a new string.
// - ChangeModifiers: the same translation as a table lookup behind a call that cannot
//   be inlined, over the whole input range.
// - GetShortcutExeFilePath: COM started, the shell-link object created, the shortcut
//   loaded and its target read, everything released, written out by hand.
#include "Harness.h"

#include "CommonOperation.h"
#include "DesktopFunctions.h"
#include "ShortcutFunctions.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

using tovrel::bench::Case;

namespace {

const double kGoal = 1 / 1.2;
const int kTimeCalls = 200000;
const int kModifierRounds = 20;
const int kShortcutCalls = 300;

volatile unsigned long long g_sink;  // keeps results alive

CString BareLocalUTime()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t text[16];
    _snwprintf(text, 16, L"%02d%02d%02d%04d", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return CString(text, 10);
}

int TableModifiers(unsigned short modifiers)
{
    static const unsigned char table[8] = {0, 6, 2, 6, 1, 5, 3, 7};
    return modifiers >= 1 && modifiers <= 7 ? table[modifiers] : modifiers & ~8;
}
int (*volatile g_tableModifiers)(unsigned short) = TableModifiers;

std::wstring BareShortcutTarget(const wchar_t* path)
{
    std::wstring target;
    const HRESULT com = CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t text[MAX_PATH] = {};
            WIN32_FIND_DATAW found;
            if (SUCCEEDED(file->Load(path, STGM_READ)) &&
                SUCCEEDED(link->GetPath(text, MAX_PATH, &found, SLGP_UNCPRIORITY)))
                target = text;
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return target;
}

std::wstring BenchShortcut()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::wstring path = std::wstring(folder) + L"tovrel_bench_" + std::to_wstring(GetCurrentProcessId()) + L".lnk";
    if (!CreateLink(program, path.c_str(), L"-bench", L"")) return std::wstring();
    return path;
}

}  // namespace

int main()
{
    const std::wstring link = BenchShortcut();
    if (link.empty() || GetShortcutExeFilePath(link.c_str()).Str() != BareShortcutTarget(link.c_str())) {
        std::fprintf(stderr, "bench_desktop: cannot make the shortcut to read\n");
        return 1;
    }
    const std::vector<Case> cases = {
        {"GetPCLocalUTime", kTimeCalls * 20.0,
         [] {
             for (int i = 0; i < kTimeCalls; ++i) g_sink += CCommonOperation::GetPCLocalUTime().GetLength();
         },
         [] {
             for (int i = 0; i < kTimeCalls; ++i) g_sink += BareLocalUTime().GetLength();
         },
         kGoal},
        {"ChangeModifiers", kModifierRounds * 65536 * 2.0,
         [] {
             for (int r = 0; r < kModifierRounds; ++r)
                 for (unsigned m = 0; m <= 0xFFFF; ++m) g_sink += ChangeModifiers(static_cast<unsigned short>(m));
         },
         [] {
             for (int r = 0; r < kModifierRounds; ++r)
                 for (unsigned m = 0; m <= 0xFFFF; ++m) g_sink += g_tableModifiers(static_cast<unsigned short>(m));
         },
         kGoal},
        {"GetShortcutExeFilePath", kShortcutCalls * 2.0 * MAX_PATH,
         [&link] {
             for (int i = 0; i < kShortcutCalls; ++i) g_sink += GetShortcutExeFilePath(link.c_str()).GetLength();
         },
         [&link] {
             for (int i = 0; i < kShortcutCalls; ++i) g_sink += BareShortcutTarget(link.c_str()).size();
         },
         kGoal},
    };
    tovrel::bench::RunCases("Desktop and shortcut wrappers, per call (bytes: 20 per time string, 2 per modifier, "
                            "520 per shortcut read)",
                            "the bare platform calls", cases);
    DeleteFileW(link.c_str());
    return 0;
}
