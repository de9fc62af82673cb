// MD5, the file digests and the Blowfish cipher against libgcrypt, in one run: MD5 of
// 256 MiB in memory and of a 256 MiB file, the keyed fingerprint of a 64 MiB file, and
// Blowfish ECB and CBC encryption of 64 MiB. Cycles per byte are time-stamp-counter
// cycles, measured against the performance counter.
#include "Harness.h"

#include "GcryptPeer.h"
#include "MD5.h"
#include "web/Blowfish.h"

#include <windows.h>

#ifdef _MSC_VER
#include <intrin.h>
#else
#include <x86intrin.h>
#endif

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using tovrel::bench::BestSeconds;

namespace {

// An integer, yet c.bytes / kMiB in RunTable keeps its fraction because c.bytes is a double.
const size_t kMiB = 1u << 20;
const int kRepetitions = 3;

// Differs from the harness's own Case by a peer name for each row, since every row here runs
// against another libgcrypt routine. That is why RunTable prints and records the rows instead of
// RunCases. Only BestSeconds is imported from the harness, so the two types do not clash.
struct Case {
    std::string name;
    double bytes;
    std::function<void()> ours;
    std::string peerName;
    std::function<void()> peer;
    double goal;  // 0: reported, no goal
};

// Time-stamp-counter ticks per second, over a tenth of a second of the performance counter.
double CyclesPerSecond()
{
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const unsigned long long cyclesStart = __rdtsc();
    // Spins rather than sleeps until a tenth of a second has passed. The division below uses the
    // last reading of the counter, not the nominal tenth, so overshooting does no harm: with a
    // frequency of 10,000,000, 300,000,000 cycles over 1,000,000 ticks give 3e8 * 1e7 / 1e6 = 3e9
    // per second.
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < frequency.QuadPart / 10);
    const unsigned long long cycles = __rdtsc() - cyclesStart;
    return static_cast<double>(cycles) * static_cast<double>(frequency.QuadPart) /
           static_cast<double>(now.QuadPart - start.QuadPart);
}

void RunTable(const std::vector<Case>& cases)
{
    // Measured once and used for all rows: seconds times hz is cycles, and that over the bytes is
    // c/B. At 3 GHz, 0.5 s for 256 MiB is 1.5e9 / 268,435,456, about 5.59 c/B, and 512 MiB/s.
    const double hz = CyclesPerSecond();
    std::printf("MD5, file digests and Blowfish (best of %d; peer: libgcrypt %s; %.2f GHz counter)\n", kRepetitions,
                gcry_check_version(nullptr), hz / 1e9);
    std::printf("%-26s %10s %8s %10s %8s %7s %7s  %s\n", "case", "ours MiB/s", "c/B", "peer MiB/s", "c/B", "ratio",
                "goal", "peer");
    for (const Case& c : cases) {
        const double ours = BestSeconds(c.ours, kRepetitions), theirs = BestSeconds(c.peer, kRepetitions);
        // Both figures are times, so the peer's goes on top and a ratio above 1 means ours is
        // faster: 0.6 s against our 0.5 s gives 1.2.
        const double ratio = theirs / ours;
        // The dash stays for a row whose goal is 0; such a row gets no verdict either.
        char goal[32] = "-";
        if (c.goal > 0) std::snprintf(goal, sizeof goal, ">= %.1f", c.goal);
        // The verdict compares the unrounded ratio, so 0.996 against a goal of 1.0 prints as 1.00
        // and still says missed.
        std::printf("%-26s %10.1f %8.2f %10.1f %8.2f %7.2f %7s  %s%s\n", c.name.c_str(), c.bytes / kMiB / ours,
                    hz * ours / c.bytes, c.bytes / kMiB / theirs, hz * theirs / c.bytes, ratio, goal,
                    c.peerName.c_str(), c.goal <= 0 ? "" : ratio >= c.goal ? ", met" : ", missed");
        // Shows each row as soon as it is measured, even when the output goes to a pipe or a file
        // and is buffered.
        std::fflush(stdout);
        tovrel::bench::RecordResult(c.name, c.peerName, ratio, c.goal);
    }
}

std::vector<unsigned char> RandomBytes(size_t size)
{
    std::vector<unsigned char> bytes(size);
    // The seed is fixed and the standard defines this generator's sequence, so each run hashes and
    // encrypts the same bytes.
    std::mt19937 random(20261222);
    // Each 32-bit word fills four bytes, lowest first. A size that is no multiple of 4 would leave
    // its last one to three bytes zero.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t word = random();
        bytes[i] = static_cast<unsigned char>(word);
        bytes[i + 1] = static_cast<unsigned char>(word >> 8);
        bytes[i + 2] = static_cast<unsigned char>(word >> 16);
        bytes[i + 3] = static_cast<unsigned char>(word >> 24);
    }
    return bytes;
}

// A file of the benchmark's own in the temporary folder, removed at the end.
class TempFile {
public:
    // Writes only the first `size` bytes, so one large buffer can feed files of several sizes;
    // `size` must not exceed bytes.size() and must fit a DWORD.
    TempFile(const std::vector<unsigned char>& bytes, size_t size)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // The process id keeps parallel runs apart, and the size keeps the files of one run apart,
        // so two living objects in a process need different sizes.
        m_path = std::wstring(folder) + L"tovrel-bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(size) + L".bin";
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        // m_ok stays false here, which is how the caller learns of the failure through Ok().
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        // A short write, as on a full disk, counts as a failure too.
        m_ok = WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr) && written == size;
        CloseHandle(file);
    }
    ~TempFile() { DeleteFileW(m_path.c_str()); }
    // A copy would delete the file in its destructor while the other object still names it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::wstring& Path() const { return m_path; }
    bool Ok() const { return m_ok; }

