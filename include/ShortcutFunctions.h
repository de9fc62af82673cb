// Free shortcut and launch-context functions: creating and reading shell shortcuts, the
// current user's desktop shortcuts by name (desktop folder + "\" + name + ".lnk"),
// switches on the process command line, and a skin colour from a settings file.
// Paths handed to the shell must be shorter than 260 characters; longer ones fail.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

// Saves a shortcut to `target` at `linkPath` (replacing a file there) with `arguments`
// and, unless `iconPath` is empty, that icon (index 0). 1 if saved, else 0.
TOVREL_API int CreateLink(CString target, CString linkPath, CString arguments, CString iconPath);
// CreateLink of the named desktop shortcut.
TOVREL_API int CreateDesktopShortcut(CString name, CString target, CString arguments, CString iconPath);

// A shortcut file's target path or arguments (the shortcut is not resolved); empty on failure.
TOVREL_API CString GetShortcutExeFilePath(CString linkPath);
TOVREL_API CString GetShortcutArguments(CString linkPath);

// The named desktop shortcut's path if that file exists, else empty.
TOVREL_API CString GetShortcutPath(CString name);
// 1 if the named desktop shortcut exists and its target is exactly (case included) the
// running program's executable path, else 0.
TOVREL_API int CheckIsHaveSameShortcut(CString name);

// 1 if the process command line contains `text` (case-sensitive), else 0.
TOVREL_API int CheckIsRunForShortcut(CString text);
TOVREL_API int CheckFarelIsAutoRun(CString switchText);
// The number written on the command line between the first `switchText` and the first
// "|" of the command line; 0 when either is missing or the "|" comes first.
TOVREL_API int GetToolIDForShortcutCommandline(CString switchText);

// The colour "r,g,b" of `key` in `section` of the settings file at `path`, as the
// platform's RGB value (red in the low byte, 8 bits each); `defaultColor` unless the
// value has exactly three numbers.
TOVREL_API unsigned long GetSkinColorFromConfigFile(CString path, CString section, CString key,
                                                    unsigned long defaultColor);
