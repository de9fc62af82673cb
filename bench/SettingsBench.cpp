// Settings files and the log writer against the floor of the work they cannot avoid.
//
// Settings: a table of 10,000 and of 100,000 entries (about 50 bytes each, mixed Chinese
// and ASCII, UTF-8 with its mark) is read by constructing an object, and read and written
// back by constructing and destroying one in a writing mode. The floor of reading is the
// file's bytes read and converted once (ReadFile, MultiByteToWideChar); the floor of the
// round trip adds converting the text back once and writing it in one create-write-close.
// The time per entry must stay flat from one size to the next. These floor rows are
// references; the goal is set against SimpleIni (its wide form, CSimpleIniW, reading
// UTF-8), which loads the same file, and for the round trip saves it, in the same run.
//
// Log: 100,000 records appended one call each, against the same record bytes appended
// with one open-append-close each.
#include "Harness.h"

#include "LogPrintf.h"
#include "SettingFile.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#if defined(TOVREL_HAVE_SIMPLEINI)
// Debian's header keeps the members' definitions behind this switch; its converter on
// Windows is the platform's (MultiByteToWideChar).
#define SI_IMPLEMENTATION
#define SI_CONVERT_WIN32
#include "SimpleIni.h"
#endif

using tovrel::bench::BestSeconds;

namespace {

const int kRepetitions = 5;
const double kGoal = 0.5;
const double kSimpleIniGoal = 1.0;
const char* const kFloorPeer = "the floor of the same work";

std::wstring TempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"tovrel-bench-settings-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Entries like those of a product's settings: a dotted ASCII key, a value of Chinese
// words, paths and numbers; in key order, as the class writes them.
std::wstring SettingsText(int entries)
{
    const wchar_t* const values[] = {L"C:\\Program Files\\\u5E94\u7528\\data", L"\u7528\u6237\u540D\u79F0 42",
                                     L"1280x1024", L"\u4E2D\u6587\u754C\u9762, true", L"http://127.0.0.1:8080/\u66F4\u65B0"};
    std::wstring text;
    text.reserve(static_cast<size_t>(entries) * 48);
    wchar_t key[32];
    for (int i = 0; i < entries; ++i) {
        swprintf(key, 32, L"section%03d.key%06d", static_cast<int>(i * 97LL / entries), i);
        text += key;
        text += L"=";
        text += values[i % 5];
        text += L"\r\n";
    }
    return text;
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring Widen(const std::string& bytes, size_t skip)
{
    const int length = static_cast<int>(bytes.size() - skip);
    std::wstring text(static_cast<size_t>(length), L'\0');
    text.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip, length, &text[0], length)));
    return text;
}

std::string Narrow(const std::wstring& text)
{
    const int length = static_cast<int>(text.size());
    std::string bytes(static_cast<size_t>(length) * 3, '\0');
    bytes.resize(static_cast<size_t>(
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &bytes[0], length * 3, nullptr, nullptr)));
    return bytes;
}

struct Row {
    const char* name;
    int count;
    double ours, floor;  // seconds; `floor` is the peer's time
    double goal;         // 0: a reference row
    const char* peer = kFloorPeer;
};

