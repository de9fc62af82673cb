// The framework's file dialog over the common dialog: open or save mode, a filter in the
// framework's form ("description|pattern|...||"), and an iterator over the picked paths.
// The caller may point m_ofn.lpstrFile at a buffer of its own (with m_ofn.nMaxFile)
// before DoModal; the object keeps no pointer to it after it is destroyed.
#pragma once

#include "framework/CString.h"

#include <commdlg.h>

#include <vector>

namespace tovrel {
namespace framework {

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, const wchar_t* defaultExtension = nullptr, const wchar_t* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
                HWND parent = nullptr);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when the user confirmed a choice; IDCANCEL when the user cancelled or the
    // dialog failed (CommDlgExtendedError tells which).
    INT_PTR DoModal();

    // The picked paths, one by one: null when there are none (left).
    const wchar_t* GetStartPosition() const;
    CString GetNextPathName(const wchar_t*& position) const;

    OPENFILENAMEW m_ofn;

private:
    BOOL m_open;
    std::vector<wchar_t> m_filter;     // the filter with zeros in place of "|"
    std::vector<wchar_t> m_fileName;   // the default buffer for the picked names
};

}  // namespace framework
}  // namespace tovrel
