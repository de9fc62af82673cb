// ZIP extraction: classic single-disk archives, stored and deflated entries.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

// Extracts every entry of the archive into the destination folder, which must exist,
// with the entries' attributes and times; the read-only attribute is not kept.
//
// Entry names with the archive's UTF-8 flag (general-purpose bit 11) or a Unicode Path
// extra field whose CRC matches the stored name are UTF-8; others are decoded from the
// ANSI code page (GBK on the product's systems). Names of more than 259 bytes are not
// read.
//
// Skipped, without trace, are: entries whose names are absolute ("\", "/" or a drive) or
// climb with ".."; names with a step that is a device (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, CONIN$, CONOUT$, with or without an extension) or holds a character names
// cannot hold (":", "<", ">", '"', "|", "?", "*", control characters); entries whose
// records are damaged or disagree, or whose CRC-32 does not match; encrypted entries;
// methods other than stored and deflate; files that cannot be written; and an existing
// read-only file of an entry's name, which is kept.
//
// No entry's bytes take its name before they are whole and checked: an existing file is
// replaced through a temporary file beside it, so it is replaced by a whole entry or not
// at all.
//
// The result says only that the work was done: 0 when the archive does not exist or the
// destination cannot be made the current folder, else 1, also for a file that is not an
// archive (nothing extracted) and when entries were skipped. A caller who must know that
// every entry came out checks the files it expects.
//
// The process's current folder is the destination while this runs and is restored
// afterwards: two extractions must not run at once, and no other thread of the process
// may rely on the current folder (relative paths) meanwhile. Threads of the call write
// the files; it returns once every entry is done.
TOVREL_API int UnzipFile(CString archive, CString destination);
