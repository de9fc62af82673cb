// Named shared memory: within one process, across threads on one object, and between
// two processes started by the test.
#include "FileMapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A block name unique to this process and call.
std::wstring UniqueName(const wchar_t* what)
{
    static std::atomic<int> counter{0};
    return L"tovrel_fs_test_" + std::wstring(what) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(counter++);
}

unsigned long TextBytes(const CString& text) { return (text.GetLength() + 1) * 2; }

}  // namespace

TEST(FileMapping, TextWrittenByOneObjectIsReadByAnother)
{
    const std::wstring name = UniqueName(L"text");
    CFileMapping writer;
    ASSERT_EQ(writer.WriteData(name.c_str(), L"abc", 8), 1);
    CFileMapping reader;
    CString text;
    EXPECT_EQ(reader.ReadData(name.c_str(), text), 1);
    EXPECT_EQ(text.Str(), L"abc");

    // A later write of any object reuses the block; a shorter text's zero ends it.
    CFileMapping second;
    ASSERT_EQ(second.WriteData(name.c_str(), L"x", 4), 1);
    EXPECT_EQ(reader.ReadData(name.c_str(), text), 1);
    EXPECT_EQ(text.Str(), L"x");
}

TEST(FileMapping, ReadingAMissingBlockCreatesNothing)
{
    const std::wstring name = UniqueName(L"missing");
    CFileMapping reader;
    CString text(L"old");
    EXPECT_EQ(reader.ReadData(name.c_str(), text), 0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(reader.ReadFileMapping(name.c_str()), nullptr);
    HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_EQ(block, nullptr);
    if (block) CloseHandle(block);
}

TEST(FileMapping, ObjectStaysBoundToItsFirstBlock)
{
    const std::wstring first = UniqueName(L"first"), other = UniqueName(L"other");
    CFileMapping writer;
    ASSERT_EQ(writer.WriteData(first.c_str(), L"one", 8), 1);
    ASSERT_EQ(writer.WriteData(other.c_str(), L"two", 8), 1);  // goes into the first block
    CFileMapping reader;
    CString text;
    EXPECT_EQ(reader.ReadData(first.c_str(), text), 1);
    EXPECT_EQ(text.Str(), L"two");
    CFileMapping nobody;
    EXPECT_EQ(nobody.ReadData(other.c_str(), text), 0);
}

TEST(FileMapping, BytesAndViews)
{
    const std::wstring name = UniqueName(L"bytes");
    unsigned char bytes[300];
    for (int i = 0; i < 300; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    CFileMapping writer;
    ASSERT_EQ(writer.WriteFileMapping(name.c_str(), bytes, sizeof bytes), 1);
    CFileMapping reader;
    void* view = reader.ReadFileMapping(name.c_str());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, bytes, sizeof bytes), 0);
    reader.FreeMapping();
    reader.FreeMapping();  // harmless twice
    writer.FreeMapping();

    // A text written without its zero still reads back: the block is zero-filled.
    const std::wstring bare = UniqueName(L"bare");
    CFileMapping bareWriter;
    ASSERT_EQ(bareWriter.WriteData(bare.c_str(), L"hello", 10), 1);
    CString text;
    CFileMapping bareReader;
    EXPECT_EQ(bareReader.ReadData(bare.c_str(), text), 1);
    EXPECT_EQ(text.Str(), L"hello");

    // A zero count creates no block.
    CFileMapping empty;
    EXPECT_EQ(empty.WriteFileMapping(UniqueName(L"zero").c_str(), bytes, 0), 0);
}

