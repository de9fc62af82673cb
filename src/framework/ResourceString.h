// String resources through the framework's resource chain: the client program's own
// resources first, then those of this library.
#pragma once

#include "framework/CString.h"

namespace tovrel {
namespace framework {

// The text of string resource `id` from the first module of the chain that has it;
// false, with `text` emptied, when none has it.
bool LoadResourceString(UINT id, CString& text);

}  // namespace framework
}  // namespace tovrel
