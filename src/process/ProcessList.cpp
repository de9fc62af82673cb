// The process list and the lookups by id, name and path.
#include "CommonOperation.h"
#include "Process32Info.h"
#include "ProcessOperation.h"

#include "ProcessSnapshot.h"
#include "framework/Handles.h"

#include <psapi.h>

#include <cwchar>

using tovrel::framework::KernelHandle;
using tovrel::process::WalkProcesses;

namespace {

const unsigned long kNoMatch = 0xFFFFFFFF;

// An empty name names no process (under Wine a process that is still being made is
// listed without one).
bool IsName(const wchar_t* name) { return name && *name; }

// The id of the first entry for which `matches` holds, else 0.
template <typename Matches>
unsigned long FirstMatch(Matches matches)
{
    unsigned long found = 0;
    WalkProcesses([&](const PROCESSENTRY32W& entry) {
        if (!matches(entry)) return true;
        found = entry.th32ProcessID;
        return false;
    });
    return found;
}

}  // namespace

CProcess32Info::CProcess32Info() = default;
CProcess32Info::~CProcess32Info() = default;
CProcess32Info& CProcess32Info::operator=(const CProcess32Info&) { return *this; }

CProcessOperation::CProcessOperation() = default;
CProcessOperation::CProcessOperation(const CProcessOperation&) = default;
CProcessOperation::~CProcessOperation() = default;
CProcessOperation& CProcessOperation::operator=(const CProcessOperation&) { return *this; }

int CProcess32Info::GetList(std::vector<PROCESSENTRY32W>& list)
{
    list.clear();
    WalkProcesses([&](const PROCESSENTRY32W& entry) {
        list.push_back(entry);
        return true;
    });
    return list.empty() ? 0 : 1;
}

int CProcess32Info::GetInfo(unsigned long processId, PROCESSENTRY32W& entry)
{
    int found = 0;
    WalkProcesses([&](const PROCESSENTRY32W& candidate) {
        if (candidate.th32ProcessID != processId) return true;
        entry = candidate;
        found = 1;
        return false;
    });
    return found;
}

unsigned long CProcess32Info::IsStartedProcess(const wchar_t* name)
{
    if (!IsName(name)) return 0;
    return FirstMatch([name](const PROCESSENTRY32W& entry) { return lstrcmpiW(entry.szExeFile, name) == 0; });
}

unsigned long CCommonOperation::GetProcessIDFromName(const wchar_t* name)
{
    // The entry the snapshot lists first is never compared.
    unsigned long found = kNoMatch;
    bool first = true;
    const bool any = WalkProcesses([&](const PROCESSENTRY32W& entry) {
        if (first) {
            first = false;
            return true;
        }
        if (!IsName(name) || std::wcscmp(entry.szExeFile, name) != 0) return true;
        found = entry.th32ProcessID;
        return false;
    });
    return any ? found : 0;
}

unsigned long CProcessOperation::GetProcessIDFromProcessName(const CString& name)
{
    if (name.IsEmpty()) return 0;
    return FirstMatch([&name](const PROCESSENTRY32W& entry) { return _wcsicmp(entry.szExeFile, name) == 0; });
}

int CProcess32Info::GetProcessFilePathByPId(unsigned long processId, CString& path)
{
    const KernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) return 0;
    HMODULE executable = nullptr;
    DWORD needed = 0;
    if (!EnumProcessModules(process.get(), &executable, sizeof executable, &needed)) return 0;
    // One unit more than the call may fill: a path cut to fit still ends in a zero.
    wchar_t buffer[MAX_PATH + 1] = {};
    if (GetModuleFileNameExW(process.get(), executable, buffer, MAX_PATH) == 0) return 0;
    path = buffer;
    return 1;
}