void PrintRows(const char* title, int repetitions, const char* unit, const Row* rows, size_t count)
{
    std::printf("%s (best of %d)\n", title, repetitions);
    std::printf("%-40s %9s %14s %14s %8s %8s\n", "case", unit, "ours us/each", "peer us/each", "ratio", "goal");
    for (size_t i = 0; i < count; ++i) {
        const Row& r = rows[i];
        const double ratio = r.ours > 0 ? r.floor / r.ours : 0;
        char goal[16];
        std::snprintf(goal, sizeof goal, r.goal > 0 ? ">= %.1f" : "-", r.goal);
        std::printf("%-40s %9d %14.3f %14.3f %8.2f %8s  %s\n", r.name, r.count, r.ours * 1e6 / r.count,
                    r.floor * 1e6 / r.count, ratio, goal, r.goal <= 0 ? "reference" : ratio >= r.goal ? "met" : "missed");
        tovrel::bench::RecordResult(r.name, r.peer, ratio, r.goal);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void BenchSettings(const std::wstring& folder)
{
    const int sizes[] = {10000, 100000};
    auto pathFor = [&](int entries) { return folder + L"\\settings" + std::to_wstring(entries) + L".ini"; };
    // The files, each read once to check it.
    for (int entries : sizes) {
        const std::wstring path = pathFor(entries);
        CSettingFile::WriteFile(path.c_str(), SettingsText(entries).c_str(), CSettingFile::TextUtf8);
        CSettingFile check(path.c_str(), CSettingFile::ModeRead, CSettingFile::TextUtf8, L"=", L"\r\n");
        if (check.GetValues().size() != static_cast<size_t>(entries))
            std::printf("warning: %d entries read of %d\n", static_cast<int>(check.GetValues().size()), entries);
    }

    Row rows[8];
    int row = 0;
    for (int entries : sizes) {
        const std::wstring path = pathFor(entries);
        const std::wstring floorPath = path + L".floor";

        const double read = BestSeconds(
            [&] { CSettingFile settings(path.c_str(), CSettingFile::ModeRead, CSettingFile::TextUtf8, L"=", L"\r\n"); },
            kRepetitions);
        const double readFloor = BestSeconds([&] { Widen(ReadBytes(path), 3); }, kRepetitions);
        const double roundTrip = BestSeconds(
            [&] { CSettingFile settings(path.c_str(), CSettingFile::ModeWrite, CSettingFile::TextUtf8, L"=", L"\r\n"); },
            kRepetitions);
        const double roundTripFloor = BestSeconds(
            [&] { WriteBytes(floorPath, "\xEF\xBB\xBF" + Narrow(Widen(ReadBytes(path), 3))); }, kRepetitions);
        rows[row++] = {entries == 10000 ? "read, 10,000 entries" : "read, 100,000 entries", entries, read, readFloor, 0};
        rows[row++] = {entries == 10000 ? "read and write back, 10,000" : "read and write back, 100,000", entries,
                       roundTrip, roundTripFloor, 0};
#if defined(TOVREL_HAVE_SIMPLEINI)
        // SimpleIni loads the same file; its round trip saves to a file beside it, in
        // the same form (no spaces around the separator, the UTF-8 mark first).
        const std::wstring peerPath = path + L".simpleini";
        const double peerRead = BestSeconds(
            [&] {
                CSimpleIniW ini;
                ini.SetUnicode(true);
                ini.LoadFile(path.c_str());
            },
            kRepetitions);
        const double peerRoundTrip = BestSeconds(
            [&] {
                CSimpleIniW ini;
                ini.SetUnicode(true);
                ini.SetSpaces(false);
                ini.LoadFile(path.c_str());
                ini.SaveFile(peerPath.c_str(), true);
            },
            kRepetitions);
        {
            CSimpleIniW check;
            check.SetUnicode(true);
            check.LoadFile(path.c_str());
            if (check.GetSectionSize(L"") != entries)
                std::printf("warning: SimpleIni read %d entries of %d\n", check.GetSectionSize(L""), entries);
        }
        rows[row++] = {entries == 10000 ? "read, 10,000 entries, vs SimpleIni" : "read, 100,000 entries, vs SimpleIni",
                       entries, read, peerRead, kSimpleIniGoal, "SimpleIni (CSimpleIniW) loading the same file"};
        rows[row++] = {entries == 10000 ? "read and write back, 10,000, vs SimpleIni"
                                        : "read and write back, 100,000, vs SimpleIni",
                       entries, roundTrip, peerRoundTrip, kSimpleIniGoal, "SimpleIni (CSimpleIniW) loading and saving"};
        DeleteFileW(peerPath.c_str());
#endif
        DeleteFileW(path.c_str());
        DeleteFileW(floorPath.c_str());
    }
    PrintRows("Settings files, UTF-8, about 50 bytes an entry; peers: the floor (read and convert once, and back, write "
              "once) and SimpleIni",
              kRepetitions, "entries", rows, static_cast<size_t>(row));
}

// The bytes of a record as the log writer makes them, for the floor.
std::string RecordBytes(int n)
{
    char time[64];
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_s(&local, &now);
    std::strftime(time, sizeof time, "%#c", &local);
    return std::string("\r\n\xCA\xB1\xBC\xE4:") + time + "\r\n\xCE\xC4\xBC\xFE:bench.cpp \xD0\xD0\xCA\xFD:42\r\n" +
           "\xC4\xDA\xC8\xDD:record " + std::to_string(n) + " of the benchmark, \xD6\xD0\xCE\xC4\r\n";
}

void BenchLog(const std::wstring& folder)
{
    const int kRecords = 100000;
    const std::wstring path = folder + L"\\bench.log";
    const std::wstring floorPath = folder + L"\\floor.log";
    const double ours = BestSeconds(
        [&] {
            DeleteFileW(path.c_str());
            CLogPrintf log(path.c_str(), L"bench.cpp", 42);
            for (int n = 0; n < kRecords; ++n) log(L"record %d of the benchmark, %s", n, L"\u4E2D\u6587");
        },
        1);
    const double floor = BestSeconds(
        [&] {
            DeleteFileW(floorPath.c_str());
            for (int n = 0; n < kRecords; ++n) {
                const std::string record = RecordBytes(n);
                const HANDLE file = CreateFileW(floorPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_ALWAYS, 0, nullptr);
                DWORD written = 0;
                WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
                CloseHandle(file);
            }
        },
        1);
    const Row rows[] = {{"append, 100,000 records", kRecords, ours, floor, kGoal, kFloorPeer}};
    PrintRows("Log records, about 110 bytes each; floor: the same bytes, one open-append-close each", 1, "records", rows, 1);
    DeleteFileW(path.c_str());
    DeleteFileW(floorPath.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const std::wstring folder = TempFolder();
    BenchSettings(folder);
    if (argc < 2 || std::string(argv[1]) != "--settings-only") BenchLog(folder);
    RemoveDirectoryW(folder.c_str());
    return 0;
}
