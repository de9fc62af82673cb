// Creating and reading shortcut files, and the desktop shortcuts by name.
#include "ShortcutFunctions.h"

#include "shortcut/ShellLink.h"

#include <io.h>

using tovrel::framework::ComApartment;
using tovrel::framework::ComPtr;
using namespace tovrel::shortcut;

namespace {

// Reads one text of the shortcut file at `linkPath`, loaded but not resolved; empty on
// any failure. `read(link, buffer)` fills a buffer of kTextBuffer characters.
template <typename Read> CString ReadShortcutText(const CString& linkPath, Read read)
{
    wchar_t path[kTextBuffer];
    if (!CopyToPathBuffer(linkPath, path)) return CString();
    // Declared before the two pointers and so destroyed after them: the interfaces must be
    // released while COM is still running on this thread.
    ComApartment com(COINIT_APARTMENTTHREADED);
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CreateShellLink(link)) || FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) ||
        FAILED(file->Load(path, STGM_READ)))
        return CString();
    CString text;
    ReadLinkText(text, [&link, &read](wchar_t* buffer) { return read(link.get(), buffer); });
    return text;
}

}  // namespace

// Builds the link in memory and writes it to disk with the last call, so a failure in an earlier
// step leaves a file already at linkPath untouched.
int CreateLink(CString target, CString linkPath, CString arguments, CString iconPath)
{
    wchar_t path[kTextBuffer];
    // Only the link path needs the copy; target and icon are just held to the same limit of 259
    // characters. The arguments have no limit here.
    if (!CopyToPathBuffer(linkPath, path) || target.GetLength() >= kTextBuffer ||
        iconPath.GetLength() >= kTextBuffer)
        return 0;
    ComApartment com(COINIT_APARTMENTTHREADED);
    ComPtr<IShellLinkW> link;
    if (FAILED(CreateShellLink(link))) return 0;
    if (FAILED(link->SetPath(target)) || FAILED(link->SetArguments(arguments))) return 0;
    // Without an icon path the link gets no icon location of its own. Index 0 is the first icon in
    // the file.
    if (!iconPath.IsEmpty() && FAILED(link->SetIconLocation(iconPath, 0))) return 0;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return 0;
    return SUCCEEDED(file->Save(path, TRUE)) ? 1 : 0;
}

int CreateDesktopShortcut(CString name, CString target, CString arguments, CString iconPath)
{
    const CString path = DesktopShortcutPath(name);
    if (path.IsEmpty()) return 0;
    return CreateLink(target, path, arguments, iconPath);
}

// Returns the target as the link file stores it: the link is loaded but never resolved, so a
// target that has moved or gone is still returned.
CString GetShortcutExeFilePath(CString linkPath)
{
    return ReadShortcutText(linkPath, [](IShellLinkW* link, wchar_t* buffer) {
        WIN32_FIND_DATAW found;  // filled and dropped
        return link->GetPath(buffer, kTextBuffer, &found, SLGP_UNCPRIORITY);
    });
}

CString GetShortcutArguments(CString linkPath)
{
    return ReadShortcutText(linkPath, [](IShellLinkW* link, wchar_t* buffer) {
        return link->GetArguments(buffer, kTextBuffer);
    });
}

CString GetShortcutPath(CString name)
{
    const CString path = DesktopShortcutPath(name);
    // Mode 0 asks only whether the file exists, not whether it can be read or written.
    if (path.IsEmpty() || _waccess(path, 0) != 0) return CString();
    return path;
}

// Answers 1 only if the desktop shortcut of that name exists and its stored target equals this
// program's own path as text; another spelling of the same path, such as a short name, counts as
// different.
int CheckIsHaveSameShortcut(CString name)
{
    const CString path = GetShortcutPath(name);
    if (path.IsEmpty()) return 0;
    wchar_t program[kTextBuffer];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, kTextBuffer);
    if (length == 0 || length >= static_cast<DWORD>(kTextBuffer)) return 0;  // none, or cut short
    return GetShortcutExeFilePath(path) == program ? 1 : 0;
}