private:
    std::wstring m_path;
    bool m_ok = false;
};

// The peer's file digest: the same reads as a careful caller makes, 256 KiB at a time.
std::string PeerFileMd5(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::vector<char> block(256 * 1024);
    gcrypt_peer::Md5 md5;
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so the test of `read` is what ends
    // the loop.
    while (ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &read, nullptr) && read > 0)
        md5.Write(block.data(), read);
    CloseHandle(file);
    return md5.Hex();
}

// The peer's whole-file pass for the fingerprint: read the file into memory at once,
// then one libgcrypt MD5 over it.
std::string PeerWholeFileMd5(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    // new char[] leaves the memory unset; a vector would first zero all of it, and that would
    // count in the peer's time.
    std::unique_ptr<char[]> data(new char[static_cast<size_t>(size.QuadPart)]);
    DWORD read = 0;
    // One call can take the whole file because 64 MiB fits the DWORD count.
    ReadFile(file, data.get(), static_cast<DWORD>(size.QuadPart), &read, nullptr);
    CloseHandle(file);
    return gcrypt_peer::Md5::Of(data.get(), read);
}

}  // namespace

int main()
{
    // Comes before every other use of libgcrypt in the program.
    gcrypt_peer::Initialize();
    const size_t md5Size = 256 * kMiB, keyedSize = 64 * kMiB, cipherSize = 64 * kMiB;
    // The one source of input: both files, the in-memory MD5 and the cipher buffers take their
    // bytes from its start, so it has the largest of the sizes.
    const std::vector<unsigned char> data = RandomBytes(md5Size);

    // Both files must outlive RunTable, whose cases open them by path. As locals of main they are
    // also deleted on the early returns below.
    const TempFile md5File(data, md5Size);
    const TempFile keyedFile(data, keyedSize);
    if (!md5File.Ok() || !keyedFile.Ok()) {
        std::fprintf(stderr, "bench_hash: cannot write the files in the temporary folder\n");
        return 1;
    }
    // The same digest either way, or the figures mean nothing.
    unsigned char peerDigest[16];
    gcry_md_hash_buffer(GCRY_MD_MD5, peerDigest, data.data(), md5Size);
    if (MD5(static_cast<const void*>(data.data()), static_cast<unsigned>(md5Size)).toString() !=
            gcrypt_peer::Md5::Of(data.data(), md5Size) ||
        CStringA(GetFileMd5Value(md5File.Path().c_str())).Str() != PeerFileMd5(md5File.Path())) {
        std::fprintf(stderr, "bench_hash: the digests differ from libgcrypt's\n");
        return 1;
    }

    const std::string key = "bench key";
    const uint32_t zero[2] = {0, 0};
    const CBlowfish cipher(reinterpret_cast<const unsigned char*>(key.data()), static_cast<unsigned>(key.size()), zero);
    gcrypt_peer::Blowfish peerEcb(0, key.data(), key.size(), zero), peerCbc(1, key.data(), key.size(), zero);
    // Two separate copies of the same 64 MiB, since both sides encrypt in place and need equal
    // input for the comparison.
    std::vector<unsigned char> ours(data.begin(), data.begin() + cipherSize), theirs = ours;
    // 64 bytes are eight Blowfish blocks of 8 bytes, enough for the chaining from block to block
    // to show in the comparison.
    cipher.Encrypt(ours.data(), 64, CBlowfish::ModeCbc);
    peerCbc.Encrypt(theirs.data(), 64);
    if (!std::equal(ours.begin(), ours.begin() + 64, theirs.begin())) {
        std::fprintf(stderr, "bench_hash: the cipher differs from libgcrypt's\n");
        return 1;
    }

    unsigned char digest[16];
    // The lambdas hold references to main's locals, so the cases must not outlive them. Each
    // cipher run encrypts the result of the run before it in the same buffer; from here on only
    // the time counts, not the content.
    const std::vector<Case> cases = {
        {"md5 256 MiB in memory", static_cast<double>(md5Size),
         [&] { MD5(static_cast<const void*>(data.data()), static_cast<unsigned>(md5Size)).digest(); }, "gcry_md_hash_buffer",
         [&] { gcry_md_hash_buffer(GCRY_MD_MD5, digest, data.data(), md5Size); }, 1.0},
        {"GetFileMd5Value 256 MiB", static_cast<double>(md5Size), [&] { GetFileMd5Value(md5File.Path().c_str()); },
         "256 KiB reads into gcry_md_write", [&] { PeerFileMd5(md5File.Path()); }, 1.0},
        {"GetFileKeyValue 64 MiB", static_cast<double>(keyedSize),
         [&] { GetFileKeyValue(keyedFile.Path().c_str(), L"fingerprint key"); },
         "whole file read, then its MD5 (a reference, no goal)", [&] { PeerWholeFileMd5(keyedFile.Path()); }, 0},
        {"blowfish ecb 64 MiB", static_cast<double>(cipherSize),
         [&] { cipher.Encrypt(ours.data(), static_cast<unsigned>(cipherSize), CBlowfish::ModeEcb); }, "gcry_cipher_encrypt ECB",
         [&] { peerEcb.Encrypt(theirs.data(), cipherSize); }, 1.3},
        {"blowfish cbc 64 MiB", static_cast<double>(cipherSize),
         [&] { cipher.Encrypt(ours.data(), static_cast<unsigned>(cipherSize), CBlowfish::ModeCbc); }, "gcry_cipher_encrypt CBC",
         [&] { peerCbc.Encrypt(theirs.data(), cipherSize); }, 1.0},
    };
    RunTable(cases);
    return 0;
}
