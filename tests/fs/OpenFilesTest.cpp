// The open-file dialog, driven by a helper thread that plays the user: it cancels the
// dialog, or types names into it and confirms. No person is needed; a dialog that does
// not appear within the limit fails the test instead of waiting.
#include "CommonOperation.h"
#include "FsTestSupport.h"

#include <cderr.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using fstest::TempFolder;
using fstest::WriteFile;

namespace {

const int kFileNameCombo = 0x47C;  // the dialog's file-name box
const int kFileNameEdit = 0x480;   // the same in dialogs of the old style

struct Search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (process == search->process && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Plays the user on the dialog that OpenFiles shows: types `names` (if any) and
// confirms, or cancels. Gives up after 30 seconds.
class User {
public:
    explicit User(std::wstring names, bool confirm) : m_thread([this, names, confirm] { Play(names, confirm); }) {}
    ~User()
    {
        m_stop = true;
        m_thread.join();
    }
    bool SawDialog() const { return m_saw; }

private:
    void Play(const std::wstring& names, bool confirm)
    {
        for (int tries = 0; tries < 300 && !m_stop; ++tries) {
            Search search = {GetCurrentProcessId(), nullptr};
            EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                m_saw = true;
                Sleep(200);  // let the dialog finish its set-up
                if (confirm) {
                    HWND box = GetDlgItem(search.found, kFileNameCombo);
                    if (!box) box = GetDlgItem(search.found, kFileNameEdit);
                    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(names.c_str()));
                    PostMessageW(search.found, WM_COMMAND, IDOK, 0);
                } else {
                    PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
                }
                return;
            }
            Sleep(100);
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_saw{false};
    std::thread m_thread;
};

// The process's current folder for a scope; the dialog opens in it.
class InFolder {
public:
    explicit InFolder(const std::wstring& folder) : m_previous(fstest::CurrentFolder())
    {
        SetCurrentDirectoryW(folder.c_str());
    }
    ~InFolder() { SetCurrentDirectoryW(m_previous.c_str()); }

private:
    std::wstring m_previous;
};

const wchar_t kFilter[] = L"Text files (*.txt)|*.txt|All files (*.*)|*.*||";

// Wine shows windows only on an X display (scripts/test.sh starts a virtual one).
bool HasDisplay()
{
    const wchar_t* display = _wgetenv(L"DISPLAY");
    return display && *display;
}

}  // namespace

TEST(OpenFiles, CancelOrFailureGivesNothing)
{
    std::vector<CString> paths{L"stale"};
    if (!HasDisplay()) {
        // No window can be shown: the dialog fails at once.
        EXPECT_EQ(CCommonOperation::OpenFiles(paths, kFilter), 0);
        EXPECT_TRUE(paths.empty());
        return;
    }
    int result = -1;
    {
        User user(L"", false);
        result = CCommonOperation::OpenFiles(paths, kFilter);
        EXPECT_TRUE(user.SawDialog());
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(paths.empty());
}

TEST(OpenFiles, PickedFilesComeBackWithTheirFullPaths)
{
    if (!HasDisplay()) GTEST_SKIP() << "needs a display";
    TempFolder temp;
    WriteFile(temp / L"one.txt", "1");
    WriteFile(temp / L"two.txt", "2");
    InFolder inside(temp.Path());
    std::vector<CString> paths;
    int result = -1;
    {
        User user(L"\"one.txt\" \"two.txt\"", true);
        result = CCommonOperation::OpenFiles(paths, kFilter);
    }
    ASSERT_EQ(result, 1);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].CompareNoCase((temp / L"one.txt").c_str()), 0) << paths[0].GetString();
    EXPECT_EQ(paths[1].CompareNoCase((temp / L"two.txt").c_str()), 0) << paths[1].GetString();
}

// Names beyond the 1,000 characters the dialog may fill: Windows fails the dialog and
// nothing comes back; Wine fills the rest of the block. Either way, no name is cut.
TEST(OpenFiles, SelectionBeyondTheBufferIsRefusedOrWhole)
{
    if (!HasDisplay()) GTEST_SKIP() << "needs a display";
    TempFolder temp;
    std::wstring typed;
    std::vector<std::wstring> names;
    for (int i = 0; i < 30; ++i) {
        names.push_back(std::wstring(40, static_cast<wchar_t>(L'a' + i % 26)) + std::to_wstring(i) + L".txt");
        WriteFile(temp / names.back(), "x");
        typed += L"\"" + names.back() + L"\" ";
    }
    InFolder inside(temp.Path());
    std::vector<CString> paths;
    int result = -1;
    DWORD error = 0;
    {
        User user(typed, true);
        result = CCommonOperation::OpenFiles(paths, kFilter);
        error = CommDlgExtendedError();
    }
    if (error == FNERR_BUFFERTOOSMALL) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(paths.empty());
        return;
    }
    ASSERT_EQ(result, 1);
    ASSERT_EQ(paths.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(paths[i].CompareNoCase((temp / names[i]).c_str()), 0) << paths[i].GetString();
}
