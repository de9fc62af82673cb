// What the library knows of its own module.
#pragma once

#include <windows.h>

namespace tovrel {
namespace frame {

// tovrel.dll's module handle, set at process attach.
HINSTANCE ModuleInstance();

}  // namespace frame
}  // namespace tovrel
