// The process list and the lookups by id, name and path, with their different name
// comparisons and no-match results, against children under names of their own.
#include "CommonOperation.h"
#include "Process32Info.h"
#include "ProcessOperation.h"

#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Changes letters only: digits, dots and hyphens of a unique name stay as they are, so the result
// has the same length.
std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// A process id that no process has: ids are multiples of 4.
const unsigned long kNoSuchId = 0xFFFFFFF1;

// Each test gets a folder of its own, a copy of the child program under a unique name and one
// running instance of it. A lookup by that name can therefore match nothing but m_child.
class Lookup : public testing::Test {
protected:
    Lookup() : m_name(UniqueName(L"look.exe")), m_program(m_folder.CopyOfChild(m_name)), m_child(m_program, L"sleep 60000")
    {
    }
    // The fields are built in this order, and each needs those before it: the copy needs folder
    // and name, the child needs the copy. Destruction runs backwards, so the child has ended
    // before its program file is removed with the folder.
    ScratchFolder m_folder{L"lookup"};
    std::wstring m_name;
    std::wstring m_program;
    RunningChild m_child;
};

}  // namespace

TEST_F(Lookup, GetListEmptiesTheVectorAndListsEveryProcess)
{
    // The constructor cannot report a failed start; the id would then stay 0 and the checks below
    // would look for the wrong process.
    ASSERT_TRUE(m_child.started());
    std::vector<PROCESSENTRY32W> list(3);
    // Marks one of three stale entries. 12345678 is not a multiple of 4, so no real process has
    // it, and meeting it in the loop would mean that old entries were kept.
    list[0].th32ProcessID = 12345678;
    EXPECT_EQ(CProcess32Info::GetList(list), 1);
    bool self = false, child = false;
    for (const PROCESSENTRY32W& entry : list) {
        EXPECT_NE(entry.th32ProcessID, 12345678u);
        self = self || entry.th32ProcessID == GetCurrentProcessId();
        if (entry.th32ProcessID == m_child.id()) {
            child = true;
            // The entry holds the file name without its folder, hence m_name and not m_program.
            EXPECT_EQ(std::wstring(entry.szExeFile), m_name);
            EXPECT_EQ(entry.dwSize, sizeof(PROCESSENTRY32W));
        }
    }
    EXPECT_TRUE(self);
    EXPECT_TRUE(child);
}

TEST_F(Lookup, GetInfoCopiesTheEntryOfThatId)
{
    ASSERT_TRUE(m_child.started());
    PROCESSENTRY32W entry = {};
    EXPECT_EQ(CProcess32Info::GetInfo(m_child.id(), entry), 1);
    EXPECT_EQ(entry.th32ProcessID, m_child.id());
    // The child was made by a direct CreateProcessW call from this process, which makes this
    // process its parent.
    EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
    EXPECT_EQ(std::wstring(entry.szExeFile), m_name);

    PROCESSENTRY32W untouched = {};
    // A mark that differs from both zero and the id asked for, so a cleared or half-filled entry
    // shows as well.
    untouched.th32ProcessID = 99;
    EXPECT_EQ(CProcess32Info::GetInfo(kNoSuchId, untouched), 0);
    EXPECT_EQ(untouched.th32ProcessID, 99u);
}

TEST_F(Lookup, TheThreeNameLookupsCompareDifferently)
{
    ASSERT_TRUE(m_child.started());
    const std::wstring upper = Upper(m_name);
    // Without a real difference in case the checks below would prove nothing. For example,
    // "tvr4120-1-look.exe" becomes "TVR4120-1-LOOK.EXE".
    ASSERT_NE(upper, m_name);

    EXPECT_EQ(CProcess32Info::IsStartedProcess(m_name.c_str()), m_child.id());
    EXPECT_EQ(CProcess32Info::IsStartedProcess(upper.c_str()), m_child.id());
    EXPECT_EQ(CCommonOperation::GetProcessIDFromName(m_name.c_str()), m_child.id());
    EXPECT_EQ(CCommonOperation::GetProcessIDFromName(upper.c_str()), 0xFFFFFFFFu);  // case-sensitive
    EXPECT_EQ(CProcessOperation::GetProcessIDFromProcessName(m_name.c_str()), m_child.id());
    EXPECT_EQ(CProcessOperation::GetProcessIDFromProcessName(upper.c_str()), m_child.id());

    // No match, and names that are no names (under Wine, a process still being made is
    // listed without a name for a moment).
    const std::wstring absent = UniqueName(L"absent.exe");
    // The cast gives all three elements one type; a bare nullptr would keep the list's type from
    // being deduced.
    for (const wchar_t* name : {absent.c_str(), L"", static_cast<const wchar_t*>(nullptr)}) {
        EXPECT_EQ(CProcess32Info::IsStartedProcess(name), 0u);
        // The no-match results differ, 0 above and 0xFFFFFFFF here, so a caller cannot swap one
        // lookup for the other without changing its test.
        EXPECT_EQ(CCommonOperation::GetProcessIDFromName(name), 0xFFFFFFFFu);
    }
    EXPECT_EQ(CProcessOperation::GetProcessIDFromProcessName(absent.c_str()), 0u);
    EXPECT_EQ(CProcessOperation::GetProcessIDFromProcessName(CString()), 0u);
}

TEST(LookupFirstEntry, GetProcessIDFromNameNeverComparesTheFirstEntry)
{
    std::vector<PROCESSENTRY32W> list;
    ASSERT_EQ(CProcess32Info::GetList(list), 1);
    const PROCESSENTRY32W& first = list.front();
    // The system's first process stays first in every snapshot.
    EXPECT_NE(CCommonOperation::GetProcessIDFromName(first.szExeFile), first.th32ProcessID);
    // The same name does find the first entry here, so the mismatch above comes from the lookup
    // and not from the name.
    EXPECT_EQ(CProcess32Info::IsStartedProcess(first.szExeFile), first.th32ProcessID);
}

TEST_F(Lookup, GetProcessFilePathByPIdReadsTheFullPath)
{
    ASSERT_TRUE(m_child.started());
    CString path = L"old";
    EXPECT_EQ(CProcess32Info::GetProcessFilePathByPId(m_child.id(), path), 1);
    EXPECT_EQ(lstrcmpiW(path, m_program.c_str()), 0) << testing::PrintToString(path.Str());

    // The variable still holds the child's path, so a call that wrote nothing would fail the
    // comparison with this program's own path.
    EXPECT_EQ(CProcess32Info::GetProcessFilePathByPId(GetCurrentProcessId(), path), 1);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(lstrcmpiW(path, self), 0);

    // Set afresh because a failed call has to leave the caller's text alone, which the last check
    // reads back.
    path = L"old";
    EXPECT_EQ(CProcess32Info::GetProcessFilePathByPId(kNoSuchId, path), 0);
    EXPECT_EQ(path, L"old");
}
