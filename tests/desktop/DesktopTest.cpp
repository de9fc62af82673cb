// The window functions for real, on the virtual display: the clipboard read back with
// the platform's calls, windows brought to the front, message boxes found and closed by
// the test from another thread. Also modifiers, the host address and product versions.
#include "CommonOperation.h"
#include "DesktopFunctions.h"
#include "DesktopTestSupport.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- clipboard ---

// The clipboard's narrow text, read as another program would; false when the clipboard
// stays busy or holds no text.
bool ReadClipboardText(std::string& text)
{
    if (!WaitFor([] { return OpenClipboard(nullptr) != 0; }, 5000)) return false;
    bool ok = false;
    // The handle stays the clipboard's property: it is locked, copied from and unlocked, but not
    // freed, and all of that happens before the clipboard is closed.
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
            text = bytes;
            GlobalUnlock(data);
            ok = true;
        }
    }
    // Needed on the path without text too, since an open clipboard shuts out other programs.
    CloseClipboard();
    return ok;
}

// CopyToClipboard, retried while another program of the run holds the clipboard.
int CopyWithRetries(const CString& text)
{
    int result = 0;
    // The outcome of WaitFor is dropped on purpose: after a timeout `result` holds the last
    // failing code, which the caller's assertion then shows.
    WaitFor([&] { return (result = CCommonOperation::CopyToClipboard(text)) == 1; }, 5000);
    return result;
}

// --- windows ---

HWND CreateTestWindow(const wchar_t* title)
{
    // STATIC is a system class, so no class has to be registered. The window belongs to the
    // calling thread, which must pump its messages and destroy it.
    return CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Handles what is queued for the calling thread's windows and returns without waiting for more.
void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// A window owned by a thread of its own, which pumps its messages until stopped.
class WindowThread {
public:
    // Returns once the thread has stored its id and window and signalled `ready`. A failed
    // creation shows as a null Window(), which the test checks.
    explicit WindowThread(const wchar_t* title)
    {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this, title, ready] {
            m_id = GetCurrentThreadId();
            m_window = CreateTestWindow(title);
            SetEvent(ready);
            while (!m_stop) {
                // No handles are waited for: input wakes the thread, and the 20 ms limit makes it
                // look at `m_stop` even when no message comes.
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                PumpMessages();
            }
            // Windows lets only the creating thread destroy a window, so this cannot move to the
            // destructor.
            DestroyWindow(m_window);
        });
        WaitForSingleObject(ready, 10000);
        CloseHandle(ready);
    }
    ~WindowThread()
    {
        m_stop = true;
        // Destroying a std::thread that is still joinable would end the program; the join also
        // keeps the members alive while the thread uses them.
        m_thread.join();
    }
    HWND Window() const { return m_window; }
    DWORD ThreadId() const { return m_id; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<HWND> m_window{nullptr};
    std::atomic<DWORD> m_id{0};
    std::thread m_thread;
};

// True when `upper` comes before `lower` in the z-order of top-level windows.
bool IsAbove(HWND upper, HWND lower)
{
    // Walks from the top of the z-order downwards, so whichever window is met first is the upper
    // one. If neither is met, the answer is false.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == upper) return true;
        if (w == lower) return false;
    }
    return false;
}

// --- message boxes ---

struct SeenBox {
    std::wstring caption;
    std::wstring text;
    bool found = false;
};

// Appends the text of each static child to the std::wstring behind `param`; a message box shows
// its body in such a control. TRUE keeps the enumeration going.
BOOL CALLBACK CollectStaticText(HWND child, LPARAM param)
{
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (_wcsicmp(className, L"Static") == 0) {
        wchar_t text[256] = {};
        GetWindowTextW(child, text, 256);
        if (*text) *reinterpret_cast<std::wstring*>(param) += text;
    }
    return TRUE;
}

