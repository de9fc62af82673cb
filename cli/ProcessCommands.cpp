// Processes: listing, stopping and running programs.
#include "Command.h"
#include "Encoding.h"
#include "Io.h"

#include "Process32Info.h"
#include "TextFunctions.h"

#include <windows.h>

#include "framework/Handles.h"

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace tovrel {
namespace cli {

namespace {

// A whole number argument, all digits.
unsigned long NumberArgument(const std::wstring& option, const std::wstring& text)
{
    // Ten digits are enough for 4294967295 and too few to overflow the 64-bit conversion below;
    // 9999999999 passes here and fails the range check. The digit test also keeps out the signs
    // and leading spaces that wcstoull would accept.
    if (text.empty() || text.size() > 10 || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        throw UsageError(MessageText(option) + " needs a number, not '" + MessageText(text) + "'");
    const unsigned long long value = std::wcstoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull) throw UsageError(MessageText(option) + " " + MessageText(text) + " is too large");
    return static_cast<unsigned long>(value);
}

// Moves the caller's index on to the value, so that the caller's loop goes on with the word after
// it. The value is taken as it stands, even when it starts with "-"; an option that comes last has
// none and throws.
const std::wstring& ValueOf(const Arguments& arguments, size_t& i)
{
    if (i + 1 == arguments.size()) throw UsageError(MessageText(arguments[i]) + " needs a value");
    return arguments[++i];
}

// --- ps ---

int RunPs(const Arguments& arguments)
{
    RejectOptions(arguments);
    if (!arguments.empty()) throw UsageError("ps takes no arguments");
    std::vector<PROCESSENTRY32W> list;
    if (!CProcess32Info::GetList(list)) throw CommandError("cannot list the processes");
    std::string text;
    for (const PROCESSENTRY32W& entry : list) {
        CString path;
        CProcess32Info::GetProcessFilePathByPId(entry.th32ProcessID, path);
        text += std::to_string(entry.th32ProcessID) + "\t" + MessageText(entry.szExeFile) + "\t" +
                MessageText(path.Str()) + "\n";
    }
    WriteOutput(text);
    return 0;
}

// --- kill ---

int RunKill(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--pid", L"--name", L"--path", L"--keep"});
    bool hasPid = false, hasName = false, hasPath = false, hasKeep = false;
    unsigned long pid = 0;
    std::wstring name, path, keep;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& option = arguments[i];
        if (option == L"--pid") {
            pid = NumberArgument(option, ValueOf(arguments, i));
            hasPid = true;
        } else if (option == L"--name") {
            name = ValueOf(arguments, i);
            hasName = true;
        } else if (option == L"--path") {
            path = ValueOf(arguments, i);
            hasPath = true;
        } else if (option == L"--keep") {
            keep = ValueOf(arguments, i);
            hasKeep = true;
        } else {
            throw UsageError((IsOption(option) ? "unknown option '" : "unknown argument '") + MessageText(option) + "'");
        }
    }
    if (hasPid + hasName + hasPath != 1) throw UsageError("give one of --pid, --name and --path");
    if (hasKeep && !hasPath) throw UsageError("--keep goes with --path");
    if ((hasName && name.empty()) || (hasPath && path.empty())) throw UsageError("an empty name or path names nothing");

    const int terminated = hasPid    ? CProcess32Info::CloseProcess(pid)
                           : hasName ? CProcess32Info::CloseProcess(name.c_str())
                                     : CProcess32Info::CloseProcessByPath(path.c_str(), keep.c_str());
    if (!terminated) throw CommandError("no process was terminated");
    return 0;
}

// --- run ---

// One word of a command line, quoted so that the program's argument parser gives it
// back as it stands.
std::wstring QuotedWord(const std::wstring& word)
{
    // Backslashes alone need no quotes, so C:\Apps\x.exe passes unchanged. An empty word does need
    // them, or it would vanish from the command line.
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
    std::wstring quoted = L"\"";
    // Backslashes are counted and held back, because how many to write depends on the next
    // character: before an ordinary one they stay as they are, so a\b c becomes "a\b c".
    size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');  // before the closing quote
    return quoted + L"\"";
}

// A program started in a job of its own, so that ending the job ends every process the
// program started too; its standard output and error are read on a thread of their own
// while it runs.
class Launch {
public:
    // Starts `commandLine`: its window hidden unless `show`; output captured unless `detached`.
    Launch(std::wstring commandLine, bool show, bool detached)
    {
        if (!detached) {
            SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
            HANDLE read = nullptr, write = nullptr;
            if (!CreatePipe(&read, &write, &inheritable, 0)) throw CommandError("cannot make a pipe: " + SystemErrorText(GetLastError()));
            m_read.reset(read);
            m_write.reset(write);
            SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
            HANDLE input = nullptr;
            // The program reads this program's standard input.
            if (DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(), &input, 0,
                                TRUE, DUPLICATE_SAME_ACCESS))
                m_input.reset(input);
        }
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW | (detached ? 0 : STARTF_USESTDHANDLES);
        startup.wShowWindow = static_cast<WORD>(show ? SW_SHOW : SW_HIDE);
        startup.hStdInput = m_input.get();
        startup.hStdOutput = startup.hStdError = m_write.get();
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(0);
        PROCESS_INFORMATION started = {};
        const DWORD flags = CREATE_NEW_CONSOLE | CREATE_SUSPENDED;
        BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, !detached, flags | CREATE_BREAKAWAY_FROM_JOB,
                                 nullptr, nullptr, &startup, &started);
        if (!ok && GetLastError() == ERROR_ACCESS_DENIED)  // this program's own job allows no breakaway
            ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, !detached, flags, nullptr, nullptr, &startup,
                                &started);
        if (!ok) throw CommandError("cannot start " + MessageText(commandLine) + ": " + SystemErrorText(GetLastError()));
        m_process.reset(started.hProcess);
        framework::KernelHandle thread(started.hThread);
        m_write.reset();  // the program holds the write end now
        m_input.reset();
        if (!detached) {
            m_job.reset(CreateJobObjectW(nullptr, nullptr));
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (m_job)
                SetInformationJobObject(m_job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
            if (m_job && !AssignProcessToJobObject(m_job.get(), m_process.get())) m_job.reset();
            m_reader = std::thread([this] { ReadOutput(); });
        }
        ResumeThread(thread.get());
    }
    ~Launch()
    {
        if (m_reader.joinable()) {
            EndTree();
            m_reader.join();
        }
    }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // Waits until the program and everything holding its output have ended, at most
    // `limit` milliseconds (INFINITE: no limit). False when the limit came first.
    bool Wait(DWORD limit)
    {
        const DWORD start = GetTickCount();
        if (WaitForSingleObject(m_process.get(), limit) == WAIT_TIMEOUT) return false;
        const DWORD used = GetTickCount() - start;
        const DWORD rest = limit == INFINITE ? INFINITE : used >= limit ? 0 : limit - used;
        // The output ends when the last process holding it (a child of the program) ends.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (rest == INFINITE) m_ended.wait(lock, [this] { return m_outputEnded; });
        else if (!m_ended.wait_for(lock, std::chrono::milliseconds(rest), [this] { return m_outputEnded; })) return false;
        return true;
    }
    // Ends the program and every process it started.
    void EndTree()
    {
        if (m_job) TerminateJobObject(m_job.get(), 1);
        else TerminateProcess(m_process.get(), 1);
    }
    // The output so far; call after the reader is done (Finish).
    std::string Finish()
    {
        if (m_reader.joinable()) m_reader.join();
        return m_output;
    }
    unsigned long ExitCode() const
    {
        DWORD code = 0;
        GetExitCodeProcess(m_process.get(), &code);
        return code;
    }

private:
    void ReadOutput()
    {
        char chunk[4096];
        DWORD read = 0;
        while (ReadFile(m_read.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) m_output.append(chunk, read);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputEnded = true;
        m_ended.notify_all();
    }

    framework::FileHandle m_read, m_write;
    framework::KernelHandle m_input, m_process, m_job;
    std::string m_output;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_outputEnded = false;
    std::thread m_reader;  // last: started once the members above exist
};

// Output as text: UTF-8 when it is UTF-8, else in the code page of the program's
// console (which the programs of this system write in).
std::wstring OutputText(const std::string& bytes)
{
    bool exact = true;
    return DecodeBytes(IsUtf8(bytes) ? kCodePageUtf8 : GetOEMCP(), bytes.data(), bytes.size(), exact);
}

const int kExitTimeLimit = 124;

int RunRun(const Arguments& arguments)
{
    unsigned long timeLimit = INFINITE;
    bool show = false;
    size_t i = 0;
    for (; i < arguments.size(); ++i) {
        if (arguments[i] == L"--timeout") {
            const std::wstring& option = arguments[i];
            timeLimit = NumberArgument(option, ValueOf(arguments, i));
        } else if (arguments[i].compare(0, 10, L"--timeout=") == 0) {
            timeLimit = NumberArgument(L"--timeout", arguments[i].substr(10));
        } else if (arguments[i] == L"--show") {
            show = true;
        } else if (arguments[i] == L"--") {
            ++i;
            break;
        } else if (IsOption(arguments[i])) {
            throw UsageError("unknown option '" + MessageText(arguments[i]) + "'");
        } else {
            break;
        }
    }
    if (i == arguments.size()) throw UsageError("no command to run");
    std::wstring line;
    for (; i < arguments.size(); ++i) line += (line.empty() ? L"" : L" ") + QuotedWord(arguments[i]);

    if (timeLimit == 0) {
        Launch launch(line, show, true);
        WriteError("tovrel run: started, not waited for\n");
        return 0;
    }
    Launch launch(line, show, false);
    const bool ended = launch.Wait(timeLimit);
    if (!ended) launch.EndTree();
    std::string text = MessageText(OutputText(launch.Finish()));
    if (!text.empty() && text.back() != '\n') text += "\n";
    WriteOutput(text);
    if (!ended) {
        WriteError("tovrel run: ended by the time limit of " + std::to_string(timeLimit) + " ms\n");
        return kExitTimeLimit;
    }
    const unsigned long code = launch.ExitCode();
    if (code != 0) WriteError("tovrel run: exit code " + std::to_string(code) + "\n");
    return static_cast<int>(code);
}

}  // namespace

