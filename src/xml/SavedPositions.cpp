// Saved positions: element record indexes stored under names in numbered hash maps.
#include "MarkupInternal.h"

#include <cwchar>

using namespace tovrel::xml;

namespace {

// Kind and state share one flags value. An entry in use with neither kind bit set holds a parent
// position.
const int kKindMain = 0x1;
const int kKindChild = 0x2;
const int kInUse = 0x4;
// Marks the final allocated slot, used or not. It is the only record of a bucket's length, so each
// change to flags has to preserve it.
const int kLastSlot = 0x8;
const int kDefaultBuckets = 7;

int BucketOf(const wchar_t* name, int buckets)
{
    // The sum ignores character order: "ab" and "ba" both give 97 + 98 = 195, which is bucket 6 of
    // 7. Names sharing a bucket are told apart by comparing the text.
    unsigned int sum = 0;
    for (; *name; ++name) sum += static_cast<unsigned short>(*name);
    return static_cast<int>(sum % static_cast<unsigned int>(buckets));
}

std::unique_ptr<SavedPositionEntry[]> NewBucket(int slots)
{
    std::unique_ptr<SavedPositionEntry[]> bucket(new SavedPositionEntry[static_cast<size_t>(slots)]);
    bucket[slots - 1].flags = kLastSlot;
    return bucket;
}

int SlotCount(const SavedPositionEntry* bucket)
{
    int n = 1;
    while (!(bucket[n - 1].flags & kLastSlot)) ++n;
    return n;
}

}  // namespace

// Map `map`, created (with all missing lower-numbered maps) with `buckets` buckets if
// missing; null for a negative number or a bucket count below 1.
CMarkup::SavedPositionMap* CMarkup::x_SavedPositionMap(int map, int buckets)
{
    if (map < 0 || buckets < 1) return nullptr;
    int count = 0;
    while (savedPositions[count]) ++count;
    if (map < count) return savedPositions[map];
    // Two more than the map number: slots 0 to map, plus the null that ends the list. With one map
    // present, asking for map 3 allocates 5 slots and creates maps 1, 2 and 3.
    std::unique_ptr<SavedPositionMap*[]> list(new SavedPositionMap*[static_cast<size_t>(map) + 2]());
    for (int m = 0; m < count; ++m) list[m] = savedPositions[m];
    for (int m = count; m <= map; ++m) list[m] = new SavedPositionMap(buckets);
    delete[] savedPositions;
    savedPositions = list.release();
    return savedPositions[map];
}

bool CMarkup::SavePos(MCD_CSTR name, int map)
{
    if (x_InMode(DocReadMode | DocWriteMode) || !name.text) return false;
    SavedPositionMap* positions = x_SavedPositionMap(map, kDefaultBuckets);
    if (!positions) return false;
    // The deepest position set wins: child, then main, then parent. The parent index may be 0.
    int index = parentIndex, kind = 0;
    if (childIndex) {
        index = childIndex;
        kind = kKindChild;
    } else if (mainIndex) {
        index = mainIndex;
        kind = kKindMain;
    }
    std::unique_ptr<SavedPositionEntry[]>& bucket = positions->buckets[BucketOf(name.text, positions->bucketCount)];
    if (!bucket) bucket = NewBucket(2);
    int slot = 0;
    const int slots = SlotCount(bucket.get());
    while (slot < slots && (bucket[slot].flags & kInUse) && bucket[slot].name != name.text) ++slot;
    if (slot == slots) {  // full: 2n + 10 slots, the entries copied
        std::unique_ptr<SavedPositionEntry[]> grown = NewBucket(2 * slots + 10);
        for (int i = 0; i < slots; ++i) {
            grown[i] = bucket[i];
            // Growing 2 slots to 14 would otherwise leave the old end mark on slot 1, and
            // SlotCount would still give 2.
            grown[i].flags &= ~kLastSlot;
        }
        bucket = std::move(grown);
    }
    SavedPositionEntry& entry = bucket[slot];
    entry.name = name.text;
    entry.index = index;
    entry.flags = (entry.flags & kLastSlot) | kInUse | kind;
    return true;
}

bool CMarkup::RestorePos(MCD_CSTR name, int map)
{
    if (x_InMode(DocReadMode | DocWriteMode) || !name.text) return false;
    // Even a lookup creates a missing map, with 7 buckets, after which SetMapSize refuses that
    // number.
    SavedPositionMap* positions = x_SavedPositionMap(map, kDefaultBuckets);
    if (!positions) return false;
    const SavedPositionEntry* bucket = positions->buckets[BucketOf(name.text, positions->bucketCount)].get();
    if (!bucket) return false;
    for (int slot = 0; bucket[slot].flags & kInUse; ++slot) {
        const SavedPositionEntry& entry = bucket[slot];
        if (entry.name == name.text) {
            ElementRecordTable& table = *records;
            if (entry.flags & kKindChild) {
                // Only one index is stored; the main and parent positions are taken from the
                // current parent links in the record table.
                const int main = table[entry.index].parent;
                x_SetPos(table[main].parent, main, entry.index);
            } else if (entry.flags & kKindMain) {
                x_SetPos(table[entry.index].parent, entry.index, 0);
            } else {
                x_SetPos(entry.index, 0, 0);
            }
            return true;
        }
        // A full bucket has no unused slot to end the loop, so the end mark must stop it.
        if (entry.flags & kLastSlot) break;
    }
    return false;
}

bool CMarkup::SetMapSize(int size, int map)
{
    if (x_InMode(DocReadMode | DocWriteMode) || map < 0 || size < 1) return false;
    int count = 0;
    while (savedPositions[count]) ++count;
    // An existing map keeps its bucket count, so the size must be set before the map's first use.
    if (map < count) return false;
    return x_SavedPositionMap(map, size) != nullptr;
}

// Drops entries whose element record is released and closes the gaps, since searches stop at the
// first unused slot. With B released, A, B, C becomes A, C, unused.
void CMarkup::x_CheckSavedPos()
{
    ElementRecordTable& table = *records;
    for (int m = 0; savedPositions[m]; ++m) {
        SavedPositionMap& positions = *savedPositions[m];
        for (int b = 0; b < positions.bucketCount; ++b) {
            SavedPositionEntry* bucket = positions.buckets[b].get();
            if (!bucket) continue;
            const int slots = SlotCount(bucket);
            int kept = 0;
            for (int slot = 0; slot < slots && (bucket[slot].flags & kInUse); ++slot) {
                const SavedPositionEntry& entry = bucket[slot];
                // Index 0 is kept without looking at its record.
                if (entry.index && table[entry.index].Has(RecReleased)) continue;
                if (kept != slot) {
                    bucket[kept].name = entry.name;
                    bucket[kept].index = entry.index;
                    // The end mark belongs to the slot, not to the entry, so it stays behind when
                    // an entry moves.
                    bucket[kept].flags = (bucket[kept].flags & kLastSlot) | (entry.flags & ~kLastSlot);
                }
                ++kept;
            }
            for (int slot = kept; slot < slots; ++slot) {
                bucket[slot].flags &= kLastSlot;
                bucket[slot].name.Empty();
            }
        }
    }
}
