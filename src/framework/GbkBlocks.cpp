// Built with SSSE3 enabled (see this folder's CMakeLists.txt); its vector code runs only after the
// processor was found to have it.
//
// A block of sixteen bytes is taken with no branch on the kind of character, so that
// mixed text costs no mispredicted branch where a run of ASCII meets a run of Chinese:
// the bytes from 0x80 are found at once, the leads among them by carries through each
// run of such bytes (in a run that starts a character, the first byte and every other
// one lead); the units of the double-byte characters are read from the table by their
// leads packed together, at most eight; they are put in place of their leads among the
// widened ASCII bytes, and the units of the places that start a character are packed.
#include "framework/GbkBlocks.h"
#include "framework/LanePack.h"
#include "framework/ProcessorFeatures.h"

#if defined(_M_IX86) || defined(_M_X64) || defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>

#include <cstdint>

namespace tovrel {
namespace framework {

namespace {

// For each 8-bit mask of 16-bit lanes, the byte shuffle that moves the first lanes, in
// order, to the lanes whose bit is set (zeros elsewhere): the reverse of packing.
struct ExpandTable {
    alignas(16) std::uint8_t shuffles[256][16];
};

constexpr ExpandTable MakeExpandTable()
{
    ExpandTable table = {};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            const bool set = (mask & (1 << lane)) != 0;
            table.shuffles[mask][2 * lane] = static_cast<std::uint8_t>(set ? 2 * k : 0x80);
            table.shuffles[mask][2 * lane + 1] = static_cast<std::uint8_t>(set ? 2 * k + 1 : 0x80);
            k += set;
        }
    }
    return table;
}

constexpr ExpandTable kExpand = MakeExpandTable();

// A shuffle that moves a block's bytes s places down (s from 0 to 15), zeros coming in
// at the top.
struct ShiftTable {
    alignas(16) std::uint8_t down[16][16];
};

constexpr ShiftTable MakeShiftTable()
{
    ShiftTable table = {};
    for (int shift = 0; shift < 16; ++shift)
        for (int i = 0; i < 16; ++i) table.down[shift][i] = static_cast<std::uint8_t>(i + shift < 16 ? i + shift : 0x80);
    return table;
}

constexpr ShiftTable kShift = MakeShiftTable();

// The bytes from which a text counts as long (see WidenGbkBlocks).
const size_t kLongRun = 128;

const unsigned kEvenPlaces = 0x5555, kOddPlaces = 0xAAAA;

// The leads among a block's bytes from 0x80 (`high`, a bit per place): in each run of
// such bytes, the first and every other one. Adding the first bit of each run that
// starts at an even place carries through that run, so the bits the sum changes inside
// `high` are those runs.
inline unsigned Leads(unsigned high)
{
    const unsigned runStarts = high & ~(high << 1);
    const unsigned evenRuns = ((high + (runStarts & kEvenPlaces)) ^ high) & high;
    return (evenRuns & kEvenPlaces) | (high & ~evenRuns & kOddPlaces);
}

inline __m128i Shuffle(__m128i lanes, const std::uint8_t* shuffle)
{
    return _mm_shuffle_epi8(lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle)));
}

// Eight 16-bit entries of `table`, each read into its lane by the key in `keys`: the
// units of eight GBK characters by their pair indices, or the GBK bytes of eight UTF-16
// units. Two halves of four, each its own chain of inserts, so that one waits less on
// the other.
template <typename Entry, typename Key> inline __m128i Gather(const Entry* table, const Key* keys)
{
    __m128i low = _mm_cvtsi32_si128(table[keys[0]]), high = _mm_cvtsi32_si128(table[keys[4]]);
    low = _mm_insert_epi16(low, table[keys[1]], 1);
    high = _mm_insert_epi16(high, table[keys[5]], 1);
    low = _mm_insert_epi16(low, table[keys[2]], 2);
    high = _mm_insert_epi16(high, table[keys[6]], 2);
    low = _mm_insert_epi16(low, table[keys[3]], 3);
    high = _mm_insert_epi16(high, table[keys[7]], 3);
    return _mm_unpacklo_epi64(low, high);
}

