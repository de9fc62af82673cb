// The launcher's output capture, the process list and registry text reads, each beside
// the bare platform calls that do the same work in the same run.
//
// Capture: 256 MiB that a child writes to its standard output, collected as text by
// CreateProcessAndWaitResult, against the floor of a bare ReadFile loop on an anonymous
// pipe from the same child (this program, started again as the writer). Goal: 0.8.
// GetList against one snapshot walk into a vector; ReadSZ against opening the key,
// querying the value into a buffer and closing the key. Reported as calls per second.
#include "Harness.h"

#include "Process32Info.h"
#include "Regedit.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using tovrel::bench::BestSeconds;
using tovrel::bench::Case;

namespace {

const unsigned long long kCaptureBytes = 256ull << 20;
const DWORD kBlock = 64 * 1024;
const double kCaptureGoal = 0.8;

// The writer: `bytes` of digits to standard output.
int WriteBytes(unsigned long long bytes)
{
    std::string block(kBlock, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('0' + i % 10);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (bytes > 0) {
        const DWORD n = bytes < kBlock ? static_cast<DWORD>(bytes) : kBlock;
        DWORD written = 0;
        if (!WriteFile(out, block.data(), n, &written, nullptr) || written == 0) return 1;
        bytes -= written;
    }
    return 0;
}

std::wstring WriterCommand(unsigned long long bytes)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return L"\"" + std::wstring(self) + L"\" --write " + std::to_wstring(bytes);
}

void CaptureThroughLibrary(const std::wstring& command)
{
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    CString output;
    CProcess32Info::CreateProcessAndWaitResult(line.data(), output);
    if (static_cast<unsigned long long>(output.GetLength()) != kCaptureBytes) {
        std::printf("capture: %d characters, expected %llu\n", output.GetLength(), kCaptureBytes);
        std::exit(1);
    }
}

// The floor: the child started the same way, its pipe read to the end, nothing kept.
void BareReadLoop(const std::wstring& command)
{
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) std::exit(1);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    startup.hStdOutput = startup.hStdError = write;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                        &info))
        std::exit(1);
    CloseHandle(write);
    std::vector<char> buffer(kBlock);
    unsigned long long total = 0;
    DWORD got = 0;
    while (ReadFile(read, buffer.data(), kBlock, &got, nullptr)) total += got;
    CloseHandle(read);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (total != kCaptureBytes) std::exit(1);
}

void BareSnapshotList(std::vector<PROCESSENTRY32W>& list)
{
    list.clear();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        list.push_back(entry);
    CloseHandle(snapshot);
}

void BareReadText(const wchar_t* subKey, const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) std::exit(1);
    wchar_t buffer[1024];
    DWORD size = sizeof buffer, type = 0;
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
}

struct RateCase {
    const char* name;
    int calls;
    std::function<void()> ours, peer;
};

void RunRates(const std::vector<RateCase>& cases)
{
    std::printf("Calls per second (best of 5; peer: the bare platform calls)\n");
    std::printf("%-28s %12s %12s %8s\n", "case", "ours", "peer", "ratio");
    for (const RateCase& c : cases) {
        const double ours = c.calls / BestSeconds(c.ours, 5), peer = c.calls / BestSeconds(c.peer, 5);
        std::printf("%-28s %12.0f %12.0f %8.2f\n", c.name, ours, peer, ours / peer);
        std::fflush(stdout);
        tovrel::bench::RecordResult(c.name, "the bare platform calls", ours / peer, 0);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write") return WriteBytes(std::strtoull(argv[2], nullptr, 10));

    const std::wstring writer = WriterCommand(kCaptureBytes);
    tovrel::bench::RunCases("Output capture, 256 MiB from a child", "bare ReadFile loop on a pipe from the same child",
                            {{"CreateProcessAndWaitResult", static_cast<double>(kCaptureBytes),
                              [&] { CaptureThroughLibrary(writer); }, [&] { BareReadLoop(writer); }, kCaptureGoal}},
                            3);

    const std::wstring subKey = L"Software\\tovrel-bench-" + std::to_wstring(GetCurrentProcessId());
    CRegedit::WriteSZ(HKEY_CURRENT_USER, subKey.c_str(), L"text", L"a value of some forty characters, or so", 0);
    std::vector<PROCESSENTRY32W> list;
    CString text;
    RunRates({
        {"GetList", 200, [&] { for (int i = 0; i < 200; ++i) CProcess32Info::GetList(list); },
         [&] { for (int i = 0; i < 200; ++i) BareSnapshotList(list); }},
        {"ReadSZ", 20000,
         [&] { for (int i = 0; i < 20000; ++i) CRegedit::ReadSZ(HKEY_CURRENT_USER, subKey.c_str(), L"text", text, 0); },
         [&] { for (int i = 0; i < 20000; ++i) BareReadText(subKey.c_str(), L"text"); }},
    });
    RegDeleteKeyW(HKEY_CURRENT_USER, subKey.c_str());
    return 0;
}
