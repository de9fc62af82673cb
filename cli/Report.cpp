// The report of what the library sees: the code pages it converts with, and which
// tovrel.dll was loaded, with its version.
#include "Command.h"
#include "Io.h"

#include <windows.h>
#include <winver.h>

#include <string>
#include <vector>

namespace tovrel {
namespace cli {

namespace {

std::string ThreadCodePage()
{
    CPINFOEXW info;
    if (!GetCPInfoExW(CP_THREAD_ACP, 0, &info)) return "unknown";
    return std::to_string(info.CodePage);
}

std::wstring ModulePath(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) throw CommandError("cannot find the path of tovrel.dll");
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // the path was cut short
    }
}

// The file version from the version resource, "a.b.c.d"; "unknown" when it has none.
std::string FileVersion(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "unknown";
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return "unknown";
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return "unknown";
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

}  // namespace

int RunReport()
{
    const HMODULE library = GetModuleHandleW(L"tovrel.dll");
    if (!library) throw CommandError("tovrel.dll is not loaded");
    const std::wstring path = ModulePath(library);
    WriteOutput("ANSI code page:        " + std::to_string(GetACP()) + "\n" +
                "Thread ANSI code page: " + ThreadCodePage() + "\n" +
                "Library:               " + MessageText(path) + "\n" +
                "Library version:       " + FileVersion(path) + "\n");
    return 0;
}

}  // namespace cli
}  // namespace tovrel
