// Handles and memory: every family's main operations run in one loop, and the process's
// handle count and private bytes measured after the first thousand iterations must be
// where they are after the last (within a small margin): an operation that keeps a
// handle, a key, a COM reference, a mapping or heap memory per call shows as growth.
// Slow families (launching, WMI, shortcuts, extraction, shell copies) run on every k-th
// iteration only, so that the whole loop stays within a minute or so under Wine.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include "CommonOperation.h"
#include "FileMapping.h"
#include "FileOperation.h"
#include "FindFile.h"
#include "FolderFunctions.h"
#include "LnkFileMan.h"
#include "LogPrintf.h"
#include "MD5.h"
#include "Markup.h"
#include "Process32Info.h"
#include "ProcessOperation.h"
#include "Regedit.h"
#include "SettingFile.h"
#include "ShortcutFunctions.h"
#include "SystemInfo.h"
#include "TextFunctions.h"
#include "WMIInfo.h"
#include "WebInterview.h"
#include "ZipFunctions.h"

#include "HandleCount.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both this and kBaseline are multiples of the longest period, 100, so the two measurements are
// taken at the same point of the families' schedule.
const int kIterations = 2000;
const int kBaseline = 1000;    // measured after this many iterations, once everything is warm
// Must not be shorter than the longest period in m_families. Iterations 1001 to 1100 include 1050,
// the one launch in that window.
const int kAttributionWindow = 100;  // holds a call of every family
// Small enough to catch the rarest family: launching runs ten times after the baseline, so one
// handle kept per run adds 10, more than 4.
const long kHandleMargin = 4;
// 1 MiB over the last 1000 iterations, or about 1 KiB for each: a steady smaller loss stays below
// this margin.
const SIZE_T kPrivateMargin = 1u << 20;

// Signed, so that a difference between two counts can be negative when handles were closed.
long HandleCount() { return static_cast<long>(testing_support::OpenHandleCount()); }

// Private bytes: PrivateUsage, or, where it gives nothing (Wine), the committed private
// pages of the address space.
SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    // The size tells GetProcessMemoryInfo that the larger structure is passed; the cast alone does
    // not.
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters) &&
        counters.PrivateUsage > 0)
        return counters.PrivateUsage;
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    // Walks the address space region by region from address zero. VirtualQuery returns 0 beyond
    // the last region it can describe, which ends the loop.
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region);) {
        // Mapped files and program images are committed too but are not private, so they are left
        // out.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        // Stops when the address fails to advance, for instance after wrapping at the top of the
        // address space, where the loop could otherwise run forever.
        if (next <= at) break;
        at = next;
    }
    return total;
}

using testing_support::RemoveTree;

