// The launcher and its wrappers against real child programs: capture of standard
// output and error as one UTF-8 stream, time limits, exit codes, working folders,
// failed starts, and the trace on the debugger output channel.
#include "Process32Info.h"

#include "DebugChannel.h"
#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cwchar>

#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// No child in these tests exits with this value, so finding it afterwards shows that the launcher
// did not write an exit code.
const unsigned long kUntouched = 77;

// Gives the expected text by the system's own conversion. With flags 0, malformed bytes become
// replacement characters and not an error, so the launcher is held to the same result for broken
// input.
std::wstring WidenUtf8(const std::string& bytes)
{
    if (bytes.empty()) return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], units);
    return text;
}

// The launcher with capture; the returned buffer is owned here.
struct Captured {
    int result = 0;
    unsigned long exitCode = kUntouched;
    std::unique_ptr<wchar_t[]> text;
};
// The pointer starts as null, so a buffer found afterwards came from the launcher. It is an array
// from new[], which is why Captured holds it as wchar_t[].
Captured Capture(CommandLine line, unsigned long timeLimit)
{
    Captured captured;
    wchar_t* text = nullptr;
    captured.result = CProcess32Info::CreateProcessW(line.get(), captured.exitCode, &text, timeLimit, 1, nullptr, 1);
    captured.text.reset(text);
    return captured;
}

// The placeholder keeps "no buffer returned" apart from an empty capture.
std::wstring Text(const Captured& captured) { return captured.text ? captured.text.get() : L"(none)"; }

// Waits until no process of that executable name runs.
bool Gone(const std::wstring& name)
{
    // A program just terminated may still be listed for a moment, so this asks up to 100 times, 50
    // ms apart, before it gives up.
    for (int i = 0; i < 100; ++i) {
        if (CProcess32Info::IsStartedProcess(name.c_str()) == 0) return true;
        Sleep(50);
    }
    return false;
}

}  // namespace

TEST(Launcher, CapturesOutputAndErrorAsUtf8Text)
{
    // The error text is written between two pieces of standard output, so the expected order holds
    // only if both go through one pipe.
    CommandLine line = Child(L"out \"\x4E2D\x6587 abc\" err \" E\" out .");
    CString output;
    EXPECT_NE(CProcess32Info::CreateProcessAndWaitResult(line.get(), output), 0);
    EXPECT_EQ(output, L"\x4E2D\x6587 abc E.");
}

TEST(Launcher, DecodesTheOutputAsOneStreamWhateverTheReadBoundaries)
{
    struct Case {
        const wchar_t* actions;
        std::string bytes;  // what the child writes in all
    };
    std::string zhong;
    // 90,000 bytes in all. Written 4,096 at a time, which is 1,365 characters and one byte, so
    // writes end inside a character.
    for (int i = 0; i < 30000; ++i) zhong += "\xE4\xB8\xAD";
    // The sleeps let the launcher read the first part by itself: E4 B8, then AD 300 ms later, must
    // still give the single character U+4E2D.
    const Case cases[] = {
        {L"hex e4b8 sleep 300 hex ad", "\xE4\xB8\xAD"},
        {L"hex 61 sleep 100 hex e4 sleep 100 hex b8 sleep 100 hex ad62", "a\xE4\xB8\xAD" "b"},
        {L"hex f09f98 sleep 200 hex 80", "\xF0\x9F\x98\x80"},  // a surrogate pair
        {L"zhong 30000 4096", zhong},                        // more than the pipe holds, cut everywhere
        {L"hex 61e4b8", "a\xE4\xB8"},                         // an unfinished sequence at the end
        {L"hex ff61c3 sleep 200 hex 28", "\xFF" "a\xC3("},    // bytes that are no UTF-8
    };
    for (const Case& c : cases) {
        CString output;
        CommandLine line = Child(c.actions);
        EXPECT_NE(CProcess32Info::CreateProcessAndWaitResult(line.get(), output), 0);
        EXPECT_EQ(output.Str(), WidenUtf8(c.bytes)) << testing::PrintToString(std::wstring(c.actions));
    }
}

