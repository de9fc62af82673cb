// The Blowfish cipher and the encrypted web exchange.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> WebCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
