// UnzipFile on damaged archives: copies of archives made by real tools
// (make_seed_archives.sh, run by CTest first) with bytes flipped, cut at every record
// boundary, sizes, offsets and name lengths changed, names made to climb, and entries
// duplicated. Every case must end, return 1, leave the current folder and everything
// around the destination alone, and leave no file that is not whole: each file under the
// destination is named by a central record somewhere in the archive and has that
// record's uncompressed size.
#include "ZipFunctions.h"

#include "Guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

namespace {

uint16_t Get16(const std::string& d, size_t at) { return static_cast<uint16_t>(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8); }
uint32_t Get32(const std::string& d, size_t at) { return Get16(d, at) | static_cast<uint32_t>(Get16(d, at + 2)) << 16; }
void Put16(std::string& d, size_t at, uint32_t v)
{
    d[at] = static_cast<char>(v);
    d[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& d, size_t at, uint32_t v)
{
    Put16(d, at, v);
    Put16(d, at + 2, v >> 16);
}

// The records of a sound seed archive, for aiming the damage.
struct Layout {
    size_t end = 0;                     // end record
    std::vector<size_t> central, local; // record starts, entry by entry
    std::vector<size_t> boundaries;     // every record and field-group start, and the file end
};

Layout Parse(const std::string& archive)
{
    Layout layout;
    layout.end = archive.rfind(std::string("PK\x05\x06", 4));
    const size_t count = Get16(archive, layout.end + 10);
    size_t at = Get32(archive, layout.end + 16);
    for (size_t i = 0; i < count; ++i) {
        layout.central.push_back(at);
        const size_t name = Get16(archive, at + 28), extra = Get16(archive, at + 30), comment = Get16(archive, at + 32);
        layout.boundaries.insert(layout.boundaries.end(), {at, at + 46, at + 46 + name, at + 46 + name + extra});
        const size_t local = Get32(archive, at + 42);
        layout.local.push_back(local);
        const size_t localName = Get16(archive, local + 26), localExtra = Get16(archive, local + 28);
        const size_t data = local + 30 + localName + localExtra;
        layout.boundaries.insert(layout.boundaries.end(),
                                 {local, local + 30, local + 30 + localName, data, data + Get32(archive, at + 20)});
        at += 46 + name + extra + comment;
    }
    layout.boundaries.insert(layout.boundaries.end(), {layout.end, layout.end + 22, archive.size()});
    return layout;
}

uint32_t Interesting(std::mt19937& random, uint32_t old, uint32_t fileSize)
{
    switch (random() % 10) {
    case 0: return 0;
    case 1: return 1;
    case 2: return old + 1;
    case 3: return old - 1;
    case 4: return old + random() % 64;
    case 5: return old > 0 ? old - random() % (old + 1) : 0;
    case 6: return 0xFFFFFFFFu;
    case 7: return 0xFFFFu;
    case 8: return fileSize + random() % 4;
    default: return random();
    }
}

// Field offsets in the records, with their sizes.
struct Field {
    size_t offset;
    int size;
};
const Field kCentralFields[] = {{8, 2},  {10, 2}, {16, 4}, {20, 4}, {24, 4}, {28, 2},
                                {30, 2}, {32, 2}, {38, 4}, {42, 4}, {34, 2}};
const Field kLocalFields[] = {{6, 2}, {8, 2}, {18, 4}, {22, 4}, {26, 2}, {28, 2}};
const Field kEndFields[] = {{4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 2}};

uint32_t GetField(const std::string& d, size_t at, int size) { return size == 2 ? Get16(d, at) : Get32(d, at); }
void SetField(std::string& d, size_t at, int size, uint32_t v)
{
    if (at + size > d.size()) return;
    size == 2 ? Put16(d, at, v) : Put32(d, at, v);
}

const char* const kClimbing[] = {"../", "..\\", "/", "\\", "C:", "a/../../", "..", ". ./", "...\\"};

// One damaged copy of `seed`.
std::string Damage(const std::string& seed, const Layout& layout, std::mt19937& random)
{
    std::string d = seed;
    const size_t entries = layout.central.size();
    const int steps = 1 + static_cast<int>(random() % 3);
    for (int step = 0; step < steps; ++step) {
        const size_t entry = random() % entries;
        switch (random() % 7) {
        case 0: {  // bytes flipped, half of the time inside a record
            const int count = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < count && !d.empty(); ++i) {
                size_t at = random() % d.size();
                if (random() % 2) {
                    const size_t base = random() % 2 ? layout.central[entry] : layout.local[entry];
                    at = (std::min)(d.size() - 1, base + random() % 46);
                }
                d[at] = static_cast<char>(d[at] ^ (1 + random() % 255));
            }
            break;
        }
        case 1: {  // a field of a central record
            const Field& f = kCentralFields[random() % (sizeof kCentralFields / sizeof kCentralFields[0])];
            const size_t at = layout.central[entry] + f.offset;
            SetField(d, at, f.size, Interesting(random, GetField(seed, at, f.size), static_cast<uint32_t>(d.size())));
            break;
        }
        case 2: {  // a field of a local header
            const Field& f = kLocalFields[random() % (sizeof kLocalFields / sizeof kLocalFields[0])];
            const size_t at = layout.local[entry] + f.offset;
            SetField(d, at, f.size, Interesting(random, GetField(seed, at, f.size), static_cast<uint32_t>(d.size())));
            break;
        }
        case 3: {  // sizes changed in both headers alike, so that they still agree
            const size_t offset = random() % 2 ? 20 : 24;
            const uint32_t value = Interesting(random, Get32(seed, layout.central[entry] + offset), static_cast<uint32_t>(d.size()));
            SetField(d, layout.central[entry] + offset, 4, value);
            SetField(d, layout.local[entry] + offset - 2, 4, value);
            break;
        }
        case 4: {  // a field of the end record
            const Field& f = kEndFields[random() % (sizeof kEndFields / sizeof kEndFields[0])];
            const size_t at = layout.end + f.offset;
            SetField(d, at, f.size, Interesting(random, GetField(seed, at, f.size), static_cast<uint32_t>(d.size())));
            break;
        }
        case 5: {  // a name made to climb or to be absolute, in both headers
            const char* climb = kClimbing[random() % (sizeof kClimbing / sizeof kClimbing[0])];
            const size_t length = (std::min)(std::strlen(climb), static_cast<size_t>(Get16(seed, layout.central[entry] + 28)));
            for (size_t i = 0; i < length; ++i) {
                if (layout.central[entry] + 46 + i < d.size()) d[layout.central[entry] + 46 + i] = climb[i];
                if (layout.local[entry] + 30 + i < d.size()) d[layout.local[entry] + 30 + i] = climb[i];
            }
            break;
        }
        default: {  // an entry's central record duplicated, in place or at the directory's end
            if (layout.end > d.size() || layout.end + 22 > seed.size()) break;
            const size_t start = layout.central[entry];
            const size_t next = entry + 1 < entries ? layout.central[entry + 1] : layout.end;
            const std::string record = seed.substr(start, next - start);
            const size_t at = random() % 2 ? next : layout.end;
            if (at > d.size()) break;
            d.insert(at, record);
            const size_t end = layout.end + record.size();
            if (end + 22 > d.size()) break;
            Put16(d, end + 8, Get16(d, end + 8) + 1);
            Put16(d, end + 10, Get16(d, end + 10) + 1);
            Put32(d, end + 12, Get32(d, end + 12) + static_cast<uint32_t>(record.size()));
            return d;  // offsets after this step no longer match the layout
        }
        }
    }
    return d;
}

// A central record's name as a path the file system would make of it: both separators,
// empty and "." steps dropped, trailing dots and spaces trimmed, case folded.
std::wstring Normalize(const std::wstring& name)
{
    std::wstring result, step;
    auto flush = [&] {
        while (!step.empty() && (step.back() == L'.' || step.back() == L' ')) step.pop_back();
        if (!step.empty()) result += (result.empty() ? L"" : L"\\") + step;
        step.clear();
    };
    for (wchar_t c : name) {
        if (c == L'/' || c == L'\\') flush();
        else step += static_cast<wchar_t>(std::towlower(c));
    }
    flush();
    return result;
}

struct Candidate {
    std::wstring path;
    uint32_t size;
};

// Every central record the reader could have used: wherever the signature stands.
std::vector<Candidate> Candidates(const std::string& d)
{
    std::vector<Candidate> found;
    for (size_t at = d.find("PK\x01\x02"); at != std::string::npos && at + 46 <= d.size(); at = d.find("PK\x01\x02", at + 1)) {
        const size_t length = (std::min)(static_cast<size_t>(Get16(d, at + 28)), (std::min)(d.size() - at - 46, size_t(259)));
        const std::string bytes = d.substr(at + 46, length).c_str();
        wchar_t name[260] = {};
        // Names with the UTF-8 flag are UTF-8 when they are valid UTF-8, else ANSI.
        const bool utf8 = (Get16(d, at + 8) & 0x0800) &&
                          MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                              static_cast<int>(bytes.size()), name, 259) > 0;
        if (!utf8) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), name, 259);
        found.push_back({Normalize(name), Get32(d, at + 24)});
    }
    return found;
}

