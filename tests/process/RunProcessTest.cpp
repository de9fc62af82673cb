// The download runner: direct starts of ".dat" and ".download" files with the argument
// text alone as their command line, the copy of a ".dat" file that does not start,
// and the shell for every other file.
#include "ProcessOperation.h"

#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;

namespace {

// Owns the process handle that RunProcess hands over.
struct Started {
    // Zero when nothing was started; the tests compare it with zero only.
    int result = 0;
    HANDLE process = nullptr;
    ~Started()
    {
        // A start that failed leaves null here, and there is nothing to close. The tests pass the
        // object by reference, since a copy would close the same handle twice.
        if (process) CloseHandle(process);
    }
    DWORD ExitCode() const
    {
        // Returned when the process has not ended after 20 seconds. It equals none of the expected
        // codes (0, 3 and 7), so a hanging child fails the check instead of blocking the run.
        DWORD code = 0xDEAD;
        if (WaitForSingleObject(process, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
        return code;
    }
};

void StartDownload(const std::wstring& path, const std::wstring& arguments, Started& started)
{
    // Starts as non-null so that a null seen by a test was written by RunProcess and not left over
    // from here.
    void* process = reinterpret_cast<void*>(1);  // overwritten in every case
    started.result = CProcessOperation::RunProcess(path.c_str(), process, arguments.c_str());
    started.process = process;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteBytes(const std::wstring& path, const char* bytes)
{
    // Opened without sharing, so the handle must be closed before RunProcess can read or copy the
    // file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(strlen(bytes)), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

TEST(RunProcess, StartsDownloadEndingsDirectlyWithTheArgumentTextAlone)
{
    ScratchFolder folder(L"download");
    for (const wchar_t* name : {L"setup.download", L"setup.dat"}) {
        // The extra "sub" folder makes the program's folder differ from the scratch folder, so the
        // working folder check below can tell them apart.
        const std::wstring program = folder.CopyOfChild(std::wstring(L"sub\\") + name);
        const std::wstring commandLine = folder / L"cmdline.txt", workingFolder = folder / L"cwd.txt";
        // The argument text is the whole command line here, so its first word stands where the
        // program name normally does. "first" fills that place, and the child's actions begin at
        // "cmdline".
        const std::wstring arguments =
            L"first cmdline \"" + commandLine + L"\" cwd \"" + workingFolder + L"\" exit 3";
        Started started;
        StartDownload(program, arguments, started);
        EXPECT_NE(started.result, 0) << name;
        ASSERT_TRUE(started.process) << name;
        EXPECT_EQ(started.ExitCode(), 3u) << name;
        // Equality of the whole text shows that no program path was put in front.
        EXPECT_EQ(ReadFileBytes(commandLine), Utf8(arguments)) << name;
        EXPECT_EQ(ReadFileBytes(workingFolder), Utf8(folder.path() + L"sub")) << name;
        EXPECT_FALSE(Exists(folder / L"sub\\setup.exe")) << "no copy for a file that started";
    }
}

TEST(RunProcess, OtherFilesGoThroughTheShell)
{
    ScratchFolder folder(L"shell");
    // The ending is neither ".dat" nor ".download". The shell puts the program name first, so the
    // arguments need no filler word and begin with the action itself.
    const std::wstring program = folder.CopyOfChild(L"tool.exe");
    Started started;
    StartDownload(program, L"exit 7", started);
    EXPECT_NE(started.result, 0);
    ASSERT_TRUE(started.process);
    // The code comes through the handle, which shows that the shell route hands over the started
    // process too.
    EXPECT_EQ(started.ExitCode(), 7u);
}

TEST(RunProcess, ADatFileThatDoesNotStartIsCopiedAtItsFinalEndingOnly)
{
    ScratchFolder folder(L"copy");
    CreateDirectoryW((folder / L"x.dat.d").c_str(), nullptr);
    // The path holds ".dat" twice, and only the last may change: "x.dat.d\prog.dat" becomes
    // "x.dat.d\prog.exe". Replacing both would aim at the folder "x.exe.d", which does not exist.
    const std::wstring data = folder / L"x.dat.d\\prog.dat";
    // Plain text cannot run under either ending, so the direct start and the start of the copy
    // both fail and the result is 0.
    WriteBytes(data, "not a program");
    Started started;
    StartDownload(data, L"", started);
    EXPECT_EQ(started.result, 0);
    EXPECT_EQ(started.process, nullptr);
    // The copy stays on disk after the failed start, with the bytes of the source.
    EXPECT_EQ(ReadFileBytes(folder / L"x.dat.d\\prog.exe"), "not a program");
}

TEST(RunProcess, UpperCaseDatGoesStraightToTheShellWithoutACopy)
{
    ScratchFolder folder(L"upper");
    // The ending is compared with case, so "DAT" does not count as ".dat" and gets neither a
    // direct start nor a copy.
    const std::wstring program = folder.CopyOfChild(L"prog.DAT");
    const std::wstring commandLine = folder / L"cmdline.txt";
    const std::wstring arguments = L"cmdline \"" + commandLine + L"\"";
    Started started;
    StartDownload(program, arguments, started);
    EXPECT_FALSE(Exists(folder / L"prog.exe"));
    // Whether the shell runs such an ending depends on the system, so both outcomes are accepted,
    // each with a handle that fits its result.
    if (started.result) {
        // Wine's shell runs a program whatever its ending; it names the program first.
        ASSERT_TRUE(started.process);
        EXPECT_EQ(started.ExitCode(), 0u);
        const std::string written = ReadFileBytes(commandLine);
        // A direct start would give exactly the argument text; through the shell it is only a part
        // of the command line.
        EXPECT_NE(written, Utf8(arguments)) << "started directly";
        EXPECT_NE(written.find(Utf8(arguments)), std::string::npos) << written;
    } else {
        EXPECT_EQ(started.process, nullptr);
    }
}

TEST(RunProcess, MissingFilesStartNothing)
{
    ScratchFolder folder(L"missing");
    // One name for the direct start, one for the shell, and an empty path.
    for (const wchar_t* name : {L"absent.download", L"absent.exe", L""}) {
        Started started;
        // The empty name has to reach RunProcess as an empty path, not joined to the folder.
        StartDownload(name[0] ? folder / name : std::wstring(), L"", started);
        EXPECT_EQ(started.result, 0) << name;
        EXPECT_EQ(started.process, nullptr) << name;
    }
}
