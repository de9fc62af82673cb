// The log writer: its format language, the bytes of a record, and several processes
// appending to one log file.
#include "LogPrintf.h"

#include "../text/TextTestSupport.h"
#include "LogTestSupport.h"
#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdarg>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using tovrel::framework::KernelHandle;

namespace {

// The labels as GBK bytes.
const std::string kTimeLabel = "\xCA\xB1\xBC\xE4:";
const std::string kFileLabel = "\xCE\xC4\xBC\xFE:";
// Begins with a space because it follows the file name on the same line. Records does not split
// there, so the file text of a record reads as name, this label and number.
const std::string kLineLabel = " \xD0\xD0\xCA\xFD:";
const std::string kMessageLabel = "\xC4\xDA\xC8\xDD:";

// The protected members, for the tests.
class TestLog : public CLogPrintf {
public:
    using CLogPrintf::CLogPrintf;
    TestLog() = default;
    using CLogPrintf::WriteToFile;

    // Analyze over the arguments after `format`; *next is then the int argument after the
    // ones the format used up.
    bool Format(std::wstring& message, int* next, const wchar_t* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        // The same cursor is read again just below, so this works only while Analyze advances the
        // caller's va_list and not a copy. With a copy, L"%d,%s,%c" called with 1 first would
        // leave 1 in *next, not the argument after the three.
        const bool complete = Analyze(format, arguments, message);
        *next = va_arg(arguments, int);
        va_end(arguments);
        return complete;
    }
};

// Both parts take part in the comparison, so a row fails when the text is right but the format
// stopped where it should have completed, or the reverse.
struct Formatted {
    std::wstring message;
    bool complete;
    bool operator==(const Formatted& other) const { return message == other.message && complete == other.complete; }
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Formatted.
void PrintTo(const Formatted& f, std::ostream* out) { *out << testing::PrintToString(f.message) << (f.complete ? " complete" : " stopped"); }

// Passed after the real arguments, so that TestLog::Format has an int to read once the format is
// done, and a test can recognise it there.
const int kAfterLast = 0x5EED;

// Taking the arguments by value turns string literals into pointers, which is what a variadic call
// and "%s" need. The argument left over is not looked at here; the cursor has a test of its own.
template <typename... Arguments>
Formatted Format(const wchar_t* format, Arguments... arguments)
{
    TestLog log;
    std::wstring message;
    int next = 0;
    const bool complete = log.Format(message, &next, format, arguments..., kAfterLast);
    return {message, complete};
}

std::string TimeText(std::time_t time)
{
    std::tm local = {};
    localtime_s(&local, &time);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%#c", &local));
}

// The record of a message without line breaks: its time, file and message lines.
struct Record {
    // The file text is the whole rest of that line, so it also holds the line label and number.
    std::string time, file, message;
};

// Splits a log of such records; fails the test at the first malformed one.
std::vector<Record> Records(const std::string& log)
{
    std::vector<Record> records;
    // The offset of the first unread byte. The lambda moves it only when label and line end were
    // both found, so after such a mismatch the failure message points at the start of the
    // offending line.
    size_t at = 0;
    auto line = [&](const std::string& label, std::string& text) {
        if (log.compare(at, label.size(), label) != 0) return false;
        const size_t end = log.find("\r\n", at);
        if (end == std::string::npos) return false;
        text = log.substr(at + label.size(), end - at - label.size());
        at = end + 2;
        return true;
    };
    while (at < log.size()) {
        Record record;
        std::string empty;
        // An empty label matches anywhere, so the first call reads a whole line and the second
        // test demands that it be blank. The order of the operands is the order of the lines in a
        // record.
        if (!line("", empty) || !empty.empty() || !line(kTimeLabel, record.time) || !line(kFileLabel, record.file) ||
            !line(kMessageLabel, record.message)) {
            // ADD_FAILURE does not leave the function, and the offset may not have moved, so
            // without the break the loop could report the same place for ever. Records read so far
            // are still returned.
            ADD_FAILURE() << "malformed record " << records.size() << " at byte " << at;
            break;
        }
        records.push_back(record);
    }
    return records;
}

}  // namespace

TEST(LogFormat, ThreeConversionsAndWhereTheFormatStops)
{
    EXPECT_EQ(Format(L"x=%d, y=%s", 5, L"ab"), (Formatted{L"x=5, y=ab", true}));
    EXPECT_EQ(Format(L"%c", 0x4E2D), (Formatted{L"\x4E2D", true}));
    EXPECT_EQ(Format(L"%c", 0x14E2D), (Formatted{L"\x4E2D", true}));  // the low 16 bits
    EXPECT_EQ(Format(L"%d%d|%s%s", 1, -2, L"a", L""), (Formatted{L"1-2|a", true}));
    EXPECT_EQ(Format(L"%d %d", INT_MIN, INT_MAX), (Formatted{L"-2147483648 2147483647", true}));
    EXPECT_EQ(Format(L"%s", static_cast<const wchar_t*>(nullptr)), (Formatted{L"(null)", true}));
    EXPECT_EQ(Format(L""), (Formatted{L"", true}));
    // With nothing after it, a "%" is copied as text and the format counts as complete. The next
    // row has a unit after it and stops.
    EXPECT_EQ(Format(L"abc%"), (Formatted{L"abc%", true}));
    // Any other unit after "%" stops the format, the "%" kept and the rest ignored.
    EXPECT_EQ(Format(L"100%%"), (Formatted{L"100%", false}));
    EXPECT_EQ(Format(L"%x%d", 7), (Formatted{L"%", false}));
    EXPECT_EQ(Format(L"n=%5d", 7), (Formatted{L"n=%", false}));
    EXPECT_EQ(Format(L"%ld", 7L), (Formatted{L"%", false}));
    // The first "%d" takes 7, then the second "%" of "%%" stops the format, so the last "d" is
    // dropped and "7%" remains.
    EXPECT_EQ(Format(L"%d%%d", 7), (Formatted{L"7%", false}));
}

TEST(LogFormat, AppendsToTheMessageAndAdvancesTheCallersCursor)
{
    TestLog log;
    std::wstring message = L"pre:";
    int next = 0;
    EXPECT_TRUE(log.Format(message, &next, L"%d,%s,%c", 1, L"two", L'3', kAfterLast));
    EXPECT_EQ(message, L"pre:1,two,3");
    EXPECT_EQ(next, kAfterLast);

    message.clear();
    EXPECT_FALSE(log.Format(message, &next, L"%d%q%d", 1, 2, kAfterLast));
    EXPECT_EQ(message, L"1%");
    EXPECT_EQ(next, 2);  // the argument the stopped format did not use

    message = L"kept";
    // A null format counts as stopped and leaves the message as it was. The extra argument is
    // still needed, because TestLog::Format reads an int afterwards.
    EXPECT_FALSE(log.Format(message, &next, nullptr, kAfterLast));
    EXPECT_EQ(message, L"kept");
}

TEST(LogRecord, BytesOfOneRecord)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"app.log");
    CLogPrintf log(path.c_str(), L"src\\" W_ZHONG L".cpp", 42);

    const std::time_t before = std::time(nullptr);
    log(L"x=%d, y=%s", 5, W_WEN L"ab");
    const std::time_t after = std::time(nullptr);

    const std::string bytes = FileBytes(path);
    const std::vector<Record> records = Records(bytes);
    ASSERT_EQ(records.size(), 1u) << bytes;
    EXPECT_EQ(records[0].file, "src\\" GBK_ZHONG ".cpp" + kLineLabel + "42");
    EXPECT_EQ(records[0].message, "x=5, y=" GBK_WEN "ab");

    // The time of the call, as the C runtime's "%#c" form writes it.
    bool matches = false;
    // The clock may move on during the call, so each second from before to after is accepted.
    // Usually both are equal and the loop runs once.
    for (std::time_t t = before; t <= after && !matches; ++t) matches = records[0].time == TimeText(t);
    EXPECT_TRUE(matches) << records[0].time;
    std::tm local = {};
    localtime_s(&local, &before);
    // The loop above formats both sides with "%#c" and would accept a form without the full year.
    // This asks for it separately: a tm_year of 125 must show as 2025.
    EXPECT_NE(records[0].time.find(std::to_string(local.tm_year + 1900)), std::string::npos) << records[0].time;

    // The time is taken from the record itself, as it was checked above. What this compares is the
    // layout: labels, separators and line ends, byte for byte.
    const std::string expected = "\r\n" + kTimeLabel + records[0].time + "\r\n" + kFileLabel + "src\\" GBK_ZHONG ".cpp" +
                                 kLineLabel + "42\r\n" + kMessageLabel + "x=5, y=" GBK_WEN "ab\r\n";
    EXPECT_EQ(bytes, expected);
}

