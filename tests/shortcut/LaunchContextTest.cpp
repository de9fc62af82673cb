// Switches and tool ids on the command line, read by child programs started with
// chosen command lines; skin colours from settings files in the ANSI code page and UTF-16.
#include "ShortcutFunctions.h"
#include "ShortcutTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Runs the probe program with exactly `commandLine` as its command line and returns
// what it exits with: the result of `probe` (toolid, shortcut or autorun) for `text`.
int RunProbe(const wchar_t* probe, const wchar_t* text, const std::wstring& commandLine)
{
    std::wstring program = ProgramPath();
    program = program.substr(0, program.rfind(L'\\') + 1) + L"launch_probe.exe";
    SetEnvironmentVariableW(L"TOVREL_PROBE", probe);
    SetEnvironmentVariableW(L"TOVREL_PROBE_TEXT", text);
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << testing::PrintToString(program);
        return -1000;
    }
    DWORD code = 2000;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    else TerminateProcess(process.hProcess, 2000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// A settings file in the temporary folder, removed at the end of the scope.
class SettingsFile {
public:
    // `bytes` as they stand: ANSI code page text, or UTF-16LE with its byte order mark.
    explicit SettingsFile(const std::string& bytes) : m_path(TempFolder() + UniqueName(L"tovrel_skin_") + L".ini")
    {
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    ~SettingsFile() { DeleteFileW(m_path.c_str()); }
    const wchar_t* Path() const { return m_path.c_str(); }

private:
    std::wstring m_path;
};

std::string Utf16File(const std::wstring& text)
{
    return std::string("\xFF\xFE", 2) + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

const unsigned long kDefault = 0x00ABCDEF;

}  // namespace

TEST(GetToolIDForShortcutCommandline, NumberBetweenTheSwitchAndTheFirstBar)
{
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* switchText;
        int expected;
    };
    const Case cases[] = {
        {L"app.exe -tool42|x", L"-tool", 42},
        {L"app.exe -tool42|x", L"-other", 0},
        {L"app.exe -tool42", L"-tool", 0},        // no "|"
        {L"app.exe |x -tool42", L"-tool", 0},     // the "|" stands before the number
        {L"app.exe -tool|x", L"-tool", 0},        // nothing between
        {L"app.exe -tool 7|x", L"-tool", 7},      // leading white space
        {L"app.exe -tool-5|x", L"-tool", -5},     // a sign
        {L"app.exe -tool12ab|x", L"-tool", 12},   // stops at the first non-digit
        {L"app.exe -toolabc|x", L"-tool", 0},
        {L"app.exe -tool3|x -tool4|y", L"-tool", 3},  // the first occurrence
        {L"app.exe -TOOL42|x", L"-tool", 0},      // case matters
        {L"\"C:\\\x5DE5\x5177\\app.exe\" /id=\x4E2D 9|", L"/id=\x4E2D", 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunProbe(L"toolid", c.switchText, c.commandLine), c.expected)
            << testing::PrintToString(std::wstring(c.commandLine));
}

TEST(CommandLineSwitches, FoundAnywhereCaseSensitively)
{
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* text;
        int expected;
    };
    const Case cases[] = {
        {L"app.exe -auto", L"-auto", 1},
        {L"app.exe -auto", L"-Auto", 0},
        {L"app.exe -autorun -x", L"-auto", 1},  // anywhere, also inside a longer word
        {L"app.exe", L"-auto", 0},
        {L"\"C:\\Program Files\\app.exe\" /shortcut", L"Files\\app", 1},
    };
    for (const wchar_t* probe : {L"shortcut", L"autorun"}) {
        for (const Case& c : cases)
            EXPECT_EQ(RunProbe(probe, c.text, c.commandLine), c.expected)
                << probe << " " << testing::PrintToString(std::wstring(c.commandLine));
    }
}

TEST(CommandLineSwitches, ThisProgramsOwnCommandLine)
{
    // In-process too: the running program's path is on its own command line.
    const std::wstring line = GetCommandLineW();
    const std::wstring word = line.substr(0, std::min<size_t>(line.size(), 5));
    EXPECT_EQ(CheckIsRunForShortcut(word.c_str()), 1);
    EXPECT_EQ(CheckFarelIsAutoRun(L"-no-such-switch-anywhere"), 0);
    EXPECT_EQ(GetToolIDForShortcutCommandline(L"-no-such-switch-anywhere"), 0);
}

TEST(GetSkinColorFromConfigFile, ThreeNumbersGiveTheColourElseTheDefault)
{
    struct Case {
        const char* value;
        unsigned long expected;
    };
    const Case cases[] = {
        {"255,128,0", 0x000080FF},
        {"1,2,3", 0x00030201},
        {" 10, 20 ,30", 0x001E140A},
        {"256,0,0", 0x00000000},          // only the low 8 bits count
        {"257,-1,512", 0x0000FF01},
        {"1,2", kDefault},
        {"1,2,3,", kDefault},             // a trailing "," is a fourth number
        {"1,2,3,4", kDefault},
        {"", kDefault},
        {"red,green,blue", 0x00000000},   // non-numbers read as 0
    };
    for (const Case& c : cases) {
        const SettingsFile ansi(std::string("[skin]\r\ncolor=") + c.value + "\r\n");
        EXPECT_EQ(GetSkinColorFromConfigFile(ansi.Path(), L"skin", L"color", kDefault), c.expected) << c.value;
        const std::wstring wide(c.value, c.value + strlen(c.value));
        const SettingsFile utf16(Utf16File(L"[skin]\r\ncolor=" + wide + L"\r\n"));
        EXPECT_EQ(GetSkinColorFromConfigFile(utf16.Path(), L"skin", L"color", kDefault), c.expected) << c.value;
    }
}

TEST(GetSkinColorFromConfigFile, ChineseNamesInBothEncodings)
{
    // Section "pi fu" and key "yan se" in GBK and in UTF-16.
    const SettingsFile ansi("[\xC6\xA4\xB7\xF4]\r\n\xD1\xD5\xC9\xAB=12,34,56\r\n");
    EXPECT_EQ(GetSkinColorFromConfigFile(ansi.Path(), L"\x76AE\x80A4", L"\x989C\x8272", kDefault), 0x0038220Cu);
    const SettingsFile utf16(Utf16File(L"[\x76AE\x80A4]\r\n\x989C\x8272=12,34,56\r\n"));
    EXPECT_EQ(GetSkinColorFromConfigFile(utf16.Path(), L"\x76AE\x80A4", L"\x989C\x8272", kDefault), 0x0038220Cu);
}

TEST(GetSkinColorFromConfigFile, MissingFileSectionOrKeyGiveTheDefault)
{
    const SettingsFile file("[skin]\r\ncolor=1,2,3\r\n[other]\r\nshade=4,5,6\r\n");
    EXPECT_EQ(GetSkinColorFromConfigFile(file.Path(), L"other", L"color", kDefault), kDefault);
    EXPECT_EQ(GetSkinColorFromConfigFile(file.Path(), L"skin", L"shade", kDefault), kDefault);
    EXPECT_EQ(GetSkinColorFromConfigFile(file.Path(), L"", L"color", kDefault), kDefault);
    EXPECT_EQ(GetSkinColorFromConfigFile(file.Path(), L"skin", L"", kDefault), kDefault);
    const std::wstring missing = TempFolder() + UniqueName(L"tovrel_noini_") + L".ini";
    EXPECT_EQ(GetSkinColorFromConfigFile(missing.c_str(), L"skin", L"color", kDefault), kDefault);
    EXPECT_EQ(GetSkinColorFromConfigFile(L"", L"skin", L"color", kDefault), kDefault);
}

TEST(GetSkinColorFromConfigFile, ValuesAreCutAt259Characters)
{
    // "1,2," then spaces past the buffer, then "3": only "1,2,   ..." is read, and the
    // third piece is spaces, read as 0.
    const SettingsFile file("[skin]\r\ncolor=1,2," + std::string(300, ' ') + "3\r\n");
    EXPECT_EQ(GetSkinColorFromConfigFile(file.Path(), L"skin", L"color", kDefault), 0x00000201u);
}
