// ZIP extraction: classic single-disk archives, stored and deflated entries.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

// Extracts every entry of the archive into the destination folder, which must exist,
// with the entries' attributes and times; the read-only attribute is not kept. An
// existing file of an entry's name is replaced.
//
// Entry names are decoded from the ANSI code page (GBK on the product's systems),
// whatever the archive's UTF-8 name flag says; names of more than 259 bytes are not read.
//
// Skipped, without trace, are: entries whose names are absolute ("\", "/" or a drive) or
// climb with ".."; entries whose records are damaged or disagree; methods other than
// stored and deflate; files that cannot be created. An entry whose data fails part way
// is removed. Encryption is not recognised (such entries come out as their encrypted
// bytes or fail), and CRC-32 values are not checked.
//
// The result says only that the work was done: 0 when the archive does not exist or the
// destination cannot be made the current folder, else 1, also for a file that is not an
// archive (nothing extracted) and when entries were skipped. A caller who must know that
// every entry came out checks the files it expects.
//
// The process's current folder is the destination while this runs and is restored
// afterwards: two extractions must not run at once, and no other thread of the process
// may rely on the current folder (relative paths) meanwhile.
TOVREL_API int UnzipFile(CString archive, CString destination);