// ASCII runs are widened in blocks of sixteen: runs ending just before, at and after a
// block's edge, followed by a character, by a sequence cut short, and by nothing.
TEST(Launcher, AsciiRunsOfEveryLengthAroundABlock)
{
    for (size_t run : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
        std::string bytes;  // one child's output: every kind of end, the last one the output's
        // A run of 16 gives 16 letters before each of the four ends, 72 bytes in all: a whole
        // character and "b", a cut sequence and "c", a stray FF, and the end of the output.
        for (const char* after : {"\xE4\xB8\xAD" "b", "\xE4\xB8" "c", "\xFF", ""}) bytes += std::string(run, 'a') + after;
        std::wstring actions = L"hex ";
        // The unsigned type matters: as a negative char, E4 would print as more than the two
        // digits that fit into the buffer.
        for (unsigned char b : bytes) {
            wchar_t digits[3];
            std::swprintf(digits, 3, L"%02x", b);
            actions += digits;
        }
        CString output;
        CommandLine line = Child(actions.c_str());
        EXPECT_NE(CProcess32Info::CreateProcessAndWaitResult(line.get(), output), 0);
        EXPECT_EQ(output.Str(), WidenUtf8(bytes)) << testing::PrintToString(bytes);
    }
}

TEST(Launcher, ZeroBytesAreLeftOutOfTheText)
{
    CString output;
    // The bytes 61 00 E4 B8, then AD 00 62. The zeros vanish, and the character split between the
    // two writes is still put together.
    CommandLine line = Child(L"hex 6100e4b8 sleep 100 hex ad0062");
    EXPECT_NE(CProcess32Info::CreateProcessAndWaitResult(line.get(), output), 0);
    EXPECT_EQ(output, L"a\x4E2D" L"b");
}

TEST(Launcher, AProgramWritingMoreThanThePipeHoldsRunsToItsEnd)
{
    // A launcher that waited for the end before reading would hang here, since the child blocks on
    // a full pipe. Exit code 5 shows that the child got through all its writes.
    const Captured captured = Capture(Child(L"bytes 3000000 exit 5"), 60000);
    EXPECT_NE(captured.result, 0);
    EXPECT_EQ(captured.exitCode, 5u);
    const std::wstring text = Text(captured);
    ASSERT_EQ(text.size(), 3000000u);
    EXPECT_EQ(text.substr(0, 12), L"012345678901");
    EXPECT_EQ(text.substr(2999990), L"0123456789");
}

TEST(Launcher, TheTimeLimitEndsAProgramAndKeepsWhatItWrote)
{
    ScratchFolder folder(L"limit");
    // The name is unique so that Gone does not mistake another copy of the child for this one.
    const std::wstring name = UniqueName(L"slow.exe");
    const std::wstring program = folder.CopyOfChild(name);

    const Captured captured = Capture(CommandLine(L"\"" + program + L"\" out partial sleep 30000 exit 3"), 1500);
    // Reaching the limit still counts as success. The caller can tell it from a normal end only
    // because the exit code is left as it was.
    EXPECT_NE(captured.result, 0);
    EXPECT_EQ(captured.exitCode, kUntouched);
    EXPECT_EQ(Text(captured), L"partial");
    EXPECT_TRUE(Gone(name));

    // Without capture.
    CommandLine line(L"\"" + program + L"\" sleep 30000 exit 3");
    unsigned long exitCode = kUntouched;
    EXPECT_NE(CProcess32Info::CreateProcessAndWaitTime(line.get(), exitCode, 1000, 1), 0);
    EXPECT_EQ(exitCode, kUntouched);
    EXPECT_TRUE(Gone(name));
}

TEST(Launcher, WaitsForTheRealExitCode)
{
    // Output closed early, the program goes on: INFINITE still waits for its end.
    const Captured closed = Capture(Child(L"out x close sleep 1000 exit 7"), INFINITE);
    EXPECT_NE(closed.result, 0);
    // The pipe ends about a second before the program does. A launcher that took the end of output
    // for the end of the program would not have this code yet.
    EXPECT_EQ(closed.exitCode, 7u);
    EXPECT_EQ(Text(closed), L"x");
    // The same within a time limit.
    const Captured limited = Capture(Child(L"out y close sleep 500 exit 8"), 20000);
    EXPECT_EQ(limited.exitCode, 8u);
    EXPECT_EQ(Text(limited), L"y");

    unsigned long exitCode = kUntouched;
    CommandLine done = Child(L"exit 42");
    EXPECT_NE(CProcess32Info::CreateProcessAndWaitDone(done.get(), exitCode, 1), 0);
    EXPECT_EQ(exitCode, 42u);
    CommandLine timed = Child(L"sleep 100 exit 9");
    EXPECT_NE(CProcess32Info::CreateProcessAndWaitTime(timed.get(), exitCode, 20000, 0), 0);
    // The variable still held 42 from the call before, so 9 shows that it was written again.
    EXPECT_EQ(exitCode, 9u);
    CommandLine plain = Child(L"exit 0");
    EXPECT_NE(CProcess32Info::CreateProcessAndWaitDone(plain.get(), 1), 0);
}

