// The walk over a fresh snapshot of the process list that the lookups and the
// terminations share.
#pragma once

#include "framework/Handles.h"

#include <windows.h>
#include <tlhelp32.h>

namespace tovrel {
namespace process {

// Calls visit(entry) for each entry of a new snapshot, in snapshot order, until it
// returns false. Returns false when the snapshot cannot be taken or has no first entry.
template <typename Visit>
bool WalkProcesses(Visit visit)
{
    const framework::FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) return false;
    do {
        if (!visit(static_cast<const PROCESSENTRY32W&>(entry))) break;
    } while (Process32NextW(snapshot.get(), &entry));
    return true;
}

}  // namespace process
}  // namespace tovrel