// "#32770" is the window class of dialogs, message boxes included. The first visible one is stored
// through `param`, and FALSE ends the enumeration.
BOOL CALLBACK FindDialog(HWND window, LPARAM param)
{
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (wcscmp(className, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

// Runs `show` on this thread while a helper thread waits for the message box it opens,
// records its caption and text, and presses the button `buttonId`. A box that never
// appears, or does not close, ends the program: no test waits for a person.
int ShowAndPress(int buttonId, SeenBox& seen, int (*show)())
{
    // Taken before the helper starts: the box will belong to this thread, and inside the lambda
    // the call would give the helper's own id.
    const DWORD boxThread = GetCurrentThreadId();
    std::thread presser([&] {
        HWND box = nullptr;
        if (!WaitFor([&] { return !EnumThreadWindows(boxThread, FindDialog, reinterpret_cast<LPARAM>(&box)); },
                     20000)) {
            fprintf(stderr, "the message box did not appear\n");
            ExitProcess(3);
        }
        // Reading the caption sends a message to the box's thread, which can answer because the
        // box runs its own message loop.
        wchar_t caption[256] = {};
        GetWindowTextW(box, caption, 256);
        seen.caption = caption;
        EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&seen.text));
        seen.found = true;
        HWND button = GetDlgItem(box, buttonId);
        // Posted, not sent, so the helper does not wait inside the click. Where the box has no
        // control with this id, it gets the WM_COMMAND that a click on such a button would have
        // produced.
        if (button) PostMessageW(button, BM_CLICK, 0, 0);
        else PostMessageW(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), 0);
        if (!WaitFor([box] { return !IsWindow(box); }, 20000)) {
            fprintf(stderr, "the message box did not close\n");
            ExitProcess(4);
        }
    });
    // Blocks until the helper has pressed the button. The join has to follow it, and it also
    // guarantees that `seen` is completely written before the caller reads it.
    const int result = show();
    presser.join();
    return result;
}

}  // namespace

TEST(CopyToClipboard, PutsNarrowTextThatOthersReadBack)
{
    const struct {
        const wchar_t* text;
        const char* bytes;
    } cases[] = {
        {L"plain text", "plain text"},
        {L"\x4E2D\x6587 mixed", "\xD6\xD0\xCE\xC4 mixed"},  // the thread ANSI code page is GBK
        {L"", ""},
        {L"line one\r\nline two", "line one\r\nline two"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(CopyWithRetries(c.text), 1);
        // A value that no case expects, so the empty-text case passes only if an empty string was
        // really read.
        std::string text = "unread";
        ASSERT_TRUE(ReadClipboardText(text));
        EXPECT_EQ(text, c.bytes);
    }
}

TEST(CopyToClipboard, LongTextWhole)
{
    const std::wstring longText(100000, L'x');
    ASSERT_EQ(CopyWithRetries(longText.c_str()), 1);
    std::string text;
    ASSERT_TRUE(ReadClipboardText(text));
    // Comparing whole strings checks the length as well as the characters, so a shortened copy
    // fails.
    EXPECT_EQ(text, std::string(100000, 'x'));
}

TEST(CopyToClipboard, ZeroWhileAnotherThreadHoldsTheClipboard)
{
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        // Opened for a window of its own: an open without a window may be shared.
        HWND window = CreateWindowExW(0, L"STATIC", L"tovrel clipboard holder", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        const bool held = WaitFor([window] { return OpenClipboard(window) != 0; }, 5000);
        // Signalled even if the clipboard could not be opened, so the test goes on without waiting
        // out its limit; the check for 0 then decides.
        SetEvent(opened);
        WaitForSingleObject(done, 10000);
        if (held) CloseClipboard();
        DestroyWindow(window);
    });
    WaitForSingleObject(opened, 10000);
    // Called directly, because CopyWithRetries would keep trying for five seconds while the holder
    // waits.
    EXPECT_EQ(CCommonOperation::CopyToClipboard(L"refused"), 0);
    SetEvent(done);
    // The holder still waits on `done`, so both handles may be closed only after it has ended.
    holder.join();
    CloseHandle(opened);
    CloseHandle(done);
}

