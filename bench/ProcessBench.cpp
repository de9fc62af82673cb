// The launcher's output capture, the process list and registry text reads, each beside
// the bare platform calls that do the same work in the same run.
//
// Capture: 16 MiB and 256 MiB that a child writes to its standard output (this
// program, started again as the writer), collected as text by
// CreateProcessAndWaitResult, against
//  - a hand-written capture, what a client writes without the library: the same child
//    on an anonymous pipe, a ReadFile loop into a growing buffer, then one
//    MultiByteToWideChar of the whole output into a std::wstring. Goal: 1.0;
//  - the floor of a bare ReadFile loop on such a pipe, nothing kept. Goal: 0.8.
// Then the peak private bytes while the library captures 256 MiB, over the size of the
// UTF-16 result (goal: at most 1.2; recorded as result over peak, at least 0.83).
// GetList against one snapshot walk into a vector; ReadSZ against opening the key,
// querying the value into a buffer and closing the key. Reported as calls per second.
#include "Harness.h"

#include "Process32Info.h"
#include "Regedit.h"

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using tovrel::bench::BestSeconds;
using tovrel::bench::Case;

namespace {

const unsigned long long kSmallCapture = 16ull << 20, kLargeCapture = 256ull << 20;
const DWORD kBlock = 64 * 1024;
const double kHandWrittenGoal = 1.0, kFloorGoal = 0.8, kPeakGoal = 1.2;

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

void CaptureThroughLibrary(const std::wstring& command, unsigned long long bytes)
{
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    CString output;
    CProcess32Info::CreateProcessAndWaitResult(line.data(), output);
    if (static_cast<unsigned long long>(output.GetLength()) != bytes) {
        std::printf("capture: %d characters, expected %llu\n", output.GetLength(), bytes);
        std::exit(1);
    }
}

// The child started on an anonymous pipe as the launcher starts it; its read end.
struct PipedChild {
    HANDLE read = nullptr;
    PROCESS_INFORMATION info = {};
};
PipedChild StartPiped(const std::wstring& command)
{
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    PipedChild child;
    HANDLE write = nullptr;
    if (!CreatePipe(&child.read, &write, &inheritable, 0)) std::exit(1);
    SetHandleInformation(child.read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    startup.hStdOutput = startup.hStdError = write;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                        &child.info))
        std::exit(1);
    CloseHandle(write);
    return child;
}
void FinishPiped(PipedChild& child)
{
    CloseHandle(child.read);
    WaitForSingleObject(child.info.hProcess, INFINITE);
    CloseHandle(child.info.hThread);
    CloseHandle(child.info.hProcess);
}

// The floor: the child's pipe read to the end, nothing kept.
void BareReadLoop(const std::wstring& command, unsigned long long bytes)
{
    PipedChild child = StartPiped(command);
    std::vector<char> buffer(kBlock);
    unsigned long long total = 0;
    DWORD got = 0;
    while (ReadFile(child.read, buffer.data(), kBlock, &got, nullptr)) total += got;
    FinishPiped(child);
    if (total != bytes) std::exit(1);
}

// What a client writes without the library: the bytes into a growing buffer, then one
// conversion of the whole output.
void HandWrittenCapture(const std::wstring& command, unsigned long long bytes)
{
    PipedChild child = StartPiped(command);
    std::string collected;
    std::vector<char> buffer(kBlock);
    DWORD got = 0;
    while (ReadFile(child.read, buffer.data(), kBlock, &got, nullptr)) collected.append(buffer.data(), got);
    FinishPiped(child);
    std::wstring text;
    if (!collected.empty()) {
        const int units = MultiByteToWideChar(CP_UTF8, 0, collected.data(), static_cast<int>(collected.size()), nullptr, 0);
        text.resize(static_cast<size_t>(units));
        MultiByteToWideChar(CP_UTF8, 0, collected.data(), static_cast<int>(collected.size()), &text[0], units);
    }
    if (text.size() != bytes) std::exit(1);
}

// The committed private pages of the address space (Wine answers PrivateUsage with 0).
size_t CommittedPrivateBytes()
{
    size_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

// The highest committed private bytes above what was committed before, sampled every
// few milliseconds while `run` runs.
size_t PeakPrivateBytesOf(const std::function<void()>& run)
{
    const size_t before = CommittedPrivateBytes();
    std::atomic<bool> done{false};
    std::atomic<size_t> peak{0};
    std::thread sampler([&] {
        while (!done) {
            const size_t now = CommittedPrivateBytes();
            if (now > peak) peak = now;
            Sleep(2);
        }
    });
    run();
    done = true;
    sampler.join();
    return peak > before ? peak - before : 0;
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

    const std::wstring small = WriterCommand(kSmallCapture), large = WriterCommand(kLargeCapture);
    tovrel::bench::RunCases(
        "Output capture from a child, against a hand-written capture",
        "ReadFile loop into a growing buffer, then one MultiByteToWideChar into a std::wstring",
        {{"CreateProcessAndWaitResult, 16 MiB", static_cast<double>(kSmallCapture),
          [&] { CaptureThroughLibrary(small, kSmallCapture); }, [&] { HandWrittenCapture(small, kSmallCapture); },
          kHandWrittenGoal},
         {"CreateProcessAndWaitResult, 256 MiB", static_cast<double>(kLargeCapture),
          [&] { CaptureThroughLibrary(large, kLargeCapture); }, [&] { HandWrittenCapture(large, kLargeCapture); },
          kHandWrittenGoal}},
        3);
    tovrel::bench::RunCases(
        "Output capture from a child, against the floor", "bare ReadFile loop on a pipe from the same child",
        {{"CreateProcessAndWaitResult, 16 MiB, floor", static_cast<double>(kSmallCapture),
          [&] { CaptureThroughLibrary(small, kSmallCapture); }, [&] { BareReadLoop(small, kSmallCapture); }, kFloorGoal},
         {"CreateProcessAndWaitResult, 256 MiB, floor", static_cast<double>(kLargeCapture),
          [&] { CaptureThroughLibrary(large, kLargeCapture); }, [&] { BareReadLoop(large, kLargeCapture); },
          kFloorGoal}},
        3);

    const double result = 2.0 * static_cast<double>(kLargeCapture);  // UTF-16 bytes
    const size_t ours = PeakPrivateBytesOf([&] { CaptureThroughLibrary(large, kLargeCapture); });
    const size_t hand = PeakPrivateBytesOf([&] { HandWrittenCapture(large, kLargeCapture); });
    std::printf("Peak private bytes while capturing 256 MiB (UTF-16 result %.0f MiB; goal: at most %.1fx)\n",
                result / 1048576, kPeakGoal);
    std::printf("%-36s %10.0f MiB %8.2fx\n", "CreateProcessAndWaitResult", ours / 1048576.0, ours / result);
    std::printf("%-36s %10.0f MiB %8.2fx\n\n", "hand-written capture", hand / 1048576.0, hand / result);
    std::fflush(stdout);
    tovrel::bench::RecordResult("capture 256 MiB, UTF-16 result over peak private bytes", "goal 1/1.2",
                                ours > 0 ? result / ours : 0, 1.0 / kPeakGoal);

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
