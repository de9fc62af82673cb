// The clipboard, bringing a window to the front, message boxes from string resources,
// and modifier-key bit sets.
#include "CommonOperation.h"
#include "DesktopFunctions.h"
#include "TextFunctions.h"

#include "framework/Handles.h"
#include "framework/ResourceString.h"

#include <cstring>
#include <vector>

using tovrel::framework::GlobalMemory;

namespace {

// The clipboard, open for the life of the object when the open succeeded.
class ClipboardSession {
public:
    explicit ClipboardSession(HWND owner) : m_open(::OpenClipboard(owner) != 0) {}
    ~ClipboardSession()
    {
        if (m_open) ::CloseClipboard();
    }
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;

    bool IsOpen() const { return m_open; }

private:
    bool m_open;
};

// The calling thread's input attached to another thread's for the life of the object.
class InputAttachment {
public:
    explicit InputAttachment(DWORD otherThread)
        : m_other(otherThread), m_self(::GetCurrentThreadId()),
          m_attached(otherThread != 0 && otherThread != m_self && ::AttachThreadInput(otherThread, m_self, TRUE))
    {
    }
    ~InputAttachment()
    {
        if (m_attached) ::AttachThreadInput(m_other, m_self, FALSE);
    }
    InputAttachment(const InputAttachment&) = delete;
    InputAttachment& operator=(const InputAttachment&) = delete;

private:
    DWORD m_other;
    DWORD m_self;
    bool m_attached;
};

// A global block holding `text` and its terminator, or none when it cannot be allocated.
GlobalMemory CopyToGlobalBlock(const CStringA& text)
{
    const size_t size = static_cast<size_t>(text.GetLength()) + 1;
    GlobalMemory block(::GlobalAlloc(GMEM_DDESHARE, size));
    if (!block) return block;
    void* bytes = ::GlobalLock(block.get());
    if (!bytes) return GlobalMemory();
    std::memcpy(bytes, text.GetString(), size);
    ::GlobalUnlock(block.get());
    return block;
}

}  // namespace

int CCommonOperation::CopyToClipboard(CString text)
{
    // The framework keeps no thread objects and so no main window: the clipboard is
    // opened without an owner.
    const ClipboardSession clipboard(nullptr);
    if (!clipboard.IsOpen()) return 0;
    ::EmptyClipboard();
    GlobalMemory block = CopyToGlobalBlock(CStringA(text));
    if (!block || !::SetClipboardData(CF_TEXT, block.get())) return 0;
    block.release();  // the clipboard owns it now
    return 1;
}

int CCommonOperation::SetTopWindow(HWND window)
{
    // Attached to the foreground window's thread, this thread may take the foreground.
    const InputAttachment attachment(::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr));
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return ::SetForegroundWindow(window);
}

int DoMessageBox(HWND owner, unsigned int stringId, unsigned int type)
{
    CString text;
    tovrel::framework::LoadResourceString(stringId, text);
    std::vector<CString> parts;
    SplitString(text, parts, '|');
    const CString caption = parts.size() > 0 ? parts[0] : CString();
    const CString body = parts.size() > 1 ? parts[1] : CString();
    return ::MessageBoxW(owner, body, caption, type);
}

int ChangeModifiers(unsigned short modifiers)
{
    // Inputs 1 to 7; 1 gives 6, not the 4 that exchanging the bits would give.
    static const unsigned char kTranslated[8] = {0, 6, 2, 6, 1, 5, 3, 7};
    if (modifiers >= 1 && modifiers <= 7) return kTranslated[modifiers];
    return modifiers & ~8;
}
