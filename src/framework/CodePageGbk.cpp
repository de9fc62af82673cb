// The GBK (code page 936) fast path of the code-page converter (see CodePageFast.h):
// double-byte characters both ways by tables that the platform's own converter fills at
// first use; widening in vector blocks (framework/GbkBlocks.h) wherever they take the text.
#include "CodePageFast.h"

#include "framework/GbkBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tovrel {
namespace framework {
namespace code_page {

// The double-byte characters of code page 936 as the platform converts them, both ways.
struct GbkTables {
    static const int kFirstLead = 0x81, kLastLead = 0xFE;
    // The UTF-16 unit of the character at each byte, by that byte and the next one
    // (GbkPairIndex, framework/GbkBlocks.h): an ASCII byte's own, a double-byte
    // character's where it converts to one unit and back, kMissing for every other pair
    // (always for the leads 0x80 and 0xFF, which lead none).
    std::vector<wchar_t> units;
    // The bytes of each UTF-16 unit: its one byte below 0x80, or the two bytes of such a
    // character in text order (lead | trail << 8, as a little-endian store writes them);
    // 0 elsewhere (and for the unit 0, which is itself).
    std::vector<std::uint16_t> bytes;
};

namespace {

// What the units table holds for a pair the fast path does not take: U+FFFF is no
// character of the code page.
const wchar_t kMissing = 0xFFFF;

// Whether the code page gives every ASCII character, zero included, as itself both ways.
bool AsciiIsItself(UINT codePage)
{
    char bytes[128], back[128];
    wchar_t units[128];
    for (int i = 0; i < 128; ++i) bytes[i] = static_cast<char>(i);
    if (MultiByteToWideChar(codePage, 0, bytes, 128, units, 128) != 128 ||
        WideCharToMultiByte(codePage, 0, units, 128, back, 128, nullptr, nullptr) != 128)
        return false;
    for (int i = 0; i < 128; ++i)
        if (units[i] != i || back[i] != i) return false;
    return true;
}

// Asks the platform for every double-byte character of code page 936 in two calls: all
// lead and trail pairs, each followed by a line feed (a byte no character of the code
// page contains, so it always stands for itself and marks where each pair's result
// ends); then the units found, to keep only the pairs that come back as themselves.
// Null when the platform has no such code page or converts in ways the fast path does not expect.
std::unique_ptr<GbkTables> BuildGbkTables()
{
    if (!AsciiIsItself(kGbkCodePage)) return nullptr;
    const int leads = GbkTables::kLastLead - GbkTables::kFirstLead + 1, firstTrail = 0x40;
    std::string pairs;
    pairs.reserve(static_cast<size_t>(leads) * 3 * (256 - firstTrail));
    for (int lead = GbkTables::kFirstLead; lead <= GbkTables::kLastLead; ++lead) {
        for (int trail = firstTrail; trail < 256; ++trail) {
            pairs += static_cast<char>(lead);
            pairs += static_cast<char>(trail);
            pairs += '\n';
        }
    }
    std::wstring units;
    if (!WidenWhole(pairs.data(), static_cast<int>(pairs.size()), kGbkCodePage, units)) return nullptr;

    // One unit per pair, and the pairs those units came from.
    std::wstring candidates;
    std::vector<int> origins;
    size_t start = 0;
    for (size_t pair = 0; pair < pairs.size() / 3; ++pair) {
        const size_t end = units.find(L'\n', start);
        if (end == std::wstring::npos) return nullptr;
        if (end - start == 1 && units[start] >= 0x80) {
            candidates += units[start];
            candidates += L'\n';
            origins.push_back(static_cast<int>(pair));
        }
        start = end + 1;
    }
    std::string back;
    if (candidates.empty() || !NarrowWhole(candidates.data(), static_cast<int>(candidates.size()), kGbkCodePage, back))
        return nullptr;

    auto tables = std::make_unique<GbkTables>();
    tables->units.assign(65536, kMissing);
    tables->bytes.assign(65536, 0);
    for (unsigned byte = 0; byte < 0x80; ++byte)
        std::fill_n(tables->units.begin() + GbkPairIndex(byte, 0), 256, static_cast<wchar_t>(byte));
    for (std::uint16_t unit = 1; unit < 0x80; ++unit) tables->bytes[unit] = unit;
    start = 0;
    for (size_t i = 0; i < origins.size(); ++i) {
        const size_t end = back.find('\n', start);
        if (end == std::string::npos) return nullptr;
        const char* pair = &pairs[3 * static_cast<size_t>(origins[i])];
        const wchar_t unit = candidates[2 * i];
        if (end - start == 2 && back[start] == pair[0] && back[start + 1] == pair[1] && unit != kMissing) {
            const unsigned lead = static_cast<unsigned char>(pair[0]), trail = static_cast<unsigned char>(pair[1]);
            tables->units[GbkPairIndex(lead, trail)] = unit;
            tables->bytes[unit] = static_cast<std::uint16_t>(trail << 8 | lead);
        }
        start = end + 1;
    }
    return tables;
}

}  // namespace

// Built once, at the first conversion that needs them; the initialisation of a local
// static is safe against concurrent first calls.
const GbkTables* Gbk()
{
    static const std::unique_ptr<const GbkTables> tables = BuildGbkTables();
    return tables.get();
}

namespace {

bool UseGbkBlocks()
{
    static const bool available = HasGbkBlocks();
    return available;
}

}  // namespace

// Vector blocks wherever they take the text; where one stops, a run of ASCII or of
// double-byte characters at a time until a block is worth trying again.
int WidenGbk(const unsigned char* TOVREL_RESTRICT text, int start, int limit, int length, wchar_t* TOVREL_RESTRICT out,
             int room, bool zeroStops, int* written)
{
    const bool blocks = UseAsciiBlocks();
    const bool gbkBlocks = UseGbkBlocks();
    const wchar_t* TOVREL_RESTRICT const units = Gbk()->units.data();
    // Double-byte characters whose second byte is inside the text start before this.
    int pairLimit = limit < length ? limit : length - 1;
    wchar_t* TOVREL_RESTRICT o = out;
    wchar_t* const roomEnd = out + room;
    int p = start;
    // Where the vector blocks may be tried again after a block they left alone.
    int blocksFrom = start;
    while (p < limit) {
        if (gbkBlocks && p >= blocksFrom && (limit - p >= 16 || (limit == length && length >= 16))) {
            wchar_t* blockOut = o;
            const int reached = static_cast<int>(tovrel::framework::WidenGbkBlocks(
                text, static_cast<size_t>(p), static_cast<size_t>(limit), static_cast<size_t>(length), units, blockOut,
                roomEnd));
            o = blockOut;
            if (reached > p) {
                p = reached;
                continue;
            }
            blocksFrom = p + 16;
        }
        if (zeroStops) {
            // The blocks leave zeros alone: where they stop, the text's zero is looked for
            // in the rest before `limit`, and the text ends there.
            const int end = p + ZeroIn(text + p, limit - p, blocks);
            if (end < limit) {
                limit = length = end;
                pairLimit = length - 1;
            }
            zeroStops = false;
            continue;
        }
        if (text[p] < 0x80) {
            p = WidenAsciiAt(text, p, limit, o, blocks);
            continue;
        }
        do {
            if (p >= pairLimit) goto stop;
            const wchar_t unit = units[GbkPairIndex(text[p], text[p + 1])];
            if (unit == kMissing) goto stop;
            *o++ = unit;
            p += 2;
        } while (p < limit && text[p] >= 0x80);
    }
stop:
    *written = static_cast<int>(o - out);
    return p;
}

// UTF-16 units convert to GBK each on its own, in vector blocks of eight where the
// processor has them (framework/GbkBlocks.h); else, and after a block that the blocks
// leave alone, by a loop that has no branch on the kind of character, which mixed text
// would mispredict at every change: each unit's bytes come from the table, both are
// stored, and the output advances by the unit's length (the next unit overwrites the
// second byte of an ASCII one). It stops, by a branch that is almost never taken, before
// a unit that the table lacks.
int NarrowGbk(const wchar_t* TOVREL_RESTRICT text, int start, int limit, int length, unsigned char* TOVREL_RESTRICT out,
              int room, bool zeroStops, int* written)
{
    const std::uint16_t* TOVREL_RESTRICT const table = Gbk()->bytes.data();
    // The table's 0 is the zero unit's bytes, and a unit it lacks: a unit other than this
    // one that reads 0 stops.
    const std::uint32_t zeroUnit = zeroStops ? 0x10000 : 0;
    const bool blocks = UseAsciiBlocks();
    const bool gbkBlocks = UseGbkBlocks();
    unsigned char* TOVREL_RESTRICT o = out;
    const unsigned char* const roomEnd = out + room;
    int p = start;
    while (p < limit) {
        // Long ASCII runs in vector blocks of their own where one seems to start: whole
        // ASCII texts go there (LikelyAsciiRun, CodePageFast.h).
        if (blocks && limit - p >= kNarrowChunk && LikelyAsciiRun(text + p)) {
            const size_t run = tovrel::framework::NarrowAsciiRun(text + p, static_cast<size_t>(limit - p), o);
            o += run;
            p += static_cast<int>(run);
        }
        int chunkEnd = limit - p > kNarrowChunk ? p + kNarrowChunk : limit;
        if (gbkBlocks && (chunkEnd - p >= 8 || (chunkEnd == length && length >= 8))) {
            unsigned char* blockOut = o;
            const int reached = static_cast<int>(tovrel::framework::NarrowGbkBlocks(
                text, static_cast<size_t>(p), static_cast<size_t>(chunkEnd), static_cast<size_t>(length), table,
                blockOut, roomEnd));
            o = blockOut;
            if (reached > p) {
                p = reached;
                continue;
            }
            // The block at p holds a unit that stops the blocks: its units go one by one.
            if (chunkEnd - p > 8) chunkEnd = p + 8;
        }
        for (; p < chunkEnd; ++p) {
            const std::uint32_t unit = text[p];
            const std::uint16_t bytes = table[unit];
            if (bytes == 0 && unit != zeroUnit) goto stop;
            std::memcpy(o, &bytes, 2);
            o += 1 + (unit >= 0x80);
        }
    }
stop:
    *written = static_cast<int>(o - out);
    return p;
}

}  // namespace code_page
}  // namespace framework
}  // namespace tovrel
