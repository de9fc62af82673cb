#include "Harness.h"

#include <windows.h>

#include <cstdio>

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
        char goal[32];
        std::snprintf(goal, sizeof goal, ">= %.1f", c.goal);
        std::printf("%-28s %12.1f %12.1f %8.2f %8s  %s\n", c.name.c_str(), ours, theirs, ratio, goal,
                    ratio >= c.goal ? "met" : "missed");
        std::fflush(stdout);
    }
    std::printf("\n");
}

}  // namespace bench
}  // namespace tovrel
