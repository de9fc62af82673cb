// The robustness programs' guard: every case runs with its input on record, so that a
// case that fails (a test assertion, an escaping exception, a crash, a time-out) leaves
// its input as a fixture file that the same program replays when given it on its command
// line:
//
//   robustness_zip                     every family of cases, seed printed
//   robustness_zip --seed=N            another seed
//   robustness_zip --cases=N           N random cases in each family (a larger budget)
//   robustness_zip FIXTURE             the one case held in FIXTURE
//
// Fixtures are named FAMILY-SEED-CASE.bin and go to the folder named by the environment
// variable TOVREL_ROBUSTNESS_FIXTURES (a Unix path under Wine, as CTest sets it), or to
// "robustness-fixtures" in the current folder.
#pragma once

#include <windows.h>

#include "TempFolder.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace robust {

// The seed of this run, printed at start.
unsigned Seed();
// The number of random cases a family runs: `defaultCount`, or the --cases budget.
int CaseCount(int defaultCount);

class Family {
public:
    // `name`: the fixture prefix; `timeoutMilliseconds`: the longest a single case may run.
    explicit Family(const char* name, DWORD timeoutMilliseconds = 20000);
    ~Family();
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    using Check = std::function<void(const std::string& input)>;

    // True when the program replays a fixture: the fixture is run through `check` if it
    // belongs to this family, and the caller runs no cases of its own.
    bool Replay(const Check& check);

    // Runs one case. False when it failed, after its fixture was written (the caller
    // stops then: one fixture per failing family is enough to work from).
    bool Run(const std::string& input, const Check& check);

    int Cases() const { return m_cases; }

private:
    std::string m_name;
    DWORD m_timeout;
    int m_cases = 0;
};

// A generator of the family's cases from the run's seed, mixed with a family salt so
// that families do not share streams.
inline std::mt19937 Random(unsigned salt) { return std::mt19937(Seed() * 2654435761u + salt); }

// Bytes from the platform's file functions, for the checks.
std::string ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);

// A new, empty folder under the temporary folder, unique to this process and object,
// removed with everything in it (read-only entries included) at the end.
class TempFolder : public testing_support::TempFolder {
public:
    explicit TempFolder(const wchar_t* tag) : testing_support::TempFolder(L"tovrel-" + std::wstring(tag) + L"-") {}
};

// A buffer of `size` bytes that ends where an inaccessible page begins, so that a read
// or a write past its end faults at once (and the guard reports the case).
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    unsigned char* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    void* m_region = nullptr;
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

// Removes a file or a folder tree.
using testing_support::RemoveTree;
// The names in a folder, sorted ("." and ".." left out).
using testing_support::SortedNamesIn;

// A Windows path for a Unix path given by the build ("Z:" is the Unix root under Wine).
std::wstring FromUnixPath(const char* unixPath);

}  // namespace robust
