// Log: appending records to a log file.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> LogCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