TEST(Launcher, ALimitOfZeroStartsTheProgramAndReadsNothing)
{
    // An array on the stack, not from new[]: with a limit of 0 the launcher must neither free nor
    // replace the caller's pointer, and the comparison below checks that it is the same one.
    wchar_t old[] = L"old";
    wchar_t* output = old;
    unsigned long exitCode = kUntouched;
    CommandLine line = Child(L"out ignored exit 3");
    EXPECT_NE(CProcess32Info::CreateProcessW(line.get(), exitCode, &output, 0, 1, nullptr, 1), 0);
    EXPECT_EQ(output, old);
    EXPECT_EQ(exitCode, kUntouched);
}

TEST(Launcher, ProgramsThatDoNotStartLeaveTheOutputs)
{
    const wchar_t* lines[] = {L"\"C:\\tovrel\\no such program.exe\" a", L"", L"   "};
    for (const wchar_t* text : lines) {
        wchar_t old[] = L"old";
        wchar_t* output = old;
        unsigned long exitCode = kUntouched;
        CommandLine line(text);
        EXPECT_EQ(CProcess32Info::CreateProcessW(line.get(), exitCode, &output, INFINITE, 1, nullptr, 1), 0);
        EXPECT_EQ(output, old);
        EXPECT_EQ(exitCode, kUntouched);

        CString captured = L"old";
        EXPECT_EQ(CProcess32Info::CreateProcessAndWaitResult(line.get(), captured), 0);
        // The two forms differ on failure: this wrapper empties the caller's string, while
        // CreateProcessW above leaves the caller's pointer alone.
        EXPECT_TRUE(captured.IsEmpty());
        EXPECT_EQ(CProcess32Info::CreateProcessAndWaitDone(line.get(), exitCode, 1), 0);
        EXPECT_EQ(CProcess32Info::CreateProcessAndNoWait(line.get(), 1, nullptr), 0);
    }
    unsigned long exitCode = kUntouched;
    EXPECT_EQ(CProcess32Info::CreateProcessW(nullptr, exitCode, nullptr, INFINITE, 1, nullptr, 1), 0);
    // A working folder that does not exist.
    CommandLine line = Child(L"exit 4");
    // The program itself exists here, so the failure comes from the folder alone.
    EXPECT_EQ(CProcess32Info::CreateProcessW(line.get(), exitCode, nullptr, INFINITE, 1, L"C:\\tovrel\\no such", 1), 0);
    EXPECT_EQ(exitCode, kUntouched);
}

TEST(Launcher, RunsInTheGivenWorkingFolder)
{
    ScratchFolder folder(L"cwd");
    const std::wstring report = folder / L"cwd.txt";
    unsigned long exitCode = kUntouched;
    CommandLine line = Child(L"cwd \"" + report + L"\"");
    // The output pointer is null, so nothing is captured; the child reports its folder through a
    // file given by its full path.
    EXPECT_NE(CProcess32Info::CreateProcessW(line.get(), exitCode, nullptr, INFINITE, 1, folder.path().c_str(), 1), 0);
    EXPECT_EQ(exitCode, 0u);
    std::string expected = Utf8(folder.path());
    expected.pop_back();  // the folder without its final "\"
    EXPECT_EQ(ReadFileBytes(report), expected);
}

TEST(Launcher, NoWaitReturnsWhileTheProgramRuns)
{
    ScratchFolder folder(L"nowait");
    const std::wstring report = folder / L"cwd.txt";
    CommandLine line = Child(L"sleep 2000 cwd \"" + report + L"\"");
    EXPECT_NE(CProcess32Info::CreateProcessAndNoWait(line.get(), 1, folder.path().c_str()), 0);
    // The child sleeps two seconds before it writes the report, so the file can be absent only if
    // the call did not wait.
    EXPECT_EQ(GetFileAttributesW(report.c_str()), INVALID_FILE_ATTRIBUTES) << "returned before the program ended";
    std::string written;
    // Waits up to 20 seconds, 400 times 50 ms, and stops at the first content.
    for (int i = 0; i < 400 && written.empty(); ++i) {
        Sleep(50);
        written = ReadFileBytes(report);
    }
    std::string expected = Utf8(folder.path());
    expected.pop_back();
    EXPECT_EQ(written, expected);
}

