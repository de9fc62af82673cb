// Terminations by id, by executable name, and by a fragment of the full path with
// kept suffixes. Each terminates with exit code 0 and does not wait.
#include "CommonOperation.h"
#include "Process32Info.h"

#include "ProcessSnapshot.h"
#include "framework/Handles.h"

#include <vector>

using tovrel::framework::KernelHandle;
using tovrel::process::WalkProcesses;

namespace {

KernelHandle OpenForTermination(DWORD processId)
{
    return KernelHandle(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
}

bool Terminate(const KernelHandle& process) { return process && TerminateProcess(process.get(), 0); }

// An empty name names no process (under Wine a process that is still being made is
// listed without one), so it matches none.
bool NameMatches(const PROCESSENTRY32W& entry, const wchar_t* name)
{
    return *name && lstrcmpiW(entry.szExeFile, name) == 0;
}

// Whether the (upper-cased) path ends in one of the "|"-separated suffixes, compared
// without regard to case. An empty piece is the end of every path.
bool EndsInKeptSuffix(const CString& path, const wchar_t* keptSuffixes)
{
    if (!keptSuffixes || !*keptSuffixes) return false;
    std::vector<CString> suffixes;
    CCommonOperation::SplitString(keptSuffixes, suffixes, L"|");
    for (const CString& suffix : suffixes) {
        if (lstrcmpiW(path.Right(suffix.GetLength()), suffix) == 0) return true;
    }
    return false;
}

}  // namespace

int CProcess32Info::CloseProcess(unsigned long processId)
{
    return Terminate(OpenForTermination(processId)) ? 1 : 0;
}

int CProcess32Info::CloseProcess(const wchar_t* name)
{
    if (!name) return 0;
    int result = 0;
    WalkProcesses([&](const PROCESSENTRY32W& entry) {
        if (NameMatches(entry, name) && Terminate(OpenForTermination(entry.th32ProcessID))) result = 1;
        return true;
    });
    return result;
}

int CProcess32Info::CloseProcess(const wchar_t* name, const wchar_t* pathFragment, const wchar_t* keptSuffixes)
{
    if (!pathFragment || !*pathFragment) return 0;
    CString fragment(pathFragment);
    fragment.MakeUpper();
    int result = 0;
    WalkProcesses([&](const PROCESSENTRY32W& entry) {
        if (name && !NameMatches(entry, name)) return true;
        const KernelHandle process = OpenForTermination(entry.th32ProcessID);
        if (!process) return true;
        CString path;
        if (!GetProcessFilePathByPId(entry.th32ProcessID, path)) return true;
        path.MakeUpper();
        if (path.Find(fragment) < 0 || EndsInKeptSuffix(path, keptSuffixes)) return true;
        if (Terminate(process)) result = 1;
        return true;
    });
    return result;
}

int CProcess32Info::CloseProcessByPath(const wchar_t* pathFragment, const wchar_t* keptSuffixes)
{
    return CloseProcess(nullptr, pathFragment, keptSuffixes);
}