// Counts beyond the block or beyond the source copy only what fits in both.
TEST(FileMapping, CopiesStayWithinTheBlockAndTheSource)
{
    const std::wstring name = UniqueName(L"bounds");
    CFileMapping small;
    ASSERT_EQ(small.WriteData(name.c_str(), L"ab", 6), 1);  // a block of 6 bytes

    // 200,000 bytes asked for a 6-byte block (a page, as the system keeps it): what fits
    // is copied and nothing faults.
    std::wstring big(100000, L'z');
    CFileMapping writer;
    EXPECT_EQ(writer.WriteFileMapping(name.c_str(), &big[0], 200000), 1);
    CFileMapping reader;
    const auto* units = static_cast<const wchar_t*>(reader.ReadFileMapping(name.c_str()));
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(std::wstring(units, 3), L"zzz");
    reader.FreeMapping();

    // The text form is held to the text's buffer: "hi" and its zero, 6 bytes of 4,096.
    const std::wstring roomy = UniqueName(L"roomy");
    CFileMapping textWriter;
    ASSERT_EQ(textWriter.WriteData(roomy.c_str(), L"hi", 4096), 1);
    CFileMapping textReader;
    const auto* bytes = static_cast<const unsigned char*>(textReader.ReadFileMapping(roomy.c_str()));
    ASSERT_NE(bytes, nullptr);
    for (int i = 6; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

    // A block holding no zero at all is read up to its end, not beyond.
    const std::wstring full = UniqueName(L"full");
    std::wstring letters(2048, L'q');
    CFileMapping fullWriter;
    ASSERT_EQ(fullWriter.WriteFileMapping(full.c_str(), &letters[0], 4096), 1);
    CFileMapping fullReader;
    CString text;
    EXPECT_EQ(fullReader.ReadData(full.c_str(), text), 1);
    EXPECT_EQ(text.GetLength(), 2048);
}

// Threads writing and reading through one object never see half of a write.
TEST(FileMapping, LockSerialisesWritesAndReadsOfOneObject)
{
    const std::wstring name = UniqueName(L"threads");
    const CString as(L'a', 4000), bs(L'b', 4000);
    CFileMapping shared;
    ASSERT_EQ(shared.WriteData(name.c_str(), as, TextBytes(as)), 1);

    std::atomic<bool> torn{false};
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) shared.WriteData(name.c_str(), i % 2 ? as : bs, TextBytes(as));
    });
    std::thread reader([&] {
        CString text;
        for (int i = 0; i < 400; ++i) {
            shared.ReadData(name.c_str(), text);
            if (text != as && text != bs) torn = true;
        }
    });
    writer.join();
    reader.join();
    EXPECT_FALSE(torn);
}

namespace {

struct Process {
    HANDLE handle = nullptr;
    ~Process()
    {
        if (handle) CloseHandle(handle);
    }
};

std::wstring PeerPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.rfind(L'\\') + 1) + L"fs_shm_peer.exe";
}

bool Start(const std::wstring& arguments, Process& process)
{
    std::wstring commandLine = L"\"" + PeerPath() + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &information))
        return false;
    CloseHandle(information.hThread);
    process.handle = information.hProcess;
    return true;
}

DWORD ExitCode(const Process& process)
{
    if (WaitForSingleObject(process.handle, 60000) != WAIT_OBJECT_0) return 1000;
    DWORD code = 999;
    GetExitCodeProcess(process.handle, &code);
    return code;
}

}  // namespace

TEST(FileMapping, WriterAndReaderProcesses)
{
    const std::wstring name = UniqueName(L"process");
    const std::wstring readyName = name + L"_ready", doneName = name + L"_done";
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, doneName.c_str());
    ASSERT_TRUE(ready && done);
    const std::wstring text = L"\x4E2D\x6587 shared";

    Process writer;
    ASSERT_TRUE(Start(L"write " + name + L" \"" + text + L"\" " + readyName + L" " + doneName, writer));
    HANDLE waits[] = {ready, writer.handle};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, 60000);
    EXPECT_EQ(woken, WAIT_OBJECT_0) << "the writer did not get its block ready";

    Process reader, wrong;
    ASSERT_TRUE(Start(L"read " + name + L" \"" + text + L"\"", reader));
    EXPECT_EQ(ExitCode(reader), 0u);
    ASSERT_TRUE(Start(L"read " + name + L" other", wrong));
    EXPECT_EQ(ExitCode(wrong), 3u);

    SetEvent(done);
    EXPECT_EQ(ExitCode(writer), 0u);
    // The writer's block went with it.
    Process late;
    ASSERT_TRUE(Start(L"read " + name + L" \"" + text + L"\"", late));
    EXPECT_EQ(ExitCode(late), 4u);
    CloseHandle(ready);
    CloseHandle(done);
}
