// CFileOperation: whole folders deleted, copied and moved through the shell's file
// operation, silently and without confirmations. Deleted folders do not go to the
// recycle bin. Each returns 1 when the shell reports success, else 0.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

class TOVREL_API CFileOperation {
public:
    CFileOperation();
    CFileOperation(const CFileOperation& other);
    virtual ~CFileOperation();
    CFileOperation& operator=(const CFileOperation& other);

    // Trailing "\" (or else trailing "/") are removed from the paths first. Copying or
    // moving onto an existing folder puts the source inside it; onto a missing path,
    // the source becomes that path.
    static int DeleteFolder(CString folder);
    static int CopyFolder(CString source, CString destination);
    static int MoveFolder(CString source, CString destination);
};