// One block: `bytes` from a character's start, or from the trail of one that the block
// before led in its last place (`carry` 1), and `next` the bytes one place on; `count`
// the places that hold text (all sixteen, or the first of the text's last block, zeros
// after them); `followed` when text follows the block, whose first byte is then the
// trail of a lead in the block's last place (its unit is this block's, from the pair;
// `carry` becomes 1). Returns false for a block that holds anything else; writes up to
// sixteen units at `out` and advances it past those that count.
inline bool Block(__m128i bytes, __m128i next, unsigned count, bool followed, unsigned& carry, const wchar_t* units,
                  wchar_t*& out)
{
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    const unsigned leads = Leads(high & ~carry);
    const unsigned paired = followed ? leads & 0x7FFF : leads;
    // Each lead but one in the last place has its trail from 0x80 after it (past the
    // text's end the bytes are zero).
    if (((paired << 1) & ~high) != 0) return false;
    const unsigned inside = count == 16 ? 0xFFFF : (1u << count) - 1;
    // A zero byte may end the text (zero-terminated text): the blocks leave it alone.
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))) & inside) != 0)
        return false;
    const unsigned starts = ~((paired << 1) | carry) & inside;

    // The double-byte characters' units from the table, by each lead and its trail: at
    // most four in each half of the block, in four lanes each (the table's 0 after them).
    const __m128i pairsLow = _mm_unpacklo_epi8(next, bytes), pairsHigh = _mm_unpackhi_epi8(next, bytes);
    const unsigned lowLeads = leads & 0xFF, highLeads = leads >> 8;
    alignas(16) std::uint16_t index[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi64(Shuffle(pairsLow, kLanePack.shuffles[lowLeads]),
                                                                          Shuffle(pairsHigh, kLanePack.shuffles[highLeads])));
    const __m128i found = Gather(units, index);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(found, _mm_set1_epi16(-1))) != 0) return false;  // a pair the table lacks

    // Each half: ASCII bytes widened, the units found put at their leads, packed by the
    // places that start a character.
    const __m128i zero = _mm_setzero_si128(), ascii = _mm_set1_epi16(0x80);
    const __m128i wideLow = _mm_unpacklo_epi8(bytes, zero), wideHigh = _mm_unpackhi_epi8(bytes, zero);
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_cmplt_epi16(wideLow, ascii), wideLow),
                                     Shuffle(found, kExpand.shuffles[lowLeads]));
    const __m128i highUnits = _mm_or_si128(_mm_and_si128(_mm_cmplt_epi16(wideHigh, ascii), wideHigh),
                                           Shuffle(_mm_srli_si128(found, 8), kExpand.shuffles[highLeads]));
    const unsigned lowStarts = starts & 0xFF, highStarts = starts >> 8;
    wchar_t* const o = out;
    const unsigned lowCount = kLanePack.counts[lowStarts];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), Shuffle(low, kLanePack.shuffles[lowStarts]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + lowCount), Shuffle(highUnits, kLanePack.shuffles[highStarts]));
    out = o + lowCount + kLanePack.counts[highStarts];
    carry = followed ? leads >> 15 : 0;
    return true;
}

// For each 8-bit mask of the lanes that hold a double-byte character, the byte shuffle
// that packs the block's bytes in text order: each lane's low byte, and its high byte
// where its bit is set; and how many bytes that gives.
constexpr LanePackTable MakeNarrowPackTable()
{
    LanePackTable table = {};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            table.shuffles[mask][k++] = static_cast<std::uint8_t>(2 * lane);
            if (mask & (1 << lane)) table.shuffles[mask][k++] = static_cast<std::uint8_t>(2 * lane + 1);
        }
        table.counts[mask] = static_cast<std::uint8_t>(k);
        for (; k < 16; ++k) table.shuffles[mask][k] = 0x80;
    }
    return table;
}

constexpr LanePackTable kNarrowPack = MakeNarrowPackTable();

// A bit per lane of a block of eight units at `u` and their gathered bytes: in the low
// eight bits the lanes the table lacks (or the unit 0), in the high eight those of ASCII
// units. Every other unit the table has is a double-byte character.
inline unsigned LaneKinds(const wchar_t* u, __m128i found)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-0x80)), zero);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(found, zero), ascii)));
}

}  // namespace

