// Time, version and network-address utilities.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> DesktopCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
