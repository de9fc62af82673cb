// System information, prerequisite checks and the machine code.
#include "Command.h"
#include "Io.h"

#include "FolderFunctions.h"
#include "SystemInfo.h"
#include "WMIInfo.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tovrel {
namespace cli {

namespace {

// Answers the sys subcommands by asking CSystemInfo or CWMIInfo and turning the answers into text.
// RunSys chooses by the first word and passes the whole argument list on to wmi and check, so
// their own words start at index 1. Each handler builds its complete result before its one call of
// WriteOutput, so an exception halfway leaves no partial report. Labelled results go through Line,
// which keeps the values in one column.
std::string Text(const CString& text) { return MessageText(text.Str()); }

// The wide parameter type leaves room for byte counts above 4,294,967,295, which memory and disk
// sizes easily pass.
std::string Number(unsigned long long value) { return std::to_string(value); }

// "Label:" padded to one column, the value, a line break.
std::string Line(const char* label, const std::string& value)
{
    std::string line = std::string(label) + ":";
    // Values start at column 24 as long as the label and its colon are shorter than that;
    // otherwise a single space follows. ".NET Framework 2.0 SP2:" has 23 characters and is padded
    // to 24, while the same label with SP10 has 24 and grows to 25.
    line.resize(line.size() < 24 ? 24 : line.size() + 1, ' ');
    return line + value + "\n";
}

// Any value other than zero counts as yes, so BOOL and bool answers both fit.
std::string YesNo(int answer) { return answer ? "yes" : "no"; }

// A hidden window of this process for the OpenGL probe.
framework::WindowHandle MakeProbeWindow()
{
    return framework::WindowHandle(::CreateWindowExW(0, L"STATIC", L"tovrel", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                                     nullptr, nullptr, nullptr, nullptr));
}

std::string Bitness()
{
    // This question has to come first: once it is answered no, a pointer of four bytes means that
    // Windows itself is 32-bit.
    if (CSystemInfo::IsWow64()) return "32-bit process on 64-bit Windows";
    return sizeof(void*) == 8 ? "64-bit process" : "32-bit process on 32-bit Windows";
}

int RunInfo()
{
    CSystemInfo info;
    const framework::WindowHandle window = MakeProbeWindow();
    const CString mac = info.GetMac();
    std::string text;
    text += Line("Windows", Text(CSystemInfo::GetOSInfo()));
    text += Line("Bitness", Bitness());
    text += Line("Physical memory", Number(CSystemInfo::GetTotalPhysicalMemory()) + " bytes");
    text += Line("Free memory", Number(CSystemInfo::GetFreePhysicalMemory()) + " bytes");
    text += Line("System drive free", Number(CSystemInfo::GetSystemDirFreeBytes()) + " bytes");
    text += Line("Screen", Text(CSystemInfo::GetDesktopResolutionInfo()) + ", " +
                               std::to_string(CSystemInfo::GetColorDepth()) + " bits per pixel");
    text += Line("OpenGL", window.get() ? Text(info.GetOpenGLVersion(window.get())) : "0.0.0");
    text += Line("MAC address", mac.IsEmpty() ? "(no DHCP adapter)" : Text(mac));
    WriteOutput(text);
    return 0;
}

int RunWmi(const Arguments& arguments)
{
    RejectOptions(arguments);
    // The subcommand word is still at index 0, so the shortest valid list is wmi, a class and one
    // property.
    if (arguments.size() < 3) throw UsageError("wmi needs a class and at least one property");
    CWMIInfo wmi;
    const CString className = arguments[1].c_str();
    // A single property has its own path: its value is written with a line break added. Several
    // properties come back as one finished line, which is written as it is.
    if (arguments.size() == 3) {
        CString value;
        if (!wmi.GetSingleItemInfo(className, arguments[2].c_str(), value))
            throw CommandError("cannot read " + MessageText(arguments[1]) + "." + MessageText(arguments[2]));
        WriteOutput(Text(value) + "\n");
        return 0;
    }
    std::vector<CString> names;
    for (size_t i = 2; i < arguments.size(); ++i) names.emplace_back(arguments[i].c_str());
    CString line;
    // The call gets a plain array and a count, so `names` must stay alive and unchanged until it
    // returns.
    if (!wmi.GetGroupItemInfo(className, names.data(), static_cast<int>(names.size()), line))
        throw CommandError("cannot read any of the properties of " + MessageText(arguments[1]));
    WriteOutput(Text(line));
    return 0;
}

struct CheckOptions {
    int servicePack = 2;
    std::wstring tool = L"OpenGLCheck.exe";
};

int ParseServicePack(const std::wstring& text)
{
    // Digits only and at most four of them, so the value lies between 0 and 9999 and std::stoi can
    // throw neither for bad text nor for overflow. A sign is refused as well.
    if (text.empty() || text.size() > 4 || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        throw UsageError("--sp needs a service pack number");
    return std::stoi(text);
}

CheckOptions ParseCheckOptions(const Arguments& given)
{
    const Arguments arguments = SplitOptionValues(given, {L"--sp", L"--tool"});
    CheckOptions options;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if ((argument == L"--sp" || argument == L"--tool") && i + 1 < arguments.size()) {
            if (argument == L"--sp")
                options.servicePack = ParseServicePack(arguments[++i]);
            else
                options.tool = arguments[++i];
        } else if (argument == L"--sp" || argument == L"--tool") {
            throw UsageError(MessageText(argument) + " needs a value");
        } else {
            throw UsageError((IsOption(argument) ? "unknown option '" : "unknown argument '") + MessageText(argument) + "'");
        }
    }
    return options;
}

int RunCheck(const Arguments& arguments)
{
    const CheckOptions options = ParseCheckOptions(arguments);
    CSystemInfo info;
    std::string text;
    std::vector<std::string> failed;
    const auto check = [&](const std::string& label, int answer, const std::string& more = "") {
        text += Line(label.c_str(), YesNo(answer) + more);
        if (!answer) failed.push_back(label);
    };
    check("Windows Installer", info.IsWindowsInstallerValid());
    check(".NET Framework 2.0 SP" + std::to_string(options.servicePack), info.ISdonet20spIsInstall(options.servicePack));
    check(".NET Framework 4", info.ISdonet40IsInstall());
    check("Windows (GM)", info.IsSupportOSWithGM());
    check("Windows (BS)", CSystemInfo::IsSupportOSWithBS());
    CString explanation;
    check("OpenGL (BS)", CSystemInfo::IsSupportBSOpenGL(explanation, options.tool.c_str()));
    // The library's explanation for a missing tool names its default tool: name this one.
    const std::wstring tool = std::wstring(GetExeFileDirectory().Str()) + L"tool\\" + options.tool;
    if (GetFileAttributesW(tool.c_str()) == INVALID_FILE_ATTRIBUTES)
        text += "the check tool " + MessageText(tool) + " is not there\n";
    else if (!explanation.IsEmpty())
        text += Text(explanation) + (explanation.Right(1) == L"\n" ? "" : "\n");
    check("rundll32.exe", CSystemInfo::VerifyRundll32(), " (" + Text(CSystemInfo::GetRundll32Info()) + ")");
    WriteOutput(text);
    if (!failed.empty()) {
        std::string names;
        for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
        throw CommandError(std::to_string(failed.size()) + " of 7 checks say no: " + names);
    }
    return 0;
}

int RunSys(const Arguments& arguments)
{
    // With no words at all this stays empty, matches no subcommand and selects the "expected"
    // message at the end.
    const std::wstring what = arguments.empty() ? std::wstring() : arguments[0];
    if (what == L"info") {
        RejectOptions(arguments);
        if (arguments.size() != 1) throw UsageError("info takes no arguments");
        return RunInfo();
    }
    if (what == L"wmi") return RunWmi(arguments);
    // RejectOptions is not called on this path because check has options of its own;
    // ParseCheckOptions refuses the unknown ones.
    if (what == L"check") return RunCheck(arguments);
    if (what == L"machine-code") {
        RejectOptions(arguments);
        if (arguments.size() != 1) throw UsageError("machine-code takes no arguments");
        WriteOutput(Text(CSystemInfo::GetMachineCode()) + "\n");
        return 0;
    }
    throw UsageError(what.empty() ? "expected info, wmi, check or machine-code"
                                  : "unknown sys command '" + MessageText(what) + "'");
}

}  // namespace

std::vector<Command> SysCommands()
{
    return {
        {"sys", "System facts, WMI properties, prerequisite checks, the machine code",
         "sys info\n"
         "sys wmi CLASS PROPERTY...\n"
         "sys check [--sp N] [--tool NAME]\n"
         "sys machine-code",
         "info   Windows, bitness, memory, free space of the system drive, screen, OpenGL\n"
         "       version and the address of the first DHCP adapter\n"
         "wmi    one property of the first instance of a WMI class (ROOT\\CIMV2); with\n"
         "       several properties, their values as one line, each followed by a tab\n"
         "check  every prerequisite with its answer (yes or no), and why OpenGL is not\n"
         "       supported when the check tool says so or cannot be run; exit code 1\n"
         "       when any check says no\n"
         "  --sp N      the least .NET Framework 2.0 service pack (default 2)\n"
         "  --tool NAME the OpenGL check tool in the \"tool\" folder beside tovrel.exe\n"
         "              (default OpenGLCheck.exe)\n"
         "machine-code  the machine code of this PC (kept in HKLM\\SOFTWARE\\qopa, USER_GUID;\n"
         "       its key: the environment variable TOVREL_MACHINE_CODE_KEY, if set)",
         "sys info\n"
         "sys wmi Win32_BIOS Manufacturer Name\n"
         "sys check --sp 1",
         RunSys},
    };
}

}  // namespace cli
}  // namespace tovrel
