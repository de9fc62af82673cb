// What the library knows of its own module (set by src/frame, the module's entry).
#pragma once

#include <windows.h>

namespace tovrel {
namespace frame {

// tovrel.dll's module handle, set at process attach.
HINSTANCE ModuleInstance();

}  // namespace frame
}  // namespace tovrel
