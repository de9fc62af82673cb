// System information, prerequisite checks and the machine code.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> SysCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
