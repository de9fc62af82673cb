// Processes: listing, stopping and running programs.
#include "Command.h"
#include "Io.h"

#include "Process32Info.h"
#include "TextFunctions.h"

#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace tovrel {
namespace cli {

namespace {

// A whole number argument, all digits.
unsigned long NumberArgument(const std::wstring& option, const std::wstring& text)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        throw UsageError(MessageText(option) + " needs a number, not '" + MessageText(text) + "'");
    const unsigned long long value = std::wcstoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull) throw UsageError(MessageText(option) + " " + MessageText(text) + " is too large");
    return static_cast<unsigned long>(value);
}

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

int RunKill(const Arguments& arguments)
{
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
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
    std::wstring quoted = L"\"";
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

int RunRun(const Arguments& arguments)
{
    unsigned long timeLimit = INFINITE;
    bool show = false;
    size_t i = 0;
    for (; i < arguments.size(); ++i) {
        if (arguments[i] == L"--timeout") {
            timeLimit = NumberArgument(arguments[i], ValueOf(arguments, i));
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

    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(0);
    // STILL_ACTIVE stays when the launcher leaves the exit code unwritten.
    unsigned long exitCode = STILL_ACTIVE;
    wchar_t* captured = nullptr;
    const int started =
        CProcess32Info::CreateProcessW(commandLine.data(), exitCode, &captured, timeLimit, show ? 0 : 1, nullptr, 1);
    const std::unique_ptr<wchar_t[]> owner(captured);
    if (!started) throw CommandError("cannot start " + MessageText(line));

    std::string text = captured ? MessageText(captured) : std::string();
    if (!text.empty() && text.back() != '\n') text += "\n";
    if (timeLimit == 0) text += "started, not waited for\n";
    else if (exitCode == STILL_ACTIVE) text += "ended by the time limit\n";
    else text += "exit code: " + std::to_string(exitCode) + "\n";
    WriteOutput(text);
    return 0;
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
        {"run", "Run a program, capture its output and report its exit code",
         "run [--timeout MS] [--show] COMMAND...",
         "Runs COMMAND (a program and its arguments) in a new console, hidden unless --show,\n"
         "and writes its standard output and error (read as UTF-8) to standard output in\n"
         "UTF-8, then \"exit code: N\", or \"ended by the time limit\" when it ran longer than\n"
         "--timeout MS milliseconds (default: no limit; 0: start it and do not wait).\n"
         "\"--\" ends the options: what follows is the command, even words starting with \"-\".",
         "run --timeout 5000 cmd /c dir",
         RunRun},
    };
}

}  // namespace cli
}  // namespace tovrel
