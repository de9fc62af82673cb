// ZIP extraction: classic single-disk archives, stored and deflated entries.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

// Extracts every entry of the archive into the destination folder, which must exist,
// with the entries' attributes and times; the read-only attribute is not kept. Entries
// whose names are absolute or climb with ".." are skipped, as are damaged entries,
// methods other than stored and deflate, and files that cannot be created; an entry
// whose data fails part way is removed. Encryption is not recognised. The process's current folder is the destination while
// this runs and is restored afterwards.
// 0 when the archive does not exist or the destination cannot be made current, else 1.
TOVREL_API int UnzipFile(CString archive, CString destination);
