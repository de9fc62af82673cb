// Desktop shortcuts: creating one by name, and showing what a shortcut file holds.
#include "Command.h"
#include "Io.h"

#include "LnkFileMan.h"
#include "ShortcutFunctions.h"

#include <windows.h>

#include <string>

namespace tovrel {
namespace cli {

namespace {

// The absolute form of `path`: the shell-link object loads and saves absolute paths.
std::wstring AbsolutePath(const std::wstring& path)
{
    // Called without a buffer, GetFullPathNameW returns the room it needs, counting the closing
    // zero. The path is only worked out as text, so it need not exist.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) throw CommandError("cannot read '" + MessageText(path) + "'");
    // The buffer is made to fit the path, so no length limit is set here.
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    // On success the second call returns the length without the zero, which is below `size`: for
    // C:\a the calls give 5 and then 4. A result of `size` or more means that the path grew
    // between the calls, for example through a change of the current directory.
    if (length == 0 || length >= size) throw CommandError("cannot read '" + MessageText(path) + "'");
    full.resize(length);
    return full;
}

// lnk create NAME TARGET [ARGS] [--icon PATH]
int RunCreate(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--icon"});
    std::wstring icon;
    Arguments words;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == L"--icon") {
            if (i + 1 == arguments.size()) throw UsageError("--icon needs a path");
            icon = AbsolutePath(arguments[++i]);
        } else {
            words.push_back(arguments[i]);
        }
    }
    // NAME and TARGET are no options; ARGS, the shortcut's own arguments, may look like them.
    RejectOptions(Arguments(words.begin(), words.begin() + (words.size() < 2 ? words.size() : 2)));
    if (words.size() < 2 || words.size() > 3) throw UsageError("expected NAME TARGET [ARGS]");
    const std::wstring& name = words[0];
    if (name.empty()) throw UsageError("the shortcut name is empty");
    const std::wstring target = AbsolutePath(words[1]);
    const std::wstring args = words.size() == 3 ? words[2] : std::wstring();
    if (!CreateDesktopShortcut(name.c_str(), target.c_str(), args.c_str(), icon.c_str()))
        throw CommandError("cannot create the desktop shortcut '" + MessageText(name) + "'");
    WriteOutput(MessageText(GetShortcutPath(name.c_str()).Str()) + "\n");
    return 0;
}

// lnk show FILE
int RunShow(const Arguments& arguments)
{
    RejectOptions(arguments);
    if (arguments.size() != 1) throw UsageError("expected one shortcut file");
    const std::wstring path = AbsolutePath(arguments[0]);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw CommandError("'" + MessageText(arguments[0]) + "' not found");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw CommandError("'" + MessageText(arguments[0]) + "' is a directory");
    CLnkFileMan reader;
    CString shortcutArguments, icon;
    if (!reader.GetCmdParas(path.c_str(), shortcutArguments) || !reader.GetIcon(path.c_str(), icon))
        throw CommandError("'" + MessageText(arguments[0]) + "' is not a shortcut that can be read");
    const CString target = GetShortcutExeFilePath(path.c_str());
    WriteOutput("Target:    " + MessageText(target.Str()) + "\n" +
                "Arguments: " + MessageText(shortcutArguments.Str()) + "\n" +
                "Icon:      " + MessageText(icon.Str()) + "\n");
    return 0;
}

int RunLnk(const Arguments& arguments)
{
    if (arguments.empty()) throw UsageError("expected create or show");
    // Needs at least one word, which the check above ensures. The handlers get the words without
    // create or show, so their indexes start at the first real argument.
    const Arguments rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == L"create") return RunCreate(rest);
    if (arguments[0] == L"show") return RunShow(rest);
    throw UsageError("expected create or show, not '" + MessageText(arguments[0]) + "'");
}

}  // namespace

// One command covers both actions; RunLnk tells them apart by the first word.
std::vector<Command> ShortcutCommands()
{
    return {
        {"lnk", "Create a desktop shortcut, or show what a shortcut holds",
         "lnk create NAME TARGET [ARGS] [--icon PATH]\n"
         "lnk show FILE",
         "create  makes NAME.lnk in the user's desktop folder, pointing at TARGET with the\n"
         "        arguments ARGS and the icon PATH (index 0), replacing one of that name,\n"
         "        and writes its path\n"
         "show    loads and resolves the shortcut FILE and writes its target, arguments\n"
         "        and icon location\n"
         "Paths of 260 characters or more are refused.",
         "lnk create Client C:\\Apps\\Client\\client.exe \"--profile work\" --icon C:\\Apps\\Client\\client.ico\n"
         "lnk show \"C:\\users\\Public\\Desktop\\Client.lnk\"",
         RunLnk},
    };
}

}  // namespace cli
}  // namespace tovrel
