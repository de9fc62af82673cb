// The launcher: starts a program in a new console, waits for it with a time limit or
// not at all, and captures its standard output and error while it runs.
//
// The pipe is read while the program runs, so a program that writes more than the pipe
// holds runs to its end; the time limit still ends one that runs too long, and what it
// wrote until then is returned. With INFINITE the launcher reads to the end of the
// pipe and then waits for the program itself, so that the exit code is its real one.
//
// The text is decoded into reserved address space as it arrives: a CString result takes
// that block over as it is, the caller's new[] buffer gets a copy. When memory runs out the launch fails
// (result 0, the output as it was) and the program still runs to its end and is waited
// for; no exception leaves.
#include "Process32Info.h"

#include "CapturePipe.h"
#include "PipeReader.h"
#include "Utf8Capture.h"
#include "framework/Handles.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

using tovrel::framework::KernelHandle;
using tovrel::process::CapturePipe;
using tovrel::process::PipeReader;
using tovrel::process::TextArena;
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

// Decodes what the reader delivers until the pipe ends (true) or the deadline passes
// (false). A capture that has run out of memory passes the bytes over, so that the
// program still runs to its end.
bool DecodeUntil(PipeReader& reader, Utf8Capture& capture, const Deadline& deadline)
{
    for (;;) {
        if (deadline.Passed()) return false;
        char* data = nullptr;
        size_t size = 0;
        switch (reader.Take(data, size, deadline.Remaining())) {
        case PipeReader::State::Block:
            capture.Append(data, size);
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
    // The output was read (to its end, or until the limit) and decoded whole.
    bool captured = false;
};

// Reads the program's output while it runs (each block decoded while the next is
// read), within the deadline; terminates it if it is still running then. Returns
// whether it ended by itself. The capture is whole unless memory ran out.
bool CaptureUntilEnd(CapturePipe& pipe, const KernelHandle& process, const Deadline& deadline, Utf8Capture& capture)
{
    static_assert(PipeReader::kHeadroom >= Utf8Capture::kHeadroom, "room before each block for a carried sequence");
    PipeReader reader(pipe);
    if (!reader.Start()) {
        // No reader, no capture: the program is ended rather than left blocked on a full pipe.
        capture.Fail();
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), kTerminationWait);
        return false;
    }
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
    capture.Finish();
    return ended;
}

// `capture` null: no output asked for.
Launch Run(wchar_t* commandLine, unsigned long& exitCode, Utf8Capture* capture, unsigned long timeLimit,
           int hideWindow, const wchar_t* workingDirectory, int inheritHandles)
{
    Launch launch;
    CapturePipe pipe;
    if (capture && (!capture->Good() || !pipe.Create())) {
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
        ended = CaptureUntilEnd(pipe, process, deadline, *capture);
        launch.captured = capture->Good();
    } else {
        ended = EndsBy(process, deadline);
        if (!ended) TerminateProcess(process.get(), 0);
    }
    DWORD code = 0;
    if (ended && GetExitCodeProcess(process.get(), &code)) exitCode = code;
    return launch;
}

