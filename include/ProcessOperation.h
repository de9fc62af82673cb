// CProcessOperation: a process lookup by name, and the runner for a freshly
// downloaded program that may still carry its download ending.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

class TOVREL_API CProcessOperation {
public:
    CProcessOperation();
    CProcessOperation(const CProcessOperation& other);
    virtual ~CProcessOperation();
    CProcessOperation& operator=(const CProcessOperation& other);

    // The id of the first process whose executable name equals `name` by _wcsicmp, else 0.
    static unsigned long GetProcessIDFromProcessName(const CString& name);

    // Starts the program at `path` with `arguments` as its whole command line, in the
    // program's folder. A path ending in ".dat" or ".download" is started directly;
    // any other path, or one whose direct start failed, goes to the shell, a ".dat"
    // file as a copy of it whose ending is ".exe". The new process handle (null if
    // none) goes to `process`, which the caller closes. Nonzero if something started.
    static int RunProcess(CString path, void*& process, CString arguments);
};
