// Registry values and services.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> RegistryCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
