// Terminations by id, by name and by path fragment with kept suffixes, against several
// instances of children under names and in folders of their own.
#include "Process32Info.h"

#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Milliseconds, and an upper limit only: a child that ends sooner is noticed at once. It is far
// below the children's sleep of 60000, so one that simply finishes its sleep is not taken for a
// terminated one.
const DWORD kEndWait = 10000;

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Whether the child was terminated by the library: it ends with exit code 0.
bool Terminated(const RunningChild& child)
{
    // Starts at 1 so that only a code really read as 0 passes. RunningChild's own clean-up
    // terminates with 1, which keeps the two apart.
    DWORD code = 1;
    return child.EndsWithin(kEndWait, code) && code == 0;
}

// Whether it still runs a moment after the call (a termination does not wait).
bool StillRunning(const RunningChild& child)
{
    // Needed for the call only; its value is not used. A child that still runs costs the full 300
    // ms, since only the timeout proves it.
    DWORD code = 0;
    return !child.EndsWithin(300, code);
}

using Children = std::vector<std::unique_ptr<RunningChild>>;

}  // namespace

TEST(CloseProcessById, TerminatesThatProcessOnly)
{
    ScratchFolder folder(L"byid");
    const std::wstring program = folder.CopyOfChild(UniqueName(L"id.exe"));
    // Both run the same program, so only the id tells them apart; a termination by name would end
    // the second one too.
    RunningChild target(program, L"sleep 60000"), other(program, L"sleep 60000");
    ASSERT_TRUE(target.started() && other.started());
    // CloseProcess takes an id or a name, and the unsigned long argument picks the form for ids.
    EXPECT_EQ(CProcess32Info::CloseProcess(static_cast<unsigned long>(target.id())), 1);
    EXPECT_TRUE(Terminated(target));
    EXPECT_TRUE(StillRunning(other));
    EXPECT_EQ(CProcess32Info::CloseProcess(0xFFFFFFF1ul), 0);
}

TEST(CloseProcessByName, TerminatesEveryInstanceOfThatName)
{
    ScratchFolder folder(L"byname");
    const std::wstring name = UniqueName(L"many.exe");
    const std::wstring program = folder.CopyOfChild(name);
    const std::wstring otherProgram = folder.CopyOfChild(UniqueName(L"other.exe"));
    Children children;
    // RunningChild cannot be copied, so the vector holds pointers, which it can move when it
    // grows.
    for (int i = 0; i < 3; ++i) children.emplace_back(new RunningChild(program, L"sleep 60000"));
    RunningChild other(otherProgram, L"sleep 60000");

    const std::wstring upper = [&] {
        std::wstring text = name;
        for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
        return text;
    }();
    // The result is 1 although three processes end: it says whether something was terminated, not
    // how many. The upper-case name shows that case is ignored.
    EXPECT_EQ(CProcess32Info::CloseProcess(upper.c_str()), 1);
    for (const auto& child : children) EXPECT_TRUE(Terminated(*child));
    EXPECT_TRUE(StillRunning(other));

    EXPECT_EQ(CProcess32Info::CloseProcess(UniqueName(L"absent.exe").c_str()), 0);
    EXPECT_EQ(CProcess32Info::CloseProcess(static_cast<const wchar_t*>(nullptr)), 0);
    EXPECT_EQ(CProcess32Info::CloseProcess(L""), 0);  // no name names no process
    // The path of the running child does hold this folder, so the 0 is due to the empty name.
    EXPECT_EQ(CProcess32Info::CloseProcess(L"", folder.path().c_str(), nullptr), 0);
    EXPECT_TRUE(StillRunning(other));
}

// Starts three children in "App" and one in "Other". The latter shares the file name main.exe with
// one of the three, so a test can tell a match by path from a match by name.
class CloseProcessByPath : public testing::Test {
protected:
    CloseProcessByPath()
        : m_main(Start(L"App\\main.exe")),
          m_updater(Start(L"App\\Updater.exe")),
          m_service(Start(L"App\\svc.exe")),
          m_elsewhere(Start(L"Other\\main.exe"))
    {
    }
    // Called while the fields are still being built, so it may use nothing but m_folder.
    std::unique_ptr<RunningChild> Start(const std::wstring& relative)
    {
        return std::unique_ptr<RunningChild>(new RunningChild(m_folder.CopyOfChild(relative), L"sleep 60000"));
    }
    // The fragment "\<this test's folder>\app\" in another case than the folder's.
    std::wstring AppFragment() const
    {
        const std::wstring path = m_folder.path();
        // Searching from size - 2 skips the closing backslash and finds the one before the
        // folder's name. For example, "C:\T\tvr-bypath-1\" gives "\tvr-bypath-1\", and the result
        // is "\tvr-bypath-1\aPP\".
        const size_t cut = path.rfind(L'\\', path.size() - 2);
        return Lower(path.substr(cut)) + L"aPP\\";
    }
    bool AllStarted() const
    {
        return m_main->started() && m_updater->started() && m_service->started() && m_elsewhere->started();
    }

