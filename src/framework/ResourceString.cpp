#include "framework/ResourceString.h"

#include "framework/Module.h"

namespace tovrel {
namespace framework {

namespace {

// The string in a module's string table, read in place: LoadStringW with a buffer size of
// 0 hands back a pointer to the resource text and its length, so no length limit applies.
bool LoadFromModule(HINSTANCE module, UINT id, CString& text)
{
    if (!module) return false;
    const wchar_t* resource = nullptr;
    const int length = ::LoadStringW(module, id, reinterpret_cast<wchar_t*>(&resource), 0);
    if (length <= 0 || !resource) return false;
    text = CString(resource, length);
    return true;
}

}  // namespace

bool LoadResourceString(UINT id, CString& text)
{
    text.Empty();
    const HINSTANCE chain[] = {::GetModuleHandleW(nullptr), frame::ModuleInstance()};
    for (HINSTANCE module : chain) {
        if (LoadFromModule(module, id, text)) return true;
    }
    return false;
}

}  // namespace framework
}  // namespace tovrel
