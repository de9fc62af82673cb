#include "Harness.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace tovrel {
namespace bench {

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double MiBPerSecond(double bytes, double seconds) { return seconds > 0 ? bytes / (1024.0 * 1024.0) / seconds : 0; }

// The file named by TOVREL_BENCH_RESULTS; empty when it is not set.
std::wstring ResultsPath()
{
    const wchar_t* variable = L"TOVREL_BENCH_RESULTS";
    const DWORD size = GetEnvironmentVariableW(variable, nullptr, 0);
    if (size <= 1) return std::wstring();
    std::wstring path(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(variable, &path[0], size);
    if (length == 0 || length >= size) return std::wstring();
    path.resize(length);
    return path;
}

// This program's file name without its folder and extension, as the summary names it.
std::string ProgramName()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "bench";
    std::wstring name(path, length);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    std::string narrow;
    for (wchar_t ch : name) narrow += ch < 0x80 ? static_cast<char>(ch) : '?';
    return narrow;
}

// A field of a results line: tabs and line breaks would split it, so they become spaces.
std::string Field(std::string text)
{
    for (char& ch : text)
        if (ch == '\t' || ch == '\r' || ch == '\n') ch = ' ';
    return text;
}

}  // namespace

double BestSeconds(const std::function<void()>& run, int repetitions)
{
    double best = 0;
    for (int i = 0; i < repetitions; ++i) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        run();
        QueryPerformanceCounter(&end);
        const double seconds = Seconds(start, end);
        if (i == 0 || seconds < best) best = seconds;
    }
    return best;
}

void RunCases(const std::string& title, const std::string& peer, const std::vector<Case>& cases, int repetitions)
{
    std::printf("%s (best of %d; peer: %s)\n", title.c_str(), repetitions, peer.c_str());
    std::printf("%-28s %12s %12s %8s %8s\n", "case", "ours MiB/s", "peer MiB/s", "ratio", "goal");
    for (const Case& c : cases) {
        const double ours = MiBPerSecond(c.bytes, BestSeconds(c.ours, repetitions));
        const double theirs = MiBPerSecond(c.bytes, BestSeconds(c.peer, repetitions));
        const double ratio = theirs > 0 ? ours / theirs : 0;
        char goal[32] = "-";  // a goal of 0: a reference row, reported only
        if (c.goal > 0) std::snprintf(goal, sizeof goal, ">= %.1f", c.goal);
        std::printf("%-28s %12.1f %12.1f %8.2f %8s  %s\n", c.name.c_str(), ours, theirs, ratio, goal,
                    c.goal <= 0 ? "" : ratio >= c.goal ? "met" : "missed");
        std::fflush(stdout);
        RecordResult(c.name, peer, ratio, c.goal);
    }
    std::printf("\n");
}

void RecordResult(const std::string& name, const std::string& peer, double ratio, double goal)
{
    static const std::wstring path = ResultsPath();
    if (path.empty()) return;
    const char* state = goal <= 0 ? "none" : ratio >= goal ? "met" : "missed";
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "\t%.6g\t%.6g\t", ratio, goal);
    const std::string line = Field(ProgramName()) + "\t" + Field(name) + "\t" + Field(peer) + numbers + state + "\n";
    // Opened for each row, so that the rows of a program that stops early are kept; with
    // append access alone every write lands whole at the end of the file.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "bench: cannot open the results file named by TOVREL_BENCH_RESULTS (error %lu)\n",
                     GetLastError());
        return;
    }
    DWORD written = 0;
    if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size())
        std::fprintf(stderr, "bench: cannot write the results file (error %lu)\n", GetLastError());
    CloseHandle(file);
}

}  // namespace bench
}  // namespace tovrel
