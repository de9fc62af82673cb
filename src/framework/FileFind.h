// The framework's file finder: one search of a folder for a name or a pattern, entry by
// entry. FindFile starts the search; each FindNextFile makes the next entry the current
// one and says whether another follows, so that the loop is
//
//     for (BOOL more = finder.FindFile(pattern); more;) { more = finder.FindNextFile(); ... }
#pragma once

#include "framework/CString.h"
#include "framework/Handles.h"

namespace tovrel {
namespace framework {

class CFileFind {
public:
    CFileFind() = default;
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a search; FALSE when nothing matches. A search in progress is closed first.
    BOOL FindFile(const wchar_t* pattern = L"*.*");
    // Makes the next entry current; FALSE when it was the last one (it is still current).
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const { return CString(m_found.cFileName); }
    // The folder of the pattern followed by the entry's name.
    CString GetFilePath() const { return m_root + m_found.cFileName; }
    DWORD GetAttributes() const { return m_found.dwFileAttributes; }
    BOOL IsDirectory() const { return (m_found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // "." or "..".
    BOOL IsDots() const;

private:
    FindHandle m_search;
    CString m_root;
    WIN32_FIND_DATAW m_found{};
    WIN32_FIND_DATAW m_next{};
    bool m_hasNext = false;
};

}  // namespace framework
}  // namespace tovrel
