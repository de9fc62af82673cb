// Files and folders: search, copy, move, delete, shared memory, ZIP extraction.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> FsCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
