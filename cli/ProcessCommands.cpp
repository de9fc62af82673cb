// Processes: listing, stopping and running programs.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> ProcessCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
