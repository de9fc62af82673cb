// Pieces of the OS facts that the prerequisite checks share.
#pragma once

#include "framework/CString.h"

#include <windows.h>

namespace tovrel {
namespace sysinfo {

// The extended version record as GetVersionExW fills it; false if it fails.
bool ReadVersion(OSVERSIONINFOEXW& version);
// The Windows display line of CSystemInfo::GetOSInfo.
CString WindowsDisplayLine();
// IsWow64Process of kernel32, looked up once (a failed lookup is tried again); null
// where the platform lacks it.
using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
IsWow64ProcessFunction IsWow64ProcessAddress();

}  // namespace sysinfo
}  // namespace tovrel
