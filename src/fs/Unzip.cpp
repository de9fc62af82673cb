// UnzipFile: the exported call over the extraction, which keeps every entry's outcome
// for the tool; the call itself answers only whether it could start.
#include "ZipFunctions.h"

#include "fs/ZipExtraction.h"

#include <windows.h>
#include <io.h>

#include <string>

namespace {

// The archive's full path, so that a relative one still names it once the
// destination is current.
std::wstring FullPath(const wchar_t* path)
{
    const DWORD size = ::GetFullPathNameW(path, 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path, size, &full[0], nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

}  // namespace

int UnzipFile(CString archive, CString destination)
{
    if (_waccess(archive, 0) != 0) return 0;
    const std::wstring archivePath = FullPath(archive);
    tovrel::fs::ZipExtractReport report;
    return tovrel::fs::ExtractZipArchive(archivePath.c_str(), destination, tovrel::fs::ZipExtractOptions(), report)
               ? 1
               : 0;
}