TEST(Launcher, TracesTheCommandLineTimeAndOutput)
{
    DebugChannel channel;
    ASSERT_TRUE(channel.listening());
    channel.Take();
    const std::regex timing(R"(.*  \[use time = \d+ms\]\n)");
    auto expectTrace = [&](const std::string& command, const std::vector<std::string>& rest, const char* what) {
        const std::vector<std::string> messages = channel.Take();
        ASSERT_EQ(messages.size(), rest.size() + 1) << what << ": " << testing::PrintToString(messages);
        EXPECT_EQ(messages[0].substr(0, command.size() + 2), command + "  ") << what;
        EXPECT_TRUE(std::regex_match(messages[0], timing)) << what << ": " << messages[0];
        EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()), rest) << what;
    };

    CommandLine hello = Child(L"out hello");
    CString output;
    CProcess32Info::CreateProcessAndWaitResult(hello.get(), output);
    expectTrace(Utf8(hello.text()), {"[", "hello", "]\n"}, "captured");

    CommandLine quiet = Child(L"exit 0");
    CProcess32Info::CreateProcessAndWaitResult(quiet.get(), output);
    expectTrace(Utf8(quiet.text()), {"[", "]\n"}, "nothing captured");

    CProcess32Info::CreateProcessAndWaitDone(quiet.get(), 1);
    expectTrace(Utf8(quiet.text()), {"--\n"}, "no capture");

    wchar_t old[] = L"old";
    wchar_t* previous = old;
    unsigned long exitCode = 0;
    CProcess32Info::CreateProcessW(quiet.get(), exitCode, &previous, 0, 1, nullptr, 1);
    expectTrace(Utf8(quiet.text()), {"[", "old", "]\n"}, "limit 0, old text");

    CommandLine missing(L"C:\\tovrel\\t.exe");
    wchar_t* none = nullptr;
    CProcess32Info::CreateProcessW(missing.get(), exitCode, &none, INFINITE, 1, nullptr, 1);
    expectTrace("C:\\tovrel\\t.exe", {"[", "]\n"}, "failed start");
    CProcess32Info::CreateProcessAndNoWait(missing.get(), 1, nullptr);
    expectTrace("C:\\tovrel\\t.exe", {"--\n"}, "failed start, no capture");

    // A text of several pieces still reaches a monitor that listens.
    CommandLine longer = Child(L"bytes 200000");
    CProcess32Info::CreateProcessAndWaitResult(longer.get(), output);
    ASSERT_EQ(output.GetLength(), 200000);
    const std::vector<std::string> messages = channel.Take();
    ASSERT_GE(messages.size(), 4u) << "timing, \"[\", the text, \"]\"";
    EXPECT_EQ(messages[1], "[");
    EXPECT_EQ(messages.back(), "]\n");
    const std::string digits = "01234567890123456789";
    for (size_t i = 2; i + 1 < messages.size(); ++i)
        EXPECT_NE(digits.find(messages[i].substr(0, 10)), std::string::npos) << i << ": " << messages[i].substr(0, 20);
}

// Out of memory for the text, the launch fails as the Part's failed start does (0, the
// output as it was) and nothing escapes; the program still runs to its end and is
// waited for. With the address space back, the same launch succeeds.
TEST(Launcher, OutOfMemoryTheCaptureFailsAndTheProgramIsWaitedFor)
{
    const unsigned long long bytes = 40000000;  // 80 MB of text
    {
        AddressSpaceBallast ballast(16u << 20);
        wchar_t old[] = L"old";
        wchar_t* output = old;
        unsigned long exitCode = kUntouched;
        CommandLine line = Child(L"bytes " + std::to_wstring(bytes) + L" exit 6");
        int result = -1;
        EXPECT_NO_THROW(result = CProcess32Info::CreateProcessW(line.get(), exitCode, &output, INFINITE, 1, nullptr, 1));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(output, old);
        EXPECT_EQ(exitCode, 6u) << "the program ran to its end and was waited for";

        CString text = L"old";
        CommandLine again = Child(L"bytes " + std::to_wstring(bytes));
        EXPECT_NO_THROW(result = CProcess32Info::CreateProcessAndWaitResult(again.get(), text));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(text.IsEmpty());
    }
    const Captured captured = Capture(Child(L"bytes " + std::to_wstring(bytes) + L" exit 6"), INFINITE);
    EXPECT_NE(captured.result, 0);
    EXPECT_EQ(captured.exitCode, 6u);
    EXPECT_EQ(Text(captured).size(), bytes);
}
