// ZIP extraction: classic single-disk archives, stored and deflated entries.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

// Extracts every entry of the archive into the destination folder, which must exist,
// with the entries' attributes and times; the read-only attribute is not kept. Names
// with the UTF-8 flag or a matching Unicode Path block are UTF-8, others in the ANSI
// code page. Entries whose names are absolute, climb with "..", name a device (CON,
// NUL, COM1, ...) or hold a character names cannot hold are skipped, as are damaged
// entries (their CRC-32 included), encrypted ones, methods other than stored and
// deflate, and files that cannot be written. No entry's bytes take its name before they
// are whole and checked (an existing file is replaced through a temporary file beside
// it), so an existing file is replaced by a whole entry or not at all; an existing
// read-only file is kept. The process's current folder is the destination while this
// runs and is restored afterwards; threads of the call write files meanwhile, and it
// returns once every entry is done.
// 0 when the archive does not exist or the destination cannot be made current, else 1.
TOVREL_API int UnzipFile(CString archive, CString destination);