    // Must stay ahead of the children: Start copies into it, and the children have to end before
    // its files are removed.
    ScratchFolder m_folder{L"bypath"};
    std::unique_ptr<RunningChild> m_main, m_updater, m_service, m_elsewhere;
};

TEST_F(CloseProcessByPath, KeptSuffixesStayRunning)
{
    ASSERT_TRUE(AllStarted());
    const std::wstring fragment = AppFragment();
    // The list is split at "|", and each piece is compared with the end of the path, ignoring
    // case. "updater.exe" keeps "App\Updater.exe" and "SVC.EXE" keeps "App\svc.exe", which leaves
    // only main.exe to terminate.
    EXPECT_EQ(CProcess32Info::CloseProcessByPath(fragment.c_str(), L"updater.exe|SVC.EXE"), 1);
    EXPECT_TRUE(Terminated(*m_main));
    EXPECT_TRUE(StillRunning(*m_updater));
    EXPECT_TRUE(StillRunning(*m_service));
    // Has the same file name as the terminated child, but its path lacks the "\app\" part.
    EXPECT_TRUE(StillRunning(*m_elsewhere));

    // Without kept suffixes, under a name filter.
    EXPECT_EQ(CProcess32Info::CloseProcess(L"UPDATER.exe", fragment.c_str(), nullptr), 1);
    EXPECT_TRUE(Terminated(*m_updater));
    EXPECT_TRUE(StillRunning(*m_service));
    // An empty list keeps nothing, just like the null one above, in contrast to an empty piece
    // inside a list.
    EXPECT_EQ(CProcess32Info::CloseProcess(L"svc.exe", fragment.c_str(), L""), 1);
    EXPECT_TRUE(Terminated(*m_service));
    EXPECT_TRUE(StillRunning(*m_elsewhere));
}

TEST_F(CloseProcessByPath, AnEmptyPieceKeepsEveryProcess)
{
    ASSERT_TRUE(AllStarted());
    const std::wstring fragment = AppFragment();
    // "a.exe|" splits into "a.exe" and an empty piece. Every path ends with the empty text, so
    // each process counts as kept and the result is 0.
    for (const wchar_t* kept : {L"a.exe|", L"|x.exe", L"x.exe||y.exe", L"|"}) {
        EXPECT_EQ(CProcess32Info::CloseProcessByPath(fragment.c_str(), kept), 0) << kept;
    }
    EXPECT_TRUE(StillRunning(*m_main));
    EXPECT_TRUE(StillRunning(*m_updater));
}

TEST_F(CloseProcessByPath, WithoutAFragmentNothingIsTerminated)
{
    ASSERT_TRUE(AllStarted());
    // An empty text is part of every path, so an empty or null fragment has to stop the call.
    // Otherwise calls without a name filter would reach processes that have nothing to do with
    // this test.
    EXPECT_EQ(CProcess32Info::CloseProcess(nullptr, L"", nullptr), 0);
    EXPECT_EQ(CProcess32Info::CloseProcess(L"main.exe", nullptr, L"x.exe"), 0);
    EXPECT_EQ(CProcess32Info::CloseProcessByPath(nullptr, nullptr), 0);
    EXPECT_EQ(CProcess32Info::CloseProcessByPath(L"", L"a.exe"), 0);
    // A fragment that no path holds, and a name filter that no process passes.
    const std::wstring fragment = AppFragment();
    EXPECT_EQ(CProcess32Info::CloseProcessByPath((fragment + L"nowhere\\").c_str(), nullptr), 0);
    // Here the fragment fits the three children in "App", and only the name filter holds them
    // back.
    EXPECT_EQ(CProcess32Info::CloseProcess(UniqueName(L"none.exe").c_str(), fragment.c_str(), nullptr), 0);
    EXPECT_TRUE(StillRunning(*m_main));
    EXPECT_TRUE(StillRunning(*m_elsewhere));

    // The whole folder, any name.
    const std::wstring top = Lower(m_folder.path());
    EXPECT_EQ(CProcess32Info::CloseProcessByPath(top.c_str(), nullptr), 1);
    for (const auto* child : {m_main.get(), m_updater.get(), m_service.get(), m_elsewhere.get()})
        EXPECT_TRUE(Terminated(*child));
}
