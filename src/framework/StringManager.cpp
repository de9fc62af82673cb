// The string manager: every block of CString and CStringA is made and released here.
//
// Blocks up to kLargestClass bytes come from size classes. Each thread keeps a short list
// of free blocks per class and takes from it and gives back to it without a lock; a list
// that grows past its limit hands half to the class's shared pool, and an empty one takes
// a batch from the pool, which carves new blocks from chunks of the heap when it runs
// dry. So a block freed on another thread than the one that made it simply joins that
// thread's list. Chunks stay with the pool for the life of the process; larger blocks
// come from the heap and go back to it; long texts collected in place live in reserved
// address space (below), released with it.
#include "framework/CString.h"
#include "framework/StringBlocks.h"

#include <winternl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace tovrel {
namespace framework {

EmptyStringBlock emptyStringBlock = {StringData(-1, 0, 0, -1), {0, 0}};

namespace {

constexpr int kClassSizes[] = {32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096};
constexpr int kClasses = static_cast<int>(sizeof kClassSizes / sizeof kClassSizes[0]);
constexpr int kLargestClass = 4096;
const size_t kChunkBytes = 64 * 1024;

// The class of each block size in steps of 16 bytes.
struct ClassTable {
    unsigned char classes[kLargestClass / 16 + 1];
};

constexpr ClassTable MakeClassTable()
{
    ClassTable table = {};
    int c = 0;
    for (int step = 0; step <= kLargestClass / 16; ++step) {
        while (kClassSizes[c] < step * 16) ++c;
        table.classes[step] = static_cast<unsigned char>(c);
    }
    return table;
}

constexpr ClassTable kClassTable = MakeClassTable();

int ClassFor(size_t bytes) { return kClassTable.classes[(bytes + 15) / 16]; }

// Blocks a thread keeps per class before it hands half to the pool: about 32 KiB. A
// table, so that releasing a block costs no division.
struct LimitTable {
    int limits[kClasses];
};

constexpr LimitTable MakeLimitTable()
{
    LimitTable table = {};
    for (int c = 0; c < kClasses; ++c) {
        const int blocks = 32 * 1024 / kClassSizes[c];
        table.limits[c] = blocks < 8 ? 8 : blocks;
    }
    return table;
}

constexpr LimitTable kLimitTable = MakeLimitTable();

int ThreadLimit(int sizeClass) { return kLimitTable.limits[sizeClass]; }

// Units of `unitSize` bytes (1 or 2) in `bytes`: a shift, not a division.
size_t UnitsIn(size_t bytes, int unitSize) { return bytes >> (unitSize >> 1); }

// Writes a zero character of `unitSize` bytes at `at` (no call for a variable size).
void PutTerminator(char* at, int unitSize)
{
    if (unitSize == 2) {
        const wchar_t zero = 0;
        std::memcpy(at, &zero, sizeof zero);
    } else {
        *at = 0;
    }
}

struct FreeBlock {
    FreeBlock* next;
};

// A lock that is only ever held for a few list operations.
class SpinLock {
public:
    void Lock()
    {
        while (m_held.exchange(true, std::memory_order_acquire)) {
            while (m_held.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    void Unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

// The blocks of one class that no thread holds.
struct Pool {
    SpinLock lock;
    FreeBlock* head = nullptr;
};

Pool pools[kClasses];

// Takes up to `count` blocks of the class from its pool, carving a new chunk when the pool
// is empty; the list taken (never empty) and its length in *taken.
FreeBlock* TakeFromPool(int sizeClass, int count, int* taken)
{
    Pool& pool = pools[sizeClass];
    pool.lock.Lock();
    if (!pool.head) {
        const size_t size = static_cast<size_t>(kClassSizes[sizeClass]);
        char* chunk = static_cast<char*>(std::malloc(kChunkBytes));
        if (!chunk) {
            pool.lock.Unlock();
            throw std::bad_alloc();
        }
        FreeBlock* head = nullptr;
        for (size_t offset = kChunkBytes / size * size; offset >= size; offset -= size) {
            FreeBlock* block = reinterpret_cast<FreeBlock*>(chunk + offset - size);
            block->next = head;
            head = block;
        }
        pool.head = head;
    }
    FreeBlock* first = pool.head;
    FreeBlock* last = first;
    int n = 1;
    while (n < count && last->next) {
        last = last->next;
        ++n;
    }
    pool.head = last->next;
    pool.lock.Unlock();
    last->next = nullptr;
    *taken = n;
    return first;
}

void GiveToPool(int sizeClass, FreeBlock* first, FreeBlock* last)
{
    Pool& pool = pools[sizeClass];
    pool.lock.Lock();
    last->next = pool.head;
    pool.head = first;
    pool.lock.Unlock();
}

// One thread's free blocks.
struct ThreadCache {
    FreeBlock* heads[kClasses];
    int counts[kClasses];
};

// Each thread's cache pointer lives in a TLS slot of the process. Slots below 64 sit in
// the thread's own environment block, where TlsGetValue reads them: reading the slot
// there directly costs a load, and unlike TlsGetValue it leaves the thread's last-error
// value alone, which callers may still be about to read when they make a string.
//
// The same pointer goes into a fiber-local slot whose callback the system calls when the
// thread ends: it gives the cache's blocks back to the pools. Both slots are freed when
// the library unloads; from then on blocks go straight to the pools.
ThreadCache* const kThreadEnded = reinterpret_cast<ThreadCache*>(static_cast<std::uintptr_t>(1));

void WINAPI ReleaseThreadCache(void* value);

// The TLS slot while the slots are usable and it lies in the environment block, else
// kNoFastSlot: what the inline Cache below reads, one load in place of the slots' checks.
constexpr DWORD kNoFastSlot = 0xFFFFFFFF;
std::atomic<DWORD> fastSlot{kNoFastSlot};

struct CacheSlots {
    DWORD tls = TlsAlloc();
    DWORD fls = FlsAlloc(ReleaseThreadCache);
    std::atomic<bool> ending{false};
    CacheSlots()
    {
        if (tls != TLS_OUT_OF_INDEXES && fls != FLS_OUT_OF_INDEXES && tls < 64) fastSlot.store(tls);
    }
    bool Usable() const
    {
        return tls != TLS_OUT_OF_INDEXES && fls != FLS_OUT_OF_INDEXES && !ending.load(std::memory_order_relaxed);
    }
    ~CacheSlots()
    {
        fastSlot.store(kNoFastSlot);
        ending.store(true);
        if (fls != FLS_OUT_OF_INDEXES) FlsFree(fls);
        if (tls != TLS_OUT_OF_INDEXES) TlsFree(tls);
    }
};

CacheSlots& Slots()
{
    static CacheSlots slots;
    return slots;
}

void WINAPI ReleaseThreadCache(void* value)
{
    ThreadCache* const cache = static_cast<ThreadCache*>(value);
    if (!cache || cache == kThreadEnded) return;
    for (int c = 0; c < kClasses; ++c) {
        FreeBlock* first = cache->heads[c];
        if (!first) continue;
        FreeBlock* last = first;
        while (last->next) last = last->next;
        GiveToPool(c, first, last);
    }
    delete cache;
    CacheSlots& slots = Slots();
    if (!slots.ending.load() && slots.tls != TLS_OUT_OF_INDEXES) TlsSetValue(slots.tls, kThreadEnded);
}

ThreadCache* ReadSlot(DWORD slot)
{
#if defined(__GNUC__)  // MinGW's NtCurrentTeb reads fs:[0x18], which g++ takes for an array of length 0
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    if (slot < 64) return static_cast<ThreadCache*>(reinterpret_cast<_TEB*>(NtCurrentTeb())->TlsSlots[slot]);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    const DWORD error = GetLastError();
    ThreadCache* const cache = static_cast<ThreadCache*>(TlsGetValue(slot));
    SetLastError(error);
    return cache;
}

// The calling thread's cache; null once the thread is ending or the library unloading,
// or where no slot could be had (blocks then go straight to the pools). The common case,
// a thread whose cache exists, is the small inline Cache below; this is the rest.
ThreadCache* MakeOrFindCache()
{
    CacheSlots& slots = Slots();
    if (!slots.Usable()) return nullptr;
    ThreadCache* cache = ReadSlot(slots.tls);
    if (cache == kThreadEnded) return nullptr;
    if (cache) return cache;
    const DWORD error = GetLastError();
    cache = new (std::nothrow) ThreadCache();
    if (!cache) return nullptr;
    TlsSetValue(slots.tls, cache);
    FlsSetValue(slots.fls, cache);
    SetLastError(error);
    return cache;
}

inline ThreadCache* Cache()
{
    const DWORD slot = fastSlot.load(std::memory_order_relaxed);
    if (slot < 64) {
        ThreadCache* const cache = ReadSlot(slot);
        if (reinterpret_cast<std::uintptr_t>(cache) > reinterpret_cast<std::uintptr_t>(kThreadEnded)) return cache;
    }
    return MakeOrFindCache();
}

void* TakeBlock(int sizeClass)
{
    ThreadCache* cache = Cache();
    if (!cache) {
        int taken = 0;
        FreeBlock* block = TakeFromPool(sizeClass, 1, &taken);
        return block;
    }
    FreeBlock* block = cache->heads[sizeClass];
    if (!block) {
        int taken = 0;
        block = TakeFromPool(sizeClass, ThreadLimit(sizeClass) / 2, &taken);
        cache->counts[sizeClass] = taken;
    }
    cache->heads[sizeClass] = block->next;
    --cache->counts[sizeClass];
    return block;
}

void GiveBlock(int sizeClass, void* memory)
{
    FreeBlock* block = static_cast<FreeBlock*>(memory);
    ThreadCache* cache = Cache();
    if (!cache) {
        GiveToPool(sizeClass, block, block);
        return;
    }
    block->next = cache->heads[sizeClass];
    cache->heads[sizeClass] = block;
    const int limit = ThreadLimit(sizeClass);
    if (++cache->counts[sizeClass] <= limit) return;
    // Keep half; the rest goes to the pool for other threads.
    FreeBlock* last = block;
    for (int i = 1; i < limit / 2; ++i) last = last->next;
    FreeBlock* rest = last->next;
    last->next = nullptr;
    FreeBlock* restLast = rest;
    while (restLast->next) restLast = restLast->next;
    GiveToPool(sizeClass, rest, restLast);
    cache->counts[sizeClass] = limit / 2;
}

// Bytes of a block with room for `capacity` characters and a terminator.
size_t BlockBytes(int capacity, int unitSize)
{
    if (capacity < 0) capacity = 0;
    const size_t most = UnitsIn(static_cast<size_t>(0x7FFFFFFF) - sizeof(StringData), unitSize) - 1;
    if (static_cast<size_t>(capacity) > most) throw std::bad_alloc();
    return sizeof(StringData) + (static_cast<size_t>(capacity) + 1) * static_cast<size_t>(unitSize);
}

StringData* Start(void* memory, int capacity, int sizeClass, int unitSize)
{
    StringData* data = new (memory) StringData(1, 0, capacity, sizeClass);
    char* chars = reinterpret_cast<char*>(data + 1);
    PutTerminator(chars, unitSize);
    PutTerminator(chars + static_cast<size_t>(capacity) * static_cast<size_t>(unitSize), unitSize);
    return data;
}

void SetEnd(StringData* data, int length, int unitSize)
{
    data->length = length;
    PutTerminator(reinterpret_cast<char*>(data + 1) + static_cast<size_t>(length) * static_cast<size_t>(unitSize), unitSize);
}

// --- blocks in reserved address space ----------------------------------------------
//
// The reservation starts with a ReservedFront, then the StringData and the characters.
// It may be made of several reservations side by side (each extension of the run where
// it ends is one), all listed in the front: a platform call on pages never spans two,
// and each is released on its own.

const int kReservedClass = -2;
const size_t kPage = 4096;
const size_t kGranularity = 64 * 1024;
// The block's capacity is an int.
const size_t kMostReservedBytes = 0x7FFF0000;

struct ReservedFront {
    static const size_t kMaxParts = 60;
    struct Part {
        char* base;
        size_t size;
    };
    Part parts[kMaxParts];
    size_t partCount;
    size_t reserved;   // bytes from the front
    size_t committed;  // bytes from the front
};
const size_t kFrontBytes = (sizeof(ReservedFront) + 15) / 16 * 16;

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

ReservedFront* FrontOf(StringData* data)
{
    return reinterpret_cast<ReservedFront*>(reinterpret_cast<char*>(data) - kFrontBytes);
}
char* BaseOf(ReservedFront* front) { return reinterpret_cast<char*>(front); }

// The bytes from the front that room for `units` and a terminator needs; 0 when that is
// more than a block may have.
size_t ReservedBytesFor(size_t units, int unitSize)
{
    const size_t fixed = kFrontBytes + sizeof(StringData);
    const size_t unit = static_cast<size_t>(unitSize);
    if (units >= (kMostReservedBytes - fixed) / unit) return 0;
    return fixed + (units + 1) * unit;
}

int CapacityOf(size_t committed, int unitSize)
{
    return static_cast<int>((committed - kFrontBytes - sizeof(StringData)) / static_cast<size_t>(unitSize)) - 1;
}

// Calls `step` for the piece of every reservation that lies in [from, to) of the run;
// stops at the first false.
template <typename Step> bool ForEachPart(ReservedFront* front, size_t from, size_t to, Step step)
{
    char* const base = BaseOf(front);
    for (size_t i = 0; i < front->partCount; ++i) {
        const size_t partStart = static_cast<size_t>(front->parts[i].base - base);
        const size_t partEnd = partStart + front->parts[i].size;
        const size_t start = from > partStart ? from : partStart;
        const size_t end = to < partEnd ? to : partEnd;
        if (start < end && !step(base + start, end - start)) return false;
    }
    return true;
}

bool CommitTo(ReservedFront* front, size_t bytes)
{
    const size_t target = RoundUp(bytes, kPage);
    if (target <= front->committed) return true;
    const bool committed = ForEachPart(front, front->committed, target, [](char* at, size_t size) {
        return VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
    });
    if (committed) front->committed = target;
    return committed;
}

// Reserves `bytes` more right after the run.
bool Extend(ReservedFront* front, size_t bytes)
{
    if (front->partCount == ReservedFront::kMaxParts || bytes == 0) return bytes == 0;
    char* const at = BaseOf(front) + front->reserved;
    void* const got = VirtualAlloc(at, bytes, MEM_RESERVE, PAGE_READWRITE);
    if (!got) return false;
    if (got != at) {
        VirtualFree(got, 0, MEM_RELEASE);
        return false;
    }
    front->parts[front->partCount++] = ReservedFront::Part{at, bytes};
    front->reserved += bytes;
    return true;
}

void ReleaseParts(ReservedFront* front)
{
    ReservedFront::Part parts[ReservedFront::kMaxParts];
    const size_t count = front->partCount;
    std::memcpy(parts, front->parts, count * sizeof parts[0]);
    for (size_t i = count; i-- > 0;) VirtualFree(parts[i].base, 0, MEM_RELEASE);
}

// A new reserved block of `reserve` bytes (0: a failure) with `commit` bytes committed,
// holding the first `length` units of `text`.
StringData* NewReserved(size_t reserve, size_t commit, const void* text, int length, int unitSize)
{
    if (reserve == 0) return nullptr;
    void* const got = VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE);
    if (!got) return nullptr;
    const size_t committed = RoundUp(commit, kPage);
    if (!VirtualAlloc(got, committed, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(got, 0, MEM_RELEASE);
        return nullptr;
    }
    ReservedFront* const front = new (got) ReservedFront();
    front->parts[0] = ReservedFront::Part{static_cast<char*>(got), reserve};
    front->partCount = 1;
    front->reserved = reserve;
    front->committed = committed;
    StringData* const data =
        new (static_cast<char*>(got) + kFrontBytes) StringData(1, 0, CapacityOf(committed, unitSize), kReservedClass);
    if (length > 0) std::memcpy(reinterpret_cast<char*>(data + 1), text, static_cast<size_t>(length) * static_cast<size_t>(unitSize));
    SetEnd(data, length, unitSize);  // the pages are new: the zero at the capacity is there
    return data;
}

}  // namespace

StringData* ReserveStringData(size_t capacity, size_t reserve, int unitSize) noexcept
{
    const size_t bytes = ReservedBytesFor(capacity, unitSize);
    if (bytes == 0) return nullptr;
    const size_t ahead = ReservedBytesFor(reserve > capacity ? reserve : capacity, unitSize);
    StringData* data = ahead ? NewReserved(RoundUp(ahead, kGranularity), bytes, nullptr, 0, unitSize) : nullptr;
    return data ? data : NewReserved(RoundUp(bytes, kGranularity), bytes, nullptr, 0, unitSize);
}

StringData* GrowReservedStringData(StringData* data, size_t capacity, size_t reserve, int unitSize) noexcept
{
    const size_t bytes = ReservedBytesFor(capacity, unitSize);
    if (bytes == 0) return nullptr;
    ReservedFront* const front = FrontOf(data);
    if (bytes <= front->committed) return data;
    if (bytes > front->reserved) {
        const size_t aheadBytes = ReservedBytesFor(reserve > capacity ? reserve : capacity, unitSize);
        const size_t ahead = aheadBytes ? RoundUp(aheadBytes, kGranularity) : 0;
        const size_t exact = RoundUp(bytes, kGranularity);
        if (!(ahead && Extend(front, ahead - front->reserved)) && !Extend(front, exact - front->reserved)) {
            // The address space after the run is taken: the one copy of the text.
            StringData* moved = NewReserved(ahead, bytes, data + 1, data->length, unitSize);
            if (!moved) moved = NewReserved(exact, bytes, data + 1, data->length, unitSize);
            if (moved) ReleaseParts(front);
            return moved;
        }
    }
    if (!CommitTo(front, bytes)) return nullptr;
    data->capacity = CapacityOf(front->committed, unitSize);
    std::memset(reinterpret_cast<char*>(data + 1) + static_cast<size_t>(data->capacity) * static_cast<size_t>(unitSize), 0,
                static_cast<size_t>(unitSize));
    return data;
}

void TrimReservedStringData(StringData* data, int unitSize) noexcept
{
    ReservedFront* const front = FrontOf(data);
    const size_t keep = RoundUp(ReservedBytesFor(static_cast<size_t>(data->length), unitSize), kPage);
    if (keep < front->committed) {
        ForEachPart(front, keep, front->committed,
                    [](char* at, size_t size) { return VirtualFree(at, size, MEM_DECOMMIT) != 0; });
        front->committed = keep;
    }
    while (front->partCount > 1) {
        const ReservedFront::Part& last = front->parts[front->partCount - 1];
        if (static_cast<size_t>(last.base - BaseOf(front)) < keep) break;
        front->reserved -= last.size;
        VirtualFree(last.base, 0, MEM_RELEASE);
        --front->partCount;
    }
    data->capacity = CapacityOf(front->committed, unitSize);
    SetEnd(data, data->length, unitSize);
    std::memset(reinterpret_cast<char*>(data + 1) + static_cast<size_t>(data->capacity) * static_cast<size_t>(unitSize), 0,
                static_cast<size_t>(unitSize));
}

StringData* AllocateStringData(int capacity, int unitSize)
{
    const size_t bytes = BlockBytes(capacity, unitSize);
    if (bytes <= static_cast<size_t>(kLargestClass)) {
        const int sizeClass = ClassFor(bytes);
        const int room = static_cast<int>(UnitsIn(static_cast<size_t>(kClassSizes[sizeClass]) - sizeof(StringData), unitSize)) - 1;
        return Start(TakeBlock(sizeClass), room, sizeClass, unitSize);
    }
    void* memory = std::malloc(bytes);
    if (!memory) throw std::bad_alloc();
    return Start(memory, static_cast<int>((bytes - sizeof(StringData)) / static_cast<size_t>(unitSize)) - 1, -1, unitSize);
}

int TakeStringBlocks(int capacity, int unitSize, StringData** blocks, int count)
{
    const size_t bytes = BlockBytes(capacity, unitSize);
    if (bytes > static_cast<size_t>(kLargestClass)) {
        blocks[0] = AllocateStringData(capacity, unitSize);
        return 1;
    }
    const int sizeClass = ClassFor(bytes);
    const int room =
        static_cast<int>(UnitsIn(static_cast<size_t>(kClassSizes[sizeClass]) - sizeof(StringData), unitSize)) - 1;
    ThreadCache* const cache = Cache();
    int taken = 0;
    if (cache) {
        FreeBlock* block = cache->heads[sizeClass];
        if (!block) {
            int fromPool = 0;
            block = TakeFromPool(sizeClass, ThreadLimit(sizeClass) / 2, &fromPool);
            cache->counts[sizeClass] = fromPool;
        }
        for (; block && taken < count; ++taken) {
            FreeBlock* const next = block->next;
            blocks[taken] = Start(block, room, sizeClass, unitSize);
            block = next;
        }
        cache->heads[sizeClass] = block;
        cache->counts[sizeClass] -= taken;
    } else {
        int fromPool = 0;
        blocks[taken++] = Start(TakeFromPool(sizeClass, 1, &fromPool), room, sizeClass, unitSize);
    }
    return taken;
}

StringData* ReshapeStringData(StringData* data, int capacity, int unitSize)
{
    const long owners = data->references.load(std::memory_order_acquire);
    const int keep = data->length < capacity ? data->length : capacity;
    if (owners == 1) {
        if (capacity <= data->capacity) {
            SetEnd(data, keep, unitSize);
            return data;
        }
        if (data->sizeClass == kReservedClass) {
            StringData* const grown =
                GrowReservedStringData(data, static_cast<size_t>(capacity), static_cast<size_t>(capacity), unitSize);
            if (grown) return grown;
        }
    }
    // Growing takes a new block and one copy, heap blocks too: the runtime's realloc of
    // large blocks measured slower here than that.
    StringData* fresh = AllocateStringData(capacity, unitSize);
    std::memcpy(reinterpret_cast<char*>(fresh + 1), reinterpret_cast<const char*>(data + 1), static_cast<size_t>(keep) * static_cast<size_t>(unitSize));
    SetEnd(fresh, keep, unitSize);
    if (owners == 1 || (owners > 1 && data->references.fetch_sub(1, std::memory_order_acq_rel) == 1)) FreeStringData(data);
    return fresh;
}

void FreeStringData(StringData* data)
{
    if (data->sizeClass == kReservedClass) {
        ReleaseParts(FrontOf(data));
        return;
    }
    if (data->sizeClass < 0) {
        std::free(data);
        return;
    }
    GiveBlock(data->sizeClass, data);
}

}  // namespace framework
}  // namespace tovrel
