// Free folder and path functions: the library module's folder, an existence test, a
// folder copy and a recursive file listing.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include <vector>

// The text up to and including the last "\" or, without one, the last "/"; empty
// when the path has neither.
TOVREL_API CString GetFileDir(CString path);
// Despite its name, the folder of tovrel.dll itself (the library's module), with its
// trailing "\"; empty on failure. CCommonOperation::GetExeFileDirectory, by the same name,
// gives the folder of the program's executable.
TOVREL_API CString GetExeFileDirectory();
// Despite its name, only an existence test: 1 if the path names an existing file or
// folder, else 0. It reads nothing of the file and knows nothing of versions.
TOVREL_API int CheckIsOemVersion(CString path);
// Copies every file of the source folder tree into the destination folder tree,
// creating its folders; the source files are left with only the normal attribute. A
// destination inside the source is itself left out of the copy. Always 1.
TOVREL_API int CopyDirectoryFiles(CString source, CString destination);
// Appends the path of every file under the folder, depth first, in the order the file
// system lists them; the files are left with only the normal attribute.
TOVREL_API void GetDirectoryAllFilePath(CString folder, std::vector<CString>& paths);
