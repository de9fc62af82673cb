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
    Arguments arguments(words + (count > 0 ? 1 : 0), words + count);
    LocalFree(words);
    return arguments;
}

bool IsHelpOption(const std::wstring& argument)
{
    return argument == L"--help" || argument == L"-h";
}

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
        "\n"
        "Commands:\n";
    for (const Command& command : commands) {
        std::string name = command.name;
        name.resize(name.size() < 10 ? 10 : name.size() + 1, ' ');
        text += "  " + name + command.summary + "\n";
    }
    text += "\nRun 'tovrel COMMAND --help' for the arguments of a command.\n";
    return text;
}

std::string UsageLine(const Command& command) { return std::string("usage: tovrel ") + command.usage + "\n"; }

std::string CommandHelp(const Command& command)
{
    std::string text = UsageLine(command) + command.summary + ".\n";
    if (*command.details) text += std::string("\n") + command.details + "\n";
    return text;
}

int RunCommand(const Command& command, const Arguments& arguments)
{
    const std::string prefix = std::string("tovrel ") + command.name + ": ";
    try {
        return command.run(arguments);
    } catch (const UsageError& error) {
        WriteError(prefix + error.what() + "\n" + UsageLine(command));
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

int Run(const Arguments& arguments)
{
    if (arguments.empty()) return ShowReport();
    const std::wstring& name = arguments[0];
    if (name == L"--version") {
        WriteOutput("tovrel " TOVREL_VERSION_STRING "\n");
        return 0;
    }
    const std::vector<Command> commands = AllCommands();
    if (IsHelpOption(name) || name == L"help") {
        const Command* command = arguments.size() > 1 ? FindCommand(commands, arguments[1]) : nullptr;
        WriteOutput(command ? CommandHelp(*command) : ProgramHelp(commands));
        return 0;
    }
    const Command* command = FindCommand(commands, name);
    if (!command) {
        WriteError("tovrel: unknown command '" + MessageText(name) + "'\nRun 'tovrel --help' for the list of commands.\n");
        return kExitUsage;
    }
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

}  // namespace cli
}  // namespace tovrel

int main()
{
    try {
        return tovrel::cli::Run(tovrel::cli::CommandLineArguments());
    } catch (const std::exception& error) {  // writing help or a message failed
        tovrel::cli::WriteError(std::string("tovrel: ") + error.what() + "\n");
        return 1;
    }
}
