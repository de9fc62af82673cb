// ZIP extraction of archives made by real tools (tests/fs/make_archives.sh, run by CTest
// before this program): their bytes, attributes and times, the path rules, damaged
// archives and the current folder.
#include "ZipFunctions.h"
#include "FsTestSupport.h"
#include "fs/ZipExtraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

using fstest::Attributes;
using fstest::CurrentFolder;
using fstest::Exists;
using fstest::MakeFolder;
using fstest::ReadFile;
using fstest::TempFolder;
using fstest::WriteFile;

namespace {

// The folder of the archives, as a Windows path ("Z:" is the Unix root under Wine).
std::wstring ArchiveFolder()
{
    const wchar_t* unix = _wgetenv(L"TOVREL_FS_ARCHIVES");
    if (!unix || !*unix) return std::wstring();
    std::wstring path = std::wstring(L"Z:") + unix;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

using testing_support::SortedNamesIn;

ULONGLONG LastWriteTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

ULONGLONG FromUnixTime(long long seconds) { return static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL; }

ULONGLONG FromDosTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    FILETIME file = {};
    SystemTimeToFileTime(&time, &file);
    return static_cast<ULONGLONG>(file.dwHighDateTime) << 32 | file.dwLowDateTime;
}

class Unzip : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_archives = ArchiveFolder();
        if (m_archives.empty()) GTEST_SKIP() << "TOVREL_FS_ARCHIVES is not set: run through CTest";
        m_destination = m_temp / L"dest";
        MakeFolder(m_destination);
    }
    std::wstring Archive(const wchar_t* name) const { return m_archives + L"\\" + name; }
    std::wstring Source(const wchar_t* relative) const { return m_archives + L"\\tree\\" + relative; }
    std::wstring Out(const wchar_t* relative) const { return m_destination + L"\\" + relative; }
    int Extract(const wchar_t* archive) const
    {
        return UnzipFile(Archive(archive).c_str(), m_destination.c_str());
    }
    // The files every tool's archive of the tree holds.
    void ExpectTreeFiles() const
    {
        for (const wchar_t* file : {L"hello.txt", L"a\\b\\c.txt", L"big.bin"})
            EXPECT_EQ(ReadFile(Out(file)), ReadFile(Source(file))) << file;
    }

    TempFolder m_temp;
    std::wstring m_archives, m_destination;
};

}  // namespace