bool HasGbkBlocks()
{
    static const bool available = Processor().ssse3;
    return available;
}

size_t WidenGbkBlocks(const unsigned char* text, size_t p, size_t limit, size_t length, const wchar_t* units,
                      wchar_t*& out, const wchar_t* roomEnd)
{
    wchar_t* o = out;
    // Blocks follow one another every sixteen bytes whatever they hold, so that where
    // each starts does not wait on the one before: a character across two blocks is the
    // first one's, and its trail the next block's carry.
    unsigned carry = 0;
    // A block of sixteen ASCII bytes is widened at once where the text is long: in a short
    // line of mixed text, the branch on it would mispredict more than it saves.
    const bool asciiBlocks = limit - p >= kLongRun;
    while (limit - p >= 16 && length - p >= 17) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        // All sixteen ASCII and none zero (below 1 as signed bytes: from 0x80, or zero).
        if (asciiBlocks && (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(1)))) | carry) == 0) {
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
            o += 16;
            p += 16;
            continue;
        }
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p + 1));
        if (!Block(bytes, next, 16, true, carry, units, o)) break;
        p += 16;
    }
    // The text's last bytes: the sixteen that end it are readable, as at least that many
    // were.
    const size_t rest = length - p;
    if (limit == length && rest > 0 && rest <= 16 && length >= 16 && roomEnd - o >= 16) {
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length - 16));
        const __m128i bytes =
            _mm_shuffle_epi8(last, _mm_load_si128(reinterpret_cast<const __m128i*>(kShift.down[16 - rest])));
        if (Block(bytes, _mm_srli_si128(bytes, 1), static_cast<unsigned>(rest), false, carry, units, o)) p = length;
    }
    out = o;
    // Where a block stopped after a character across its start, the next one starts after its trail.
    return p + carry;
}


size_t NarrowGbkBlocks(const wchar_t* text, size_t p, size_t limit, size_t length, const unsigned short* bytes,
                       unsigned char*& out, const unsigned char* roomEnd)
{
    unsigned char* o = out;
    while (limit - p >= 8) {
        const __m128i found = Gather(bytes, text + p);
        const unsigned kinds = LaneKinds(text + p, found);
        if ((kinds & 0xFF) != 0) break;
        const unsigned doubles = ~kinds >> 8 & 0xFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), Shuffle(found, kNarrowPack.shuffles[doubles]));
        o += kNarrowPack.counts[doubles];
        p += 8;
    }
    // The text's last units: the eight that end it, of which the first `skipped` were
    // converted already; their bytes are shifted out of the packed block.
    const size_t rest = length - p;
    if (limit == length && rest > 0 && rest < 8 && length >= 8 && roomEnd - o >= 16) {
        const __m128i found = Gather(bytes, text + length - 8);
        const unsigned kinds = LaneKinds(text + length - 8, found);
        if ((kinds & 0xFF) == 0) {
            const unsigned doubles = ~kinds >> 8 & 0xFF;
            const unsigned skippedLanes = (1u << (8 - rest)) - 1;
            const unsigned skipped = kNarrowPack.counts[doubles & skippedLanes] - static_cast<unsigned>(rest);
            const __m128i packed = Shuffle(found, kNarrowPack.shuffles[doubles]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), Shuffle(packed, kShift.down[skipped]));
            o += kNarrowPack.counts[doubles] - skipped;
            p = length;
        }
    }
    out = o;
    return p;
}

}  // namespace framework
}  // namespace tovrel

#else

namespace tovrel {
namespace framework {

bool HasGbkBlocks() { return false; }
size_t WidenGbkBlocks(const unsigned char*, size_t p, size_t, size_t, const wchar_t*, wchar_t*&, const wchar_t*)
{
    return p;
}
size_t NarrowGbkBlocks(const wchar_t*, size_t p, size_t, size_t, const unsigned short*, unsigned char*&, const unsigned char*)
{
    return p;
}

}  // namespace framework
}  // namespace tovrel

#endif