TEST(SetTopWindow, BringsAWindowToTheFrontWithoutKeepingItTopmost)
{
    // The rival window lives on another thread, so bringing ours forward means taking the
    // foreground from a different input queue.
    WindowThread other(L"tovrel other window");
    ASSERT_NE(other.Window(), nullptr);
    HWND mine = CreateTestWindow(L"tovrel test window");
    ASSERT_NE(mine, nullptr);
    PumpMessages();

    // The other thread's window first, then ours brought over it.
    ASSERT_NE(CCommonOperation::SetTopWindow(other.Window()), 0);
    // This thread's messages are pumped between looks, so that its own window can handle losing
    // activation.
    EXPECT_TRUE(WaitFor([&] { PumpMessages(); return GetForegroundWindow() == other.Window(); }));
    EXPECT_NE(CCommonOperation::SetTopWindow(mine), 0);
    PumpMessages();
    EXPECT_EQ(GetForegroundWindow(), mine);
    EXPECT_TRUE(IsAbove(mine, other.Window()));
    // Being in front must come from the z-order alone: a window left topmost would pass the check
    // above but fail here.
    EXPECT_EQ(GetWindowLongW(mine, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // The input of this thread was attached to the other's only during the call.
    EXPECT_FALSE(AttachThreadInput(other.ThreadId(), GetCurrentThreadId(), FALSE));

    DestroyWindow(mine);
}

TEST(SetTopWindow, NoWindowGivesZero)
{
    EXPECT_EQ(CCommonOperation::SetTopWindow(nullptr), 0);
}

TEST(DoMessageBox, CaptionAndTextFromTheProgramsStringResource)
{
    SeenBox seen;
    // "No" is not the default button of a Yes/No box, so getting IDNO back shows that the pressed
    // button decides the result.
    const int result = ShowAndPress(IDNO, seen, [] { return DoMessageBox(nullptr, 2001, MB_YESNO); });
    EXPECT_EQ(result, IDNO);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, L"Title");
    EXPECT_EQ(seen.text, L"Body");
}

TEST(DoMessageBox, ChineseTextAndAnOwnerWindow)
{
    HWND owner = CreateTestWindow(L"tovrel owner window");
    // ShowAndPress takes a plain function pointer, which only a lambda without captures converts
    // to; a static variable can be used without capturing it.
    static HWND s_owner;
    s_owner = owner;
    SeenBox seen;
    const int result = ShowAndPress(IDOK, seen, [] { return DoMessageBox(s_owner, 2003, MB_OK); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen.caption, L"\x63d0\x793a");
    EXPECT_EQ(seen.text, L"\x4e2d\x6587 text");
    DestroyWindow(owner);
}

TEST(DoMessageBox, LibraryStringsThroughTheResourceChain)
{
    // 103 is not the program's: it is found in the library, and has no "|".
    SeenBox seen;
    EXPECT_EQ(ShowAndPress(IDOK, seen, [] { return DoMessageBox(nullptr, 103, MB_OK); }), IDOK);
    EXPECT_EQ(seen.caption, L"DllTovrel");
    EXPECT_EQ(seen.text, L"");
}

// Without a separator the whole string becomes the caption. With an id that has no string the box
// still opens and returns its button; only its text is checked, not its caption.
TEST(DoMessageBox, MissingStringOrNoSeparatorShowsEmptyParts)
{
    SeenBox seen;
    EXPECT_EQ(ShowAndPress(IDOK, seen, [] { return DoMessageBox(nullptr, 2002, MB_OK); }), IDOK);
    EXPECT_EQ(seen.caption, L"Only a caption");
    EXPECT_EQ(seen.text, L"");

    SeenBox missing;
    EXPECT_EQ(ShowAndPress(IDCANCEL, missing, [] { return DoMessageBox(nullptr, 59999, MB_OKCANCEL); }), IDCANCEL);
    EXPECT_TRUE(missing.found);
    EXPECT_EQ(missing.text, L"");
}

// Inputs 1 to 7 go through the table and all others just lose bit 3. The two do not combine: 9
// becomes 1, and that 1 is not looked up to give 6.
TEST(ChangeModifiers, WholeInputRange)
{
    const int table[8] = {0, 6, 2, 6, 1, 5, 3, 7};
    // The counter is wider than the parameter: an unsigned short could not pass 0xFFFF, and the
    // loop would not end.
    for (unsigned input = 0; input <= 0xFFFF; ++input) {
        const int expected = input >= 1 && input <= 7 ? table[input] : static_cast<int>(input & ~8u);
        ASSERT_EQ(ChangeModifiers(static_cast<unsigned short>(input)), expected) << input;
    }
    EXPECT_EQ(ChangeModifiers(8), 0);
    EXPECT_EQ(ChangeModifiers(9), 1);
    EXPECT_EQ(ChangeModifiers(10), 2);
    EXPECT_EQ(ChangeModifiers(12), 4);
    EXPECT_EQ(ChangeModifiers(0xFFFF), 0xFFF7);
}

TEST(GetLocalIP, FirstIPv4AddressOfTheHostName)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // Stays empty if the lookup fails or gives no IPv4 address, and GetLocalIP is then expected to
    // return an empty string as well.
    std::string expected;
    char name[256] = {};
    if (gethostname(name, sizeof name) == 0) {
        if (const hostent* host = gethostbyname(name)) {
            if (host->h_addrtype == AF_INET && host->h_addr_list[0]) {
                in_addr address;
                std::memcpy(&address, host->h_addr_list[0], sizeof address);
                expected = inet_ntoa(address);
            }
        }
    }
    // Ends the test's own use of Winsock before the call, so GetLocalIP cannot lean on it.
    WSACleanup();
    const CString ip = CCommonOperation::GetLocalIP();
    EXPECT_EQ(CStringA(ip).GetString(), expected);
    if (!ip.IsEmpty()) {
        unsigned parts[4];
        wchar_t rest = 0;
        // The trailing %lc catches leftovers: a plain dotted address fills four fields, while any
        // further character would make the count 5.
        EXPECT_EQ(swscanf(ip, L"%u.%u.%u.%u%lc", &parts[0], &parts[1], &parts[2], &parts[3], &rest), 4);
    }
}

TEST(GetFileVer, ProductVersionOfTheLibrary)
{
    wchar_t library[MAX_PATH];
    // GetModuleHandleW adds no reference, so there is nothing to release afterwards.
    ASSERT_GT(GetModuleFileNameW(GetModuleHandleW(L"tovrel.dll"), library, MAX_PATH), 0u);
    EXPECT_EQ(CCommonOperation::GetFileVer(library), CString(L"0.1.0.0"));
}

TEST(GetFileVer, TheFirstTranslationThatHasAProductVersion)
{
    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring fixture = program;
    // The fixture is looked for beside the test program; the +1 keeps the final backslash of the
    // folder.
    fixture = fixture.substr(0, fixture.rfind(L'\\') + 1) + L"version_fixture.dll";
    EXPECT_EQ(CCommonOperation::GetFileVer(fixture.c_str()), CString(L"2.5.0.1 (fixture)"));
}

TEST(GetFileVer, EmptyWithoutAVersionResource)
{
    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    // Kept in a variable because the array below holds a pointer into it. UniqueTempPath only
    // makes up a name, so no file is there.
    const std::wstring missing = UniqueTempPath(L"tovrel_nofile_");
    // In order: a file without a version resource, a file that does not exist, an empty path and a
    // null pointer.
    const wchar_t* paths[] = {program, missing.c_str(), L"", nullptr};
    for (const wchar_t* path : paths) EXPECT_TRUE(CCommonOperation::GetFileVer(path).IsEmpty()) << (path ? path : L"(null)");
}
