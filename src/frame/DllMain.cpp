// The module entry. Static objects (the JSON library's among them) are constructed by
// the C++ runtime before the entry sees process attach and destroyed after detach, so
// no exported operation needs an initialisation call first.
#include "framework/Module.h"

namespace {
HINSTANCE g_module = nullptr;
}

HINSTANCE tovrel::frame::ModuleInstance() { return g_module; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}