std::vector<Command> ProcessCommands()
{
    return {
        {"ps", "List the processes: id, name and full path", "ps",
         "One line per process, in the order of the system's list: id, executable name and\n"
         "full path (empty when it cannot be read), separated by tabs, in UTF-8.",
         "ps",
         RunPs},
        {"kill", "Terminate processes by id, name or path",
         "kill --pid N\n"
         "kill --name NAME\n"
         "kill --path FRAGMENT [--keep SUFFIXES]",
         "--pid N      the process with this id\n"
         "--name NAME  every process of this executable name (any case)\n"
         "--path FRAGMENT\n"
         "             every process whose full path holds FRAGMENT (any case)\n"
         "--keep SUFFIXES\n"
         "             except those whose path ends in one of these \"|\"-separated endings\n"
         "Exit code 1 when no process was terminated.",
         "kill --name notepad.exe\n"
         "kill --path C:\\Apps\\Client\\ --keep \"updater.exe|helper.exe\"",
         RunKill},
        {"run", "Run a program, capture its output and exit with its exit code",
         "run [--timeout MS] [--show] COMMAND...",
         "Runs COMMAND (a program and its arguments) in a new console, hidden unless --show,\n"
         "and writes its standard output and error to standard output (read as UTF-8 when\n"
         "they are UTF-8, else in the console's code page) in the output encoding.\n"
         "Exits with the program's exit code (and says it on standard error when it is not\n"
         "0), or 124 when it ran longer than --timeout MS milliseconds: then the program\n"
         "and every process it started are ended. Default: no limit; 0: start it and do\n"
         "not wait.\n"
         "\"--\" ends the options: what follows is the command, even words starting with \"-\".",
         "run --timeout 5000 cmd /c dir",
         RunRun},
    };
}

}  // namespace cli
}  // namespace tovrel
