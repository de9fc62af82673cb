// XML documents.
#include "Command.h"

namespace tovrel {
namespace cli {

std::vector<Command> XmlCommands()
{
    return {};
}

}  // namespace cli
}  // namespace tovrel
