// A small benchmark harness: each case times our operation and a peer on the same
// input in the same run, best of a few repetitions, and prints one table row:
// throughput of both, their ratio and the ratio we aim for.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovrel {
namespace bench {

struct Case {
    std::string name;
    double bytes;                // input size, the base of both throughputs
    std::function<void()> ours;  // one run of our operation
    std::function<void()> peer;  // one run of the peer on the same input
    double goal;                 // the ratio ours / peer we aim for
};

// The shortest wall-clock time of `repetitions` runs, in seconds.
double BestSeconds(const std::function<void()>& run, int repetitions);

// Times every case and prints the table under `title`, naming the peer.
void RunCases(const std::string& title, const std::string& peer, const std::vector<Case>& cases, int repetitions = 5);

}  // namespace bench
}  // namespace tovrel
