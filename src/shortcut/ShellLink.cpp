/*
 * Gives the shortcut operations their link object and their bounded paths; failures come back as
 * false, a failed HRESULT or an empty path, so callers test the result before they go on.
 */
#include "shortcut/ShellLink.h"

#include <cwchar>

namespace tovrel {
namespace shortcut {

bool CopyToPathBuffer(const wchar_t* text, wchar_t (&buffer)[kTextBuffer])
{
    if (!text) return false;
    const size_t length = std::wcslen(text);
    if (length >= static_cast<size_t>(kTextBuffer)) return false;
    // One more than the length, so that the terminator is copied too; 259 characters fill the
    // buffer exactly.
    std::wmemcpy(buffer, text, length + 1);
    return true;
}

HRESULT CreateShellLink(framework::ComPtr<IShellLinkW>& link)
{
    return ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
}

CString DesktopShortcutPath(const CString& name)
{
    if (name.IsEmpty()) return CString();
    wchar_t folder[kTextBuffer] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, TRUE)) return CString();
    CString path(folder);
    path += L'\\';
    path += name;
    path += L".lnk";
    return path;
}

}  // namespace shortcut
}  // namespace tovrel
