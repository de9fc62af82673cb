// What the shortcut operations share: the shell-link object, path buffers of the shell's
// size, texts read into such buffers, and the desktop shortcut paths.
#pragma once

#include "framework/CString.h"
#include "framework/Handles.h"

#include <windows.h>
#include <shlobj.h>

namespace tovrel {
namespace shortcut {

// Paths handed to the shell and texts read from a link: 259 characters and a terminator.
const int kTextBuffer = MAX_PATH;

// A zero-terminated copy of `text` in a path buffer; false for null text or text of
// 260 characters or more, which the buffer cannot take.
bool CopyToPathBuffer(const wchar_t* text, wchar_t (&buffer)[kTextBuffer]);

// A new shell-link object, created in process.
HRESULT CreateShellLink(framework::ComPtr<IShellLinkW>& link);

// Fills `text` from a reader that writes a zero-terminated text into a buffer of
// kTextBuffer characters; `text` is empty when the reader fails.
template <typename Reader> bool ReadLinkText(CString& text, Reader read)
{
    const bool ok = SUCCEEDED(read(text.GetBufferSetLength(kTextBuffer)));
    text.ReleaseBuffer();
    if (!ok) text.Empty();
    return ok;
}

// The current user's desktop folder + "\" + name + ".lnk", the folder created if
// missing; empty for an empty name or when the desktop folder is unknown.
CString DesktopShortcutPath(const CString& name);

}  // namespace shortcut
}  // namespace tovrel