std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Cuts at the last backslash and drops it, so callers add their own.
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// The fixture holds the files, registry key and paths that the family methods work on. Those
// methods ignore nearly all results: they check no behaviour, but make the calls whose handles and
// memory the test measures. What a call hands over to its caller must be freed in the method, or
// it would count as growth.
class Soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent goes first, since CreateDirectoryW makes just the last folder of a path.
        CreateDirectoryW((m_folder + L"\\tree").c_str(), nullptr);
        CreateDirectoryW((m_folder + L"\\tree\\sub").c_str(), nullptr);
        for (const wchar_t* name : {L"\\tree\\a.txt", L"\\tree\\sub\\b.txt", L"\\tree\\sub\\c.dat"})
            CSettingFile::WriteFile((m_folder + name).c_str(), L"soak file", CSettingFile::TextAnsi);
        // The process id keeps runs at the same time from sharing a key; TearDown deletes it.
        m_key = L"Software\\tovrel-soak-" + std::to_wstring(GetCurrentProcessId());
        const char* archives = std::getenv("TOVREL_ROBUSTNESS_ARCHIVES");
        if (archives && *archives) {
            // Turns a Unix path into one that Wine maps through drive Z: "/data/zips" becomes
            // "Z:\data\zips\infozip.zip". Characters are widened one by one, which suits ASCII
            // paths. When the variable is unset or empty, m_archive stays empty and FilesSlow
            // skips the extraction.
            m_archive = L"Z:" + std::wstring(archives, archives + std::strlen(archives)) + L"/infozip.zip";
            std::replace(m_archive.begin(), m_archive.end(), L'/', L'\\');
        }
        // The child program has to lie in the same folder as the test program.
        m_child = ExeFolder() + L"\\soak_child.exe";
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
    }

    void Text()
    {
        // Contains two three-byte UTF-8 characters, so the conversions work on more than ASCII.
        const std::string utf8 = "soak \xE4\xB8\xAD\xE6\x96\x87 text";
        const std::wstring wide = UTF8ToUnicode(utf8);
        UnicodeToUTF8(wide);
        UnicodeToANSI(wide);
        ANSIToUnicode(UnicodeToANSI(wide));
        WChar2Char(CString(wide));
        ConvertUtf8ToGBK(reinterpret_cast<unsigned char*>(const_cast<char*>(utf8.c_str())), -1);
        unsigned char* out = nullptr;
        std::string ansi = UnicodeToANSI(wide);
        // The converter allocates the output and the caller frees it with delete[], which happens
        // here when the result is above 0. STR_LCS below is handled in the same way.
        if (AnsiToUnicode(reinterpret_cast<unsigned char*>(&ansi[0]), static_cast<int>(ansi.size()), &out) > 0) delete[] out;
        CString packed(wide.c_str());
        CCommonOperation::ConvertGBKToUtf8(packed);
        CCommonOperation::ConvertUtf8ToGBK(packed);
        std::vector<CString> parts;
        CCommonOperation::SplitString(CString(L"a,b,,c"), parts, L",");
        char* common = nullptr;
        if (STR_LCS("xyab", 4, "abxy", 4, common) > 0) delete[] common;
        // Base64 and URL coding.
        CString coded, decoded;
        CCommonOperation::Base64Encode(wide.c_str(), coded);
        CCommonOperation::Base64Decode(coded, decoded);
        CCommonOperation::UrlDecode(CCommonOperation::UrlEncode(ansi));
        UrlDecode("%E4%B8%AD+x");
    }

    void Log()
    {
        const std::wstring path = m_folder + L"\\soak.log";
        CLogPrintf log(path.c_str(), L"soak.cpp", 1);
        log(L"iteration %d of %s: %c", m_iteration, L"soak", 0x4E2D);
        // Keeps the log from gathering the lines of all 2000 iterations.
        if (m_iteration % 100 == 0) DeleteFileW(path.c_str());
    }

    void Settings()
    {
        const std::wstring path = m_folder + L"\\soak.ini";
        {
            // The inner block destroys the settings object before ReadFile opens the same path.
            CSettingFile settings(path.c_str(), CSettingFile::ModeWrite, CSettingFile::TextUtf8, L"=", L"\r\n");
            settings.Set(L"count", std::to_wstring(m_iteration).c_str());
            settings.Get(L"count", nullptr);
            // This name is never set here, so the call takes the path for a missing entry.
            settings.Del(L"missing");
        }
        CString text;
        CSettingFile::ReadFile(path.c_str(), text, CSettingFile::TextAnsi);
    }

    void Files()
    {
        // The returned object belongs to the caller; deleting it is harmless also when nothing was
        // found and the pointer is null.
        delete CFindFile::IsExist((m_folder + L"\\tree").c_str(), L".txt", L"");
        std::vector<CString> paths;
        GetDirectoryAllFilePath((m_folder + L"\\tree").c_str(), paths);
        CCommonOperation::IsDirectory((m_folder + L"\\tree").c_str());
        // Makes the folders on the first iteration and finds them in place on later ones, so both
        // cases are run.
        CCommonOperation::MakeSureDirPathExists((m_folder + L"\\made\\deeper\\").c_str());
        CCommonOperation::GetFileName(CString((m_folder + L"\\tree\\a.txt").c_str()));
        CCommonOperation::GetExeFileDirectory();
        // Shared memory, written and read by two objects.
        // Shared memory, written and read back by the object that creates the block (an
        // object that only opens a block keeps its handle for the life of the process, by
        // contract, so a loop of such objects would grow by design).
        const CString name((L"tovrel-soak-" + std::to_wstring(GetCurrentProcessId())).c_str());
        CFileMapping block;
        const CString text(L"shared soak text");
        // The size is in bytes and includes the null: 16 characters plus 1, times 2, is 34.
        block.WriteData(name, text, (text.GetLength() + 1) * 2);
        CString read;
        block.ReadData(name, read);
    }

    void FilesSlow()
    {
        const std::wstring copy = m_folder + L"\\copy";
        CFileOperation::CopyFolder((m_folder + L"\\tree").c_str(), copy.c_str());
        // The copy is removed here, so that the second way of copying also starts without a
        // destination folder.
        CFileOperation::DeleteFolder(copy.c_str());
        std::vector<CString> none;
        CCommonOperation::CopyFolder((m_folder + L"\\tree").c_str(), copy.c_str(), none);
        RemoveTree(copy);
        if (!m_archive.empty()) {
            const std::wstring destination = m_folder + L"\\unzip";
            CreateDirectoryW(destination.c_str(), nullptr);
            UnzipFile(m_archive.c_str(), destination.c_str());
            RemoveTree(destination);
        }
    }

    void Processes()
    {
        std::vector<PROCESSENTRY32W> list;
        CProcess32Info::GetList(list);
        // No process should have this name, so the lookup runs to its end without a match.
        CProcess32Info::IsStartedProcess(L"no-such-soak-process.exe");
        CString path;
        CProcess32Info::GetProcessFilePathByPId(GetCurrentProcessId(), path);
        CCommonOperation::GetProcessIDFromName(L"no-such-soak-process.exe");
    }

    void Launch()
    {
        // A writable string, because CreateProcessW may modify the command line it is given. The
        // quotes keep a path with spaces together as one program name.
        std::wstring command = L"\"" + m_child + L"\"";
        CString output;
        CProcess32Info::CreateProcessAndWaitResult(&command[0], output);
        unsigned long exitCode = 0;
        CProcess32Info::CreateProcessAndWaitTime(&command[0], exitCode, 10000, 1);
        void* process = nullptr;
        if (CProcessOperation::RunProcess(m_child.c_str(), process, L"") && process) {
            // Waits at most ten seconds for the child, so that a hanging one cannot stop the loop;
            // the handle is closed either way.
            WaitForSingleObject(process, 10000);
            CloseHandle(process);  // the caller's, by contract
        }
    }

    void Registry()
    {
        // Written before it is read, so that from the first iteration on the reads below find the
        // key and value.
        CRegedit::WriteSZ(HKEY_CURRENT_USER, m_key.c_str(), L"text", L"soak value", 0);
        CString text;
        CRegedit::ReadSZ(HKEY_CURRENT_USER, m_key.c_str(), L"text", text, 0);
        CRegedit::WriteDWORD(HKEY_CURRENT_USER, m_key.c_str(), L"number", static_cast<unsigned long>(m_iteration), 1);
        unsigned long number = 0;
        CRegedit::ReadDWORD(HKEY_CURRENT_USER, m_key.c_str(), L"number", number, 1);
        // The key does not exist, so this runs the failing path, where an early return could keep
        // something open.
        CRegedit::ReadSZ(HKEY_LOCAL_MACHINE, L"SOFTWARE\\no such soak key", L"x", text, 0);
    }

    void Hashing()
    {
        MD5String(CString(L"soak text"));
        GetFileMd5Value(CString((m_folder + L"\\tree\\a.txt").c_str()));
        const CStringA body = CWebInterview::EncrpytPostData(CStringA("soak data"), CStringA("key"), CStringA("1A2B3C4D"));
        // Drops 9 characters at the front and 4 at the end, 13 in all: a body of 45 characters
        // leaves 32. What remains goes to both decrypting calls, with the same key and third
        // argument as above.
        const CStringA hex = body.Mid(9, body.GetLength() - 13);
        CWebInterview::DecrpytWebData(hex, CStringA("key"), CStringA("1A2B3C4D"));
        CWebInterview::DecrpytWebDataW(CString(hex), CString(L"key"), CString(L"1A2B3C4D"));
        CWebInterview::GetValueFromWebDecryptData(CString(L"a=1&b=2"), CString(L"b"));
    }

    void Xml()
    {
        CMarkup doc;
        // Puts an attribute, an escaped ampersand, a comment and an empty element into one small
        // document, so that the loop below meets different kinds of content.
        doc.SetDoc(L"<?xml version=\"1.0\"?><cfg a=\"1\"><net port=\"80\">x &amp; y</net><!-- c --><data/></cfg>");
        doc.IsWellFormed();
        if (doc.FindElem(L"cfg")) {
            doc.GetAttrib(L"a");
            // Goes down into cfg first, so that the loop runs over its children and not over
            // elements beside it.
            doc.IntoElem();
            while (doc.FindElem()) {
                doc.GetTagName();
                doc.GetData();
                doc.GetSubDoc();
            }
            doc.OutOfElem();
        }
        // The closing tag does not match, so the error path runs as well, in an object that
        // already holds a document.
        doc.SetDoc(L"<a><b></a>");
        doc.GetError();
    }

    void Shortcuts()
    {
        const std::wstring link = m_folder + L"\\soak.lnk";
        // The same path is used on each run, so after the first one CreateLink replaces an
        // existing file.
        CreateLink(m_child.c_str(), link.c_str(), L"--soak", L"");
        GetShortcutExeFilePath(link.c_str());
        GetShortcutArguments(link.c_str());
        CLnkFileMan reader;
        CString arguments, icon;
        reader.GetCmdParas(link.c_str(), arguments);
        reader.GetIcon(link.c_str(), icon);
    }

    void SystemFacts()
    {
        CSystemInfo::GetTotalPhysicalMemory();
        CSystemInfo::GetFreePhysicalMemory();
        CSystemInfo::GetSystemDirFreeBytes();
        CSystemInfo::GetOSInfo();
        CSystemInfo::IsWow64();
    }

    void Wmi()
    {
        // Created and destroyed within the call, so that setting up and tearing down the object is
        // measured along with the query.
        CWMIInfo wmi;
        CString value;
        wmi.GetSingleItemInfo(L"Win32_OperatingSystem", L"Caption", value);
    }

    struct Family {
        const char* name;
        void (Soak::*run)();
        // The phase must be smaller than the period, or the family never runs. WMI, with 10 and 3,
        // runs on iterations 3, 13, 23 and so on.
        int period, phase;  // runs on the iterations i with i % period == phase
        long growth = 0;        // handles gained across its calls in the attribution window
        DWORD milliseconds = 0; // time spent in them
        int calls = 0;
    };
    // Families run in this order within an iteration. The entries give the first four fields;
    // growth, milliseconds and calls take their defaults of zero.
    std::vector<Family> m_families = {
        {"text, Base64 and URL", &Soak::Text, 1, 0},
        {"log", &Soak::Log, 1, 0},
        {"settings", &Soak::Settings, 1, 0},
        {"search, folders, shared memory", &Soak::Files, 1, 0},
        {"registry", &Soak::Registry, 1, 0},
        {"MD5 and Blowfish", &Soak::Hashing, 1, 0},
        {"XML", &Soak::Xml, 1, 0},
        {"system facts", &Soak::SystemFacts, 1, 0},
        {"process list", &Soak::Processes, 5, 0},
        {"WMI", &Soak::Wmi, 10, 3},
        {"shortcuts", &Soak::Shortcuts, 20, 0},
        {"shell copies and unzip", &Soak::FilesSlow, 20, 10},
        {"launching", &Soak::Launch, 100, 50},
    };

    // One iteration; inside the attribution window (after the baseline) each family's
    // calls are measured on their own, so that a failure names the family that grew.
    void Iteration(bool attribute)
    {
        for (Family& family : m_families) {
            // On iteration 1050 launching runs (1050 % 100 is 50), as do the shell copies (1050 %
            // 20 is 10), but not WMI, whose remainder would have to be 3.
            if (m_iteration % family.period != family.phase) continue;
            const long before = attribute ? HandleCount() : 0;
            const DWORD start = GetTickCount();
            (this->*family.run)();
            if (!attribute) continue;
            // The unsigned difference stays right even if the tick count wraps during the call.
            // The clock advances in steps of several milliseconds, so the time of a short call
            // means something only as an average.
            family.milliseconds += GetTickCount() - start;
            ++family.calls;
            // The net change: handles closed during the call are subtracted, so a gain in one call
            // and a loss in another cancel out.
            family.growth += HandleCount() - before;
        }
    }

    std::string Growth() const
    {
        std::string text;
        // Gives text such as "log +100, WMI +10". Families with no change or a loss are left out.
        for (const Family& family : m_families)
            if (family.growth > 0) text += std::string(text.empty() ? "" : ", ") + family.name + " +" + std::to_string(family.growth);
        // The total can still have grown in this case, for example through handles opened outside
        // the measured calls or after the window.
        return text.empty() ? "no family grew on its own" : text;
    }

    // Must stay declared before m_folder, which is initialised from it: members are initialised in
    // the order of their declaration.
    const testing_support::TempFolder m_temp{L"tovrel-soak-"};
    const std::wstring m_folder = m_temp.Path();
    std::wstring m_key, m_archive, m_child;
    int m_iteration = 0;
};