// Whether anything receives the debugger output channel: a debugger of this process, or
// a debug monitor that has the channel's shared buffer open.
bool SomeoneListens()
{
    if (IsDebuggerPresent()) return true;
    for (const wchar_t* name : {L"DBWIN_BUFFER", L"Global\\DBWIN_BUFFER"}) {
        const KernelHandle buffer(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
        if (buffer) return true;
    }
    return false;
}

// Passes long text to the debugger channel in pieces: the channel makes a narrow copy
// of what it is given, which for a long capture would be a second copy of it. Each
// piece costs a conversion and an exception raised, about as much as the capture
// itself for a long text, so a text of more than one piece goes only where someone
// listens.
void TraceText(const wchar_t* text, size_t length)
{
    const size_t kPiece = 64 * 1024;
    if (length > kPiece && !SomeoneListens()) return;
    std::wstring piece;
    while (length > 0) {
        size_t count = length < kPiece ? length : kPiece;
        if (count < length && text[count - 1] >= 0xD800 && text[count - 1] < 0xDC00) --count;  // keep pairs whole
        if (count == length && text[count] == 0) {
            OutputDebugStringW(text);
        } else {
            try {
                piece.assign(text, count);
            } catch (const std::bad_alloc&) {
                return;
            }
            OutputDebugStringW(piece.c_str());
        }
        text += count;
        length -= count;
    }
}

// The timing line, then the captured text in brackets, or "--" when none was asked for.
void WriteTrace(const wchar_t* commandLine, const Launch& launch, bool outputAsked, const wchar_t* text,
                size_t length)
{
    wchar_t timing[64];
    std::swprintf(timing, sizeof timing / sizeof timing[0], L"  [use time = %dms]\n",
                  static_cast<int>(GetTickCount() - launch.startTick));
    // The command line and the timing as one message, as the format "%s  [use time = %dms]\n" gives it.
    const size_t lineLength = commandLine ? std::wcslen(commandLine) : 0;
    std::wstring line;
    try {
        line.reserve(lineLength + std::wcslen(timing));
        line.append(commandLine ? commandLine : L"").append(timing);
        OutputDebugStringW(line.c_str());
    } catch (const std::bad_alloc&) {
    }
    if (!outputAsked) {
        OutputDebugStringW(L"--\n");
        return;
    }
    OutputDebugStringW(L"[");
    if (text && length > 0) TraceText(text, length);
    OutputDebugStringW(L"]\n");
}

size_t LengthOf(const wchar_t* text) { return text ? std::wcslen(text) : 0; }

// Moves the text into `out` (room for its length), piece by piece, giving the arena's
// pages back behind it: the last copy of the text.
void MoveText(TextArena& text, wchar_t* out)
{
    const size_t kPiece = 1024 * 1024;
    const wchar_t* const in = text.Text();
    for (size_t done = 0; done < text.Length();) {
        const size_t count = text.Length() - done < kPiece ? text.Length() - done : kPiece;
        std::memcpy(out + done, in + done, count * sizeof(wchar_t));
        done += count;
        text.ReleaseBefore(done);
    }
}

// The caller's buffer, released with delete[]; null when memory runs out.
wchar_t* HandOver(TextArena& text)
{
    wchar_t* const buffer = new (std::nothrow) wchar_t[text.Length() + 1];
    if (!buffer) return nullptr;
    MoveText(text, buffer);
    buffer[text.Length()] = 0;
    return buffer;
}

// The string takes the text over where it was collected; false, with the string
// empty, when memory runs out.
bool HandOver(TextArena& text, CString& output) { return text.HandOver(output); }

}  // namespace

// Out of memory, the capture fails as a start does: result 0, the output untouched; the
// program has still ended (or been ended by the limit) and been waited for.
int CProcess32Info::CreateProcessW(wchar_t* commandLine, unsigned long& exitCode, wchar_t** output,
                                   unsigned long timeLimit, int hideWindow, const wchar_t* workingDirectory,
                                   int inheritHandles)
{
    Utf8Capture capture;
    const Launch launch =
        Run(commandLine, exitCode, output ? &capture : nullptr, timeLimit, hideWindow, workingDirectory, inheritHandles);
    if (!launch.pipeMade) return 0;
    bool whole = true;
    if (launch.captured) {
        wchar_t* const text = HandOver(capture.Text());
        if (text) *output = text;
        else whole = false;
    } else if (output && launch.started && timeLimit != 0) {
        whole = false;  // memory ran out while it was read
    }
    WriteTrace(commandLine, launch, output != nullptr, output ? *output : nullptr, output ? LengthOf(*output) : 0);
    return whole ? launch.started : 0;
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
    // As the launcher with a captured buffer, but the text moves into the string directly.
    unsigned long exitCode = 0;
    Utf8Capture capture;
    const Launch launch = Run(commandLine, exitCode, &capture, INFINITE, 1, nullptr, 1);
    const bool whole = launch.captured && HandOver(capture.Text(), output);
    if (!whole) output.Empty();
    if (!launch.pipeMade) return 0;
    WriteTrace(commandLine, launch, true, output.GetString(), static_cast<size_t>(output.GetLength()));
    return whole ? launch.started : 0;
}

int CProcess32Info::CreateProcessAndNoWait(wchar_t* commandLine, int hideWindow, const wchar_t* workingDirectory)
{
    unsigned long exitCode = 0;
    return CreateProcessW(commandLine, exitCode, nullptr, 0, hideWindow, workingDirectory, 0);
}
