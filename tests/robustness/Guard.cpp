// The robustness programs' guard and their main function: see Guard.h.
#include "Guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <thread>

namespace robust {
namespace {

// Runs test cases one at a time and saves the input of a case that fails, hangs or crashes. main
// reads the options, installs the crash filter and starts the tests; a test's Family then either
// replays a given fixture or passes its inputs to Run. Run publishes the input, the fixture path
// and the time limit in the globals below and then sets g_active. Run, the crash filter and the
// watchdog thread clear that flag with an exchange, and whichever finds it set may write the
// fixture.
const unsigned kDefaultSeed = 13013;

unsigned g_seed = kDefaultSeed;
int g_cases = 0;  // 0: each family's own count
std::wstring g_fixtureFolder;
std::wstring g_replay;

// The case in progress, read by the crash filter and the watchdog; the input is not
// changed while its case runs.
std::atomic<bool> g_active{false};
std::atomic<DWORD> g_caseStart{0};
std::atomic<DWORD> g_timeout{0};
const std::string* g_input = nullptr;
wchar_t g_fixturePath[MAX_PATH + 64];
char g_fixtureName[MAX_PATH * 3 + 64];

// Writes straight to the standard error handle: usable from the crash filter, where the
// runtime's locks may be held by the crashed code.
void Say(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// Writes the input of the case in progress as its fixture; platform calls only.
void WriteFixture(const char* reason)
{
    if (!g_input) return;
    CreateDirectoryW(g_fixtureFolder.c_str(), nullptr);
    const HANDLE file = CreateFileW(g_fixturePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = false;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD count = 0;
        written = g_input->empty() ||
                  (WriteFile(file, g_input->data(), static_cast<DWORD>(g_input->size()), &count, nullptr) &&
                   count == g_input->size());
        CloseHandle(file);
    }
    Say("robustness: ");
    Say(reason);
    Say(written ? "; input written to " : "; input could NOT be written to ");
    Say(g_fixtureName);
    Say("\n");
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers)
{
    if (g_active.exchange(false)) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "crash: exception 0x%08lX at %p",
                      static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode),
                      pointers->ExceptionRecord->ExceptionAddress);
        WriteFixture(reason);
    }
    return EXCEPTION_EXECUTE_HANDLER;  // the process ends with the exception code
}

// The watchdog: a thread of the program's life, stopped and joined before main returns,
// so that no thread of the guard is left running while the process ends.
HANDLE g_stopWatchdog = nullptr;
std::thread g_watchdog;

