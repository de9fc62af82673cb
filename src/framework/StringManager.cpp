// The string manager: every block of CString and CStringA is made and released here.
//
// Blocks up to kLargestClass bytes come from size classes. Each thread keeps a short list
// of free blocks per class and takes from it and gives back to it without a lock; a list
// that grows past its limit hands half to the class's shared pool, and an empty one takes
// a batch from the pool, which carves new blocks from chunks of the heap when it runs
// dry. So a block freed on another thread than the one that made it simply joins that
// thread's list. Chunks stay with the pool for the life of the process; larger blocks
// come from the heap and go back to it.
#include "framework/CString.h"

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

// Blocks a thread keeps per class before it hands half to the pool: about 32 KiB.
int ThreadLimit(int sizeClass)
{
    const int blocks = 32 * 1024 / kClassSizes[sizeClass];
    return blocks < 8 ? 8 : blocks;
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

struct CacheSlots {
    DWORD tls = TlsAlloc();
    DWORD fls = FlsAlloc(ReleaseThreadCache);
    std::atomic<bool> ending{false};
    bool Usable() const
    {
        return tls != TLS_OUT_OF_INDEXES && fls != FLS_OUT_OF_INDEXES && !ending.load(std::memory_order_relaxed);
    }
    ~CacheSlots()
    {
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
// or where no slot could be had (blocks then go straight to the pools).
ThreadCache* Cache()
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
    const size_t most = (static_cast<size_t>(0x7FFFFFFF) - sizeof(StringData)) / static_cast<size_t>(unitSize) - 1;
    if (static_cast<size_t>(capacity) > most) throw std::bad_alloc();
    return sizeof(StringData) + (static_cast<size_t>(capacity) + 1) * static_cast<size_t>(unitSize);
}

StringData* Start(void* memory, int capacity, int sizeClass, int unitSize)
{
    StringData* data = new (memory) StringData(1, 0, capacity, sizeClass);
    char* chars = reinterpret_cast<char*>(data + 1);
    std::memset(chars, 0, static_cast<size_t>(unitSize));
    std::memset(chars + static_cast<size_t>(capacity) * static_cast<size_t>(unitSize), 0, static_cast<size_t>(unitSize));
    return data;
}

void SetEnd(StringData* data, int length, int unitSize)
{
    data->length = length;
    std::memset(reinterpret_cast<char*>(data + 1) + static_cast<size_t>(length) * static_cast<size_t>(unitSize), 0,
                static_cast<size_t>(unitSize));
}

}  // namespace

StringData* AllocateStringData(int capacity, int unitSize)
{
    const size_t bytes = BlockBytes(capacity, unitSize);
    if (bytes <= static_cast<size_t>(kLargestClass)) {
        const int sizeClass = ClassFor(bytes);
        const int room = static_cast<int>((static_cast<size_t>(kClassSizes[sizeClass]) - sizeof(StringData)) /
                                          static_cast<size_t>(unitSize)) - 1;
        return Start(TakeBlock(sizeClass), room, sizeClass, unitSize);
    }
    void* memory = std::malloc(bytes);
    if (!memory) throw std::bad_alloc();
    return Start(memory, static_cast<int>((bytes - sizeof(StringData)) / static_cast<size_t>(unitSize)) - 1, -1, unitSize);
}

StringData* ReshapeStringData(StringData* data, int capacity, int unitSize)
{
    const long owners = data->references.load(std::memory_order_acquire);
    const int keep = data->length < capacity ? data->length : capacity;
    if (owners == 1 && capacity <= data->capacity) {
        SetEnd(data, keep, unitSize);
        return data;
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
    if (data->sizeClass < 0) {
        std::free(data);
        return;
    }
    GiveBlock(data->sizeClass, data);
}

}  // namespace framework
}  // namespace tovrel
