// CProcess32Info: the process list, lookups and terminations, and the program launcher
// with time limits and output capture. Every operation is static and takes a fresh
// snapshot of the process list where it needs one; nothing is kept between calls.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include "framework/Platform.h"
#include <tlhelp32.h>

#include <vector>

class TOVREL_API CProcess32Info {
public:
    CProcess32Info();
    ~CProcess32Info();
    CProcess32Info& operator=(const CProcess32Info& other);

    // Empties `list`, then appends every snapshot entry in order. 1 if any was read.
    static int GetList(std::vector<PROCESSENTRY32W>& list);
    // The first entry with this id, copied whole into `entry`; 0 (entry untouched) if none.
    static int GetInfo(unsigned long processId, PROCESSENTRY32W& entry);
    // The id of the first process whose executable name equals `name` by lstrcmpiW, else 0.
    static unsigned long IsStartedProcess(const wchar_t* name);
    // The full path of the process's executable (at most 259 characters); 1 on success,
    // 0 with `path` unchanged when the process cannot be opened or read.
    static int GetProcessFilePathByPId(unsigned long processId, CString& path);

    // Terminations, with exit code 0 and without waiting for the process to end; each
    // returns 1 if at least one process was terminated.
    static int CloseProcess(unsigned long processId);
    // Every process whose executable name equals `name` by lstrcmpiW.
    static int CloseProcess(const wchar_t* name);
    // Every process that passes the name filter (null: all), whose full path contains
    // `pathFragment` (any case; required) and does not end in one of the "|"-separated
    // `keptSuffixes` (any case; null or empty: none kept).
    static int CloseProcess(const wchar_t* name, const wchar_t* pathFragment, const wchar_t* keptSuffixes);
    static int CloseProcessByPath(const wchar_t* pathFragment, const wchar_t* keptSuffixes);

    // Starts `commandLine` in a new console and, by `timeLimit` in milliseconds, does not
    // wait (0), waits until the program ends (INFINITE) or waits at most that long and
    // then terminates it (exit code 0; only that process, not programs it started).
    // Nonzero if the program started.
    //
    // `commandLine` must be a writable, zero-terminated buffer (the platform may change
    // it while it starts the program): an array, not a string literal.
    //
    // `exitCode` is written only when the program was waited for and ended by itself.
    // So a caller tells that the time limit ended the program by setting `exitCode` to a
    // value the program never gives, such as 0xFFFFFFFF, before the call: still that value
    // after a nonzero result with a time limit, the limit ended it.
    //
    // With `output` non-null, standard output and standard error go to one pipe and arrive
    // as one text, interleaved as the program wrote them, decoded as UTF-8 (bytes that are
    // not UTF-8 become U+FFFD; zero bytes are left out); a new zero-terminated buffer with
    // it (freed by the caller with delete[]) is stored in *output, also when the time limit
    // ended the program (what it wrote until then), but not with a time limit of 0. A
    // program that writes in the ANSI code page comes out garbled: decode such output
    // yourself from a pipe of your own. 0, with *output untouched, when the pipe cannot be
    // made.
    //
    // `hideWindow` nonzero starts the window hidden. `workingDirectory` null: the
    // caller's. `inheritHandles` goes to the platform. A timing trace, and the captured
    // text, go to the debugger output channel.
    static int CreateProcessW(wchar_t* commandLine, unsigned long& exitCode, wchar_t** output,
                              unsigned long timeLimit, int hideWindow, const wchar_t* workingDirectory,
                              int inheritHandles);
    // The common cases of the launcher.
    static int CreateProcessAndWaitDone(wchar_t* commandLine, int hideWindow);
    static int CreateProcessAndWaitDone(wchar_t* commandLine, unsigned long& exitCode, int hideWindow);
    static int CreateProcessAndWaitTime(wchar_t* commandLine, unsigned long& exitCode, unsigned long timeLimit,
                                        int hideWindow);
    // Hidden, waits until the program ends, output captured as above; `output` is empty
    // when it did not start.
    static int CreateProcessAndWaitResult(wchar_t* commandLine, CString& output);
    // Handles not inherited, no wait.
    static int CreateProcessAndNoWait(wchar_t* commandLine, int hideWindow, const wchar_t* workingDirectory);
};