TEST(LogRecord, EveryCallAppendsARecordThatBeginsWithAnEmptyLine)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"two.log");
    CLogPrintf log(path.c_str(), L"a.cpp", 1);
    log(L"");
    log(L"stopped at 100%%, not here");
    CLogPrintf copy = log;
    // The number is read when the record is written, so changing it on the copy affects the third
    // record, while path and file name are those of the original.
    copy.lineNumber = -7;
    copy(L"%s", L"copy");

    const std::string bytes = FileBytes(path);
    EXPECT_EQ(bytes.compare(0, 2 + kTimeLabel.size(), "\r\n" + kTimeLabel), 0);
    const std::vector<Record> records = Records(bytes);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "");
    EXPECT_EQ(records[1].message, "stopped at 100%");
    EXPECT_EQ(records[1].file, "a.cpp" + kLineLabel + "1");
    EXPECT_EQ(records[2].file, "a.cpp" + kLineLabel + "-7");
    EXPECT_EQ(records[2].message, "copy");
}

TEST(LogRecord, LineBreaksAsATextStreamWritesThemAndAZeroEndsTheMessage)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"lines.log");
    CLogPrintf log(path.c_str(), L"f", 3);
    // The "%c" with 0 puts a zero unit into the message, and "gone" behind it is not written. Each
    // "\n" gains a "\r", so the "\r\n" in the format comes out as "\r\r\n".
    log(L"one\ntwo\r\nthree%cgone", 0);
    const std::string bytes = FileBytes(path);
    const std::string tail = kMessageLabel + "one\r\ntwo\r\r\nthree\r\n";
    // Without this a shorter file would make the subtraction below wrap around and substr throw.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST(LogRecord, NamesAndMessageInTheThreadCodePageLabelsInGbk)
{
    ThreadLocale english(kEnglishUs);
    ASSERT_TRUE(english.ThreadUsesWindows1252()) << "SetThreadLocale did not change CP_THREAD_ACP";
    ScratchFolder folder;
    const std::wstring path = folder.File(L"1252.log");
    CLogPrintf(path.c_str(), L"\x00E9.cpp", 9)(L"caf\x00E9 %s", W_ZHONG);
    // Records looks for the GBK labels, so finding a record here shows that they stay the same
    // bytes under a Windows-1252 thread.
    const std::vector<Record> records = Records(FileBytes(path));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].file, "\xE9.cpp" + kLineLabel + "9");
    EXPECT_EQ(records[0].message, "caf\xE9 ?");  // U+4E2D has no Windows-1252 form
}

