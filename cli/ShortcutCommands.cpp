// Desktop shortcuts.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> ShortcutCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