void Watchdog()
{
    // The wait is both the polling interval and the stop signal, so a case can overrun its limit
    // by about 100 ms before it is noticed.
    while (WaitForSingleObject(g_stopWatchdog, 100) == WAIT_TIMEOUT) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 0x20, 32 ms.
        if (g_active && GetTickCount() - g_caseStart > g_timeout && g_active.exchange(false)) {
            WriteFixture("time-out: the case did not end in time");
            // The hung case cannot be asked to return, so the whole process ends here with code 3
            // and no destructor runs.
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

void StartWatchdog()
{
    if (g_watchdog.joinable()) return;
    g_stopWatchdog = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without the event there is no thread, and cases then run without a time limit.
    if (g_stopWatchdog) g_watchdog = std::thread(Watchdog);
}

void StopWatchdog()
{
    if (!g_watchdog.joinable()) return;
    SetEvent(g_stopWatchdog);
    // The join comes before CloseHandle because the thread waits on this handle until it ends.
    g_watchdog.join();
    CloseHandle(g_stopWatchdog);
    g_stopWatchdog = nullptr;
}

std::wstring Widen(const char* text)
{
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    if (size > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], size);
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

std::wstring BaseName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

unsigned Seed() { return g_seed; }

int CaseCount(int defaultCount) { return g_cases > 0 ? g_cases : defaultCount; }

Family::Family(const char* name, DWORD timeoutMilliseconds) : m_name(name), m_timeout(timeoutMilliseconds)
{
    StartWatchdog();
}

Family::~Family()
{
    if (g_replay.empty()) std::printf("robustness: %s: %d cases, seed %u\n", m_name.c_str(), m_cases, g_seed);
}

bool Family::Replay(const Check& check)
{
    if (g_replay.empty()) return false;
    // The dash keeps family "log" from taking a fixture such as logs-13013-0.bin.
    const std::wstring prefix = Widen(m_name.c_str()) + L"-";
    if (BaseName(g_replay).compare(0, prefix.size(), prefix) != 0) return true;  // another family's fixture
    const std::string input = ReadBytes(g_replay);
    std::printf("robustness: replaying %s (%u bytes)\n", m_name.c_str(), static_cast<unsigned>(input.size()));
    // The check is called directly, with g_active still false, so a replay has no time limit and
    // writes no second fixture when it fails.
    check(input);
    return true;
}

bool Family::Run(const std::string& input, const Check& check)
{
    const int number = m_cases++;
    // Both names are made before the case starts, so that the crash filter only has to read them.
    // Case 7 of family "log" with seed 13013 gives log-13013-7.bin in the fixture folder.
    std::swprintf(g_fixturePath, sizeof g_fixturePath / sizeof g_fixturePath[0], L"%ls\\%hs-%u-%d.bin",
                  g_fixtureFolder.c_str(), m_name.c_str(), g_seed, number);
    WideCharToMultiByte(CP_UTF8, 0, g_fixturePath, -1, g_fixtureName, sizeof g_fixtureName, nullptr, nullptr);
    SCOPED_TRACE(::testing::Message() << m_name << " case " << number << " of seed " << g_seed);

    // HasFailure speaks for the whole test, so a failure from before this case must not be blamed
    // on it. With such a failure present, only an escaping exception marks this case as failed.
    const bool failedBefore = ::testing::Test::HasFailure();
    g_input = &input;
    g_timeout = m_timeout;
    g_caseStart = GetTickCount();
    // Set last: the watchdog must not see the case as active while the input, limit or start time
    // are still those of the case before.
    g_active = true;
    std::string escaped;
    try {
        check(input);
    } catch (const std::exception& error) {
        escaped = std::string("exception: ") + error.what();
    } catch (const char* text) {
        escaped = std::string("exception: const char* \"") + text + "\"";
    } catch (...) {
        escaped = "exception of an unknown type";
    }
    // False here means that the watchdog or the crash filter has claimed the case, so Run must not
    // write the same file.
    const bool wasActive = g_active.exchange(false);
    bool failed = !escaped.empty() || (!failedBefore && ::testing::Test::HasFailure());
    if (!escaped.empty()) ADD_FAILURE() << escaped << " escaped from the case";
    if (failed && wasActive) WriteFixture(escaped.empty() ? "failed check" : escaped.c_str());
    g_input = nullptr;
    return !failed;
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened gives the same result as an empty one.
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                      written == bytes.size());
    CloseHandle(file);
    return ok;
}

GuardedBuffer::GuardedBuffer(size_t size) : m_size(size)
{
    // For 5000 bytes, pages is 2 and a third page is the barrier; the data starts at 8192 - 5000 =
    // 3192, and byte 5000 would be the barrier's first. For 0 bytes the data pointer is the
    // barrier itself. A read before the start is not sure to fault.
    const size_t page = 4096, pages = (size + page - 1) / page;
    m_region = VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!m_region) throw std::bad_alloc();
    DWORD old = 0;
    VirtualProtect(static_cast<unsigned char*>(m_region) + pages * page, page, PAGE_NOACCESS, &old);
    m_data = static_cast<unsigned char*>(m_region) + pages * page - size;
}

GuardedBuffer::~GuardedBuffer() { VirtualFree(m_region, 0, MEM_RELEASE); }

std::wstring FromUnixPath(const char* unixPath)
{
    std::wstring path = Widen(unixPath);
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

}  // namespace robust

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has taken its own options out of argv, so what is left belongs to this
    // program.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seed=", 7) == 0) {
            robust::g_seed = static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10));
        } else if (std::strncmp(argv[i], "--cases=", 8) == 0 && std::atoi(argv[i] + 8) > 0) {
            // A count of 0, or one that is no number, does not get here but ends in the usage
            // error, because 0 in g_cases means no override.
            robust::g_cases = std::atoi(argv[i] + 8);
        } else if (argv[i][0] != '-') {
            robust::g_replay = robust::FromUnixPath(argv[i]);
        } else {
            std::fprintf(stderr, "usage: %s [gtest options] [--seed=N] [--cases=N] [FIXTURE]\n", argv[0]);
            return 2;
        }
    }
    const char* folder = std::getenv("TOVREL_ROBUSTNESS_FIXTURES");
    robust::g_fixtureFolder = folder && *folder ? robust::FromUnixPath(folder) : L"robustness-fixtures";
    SetUnhandledExceptionFilter(robust::CrashFilter);
    if (robust::g_replay.empty()) {
        std::printf("robustness: seed %u", robust::g_seed);
        if (robust::g_cases > 0) std::printf(", %d cases in each family", robust::g_cases);
        std::printf("\n");
    }
    else if (::GetFileAttributesW(robust::g_replay.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Checked here because ReadBytes would turn a missing file into an empty input, and the
        // replay would test that.
        std::fprintf(stderr, "%s: no fixture file %ls\n", argv[0], robust::g_replay.c_str());
        return 2;
    }
    // TerminateProcess does not flush the C runtime's buffers, so the seed is sent out before a
    // case can hang.
    std::fflush(stdout);
    const int result = RUN_ALL_TESTS();
    robust::StopWatchdog();
    return result;
}
