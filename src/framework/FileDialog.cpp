#include "framework/FileDialog.h"

#include <cwchar>

namespace tovrel {
namespace framework {

namespace {
const DWORD kDefaultFileNameSize = MAX_PATH;
}

CFileDialog::CFileDialog(BOOL openFileDialog, const wchar_t* defaultExtension, const wchar_t* fileName, DWORD flags,
                         const wchar_t* filter, HWND parent)
    : m_ofn(), m_open(openFileDialog), m_fileName(kDefaultFileNameSize, L'\0')
{
    if (filter && *filter) {
        m_filter.assign(filter, filter + std::wcslen(filter) + 1);
        for (wchar_t& c : m_filter)
            if (c == L'|') c = L'\0';
        m_filter.push_back(L'\0');  // the list ends with two zeros even without "||"
    }
    if (fileName) std::wcsncpy(m_fileName.data(), fileName, kDefaultFileNameSize - 1);

    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = parent;
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.data();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_fileName.data();
    m_ofn.nMaxFile = kDefaultFileNameSize;
    m_ofn.lpstrDefExt = defaultExtension;
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal()
{
    const BOOL confirmed = m_open ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    return confirmed ? IDOK : IDCANCEL;
}

const wchar_t* CFileDialog::GetStartPosition() const
{
    return m_ofn.lpstrFile && m_ofn.lpstrFile[0] ? m_ofn.lpstrFile : nullptr;
}

// With several files picked the buffer holds the folder, then each name, each ended by
// a zero, and one more zero at the end; with one file, its full path alone.
CString CFileDialog::GetNextPathName(const wchar_t*& position) const
{
    const wchar_t* buffer = m_ofn.lpstrFile;
    if (!position || !buffer) {
        position = nullptr;
        return CString();
    }
    if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT)) {
        position = nullptr;
        return CString(buffer);
    }
    if (position == buffer) {
        const wchar_t* first = buffer + std::wcslen(buffer) + 1;
        if (*first == 0) {
            position = nullptr;
            return CString(buffer);
        }
        position = first;
    }
    const CString name(position);
    position += name.GetLength() + 1;
    if (*position == 0) position = nullptr;

    CString path(buffer);
    if (path.IsEmpty() || path[path.GetLength() - 1] != L'\\') path += L'\\';
    return path + name;
}

}  // namespace framework
}  // namespace tovrel