TEST_F(Unzip, InfoZipArchiveWithUnixAttributesAndUnixTimes)
{
    const std::wstring before = CurrentFolder();
    ASSERT_EQ(Extract(L"infozip.zip"), 1);
    EXPECT_EQ(CurrentFolder(), before);
    ExpectTreeFiles();
    EXPECT_EQ(ReadFile(Out(L"plain.sto")), ReadFile(Source(L"plain.sto")));  // stored
    EXPECT_EQ(ReadFile(Out(L"empty.txt")), "");
    EXPECT_NE(Attributes(Out(L"folder")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // Read-only (owner-write clear) on extraction, then cleared.
    EXPECT_EQ(ReadFile(Out(L"readonly.txt")), "read only");
    EXPECT_EQ(Attributes(Out(L"readonly.txt")) & FILE_ATTRIBUTE_READONLY, 0u);
    // The "UT" modification time, exactly.
    for (const wchar_t* file : {L"hello.txt", L"big.bin", L"empty.txt"})
        EXPECT_EQ(LastWriteTime(Out(file)), FromUnixTime(1614834367)) << file;
}

TEST_F(Unzip, PrefixInFrontOfTheArchive)
{
    ASSERT_EQ(Extract(L"prefixed.zip"), 1);
    ExpectTreeFiles();
    EXPECT_EQ(ReadFile(Out(L"plain.sto")), ReadFile(Source(L"plain.sto")));
}

TEST_F(Unzip, ArchivesOfLibarchiveAnd7Zip)
{
    for (const wchar_t* archive : {L"bsdtar.zip", L"7z.zip"}) {
        SCOPED_TRACE(archive);
        ASSERT_EQ(Extract(archive), 1);
        ExpectTreeFiles();
        EXPECT_NE(Attributes(Out(L"a\\b")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        fstest::RemoveTree(m_destination);
        MakeFolder(m_destination);
    }
}

TEST_F(Unzip, PythonArchiveWithDosAttributesAndTimes)
{
    ASSERT_EQ(Extract(L"python.zip"), 1);
    EXPECT_EQ(ReadFile(Out(L"stored.txt")), "stored by python");
    EXPECT_EQ(ReadFile(Out(L"deflated.bin")), ReadFile(Source(L"big.bin")));
    EXPECT_NE(Attributes(Out(L"empty-folder")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The DOS time as stored, taken as it stands.
    EXPECT_EQ(LastWriteTime(Out(L"stored.txt")), FromDosTime(2020, 1, 2, 3, 4, 6));
    // A "UT" block behind a block of 300 bytes still gives its time.
    EXPECT_EQ(LastWriteTime(Out(L"extra-first.txt")), FromUnixTime(1600000000));
    // Hidden and system stay, read-only goes.
    const DWORD attributes = Attributes(Out(L"attributes.txt"));
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u);
    // Every entry of an archive made on Windows is read-only at first: cleared for all.
    EXPECT_EQ(Attributes(Out(L"stored.txt")) & FILE_ATTRIBUTE_READONLY, 0u);
    // A name with the UTF-8 flag is read as UTF-8.
    EXPECT_EQ(ReadFile(Out(L"\x4E2D\x6587-utf8.txt")), "utf-8 name");
    // bzip2 is not a method the reader knows.
    EXPECT_FALSE(Exists(Out(L"bzip2.txt")));
}

TEST_F(Unzip, GbkName)
{
    ASSERT_EQ(Extract(L"gbk.zip"), 1);
    EXPECT_EQ(ReadFile(Out(L"\x4E2D\x6587.txt")), "gbk name");
}

// Names declared UTF-8 (the flag, or a Unicode Path block that matches the stored name)
// are read as UTF-8; other names in the ANSI code page.
TEST_F(Unzip, ChineseNamesOfPythonAnd7ZipAndUnicodePathBlocks)
{
    const std::wstring folder = L"\x4E2D\x6587";  // zhong wen
    ASSERT_EQ(Extract(L"python-utf8.zip"), 1);
    EXPECT_EQ(SortedNamesIn(m_destination), std::vector<std::wstring>{folder});
    EXPECT_EQ(ReadFile(Out((folder + L"\\\x6587\x4EF6.txt").c_str())), "utf-8 by python");
    EXPECT_EQ(ReadFile(Out((folder + L"\\\x5B58\x50A8.txt").c_str())), "stored utf-8");
    fstest::RemoveTree(m_destination);
    MakeFolder(m_destination);

    ASSERT_EQ(Extract(L"7z-utf8.zip"), 1);
    EXPECT_EQ(SortedNamesIn(m_destination), std::vector<std::wstring>{folder});
    EXPECT_EQ(ReadFile(Out((folder + L"\\\x6587\x4EF6.txt").c_str())), "utf-8 by 7-zip");
    fstest::RemoveTree(m_destination);
    MakeFolder(m_destination);

    // The block whose CRC-32 does not match the stored name is passed over.
    ASSERT_EQ(Extract(L"unicode-path.zip"), 1);
    EXPECT_EQ(SortedNamesIn(m_destination), (std::vector<std::wstring>{L"kept-name.txt", folder}));
    EXPECT_EQ(ReadFile(Out((folder + L"\\\x8DEF\x5F84.txt").c_str())), "unicode path");
}

TEST_F(Unzip, DeviceNamesAndForbiddenCharactersCreateNothing)
{
    ASSERT_EQ(Extract(L"devices.zip"), 1);
    EXPECT_EQ(SortedNamesIn(m_destination),
              (std::vector<std::wstring>{L"COM10.txt", L"CONSOLE.txt", L"inside.txt", L"nul-not.txt"}));
}

// A damaged entry leaves an existing file of its name as it was: the new bytes are
// checked whole before they take the name.
TEST_F(Unzip, DamagedEntriesLeaveExistingFilesAlone)
{
    WriteFile(Out(L"big.bin"), "old big");
    WriteFile(Out(L"plain.sto"), "old plain");
    ASSERT_EQ(Extract(L"short-deflate.zip"), 1);
    EXPECT_EQ(ReadFile(Out(L"big.bin")), "old big");
    EXPECT_EQ(ReadFile(Out(L"plain.sto")), ReadFile(Source(L"plain.sto")));

    WriteFile(Out(L"plain.sto"), "old plain");
    ASSERT_EQ(Extract(L"bad-crc.zip"), 1);
    EXPECT_EQ(ReadFile(Out(L"plain.sto")), "old plain");
    EXPECT_EQ(ReadFile(Out(L"big.bin")), ReadFile(Source(L"big.bin")));
    // No temporary file is left behind.
    for (const std::wstring& name : SortedNamesIn(m_destination)) EXPECT_EQ(name.find(L".tmp"), std::wstring::npos) << name;
}

TEST_F(Unzip, NamesThatClimbOutCreateNothing)
{
    ASSERT_EQ(Extract(L"climbing.zip"), 1);
    EXPECT_EQ(SortedNamesIn(m_destination), std::vector<std::wstring>{L"inside.txt"});
    EXPECT_EQ(SortedNamesIn(m_temp.Path()), std::vector<std::wstring>{L"dest"});
    for (const wchar_t* outside : {L"C:\\x4.txt", L"C:\\x5.txt", L"Z:\\x4.txt"}) EXPECT_FALSE(Exists(outside));
}

TEST_F(Unzip, DamagedArchivesExtractWhatIsSound)
{
    struct Case {
        const wchar_t* archive;
        std::vector<std::wstring> expected;  // the destination's listing afterwards
    };
    const std::vector<std::wstring> all{L"a", L"big.bin", L"empty.txt", L"folder", L"hello.txt", L"plain.sto",
                                        L"readonly.txt"};
    auto without = [&all](const wchar_t* name) {
        std::vector<std::wstring> names = all;
        names.erase(std::find(names.begin(), names.end(), name));
        return names;
    };
    const Case cases[] = {
        {L"infozip.zip", all},
        {L"truncated.zip", {}},
        {L"text.zip", {}},
        {L"only-end.zip", {}},
        {L"directory-past-end.zip", {}},
        {L"bad-local.zip", without(L"hello.txt")},
        {L"past-end.zip", without(L"hello.txt")},
        // The cut deflate stream leaves no partly written big.bin.
        {L"short-deflate.zip", without(L"big.bin")},
        // Stored bytes that fail their CRC-32 are not written.
        {L"bad-crc.zip", without(L"plain.sto")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        EXPECT_EQ(Extract(c.archive), 1);
        EXPECT_EQ(SortedNamesIn(m_destination), c.expected);
        fstest::RemoveTree(m_destination);
        MakeFolder(m_destination);
    }
    // Encrypted entries are taken as plain data: whatever comes of it, no crash, 1.
    EXPECT_EQ(Extract(L"encrypted.zip"), 1);
}

TEST_F(Unzip, MissingArchiveOrDestination)
{
    const std::wstring before = CurrentFolder();
    EXPECT_EQ(UnzipFile(Archive(L"missing.zip").c_str(), m_destination.c_str()), 0);
    EXPECT_EQ(UnzipFile(Archive(L"infozip.zip").c_str(), (m_temp / L"no-such-folder").c_str()), 0);
    EXPECT_EQ(CurrentFolder(), before);
    EXPECT_TRUE(SortedNamesIn(m_destination).empty());
}

TEST_F(Unzip, RelativeArchivePathAndRelativeDestination)
{
    const std::wstring before = CurrentFolder();
    ASSERT_TRUE(SetCurrentDirectoryW(m_archives.c_str()));
    const int result = UnzipFile(L"infozip.zip", (m_destination).c_str());
    SetCurrentDirectoryW(before.c_str());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadFile(Out(L"hello.txt")), "hello zip\n");

    ASSERT_TRUE(SetCurrentDirectoryW(m_temp.Path().c_str()));
    MakeFolder(m_temp / L"relative");
    const int second = UnzipFile(Archive(L"gbk.zip").c_str(), L"relative");
    const std::wstring after = CurrentFolder();
    SetCurrentDirectoryW(before.c_str());
    EXPECT_EQ(second, 1);
    EXPECT_EQ(after, m_temp.Path());
    EXPECT_TRUE(Exists(m_temp / L"relative\\\x4E2D\x6587.txt"));
}

// An existing read-only file is kept as Windows keeps it (it refuses to open it for
// writing), whether or not the system here would: only its read-only attribute goes.
TEST_F(Unzip, ExistingFilesReplacedReadOnlyOnesKept)
{
    WriteFile(Out(L"hello.txt"), "old text that is longer than the new one");
    WriteFile(Out(L"readonly.txt"), "kept");
    SetFileAttributesW(Out(L"readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    ASSERT_EQ(Extract(L"infozip.zip"), 1);
    EXPECT_EQ(ReadFile(Out(L"hello.txt")), "hello zip\n");
    EXPECT_EQ(ReadFile(Out(L"readonly.txt")), "kept");
    EXPECT_EQ(Attributes(Out(L"readonly.txt")) & FILE_ATTRIBUTE_READONLY, 0u);
}

// The outcome of every entry, as the extraction reports it inside the library.
TEST_F(Unzip, EveryEntrysOutcomeIsReported)
{
    using tovrel::fs::ZipEntryResult;
    struct Expected {
        const wchar_t* archive;
        std::vector<std::pair<std::wstring, ZipEntryResult>> entries;  // in archive order; others Extracted
    };
    const Expected cases[] = {
        {L"climbing.zip",
         {{L"../x1.txt", ZipEntryResult::NameLeaves}, {L"/x4.txt", ZipEntryResult::NameLeaves},
          {L"inside.txt", ZipEntryResult::Extracted}}},
        {L"devices.zip",
         {{L"CON", ZipEntryResult::NotAFileName}, {L"a/NUL.txt", ZipEntryResult::NotAFileName},
          {L"x:y.txt", ZipEntryResult::NameLeaves},
          {L"file.txt:stream", ZipEntryResult::NotAFileName}, {L"q?.txt", ZipEntryResult::NotAFileName}, {L"ctl\x01.txt", ZipEntryResult::NotAFileName},
          {L"COM10.txt", ZipEntryResult::Extracted}}},
        {L"python.zip", {{L"bzip2.txt", ZipEntryResult::Method}, {L"stored.txt", ZipEntryResult::Extracted}}},
        {L"bad-crc.zip", {{L"plain.sto", ZipEntryResult::Damaged}, {L"hello.txt", ZipEntryResult::Extracted}}},
        {L"short-deflate.zip", {{L"big.bin", ZipEntryResult::Damaged}}},
        {L"bad-local.zip", {{L"", ZipEntryResult::BadRecords}}},
        {L"encrypted.zip", {{L"hello.txt", ZipEntryResult::Encrypted}, {L"big.bin", ZipEntryResult::Encrypted}}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.archive);
        tovrel::fs::ZipExtractReport report;
        ASSERT_TRUE(tovrel::fs::ExtractZipArchive(Archive(c.archive).c_str(), m_destination.c_str(),
                                                  tovrel::fs::ZipExtractOptions(), report));
        EXPECT_EQ(report.archive, tovrel::fs::ZipArchiveState::Opened);
        for (const auto& expected : c.entries) {
            const auto found = std::find_if(report.entries.begin(), report.entries.end(),
                                            [&](const tovrel::fs::ZipEntryOutcome& o) { return o.name == expected.first; });
            ASSERT_NE(found, report.entries.end()) << ::testing::PrintToString(expected.first);
            EXPECT_EQ(found->result, expected.second) << ::testing::PrintToString(expected.first);
        }
    }

    // Kept when replacing is not asked for; a folder in the way of a file, and a file in
    // the way of a folder, with the system's refusal for what cannot be written.
    WriteFile(Out(L"hello.txt"), "mine");
    tovrel::fs::ZipExtractOptions keep;
    keep.replaceExisting = false;
    std::atomic<int> count{-1}, finished{0};
    keep.entryCount = &count;
    keep.entriesFinished = &finished;
    tovrel::fs::ZipExtractReport report;
    ASSERT_TRUE(tovrel::fs::ExtractZipArchive(Archive(L"infozip.zip").c_str(), m_destination.c_str(), keep, report));
    EXPECT_EQ(count.load(), static_cast<int>(report.entries.size()));
    EXPECT_EQ(finished.load(), count.load());
    for (const auto& outcome : report.entries)
        if (outcome.name == L"hello.txt") {
            EXPECT_EQ(outcome.result, ZipEntryResult::Exists);
        }
    EXPECT_EQ(ReadFile(Out(L"hello.txt")), "mine");

    const tovrel::fs::ZipExtractReport none = [&] {
        tovrel::fs::ZipExtractReport r;
        tovrel::fs::ExtractZipArchive(Archive(L"text.zip").c_str(), m_destination.c_str(), keep, r);
        return r;
    }();
    EXPECT_EQ(none.archive, tovrel::fs::ZipArchiveState::NoEndRecord);
    EXPECT_TRUE(none.entries.empty());
}

// The ways an entry is inflated and written: by the writers in memory, or streamed
// through zlib (entries above the in-memory limit).
struct ExtractionMode {
    const char* what;
    uint32_t inMemoryLimit;
};
const ExtractionMode kExtractionModes[] = {
    {"as UnzipFile does", tovrel::fs::ZipExtractOptions().inMemoryLimit},
    {"in memory up to 1 MiB, streamed above", 1u << 20},
    {"all streamed", 0},
};

// The bytes on disk do not depend on how they were inflated and written: in memory,
// or streamed, at every size around the switch, the stream's pieces
// (1 MiB) and the write blocks (4 and 8 MiB).
TEST_F(Unzip, EntriesOfEverySizeAroundTheSwitches)
{
    const std::vector<std::wstring> names = SortedNamesIn(m_archives + L"\\sizes");
    ASSERT_EQ(names.size(), 11u);
    for (const ExtractionMode& mode : kExtractionModes) {
        SCOPED_TRACE(mode.what);
        tovrel::fs::ZipExtractOptions options;
        options.inMemoryLimit = mode.inMemoryLimit;
        tovrel::fs::ZipExtractReport report;
        ASSERT_TRUE(tovrel::fs::ExtractZipArchive(Archive(L"sizes.zip").c_str(), m_destination.c_str(), options, report));
        for (const auto& outcome : report.entries)
            EXPECT_EQ(outcome.result, tovrel::fs::ZipEntryResult::Extracted) << ::testing::PrintToString(outcome.name);
        for (const std::wstring& name : names) {
            const std::string expected = ReadFile(m_archives + L"\\sizes\\" + name);
            EXPECT_TRUE(ReadFile(Out((L"deflated\\" + name).c_str())) == expected) << ::testing::PrintToString(name);
            if (expected.size() <= (1u << 20) + 1) {
                EXPECT_TRUE(ReadFile(Out((L"stored\\" + name).c_str())) == expected) << ::testing::PrintToString(name);
            }
            EXPECT_EQ(LastWriteTime(Out((L"deflated\\" + name).c_str())), FromDosTime(2020, 1, 2, 3, 4, 6));
        }
        fstest::RemoveTree(m_destination);
        MakeFolder(m_destination);
    }
}

// A deflated entry cut short, failing its CRC-32, or said to reach past the archive's
// end is Damaged whichever way it is inflated: an existing file of its name stays as it
// was, and no file (nor a temporary one) is left where there was none. (The stream
// reads no further than the deflate stream's end, which lies inside the archive: it
// takes the entry said to reach past the end as it is.)
TEST_F(Unzip, DamagedDeflatedEntriesLeaveNothingBehind)
{
    using tovrel::fs::ZipEntryResult;
    for (const ExtractionMode& mode : kExtractionModes) {
        for (const wchar_t* archive : {L"short-deflate.zip", L"bad-deflate-crc.zip", L"long-deflate.zip"}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(::testing::PrintToString(std::wstring(archive)) + ", " + mode.what +
                             (existing ? ", over an existing file" : ""));
                if (existing) WriteFile(Out(L"big.bin"), "old big");
                tovrel::fs::ZipExtractOptions options;
                options.inMemoryLimit = mode.inMemoryLimit;
                        tovrel::fs::ZipExtractReport report;
                ASSERT_TRUE(tovrel::fs::ExtractZipArchive(Archive(archive).c_str(), m_destination.c_str(), options,
                                                          report));
                for (const auto& outcome : report.entries)
                    if (outcome.name == L"big.bin") {
                        EXPECT_EQ(outcome.result, ZipEntryResult::Damaged);
                    }
                if (existing) {
                    EXPECT_EQ(ReadFile(Out(L"big.bin")), "old big");
                } else {
                    EXPECT_FALSE(Exists(Out(L"big.bin")));
                }
                EXPECT_EQ(ReadFile(Out(L"hello.txt")), "hello zip\n");
                for (const std::wstring& name : SortedNamesIn(m_destination))
                    EXPECT_EQ(name.find(L".tmp"), std::wstring::npos) << ::testing::PrintToString(name);
                fstest::RemoveTree(m_destination);
                MakeFolder(m_destination);
            }
        }
    }
}

TEST_F(Unzip, FoldersAndFilesInEachOthersWay)
{
    using tovrel::fs::ZipEntryResult;
    MakeFolder(Out(L"hello.txt"));
    WriteFile(Out(L"folder"), "a file where the folder goes");
    tovrel::fs::ZipExtractReport report;
    ASSERT_TRUE(tovrel::fs::ExtractZipArchive(Archive(L"infozip.zip").c_str(), m_destination.c_str(),
                                              tovrel::fs::ZipExtractOptions(), report));
    for (const auto& outcome : report.entries) {
        if (outcome.name == L"hello.txt") EXPECT_EQ(outcome.result, ZipEntryResult::FolderExists);
        else if (outcome.name == L"folder/") EXPECT_EQ(outcome.result, ZipEntryResult::FileExists);
        else EXPECT_EQ(outcome.result, ZipEntryResult::Extracted) << ::testing::PrintToString(outcome.name);
    }
    EXPECT_EQ(ReadFile(Out(L"folder")), "a file where the folder goes");
}

// A current folder beyond the 260 characters it is remembered in: a failure result, and
// the folder is left as it was.
TEST_F(Unzip, CurrentFolderBeyondTheBufferIsAFailure)
{
    std::wstring deep = m_temp.Path();
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(30, L'd');
        if (!CreateDirectoryW(deep.c_str(), nullptr)) GTEST_SKIP() << "no folders this deep here";
    }
    const std::wstring before = CurrentFolder();
    if (!SetCurrentDirectoryW(deep.c_str())) GTEST_SKIP() << "no current folder this deep here";
    const int result = UnzipFile(Archive(L"infozip.zip").c_str(), m_destination.c_str());
    const std::wstring during = CurrentFolder();
    SetCurrentDirectoryW(before.c_str());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(during, deep);
    EXPECT_TRUE(SortedNamesIn(m_destination).empty());
}
