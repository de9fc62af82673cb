// A small benchmark harness: each case times our operation and a peer on the same
// input in the same run, best of a few repetitions, and prints one table row:
// throughput of both, their ratio and the ratio we aim for. Every row is also recorded
// for the summary of scripts/bench.sh (see RecordResult).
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
    double goal;                 // the ratio ours / peer we aim for; 0 for a row of reference only
};

// The shortest wall-clock time of `repetitions` runs, in seconds.
double BestSeconds(const std::function<void()>& run, int repetitions);

// Times every case and prints the table under `title`, naming the peer; records each row.
void RunCases(const std::string& title, const std::string& peer, const std::vector<Case>& cases, int repetitions = 5);

// Records one measured row for the summary: when the environment variable
// TOVREL_BENCH_RESULTS names a file, appends to it one line of tab-separated fields
// (program, case, peer, ratio, goal, and "met", "missed" or, for a goal of 0 or less,
// "none"). RunCases calls it for its rows; a program that prints rows of its own calls
// it once for each.
void RecordResult(const std::string& name, const std::string& peer, double ratio, double goal);

}  // namespace bench
}  // namespace tovrel
