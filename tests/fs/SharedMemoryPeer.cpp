// A peer process for the shared-memory tests, started by them:
//   fs_shm_peer write NAME TEXT READY-EVENT DONE-EVENT
//     writes TEXT with its terminating zero, signals READY-EVENT and keeps the block
//     until DONE-EVENT is signalled (at most 60 seconds);
//   fs_shm_peer read NAME EXPECTED
//     reads the text; exit code 0 when it is EXPECTED, 3 when it differs, 4 when nothing was read.
// It also serves the folder tests, run from a copy in a deep folder:
//   fs_shm_peer folders
//     exit code 16 + 1 if CCommonOperation::GetExeFileDirectory is empty + 2 if the free
//     GetExeFileDirectory is empty.
#include "CommonOperation.h"
#include "FileMapping.h"
#include "FolderFunctions.h"

#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc == 6 && std::wcscmp(argv[1], L"write") == 0) {
        CFileMapping mapping;
        const CString text(argv[3]);
        if (!mapping.WriteData(argv[2], text, (text.GetLength() + 1) * 2)) return 2;
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
        HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
        if (!ready || !done) return 5;
        SetEvent(ready);
        WaitForSingleObject(done, 60000);
        CloseHandle(ready);
        CloseHandle(done);
        return 0;
    }
    if (argc == 4 && std::wcscmp(argv[1], L"read") == 0) {
        CFileMapping mapping;
        CString text;
        if (!mapping.ReadData(argv[2], text)) return 4;
        return text == argv[3] ? 0 : 3;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"folders") == 0)
        return 16 + (CCommonOperation::GetExeFileDirectory().IsEmpty() ? 1 : 0) + (GetExeFileDirectory().IsEmpty() ? 2 : 0);
    return 1;
}