TEST(LogRecord, UnopenableFileLosesTheRecordSilently)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"missing\\folder.log");
    TestLog log(path.c_str(), L"f", 1);
    log(L"lost %d", 1);
    // The call operator gives no sign of the loss, so the failure is seen by calling WriteToFile
    // directly. The folder "missing" does not exist and is not created.
    EXPECT_FALSE(log.WriteToFile(L"lost"));
    EXPECT_FALSE(FileExists(path));

    TestLog empty;  // empty path and name, line 0
    EXPECT_TRUE(empty.logFilePath.empty());
    EXPECT_TRUE(empty.sourceFileName.empty());
    EXPECT_EQ(empty.lineNumber, 0);
    EXPECT_FALSE(empty.WriteToFile(L"nowhere"));
    CLogPrintf fromNull(nullptr, nullptr, 5);
    fromNull(L"nowhere");
    EXPECT_TRUE(fromNull.logFilePath.empty());

    TestLog assigned;
    assigned = log;
    EXPECT_EQ(assigned.logFilePath, path);
    EXPECT_EQ(assigned.sourceFileName, L"f");
    EXPECT_EQ(assigned.lineNumber, 1);
}

TEST(LogRecord, ProcessesAppendingAtOnceLoseNothingAndNeverInterleave)
{
    const int kWriters = 6, kRecordsEach = 500;
    ScratchFolder folder;
    const std::wstring path = folder.File(L"shared.log");

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring helper = self;
    // Keeps the folder of the running test with its final backslash, so the helper has to be built
    // next to the test program.
    helper = helper.substr(0, helper.rfind(L'\\') + 1) + L"log_append_helper.exe";

    std::vector<KernelHandle> processes;
    for (int writer = 1; writer <= kWriters; ++writer) {
        std::wstring command = L"\"" + helper + L"\" \"" + path + L"\" " + std::to_wstring(writer) + L" " +
                               std::to_wstring(kRecordsEach);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        // CreateProcessW may write into the command line, hence the modifiable buffer. All writers
        // are started before the first wait, so that their appends overlap.
        ASSERT_TRUE(CreateProcessW(helper.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &started))
            << GetLastError();
        CloseHandle(started.hThread);
        processes.emplace_back(started.hProcess);
    }
    for (const KernelHandle& process : processes) {
        ASSERT_EQ(WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
        // Starts as a failure, so a query that does not fill it in cannot pass for exit code 0.
        DWORD code = 1;
        GetExitCodeProcess(process.get(), &code);
        EXPECT_EQ(code, 0u);
    }

    const std::string log = FileBytes(path);
    const std::vector<Record> records = Records(log);
    ASSERT_EQ(records.size(), static_cast<size_t>(kWriters * kRecordsEach)) << log.substr(0, 2000);
    const std::string padding(200, 'x');
    std::map<int, int> nextOf;  // per writer, the record number expected next
    for (const Record& record : records) {
        int writer = 0, number = 0;
        char rest[256] = {};
        // At most 255 characters and the terminating zero fit into rest. The 200 of the padding
        // are read whole, and text mixed in from another writer would break the comparison below.
        ASSERT_EQ(sscanf(record.message.c_str(), "writer %d record %d %255s", &writer, &number, rest), 3) << record.message;
        EXPECT_EQ(rest, padding);
        EXPECT_EQ(record.file, "append_helper.cpp" + kLineLabel + std::to_string(writer));
        // A writer seen for the first time starts at 0. Records of other writers may lie between,
        // but those of one writer must count 0, 1, 2 without a gap or repeat.
        EXPECT_EQ(number, nextOf[writer]++) << "writer " << writer;
    }
    EXPECT_EQ(nextOf.size(), static_cast<size_t>(kWriters));
}

// A message of 100 Mi characters in a program with little address space left: room for
// the message (200 MB) and for one record (about 100 MB), no more, succeeds; with less,
// the record is dropped as for a file that cannot be opened, and nothing escapes.
TEST(LogRecord, LongMessagesWithLittleMemoryLeft)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"long.log");
    const size_t kUnits = size_t(100) << 20, kPiece = size_t(1) << 20;
    std::wstring text(kUnits, L'a');
    // Line feeds and a two-byte character on the edges of the pieces the record is made in.
    for (size_t at : {size_t(0), kPiece - 1, kPiece, 3 * kPiece + 1, kUnits - 1}) text[at] = L'\n';
    text[kPiece + 1] = 0x4E2D;
    text[2 * kPiece - 1] = 0x4E2D;
    const size_t recordMessage = kUnits + 2 + 5;  // each character is two bytes, each LF two
    {
        AddressSpaceBallast ballast(16u << 20, {256u << 20, 160u << 20});
        EXPECT_NO_THROW(CLogPrintf(path.c_str(), L"big.cpp", 1)(L"%s", text.c_str()));
    }
    std::string bytes = FileBytes(path);
    const std::vector<Record> head = Records(bytes.substr(0, bytes.find(kMessageLabel)) + kMessageLabel + "\r\n");
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].file, "big.cpp" + kLineLabel + "1");
    const size_t start = bytes.find(kMessageLabel) + kMessageLabel.size();
    ASSERT_EQ(bytes.size(), start + recordMessage + 2);
    EXPECT_EQ(bytes.substr(start, 4), "\r\naa");
    EXPECT_EQ(bytes.substr(start + kPiece - 1 + 1, 7), "\r\n\r\n\xD6\xD0" "a");
    EXPECT_EQ(bytes.substr(bytes.size() - 5), "a\r\n\r\n");
    bytes.clear();
    bytes.shrink_to_fit();

    for (std::vector<size_t> kept : {std::vector<size_t>(), std::vector<size_t>{256u << 20}}) {
        AddressSpaceBallast ballast(16u << 20, kept);  // no room for the message, or none for the record
        EXPECT_NO_THROW(CLogPrintf(path.c_str(), L"big.cpp", 2)(L"%s", text.c_str()));
    }
    EXPECT_EQ(FileBytes(path).size(), start + recordMessage + 2) << "records were dropped";
}
