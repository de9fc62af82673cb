// The runner for a freshly downloaded program, which may still carry the ending of
// its download (".dat", ".download").
#include "ProcessOperation.h"
#include "framework/Handles.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

using tovrel::framework::KernelHandle;

namespace {

// Exact, case-sensitive comparison of the path's end.
bool EndsWith(const CString& path, const wchar_t* ending)
{
    const int length = static_cast<int>(std::wcslen(ending));
    return path.GetLength() >= length && std::wcscmp(path.GetString() + path.GetLength() - length, ending) == 0;
}

// The folder of the path with its final separator: up to the last "\", or else the
// last "/"; null when it has neither (the caller's folder).
CString FolderOf(const CString& path)
{
    int last = path.ReverseFind(L'\\');
    if (last < 0) last = path.ReverseFind(L'/');
    return last < 0 ? CString() : path.Left(last + 1);
}

const wchar_t* OrNull(const CString& text) { return text.IsEmpty() ? nullptr : text.GetString(); }

// Starts the file itself with `arguments` alone as the command line; the process
// handle, or null.
HANDLE StartDirectly(const CString& path, CString& arguments)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const CString folder = FolderOf(path);
    if (!::CreateProcessW(path, arguments.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, OrNull(folder),
                          &startup, &info))
        return nullptr;
    const KernelHandle thread(info.hThread);  // not needed: closed here
    return info.hProcess;
}

// Runs the file through the shell, without any message box on failure.
BOOL StartThroughShell(const CString& path, const CString& arguments, HANDLE& process)
{
    const CString folder = FolderOf(path);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = path;
    info.lpParameters = arguments;
    info.lpDirectory = OrNull(folder);
    info.nShow = SW_SHOWNORMAL;
    const BOOL result = ShellExecuteExW(&info);
    process = info.hProcess;
    return result;
}

}  // namespace

int CProcessOperation::RunProcess(CString path, void*& process, CString arguments)
{
    process = nullptr;
    if (EndsWith(path, L".dat") || EndsWith(path, L".download")) {
        process = StartDirectly(path, arguments);
        if (process) return 1;
    }
    if (EndsWith(path, L".dat")) {
        // Only the final ending changes: the folders on the way may hold ".dat" too.
        const CString copy = path.Left(path.GetLength() - 4) + L".exe";
        CopyFileW(path, copy, FALSE);
        path = copy;
    }
    HANDLE shellProcess = nullptr;
    const BOOL result = StartThroughShell(path, arguments, shellProcess);
    process = shellProcess;
    return result;
}
