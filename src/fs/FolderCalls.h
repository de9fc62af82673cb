// The shell's folder operations and folder chains with the system's error code, for the
// exported folder functions (which answer 1 or 0) and for the tool, whose messages say
// why an operation failed.
#pragma once

#include "framework/Result.h"

namespace tovrel {
namespace fs {

// The shell's file operation on one folder, silent and without confirmations (a folder it
// must make on the way is made): deletes `folder` with everything in it (no recycle bin),
// or copies or moves `source` to `destination` (into it when it is an existing folder).
// Trailing separators are left out. A failure carries the system's code for what the
// shell reported.
framework::Result DeleteFolderTree(const wchar_t* folder);
framework::Result CopyFolderTree(const wchar_t* source, const wchar_t* destination);
framework::Result MoveFolderTree(const wchar_t* source, const wchar_t* destination);

// Makes the folder part of `path` (all of `path` when it ends in "\") and every missing
// folder above it. A folder that is already there is the failure ERROR_ALREADY_EXISTS,
// as the system reports it; empty or null `path` is ERROR_INVALID_PARAMETER.
framework::Result MakeFolderChain(const wchar_t* path);

}  // namespace fs
}  // namespace tovrel
