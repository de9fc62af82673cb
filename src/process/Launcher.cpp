// The launcher: starts a program in a new console, waits for it with a time limit or
// not at all, and captures its standard output and error while it runs.
//
// The pipe is read while the program runs, so a program that writes more than the pipe
// holds runs to its end; the time limit still ends one that runs too long, and what it
// wrote until then is returned. With INFINITE the launcher reads to the end of the
// pipe and then waits for the program itself, so that the exit code is its real one.
#include "Process32Info.h"

#include "CapturePipe.h"
#include "PipeReader.h"
#include "Utf8Capture.h"
#include "framework/Handles.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using tovrel::framework::KernelHandle;
using tovrel::process::CapturePipe;
using tovrel::process::PipeReader;
using tovrel::process::Utf8Capture;

namespace {

// After the limit has terminated a program: how long to wait for it to be gone, and
// then to read what it left in the pipe (a child of its own may hold the pipe open).
const DWORD kTerminationWait = 5000;
const DWORD kDrainTime = 100;

class Deadline {
public:
    explicit Deadline(unsigned long limit) : m_infinite(limit == INFINITE), m_end(GetTickCount64() + limit) {}

    DWORD Remaining() const
    {
        if (m_infinite) return INFINITE;
        const ULONGLONG now = GetTickCount64();
        return now >= m_end ? 0 : static_cast<DWORD>(m_end - now);
    }
    bool Passed() const { return Remaining() == 0; }

private:
    bool m_infinite;
    ULONGLONG m_end;
};

// Decodes what the reader delivers until the pipe ends (true) or the deadline passes (false).
bool DecodeUntil(PipeReader& reader, Utf8Capture& capture, const Deadline& deadline)
{
    std::vector<std::string> blocks;
    for (;;) {
        if (deadline.Passed()) return false;
        switch (reader.Take(blocks, deadline.Remaining())) {
        case PipeReader::State::Blocks:
            for (const std::string& block : blocks) capture.Append(block.data(), block.size());
            blocks.clear();
            break;
        case PipeReader::State::End:
            return true;
        case PipeReader::State::TimedOut:
            return false;
        }
    }
}

bool EndsBy(const KernelHandle& process, const Deadline& deadline)
{
    return WaitForSingleObject(process.get(), deadline.Remaining()) == WAIT_OBJECT_0;
}

// What one launch did.
struct Launch {
    DWORD startTick = GetTickCount();
    bool pipeMade = true;
    BOOL started = FALSE;
    bool captured = false;
    std::wstring text;
};

// Reads the program's output while it runs (on the reader's thread, decoding on this
// one), within the deadline; terminates it if it is still running then. Returns
// whether it ended by itself.
bool CaptureUntilEnd(CapturePipe& pipe, const KernelHandle& process, const Deadline& deadline, Launch& launch)
{
    Utf8Capture capture;
    PipeReader reader(pipe);
    const bool pipeEnded = DecodeUntil(reader, capture, deadline);
    const bool ended = EndsBy(process, pipeEnded ? deadline : Deadline(0));
    if (!ended) {
        TerminateProcess(process.get(), 0);
        if (!pipeEnded) {
            WaitForSingleObject(process.get(), kTerminationWait);
            DecodeUntil(reader, capture, Deadline(kDrainTime));
        }
    }
    reader.Stop();
    DecodeUntil(reader, capture, Deadline(INFINITE));  // what was read before the stop
    launch.text = capture.Finish();
    launch.captured = true;
    return ended;
}

Launch Run(wchar_t* commandLine, unsigned long& exitCode, bool capture, unsigned long timeLimit, int hideWindow,
           const wchar_t* workingDirectory, int inheritHandles)
{
    Launch launch;
    CapturePipe pipe;
    if (capture && !pipe.Create()) {
        launch.pipeMade = false;
        return launch;
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    startup.hStdOutput = startup.hStdError = capture ? pipe.WriteEnd() : nullptr;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = static_cast<WORD>(hideWindow ? SW_HIDE : SW_SHOW);
    PROCESS_INFORMATION info = {};
    // No command line names no program: a start that fails.
    launch.started = commandLine && ::CreateProcessW(nullptr, commandLine, nullptr, nullptr, inheritHandles,
                                                     CREATE_NEW_CONSOLE, nullptr, workingDirectory, &startup, &info);
    const KernelHandle process(info.hProcess), thread(info.hThread);
    pipe.CloseWriteEnd();
    if (!launch.started || timeLimit == 0) return launch;

    const Deadline deadline(timeLimit);
    bool ended;
    if (capture) {
        ended = CaptureUntilEnd(pipe, process, deadline, launch);
    } else {
        ended = EndsBy(process, deadline);
        if (!ended) TerminateProcess(process.get(), 0);
    }
    DWORD code = 0;
    if (ended && GetExitCodeProcess(process.get(), &code)) exitCode = code;
    return launch;
}

// The timing line, then the captured text in brackets, or "--" when none was asked for.
void WriteTrace(const wchar_t* commandLine, const Launch& launch, bool outputAsked, const wchar_t* text)
{
    CString line;
    line.Format(L"%s  [use time = %dms]\n", commandLine ? commandLine : L"",
                static_cast<int>(GetTickCount() - launch.startTick));
    OutputDebugStringW(line);
    if (!outputAsked) {
        OutputDebugStringW(L"--\n");
        return;
    }
    OutputDebugStringW(L"[");
    if (text && *text) OutputDebugStringW(text);
    OutputDebugStringW(L"]\n");
}

wchar_t* HandOver(const std::wstring& text)
{
    wchar_t* buffer = new wchar_t[text.size() + 1];
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return buffer;
}

}  // namespace

int CProcess32Info::CreateProcessW(wchar_t* commandLine, unsigned long& exitCode, wchar_t** output,
                                   unsigned long timeLimit, int hideWindow, const wchar_t* workingDirectory,
                                   int inheritHandles)
{
    const Launch launch =
        Run(commandLine, exitCode, output != nullptr, timeLimit, hideWindow, workingDirectory, inheritHandles);
    if (!launch.pipeMade) return 0;
    if (launch.captured) *output = HandOver(launch.text);
    WriteTrace(commandLine, launch, output != nullptr, output ? *output : nullptr);
    return launch.started;
}

int CProcess32Info::CreateProcessAndWaitDone(wchar_t* commandLine, int hideWindow)
{
    unsigned long exitCode = 0;
    return CreateProcessW(commandLine, exitCode, nullptr, INFINITE, hideWindow, nullptr, 1);
}

int CProcess32Info::CreateProcessAndWaitDone(wchar_t* commandLine, unsigned long& exitCode, int hideWindow)
{
    return CreateProcessW(commandLine, exitCode, nullptr, INFINITE, hideWindow, nullptr, 1);
}

int CProcess32Info::CreateProcessAndWaitTime(wchar_t* commandLine, unsigned long& exitCode, unsigned long timeLimit,
                                             int hideWindow)
{
    return CreateProcessW(commandLine, exitCode, nullptr, timeLimit, hideWindow, nullptr, 1);
}

int CProcess32Info::CreateProcessAndWaitResult(wchar_t* commandLine, CString& output)
{
    // As the launcher with a captured buffer, but the text moves into the string whole.
    unsigned long exitCode = 0;
    Launch launch = Run(commandLine, exitCode, true, INFINITE, 1, nullptr, 1);
    output = launch.captured ? CString(std::move(launch.text)) : CString();
    if (!launch.pipeMade) return 0;
    WriteTrace(commandLine, launch, true, output);
    return launch.started;
}

int CProcess32Info::CreateProcessAndNoWait(wchar_t* commandLine, int hideWindow, const wchar_t* workingDirectory)
{
    unsigned long exitCode = 0;
    return CreateProcessW(commandLine, exitCode, nullptr, 0, hideWindow, workingDirectory, 0);
}
