/*
 * Reads one entry ahead: FindFile loads the first match into m_next, and each FindNextFile moves
 * m_next to m_found and fetches another, so the last entry is known as last while it is current.
 */
#include "framework/FileFind.h"

namespace tovrel {
namespace framework {

BOOL CFileFind::FindFile(const wchar_t* pattern)
{
    Close();
    if (!pattern) pattern = L"*.*";
    m_search.reset(::FindFirstFileW(pattern, &m_next));
    if (!m_search) return FALSE;
    m_hasNext = true;
    const CString text(pattern);
    // Without a separator both searches give -1 and the root stays empty; for "C:\a\*.*" the index
    // is 4, leaving "C:\a\".
    const int separator = (std::max)(text.ReverseFind(L'\\'), text.ReverseFind(L'/'));
    m_root = text.Left(separator + 1);
    return TRUE;
}

BOOL CFileFind::FindNextFile()
{
    if (!m_hasNext) return FALSE;
    m_found = m_next;
    m_hasNext = ::FindNextFileW(m_search.get(), &m_next) != 0;
    return m_hasNext ? TRUE : FALSE;
}

void CFileFind::Close()
{
    m_search.reset();
    m_hasNext = false;
    m_root.Empty();
}

BOOL CFileFind::IsDots() const
{
    const wchar_t* name = m_found.cFileName;
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace framework
}  // namespace tovrel