// The files under `folder`, with their sizes, as paths relative to `root`.
void Files(const std::wstring& root, const std::wstring& relative, std::vector<Candidate>& files)
{
    const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Files(root, path, files);
        else files.push_back({path, entry.nFileSizeLow});
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

class DamagedArchives : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* seeds = std::getenv("TOVREL_ROBUSTNESS_ARCHIVES");
        if (seeds && *seeds) m_seeds = robust::FromUnixPath(seeds);
        m_archive = m_fence / L"archive.zip";
        m_destination = m_fence / L"dest";
        wchar_t current[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, current);
        m_current = current;
    }

    void Check(const std::string& archive)
    {
        ASSERT_TRUE(robust::WriteBytes(m_archive, archive));
        ASSERT_TRUE(CreateDirectoryW(m_destination.c_str(), nullptr));
        EXPECT_EQ(UnzipFile(m_archive.c_str(), m_destination.c_str()), 1);
        wchar_t current[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, current);
        EXPECT_EQ(m_current, current) << "the current folder was not restored";
        EXPECT_EQ(robust::SortedNamesIn(m_fence.Path()), (std::vector<std::wstring>{L"archive.zip", L"dest"}))
            << "something was written beside the destination";
        EXPECT_EQ(robust::ReadBytes(m_archive), archive) << "the archive was changed";

        const std::vector<Candidate> candidates = Candidates(archive);
        std::vector<Candidate> files;
        Files(m_destination, L"", files);
        for (const Candidate& file : files) {
            const std::wstring path = Normalize(file.path);
            bool named = false, whole = false;
            for (const Candidate& c : candidates) {
                if (c.path != path) continue;
                named = true;
                whole = whole || c.size == file.size;
            }
            EXPECT_TRUE(named) << "no central record names the file " << ::testing::PrintToString(file.path);
            EXPECT_TRUE(!named || whole) << "the file " << ::testing::PrintToString(file.path) << " of " << file.size
                                         << " bytes is not whole";
        }
        robust::RemoveTree(m_destination);
        DeleteFileW(m_archive.c_str());
    }

    std::wstring m_seeds, m_archive, m_destination, m_current;
    robust::TempFolder m_fence{L"robust-zip"};
};

