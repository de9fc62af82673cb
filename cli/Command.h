// The command table of the tovrel program: one entry per subcommand, grouped into
// families (one source file each), and the two ways a command can fail.
#pragma once

#include <initializer_list>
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
    const char* example;  // command lines after "tovrel ", one a line, shown by --help
    int (*run)(const Arguments& arguments);  // 0 on success; failures throw
};

// The arguments do not fit the command's usage: exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command could not do its work (unreadable input, a failed conversion): exit code 1.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An argument of the form "--NAME": where a command takes no such option, it is an
// unknown one, not a file or a word.
bool IsOption(const std::wstring& argument);
// Throws UsageError "unknown option" for the first such argument from `first` on.
void RejectOptions(const Arguments& arguments, size_t first = 0);
// `arguments` with each "--NAME=VALUE" of the named options as the two words "--NAME"
// and "VALUE", so that either form may be typed.
Arguments SplitOptionValues(const Arguments& arguments, std::initializer_list<const wchar_t*> options);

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
