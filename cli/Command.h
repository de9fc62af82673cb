// The command table of the tovrel program: one entry per subcommand, grouped into
// families (one source file each), and the two ways a command can fail.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tovrel {
namespace cli {

// The arguments after the subcommand name, as the user typed them.
using Arguments = std::vector<std::wstring>;

struct Command {
    const char* name;
    const char* summary;  // one line, for the command list
    const char* usage;    // the synopsis after "tovrel ", one line per form
    const char* details;  // what the arguments mean, shown by --help; may be empty
    int (*run)(const Arguments& arguments);  // 0 on success; failures throw
};

// The arguments do not fit the command's usage: exit code 2, the usage is shown.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command could not do its work (unreadable input, a failed conversion): exit code 1.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The families of commands.
std::vector<Command> TextCommands();
std::vector<Command> LogCommands();
std::vector<Command> SettingsCommands();
std::vector<Command> ProcessCommands();
std::vector<Command> RegistryCommands();
std::vector<Command> HashCommands();
std::vector<Command> WebCommands();
std::vector<Command> XmlCommands();
std::vector<Command> FsCommands();
std::vector<Command> SysCommands();
std::vector<Command> ShortcutCommands();
std::vector<Command> DesktopCommands();

// The report shown when the program is run without arguments.
int RunReport();

}  // namespace cli
}  // namespace tovrel
