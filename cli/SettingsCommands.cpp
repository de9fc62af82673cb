// Settings: key/value settings files.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> SettingsCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
