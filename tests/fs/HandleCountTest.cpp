// Every operation that opens handles, called a few thousand times: the process's handle
// count afterwards is what it was before.
#include "CommonOperation.h"
#include "FileMapping.h"
#include "FileOperation.h"
#include "FindFile.h"
#include "FolderFunctions.h"
#include "FsTestSupport.h"
#include "ZipFunctions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using fstest::MakeFolder;
using fstest::TempFolder;
using fstest::WriteFile;

namespace {

// This process's entries in the system's handle list (Wine answers GetProcessHandleCount
// with 0, but keeps the list).
DWORD ListedHandleCount()
{
    // The fields mirror the system's record layout, since the buffer is read in place through this
    // type. Changing their order or size would misread every entry.
    struct Entry {
        ULONG process;
        BYTE type, flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    using Query = LONG(WINAPI*)(int, PVOID, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    const int kSystemHandleInformation = 16;
    const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<unsigned char> buffer(1 << 16);
    LONG status;
    // The needed size isn't known beforehand and can grow between calls, so the buffer doubles
    // from 65,536 bytes until the list fits. Any other status, success or failure, ends the loop.
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr)) ==
           kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status < 0) return 0;
    const ULONG entries = *reinterpret_cast<const ULONG*>(buffer.data());
    // The entries start at a pointer-sized offset, although the count before them is a ULONG: 4
    // bytes in a 32-bit process, 8 in a 64-bit one, where padding follows the count.
    const auto* entry = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG_PTR));
    DWORD count = 0;
    for (ULONG i = 0; i < entries; ++i)
        if (entry[i].process == GetCurrentProcessId()) ++count;
    return count;
}

DWORD HandleCount()
{
    DWORD count = 0;
    // A count of 0 is taken as no answer, because a running process holds some handles.
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    return ListedHandleCount();
}

// Runs `operation` a first time (for what is made once per process), then `times`
// times, and gives the growth of the handle count over those.
DWORD Growth(int times, const std::function<void()>& operation)
{
    // The operation therefore runs times + 1 times, which matters to callers that count or keep
    // what it makes.
    operation();
    const DWORD before = HandleCount();
    for (int i = 0; i < times; ++i) operation();
    const DWORD after = HandleCount();
    // The counts are unsigned, so a drop has to be caught: 50 before and 48 after gives 0, not
    // 4,294,967,294.
    return after > before ? after - before : 0;
}

// Turns the Unix path in the variable into a Windows one through drive Z:, so /data/zips becomes
// Z:\data\zips. Unset or empty gives an empty string, which the caller takes as no archives.
std::wstring ArchiveFolder()
{
    const wchar_t* unix = _wgetenv(L"TOVREL_FS_ARCHIVES");
    if (!unix || !*unix) return std::wstring();
    std::wstring path = std::wstring(L"Z:") + unix;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

}  // namespace

TEST(HandleCount, CountsWhatIsKept)
{
    std::vector<HANDLE> kept;
    // Shows that the measurement notices a leak; with a counter stuck at one value the zero-growth
    // test below would pass for nothing. Eleven events are made, but the first comes before the
    // starting count, so the growth is 10.
    EXPECT_EQ(Growth(10, [&] { kept.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }), 10u);
    for (HANDLE handle : kept) CloseHandle(handle);
}

TEST(HandleCount, NoOperationKeepsHandles)
{
    TempFolder temp;
    MakeFolder(temp / L"tree");
    WriteFile(temp / L"tree\\a.txt", "a");
    MakeFolder(temp / L"tree\\sub");
    WriteFile(temp / L"tree\\sub\\b.txt", "b");
    const std::wstring tree = temp / L"tree";

    // The unique_ptr frees the handler within each round, which leaves just the handles of the
    // walk itself to be counted.
    EXPECT_EQ(Growth(1000, [&] {
                  std::unique_ptr<CFindFile::CDealWithFileIsExist> found(
                      CFindFile::IsExist(tree.c_str(), L".txt", L""));
              }),
              0u)
        << "IsExist";
    EXPECT_EQ(Growth(1000, [&] { CCommonOperation::IsDirectory(tree.c_str()); }), 0u) << "IsDirectory";
    // The target lies beside the tree, not in it, as a copy into the source is refused. After the
    // first round it exists, so the measured rounds overwrite files.
    EXPECT_EQ(Growth(300, [&] { CCommonOperation::CopyFolder(tree.c_str(), (temp / L"copy").c_str(), {}); }), 0u)
        << "CopyFolder";
    EXPECT_EQ(Growth(300, [&] { CopyDirectoryFiles(tree.c_str(), (temp / L"copy2").c_str()); }), 0u)
        << "CopyDirectoryFiles";
    EXPECT_EQ(Growth(1000,
                     [&] {
                         std::vector<CString> paths;
                         GetDirectoryAllFilePath(tree.c_str(), paths);
                     }),
              0u)
        << "GetDirectoryAllFilePath";
    EXPECT_EQ(Growth(1000, [&] { CCommonOperation::GetExeFileDirectory(); GetExeFileDirectory(); }), 0u)
        << "executable folders";
    EXPECT_EQ(Growth(100,
                     [&] {
                         // The copy is deleted in the same round, because onto an existing folder
                         // the shell would put the source inside it and the tree would grow.
                         CFileOperation::CopyFolder(tree.c_str(), (temp / L"shell").c_str());
                         CFileOperation::DeleteFolder((temp / L"shell").c_str());
                     }),
              0u)
        << "shell operations";

    // Shared memory: writers that create their blocks, and one reader bound to a block.
    int serial = 0;
    const std::wstring prefix = L"tovrel_fs_handles_" + std::to_wstring(GetCurrentProcessId()) + L"_";
    EXPECT_EQ(Growth(1000,
                     [&] {
                         CFileMapping writer;
                         // The serial gives each round a block name of its own, so every writer
                         // has to create its block. The writer ends with the round, and its
                         // destructor is part of what is measured.
                         writer.WriteData((prefix + std::to_wstring(serial++)).c_str(), L"abc", 8);
                         // The cast is for a parameter that takes a non-const pointer, while a
                         // wide literal is const.
                         writer.WriteFileMapping(L"ignored", const_cast<wchar_t*>(L"xyz"), 8);
                     }),
              0u)
        << "writers";
    // The keeper stays alive through all the rounds, since a named block disappears with its last
    // handle. The reader is one object used again and again, so here FreeMapping has to release
    // the handles, not the destructor.
    CFileMapping keeper, reader;
    keeper.WriteData((prefix + L"kept").c_str(), L"abc", 8);
    EXPECT_EQ(Growth(1000,
                     [&] {
                         CString text;
                         reader.ReadData((prefix + L"kept").c_str(), text);
                         reader.ReadFileMapping(L"any");
                         reader.FreeMapping();
                     }),
              0u)
        << "readers";

    const std::wstring archives = ArchiveFolder();
    // Without archives the test ends here, with the checks above already made.
    if (archives.empty()) return;
    MakeFolder(temp / L"unzip");
    for (const wchar_t* archive : {L"infozip.zip", L"short-deflate.zip", L"text.zip", L"python.zip"}) {
        const std::wstring path = archives + L"\\" + archive;
        // All rounds unpack into the same folder, so the later ones meet the files of the earlier
        // ones.
        EXPECT_EQ(Growth(200, [&] { UnzipFile(path.c_str(), (temp / L"unzip").c_str()); }), 0u) << archive;
    }
}