TEST_F(Soak, HandleCountAndPrivateBytesStayFlat)
{
    long baselineHandles = 0;
    SIZE_T baselineBytes = 0;
    const DWORD started = GetTickCount();
    // The counter is a member because Iteration and several families read it. It starts at 1, so
    // the baseline falls after exactly 1000 full iterations.
    for (m_iteration = 1; m_iteration <= kIterations; ++m_iteration) {
        // True for iterations 1001 to 1100. Measuring starts after the baseline, so handles opened
        // once during warming up are not blamed on a family.
        Iteration(m_iteration > kBaseline && m_iteration <= kBaseline + kAttributionWindow);
        if (m_iteration == kBaseline) {
            baselineHandles = HandleCount();
            baselineBytes = PrivateBytes();
        }
        if (m_iteration % 500 == 0)
            std::printf("soak: iteration %d: %ld handles, %lu KiB private, %lu ms\n", m_iteration, HandleCount(),
                        static_cast<unsigned long>(PrivateBytes() / 1024), static_cast<unsigned long>(GetTickCount() - started));
    }
    // Both values are taken before the report is printed, so that the output does not affect them.
    const long handles = HandleCount();
    const SIZE_T bytes = PrivateBytes();
    // The average covers the calls inside the attribution window: five for shortcuts, on
    // iterations 1020 to 1100. A family without calls prints 0.0 instead of dividing by zero.
    for (const Family& family : m_families)
        std::printf("soak: %-32s %5.1f ms a call\n", family.name, family.calls ? double(family.milliseconds) / family.calls : 0.0);
    // A count of zero would make the comparison below meaningless, so the test stops here.
    ASSERT_GT(baselineHandles, 0) << "no handle count to measure with";
    // Checks growth alone: ending with fewer handles than at the baseline passes.
    EXPECT_LE(handles, baselineHandles + kHandleMargin)
        << "handles after " << kBaseline << " iterations: " << baselineHandles << ", after " << kIterations << ": " << handles
        << "; handles gained in iterations " << kBaseline + 1 << " to " << kBaseline + kAttributionWindow << ": " << Growth();
    // Growth() is not added here, because the families' memory is not measured separately.
    EXPECT_LE(bytes, baselineBytes + kPrivateMargin) << "private bytes after " << kBaseline << " iterations: " << baselineBytes
                                                     << ", after " << kIterations << ": " << bytes;
}

}  // namespace
