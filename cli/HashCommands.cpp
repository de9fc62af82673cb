// MD5 digests and file fingerprints.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> HashCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