TEST_F(DamagedArchives, NoCrashNoHangNothingOutsideNothingPartial)
{
    robust::Family family("zip");
    const robust::Family::Check check = [this](const std::string& input) { Check(input); };
    if (family.Replay(check)) return;
    if (m_seeds.empty()) GTEST_SKIP() << "TOVREL_ROBUSTNESS_ARCHIVES is not set: run through CTest";

    // Absolute names would land in a drive's root: those must be as they were at the end.
    // Names beginning with "tovrel_" are left out: other test programs running at the
    // same time make and remove their own entries of that form in C:\\.
    const auto rootListing = [](const wchar_t* drive) {
        std::vector<std::wstring> names = robust::SortedNamesIn(drive);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::wstring& name) { return name.rfind(L"tovrel_", 0) == 0; }),
                    names.end());
        return names;
    };
    const std::vector<std::wstring> roots[] = {rootListing(L"C:"), rootListing(L"Z:")};
    struct RootsUnchanged {
        const std::vector<std::wstring>* roots;
        std::vector<std::wstring> (*listing)(const wchar_t*);
        ~RootsUnchanged()
        {
            EXPECT_EQ(listing(L"C:"), roots[0]) << "a file was written to C:\\";
            EXPECT_EQ(listing(L"Z:"), roots[1]) << "a file was written to Z:\\";
        }
    } rootsUnchanged{roots, rootListing};

    std::mt19937 random = robust::Random(1);
    for (const wchar_t* name : {L"infozip.zip", L"bsdtar.zip", L"7z.zip", L"python.zip"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
        const std::string seed = robust::ReadBytes(m_seeds + L"\\" + name);
        ASSERT_GT(seed.size(), 22u);
        const Layout layout = Parse(seed);
        ASSERT_FALSE(layout.central.empty());
        // The sound archive, then cut at every record boundary and one byte either side.
        if (!family.Run(seed, check)) return;
        for (size_t boundary : layout.boundaries)
            for (size_t cut : {boundary - 1, boundary, boundary + 1})
                if (cut > 0 && cut < seed.size() && !family.Run(seed.substr(0, cut), check)) return;
        // Damaged copies.
        for (int i = 0, n = robust::CaseCount(600); i < n; ++i)
            if (!family.Run(Damage(seed, layout, random), check)) return;
    }
}

}  // namespace
