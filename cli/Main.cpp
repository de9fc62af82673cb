// tovrel: the library's capabilities on the command line, one subcommand each.
// Exit codes: 0 success, 1 the command failed, 2 the arguments were wrong.
#include "Command.h"
#include "Io.h"
#include "TovrelVersion.h"

#include <windows.h>
#include <shellapi.h>

#include <exception>

namespace tovrel {
namespace cli {

namespace {

const int kExitFailure = 1;
const int kExitUsage = 2;

// Joins the command families into one table. The order here is the order in the program's help,
// and FindCommand returns the first entry that matches a name.
std::vector<Command> AllCommands()
{
    std::vector<Command> commands;
    for (auto family : {TextCommands, LogCommands, SettingsCommands, ProcessCommands, RegistryCommands,
                        HashCommands, WebCommands, XmlCommands, FsCommands, SysCommands,
                        ShortcutCommands, DesktopCommands}) {
        for (const Command& command : family()) commands.push_back(command);
    }
    return commands;
}

// The program's arguments after its name, as UTF-16 whatever the ANSI code page.
Arguments CommandLineArguments()
{
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return Arguments();
    const framework::LocalMemory owner(words);
    return Arguments(words + (count > 0 ? 1 : 0), words + count);
}

bool IsHelpOption(const std::wstring& argument)
{
    return argument == L"--help" || argument == L"-h";
}

// The result points into `commands`, so that vector must outlive it and stay unchanged; null means
// no such command. The typed name is converted because the table holds narrow strings.
const Command* FindCommand(const std::vector<Command>& commands, const std::wstring& name)
{
    for (const Command& command : commands)
        if (MessageText(name) == command.name) return &command;
    return nullptr;
}

std::string ProgramHelp(const std::vector<Command>& commands)
{
    std::string text =
        "usage: tovrel COMMAND [ARGUMENTS]\n"
        "       tovrel          (no arguments: the code pages, path and version of the library)\n"
        "       tovrel --version\n"
        "       tovrel --ansi COMMAND [ARGUMENTS]   (text in the ANSI code page, not UTF-8)\n"
        "\n"
        "Commands:\n";
    for (const Command& command : commands) {
        std::string name = command.name;
        name.resize(name.size() < 12 ? 12 : name.size() + 1, ' ');
        text += "  " + name + command.summary + "\n";
    }
    text +=
        "\n"
        "Input is read from a FILE argument, or from standard input where FILE is absent\n"
        "or \"-\"; results go to standard output; an error is one line on standard error.\n"
        "Text is written in UTF-8 (--ansi or TOVREL_OUTPUT=ansi: the ANSI code page).\n"
        "No file is overwritten or rewritten unless asked (--force, --overwrite, OUT).\n"
        "Exit codes: 0 success, 1 the operation failed or was incomplete, 2 bad usage;\n"
        "run exits with the program's exit code, 124 when its time limit ended it.\n"
        "Run 'tovrel help COMMAND' or 'tovrel COMMAND --help' for the arguments of a command.\n";
    return text;
}

// "LABEL tovrel LINE" for the first of `lines`, the others "tovrel LINE" under it.
std::string CommandLines(const std::string& label, const std::string& lines)
{
    std::string text;
    size_t start = 0;
    for (;;) {
        const size_t end = lines.find('\n', start);
        // Later lines are indented by the width of the label: under "usage: " they start with
        // seven spaces. On the last line `end` is npos, and substr cuts the oversized count at the
        // end of the text.
        text += (start == 0 ? label : std::string(label.size(), ' ')) + "tovrel " + lines.substr(start, end - start) + "\n";
        if (end == std::string::npos) return text;
        start = end + 1;
    }
}

std::string CommandHelp(const Command& command)
{
    std::string text = CommandLines("usage: ", command.usage) + command.summary + ".\n";
    if (*command.details) text += std::string("\n") + command.details + "\n";
    return text + "\n" + CommandLines("example: ", command.example);
}

// Turns what a command throws into a message and an exit code. The usage handler stands first, so
// that wrong arguments give code 2 and a pointer to the help, while other exceptions give code 1.
int RunCommand(const Command& command, const Arguments& arguments)
{
    const std::string prefix = std::string("tovrel ") + command.name + ": ";
    try {
        return command.run(arguments);
    } catch (const UsageError& error) {
        WriteError(prefix + error.what() + " (see 'tovrel help " + command.name + "')\n");
        return kExitUsage;
    } catch (const std::exception& error) {
        WriteError(prefix + error.what() + "\n");
        return kExitFailure;
    }
}

int ShowReport()
{
    try {
        return RunReport();
    } catch (const std::exception& error) {
        WriteError(std::string("tovrel: ") + error.what() + "\n");
        return kExitFailure;
    }
}

// Shared by 'tovrel NAME' and 'tovrel help NAME', so that a mistyped name gets the same message
// and exit code either way.
int UnknownCommand(const std::wstring& name)
{
    WriteError("tovrel: unknown command '" + MessageText(name) + "' (see 'tovrel --help')\n");
    return kExitUsage;
}

int Run(Arguments arguments)
{
    // Options of the program itself come before the command.
    bool ansi = false;
    while (!arguments.empty() && arguments[0] == L"--ansi") {
        ansi = true;
        arguments.erase(arguments.begin());
    }
    SetUpOutput(ansi);
    if (arguments.empty()) return ShowReport();
    const std::wstring& name = arguments[0];
    if (name == L"--version") {
        WriteOutput("tovrel " TOVREL_VERSION_STRING "\n");
        return 0;
    }
    const std::vector<Command> commands = AllCommands();
    if (IsHelpOption(name) || name == L"help") {
        if (arguments.size() == 1) {
            WriteOutput(ProgramHelp(commands));
            return 0;
        }
        if (arguments.size() > 2) {
            WriteError("tovrel help: expected one COMMAND (see 'tovrel --help')\n");
            return kExitUsage;
        }
        if (arguments[1] == L"help") {
            WriteOutput(ProgramHelp(commands));
            return 0;
        }
        const Command* command = FindCommand(commands, arguments[1]);
        if (!command) return UnknownCommand(arguments[1]);
        WriteOutput(CommandHelp(*command));
        return 0;
    }
    const Command* command = FindCommand(commands, name);
    if (!command) return UnknownCommand(name);
    const Arguments rest(arguments.begin() + 1, arguments.end());
    for (const std::wstring& argument : rest) {
        if (IsHelpOption(argument)) {
            WriteOutput(CommandHelp(*command));
            return 0;
        }
    }
    return RunCommand(*command, rest);
}

}  // namespace

// A lone "-" is no option, since it stands for standard input. A negative number such as "-1" does
// count as one, so commands that accept such values must leave them out of the check.
bool IsOption(const std::wstring& argument) { return argument.size() > 1 && argument[0] == L'-'; }

// Arguments before `first` are not checked; the first option found ends the check with a
// UsageError.
void RejectOptions(const Arguments& arguments, size_t first)
{
    for (size_t i = first; i < arguments.size(); ++i)
        if (IsOption(arguments[i])) throw UsageError("unknown option '" + MessageText(arguments[i]) + "'");
}

Arguments SplitOptionValues(const Arguments& arguments, std::initializer_list<const wchar_t*> options)
{
    Arguments split;
    for (const std::wstring& argument : arguments) {
        const size_t equals = argument.find(L'=');
        bool named = false;
        if (IsOption(argument) && equals != std::wstring::npos) {
            for (const wchar_t* option : options) named = named || argument.compare(0, equals, option) == 0;
        }
        if (!named) {
            split.push_back(argument);
            continue;
        }
        split.push_back(argument.substr(0, equals));
        split.push_back(argument.substr(equals + 1));
    }
    return split;
}

}  // namespace cli
}  // namespace tovrel

// Catches what gets past the handlers in RunCommand and ShowReport, so that the user still sees a
// message and the exit code is 1.
int main()
{
    try {
        return tovrel::cli::Run(tovrel::cli::CommandLineArguments());
    } catch (const std::exception& error) {  // writing help or a message failed
        tovrel::cli::WriteError(std::string("tovrel: ") + error.what() + "\n");
        return 1;
    }
}
