#include "foundation/NodePool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_POOL_ASAN 1
#endif
#endif

#if defined(ORVANE_POOL_ASAN)
#include <sanitizer/asan_interface.h>
// A free block is poisoned, so a use after free is still reported.
#define POOL_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define POOL_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define POOL_POISON(block, size) ((void)(block), (void)(size))
#define POOL_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace NodePool {
namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClassCount = kMaxBlockSize / kGrain;

struct SFree
{
    SFree* next;
};

// A list of free blocks handed between threads whole.
struct SBatch
{
    SFree* head = nullptr;
    std::uint32_t count = 0;
};

std::size_t ClassOf(std::size_t size)
{
    return (std::max<std::size_t>(size, 1) + kGrain - 1) / kGrain - 1;
}

std::size_t BlockSize(std::size_t cls)
{
    return (cls + 1) * kGrain;
}

// About 8 KiB of blocks per batch, never fewer than 16.
std::uint32_t BatchCount(std::size_t cls)
{
    return static_cast<std::uint32_t>(std::max<std::size_t>(16, 8192 / BlockSize(cls)));
}

// The shared side: full batches, and new memory.
struct SDepot
{
    std::mutex lock;
    std::vector<SBatch> batches;
};

SDepot* Depots()
{
    // Never destroyed: blocks are freed until the very end of the process.
    static SDepot* depots = new SDepot[kClassCount];
    return depots;
}

// Slabs are never freed; the list keeps them reachable for leak checkers.
// Every size class adds to it, so it has a lock of its own.
void KeepSlab(void* slab)
{
    static std::mutex* lock = new std::mutex;
    static std::vector<void*>* slabs = new std::vector<void*>;
    std::lock_guard<std::mutex> hold(*lock);
    slabs->push_back(slab);
}

// A batch from the depot, or one carved from a new slab. Depot lock held.
SBatch TakeBatch(std::size_t cls, SDepot& depot)
{
    if (!depot.batches.empty()) {
        SBatch batch = depot.batches.back();
        depot.batches.pop_back();
        return batch;
    }
    const std::size_t size = BlockSize(cls);
    const std::uint32_t count = BatchCount(cls);
    char* slab = static_cast<char*>(std::malloc(size * count));
    if (!slab)
        throw std::bad_alloc();
    try {
        KeepSlab(slab);
    } catch (...) {
        std::free(slab);
        throw;
    }
    SBatch batch;
    for (std::uint32_t i = count; i-- > 0;) {
        SFree* block = reinterpret_cast<SFree*>(slab + i * size);
        block->next = batch.head;
        batch.head = block;
        POOL_POISON(block, size);
    }
    batch.count = count;
    return batch;
}

void GiveBatch(std::size_t cls, SBatch batch)
{
    if (batch.count == 0)
        return;
    SDepot& depot = Depots()[cls];
    std::lock_guard<std::mutex> hold(depot.lock);
    depot.batches.push_back(batch);
}

// Each thread's two lists per size: the one in use, and a spare, so that a
// thread freeing and allocating around a batch's edge does not go to the
// depot every time. Plain data: it needs no construction and outlives every
// thread-local destructor.
struct SCache
{
    std::array<SBatch, kClassCount> active;
    std::array<SBatch, kClassCount> spare;
    bool flushRegistered;
    bool exited;
};
thread_local SCache tCache {};

// Gives the thread's blocks to the depot when the thread ends.
struct SCacheFlusher
{
    ~SCacheFlusher()
    {
        for (std::size_t cls = 0; cls < kClassCount; ++cls) {
            GiveBatch(cls, tCache.active[cls]);
            GiveBatch(cls, tCache.spare[cls]);
            tCache.active[cls] = SBatch();
            tCache.spare[cls] = SBatch();
        }
        tCache.exited = true;
    }
};

void RegisterFlush()
{
    if (tCache.flushRegistered)
        return;
    tCache.flushRegistered = true;
    thread_local SCacheFlusher flusher;
    (void)flusher;
}

void* Pop(SBatch& batch, std::size_t size)
{
    SFree* block = batch.head;
    POOL_UNPOISON(block, size);
    batch.head = block->next;
    --batch.count;
    // Blocks freed by another thread are cold here, and each one's link is
    // read only when it is taken: fetching the next one now lets the miss
    // overlap the caller's work instead of stalling the next allocation.
    if (batch.head)
        __builtin_prefetch(batch.head, 1, 3);
    return block;
}

void Push(SBatch& batch, void* memory, std::size_t size)
{
    SFree* block = static_cast<SFree*>(memory);
    block->next = batch.head;
    batch.head = block;
    ++batch.count;
    POOL_POISON(block, size);
}

// After the thread's cache is gone: one block at a time through the depot.
void* AllocateExited(std::size_t cls)
{
    SDepot& depot = Depots()[cls];
    std::lock_guard<std::mutex> hold(depot.lock);
    SBatch batch = TakeBatch(cls, depot);
    void* block = Pop(batch, BlockSize(cls));
    if (batch.count > 0)
        depot.batches.push_back(batch);
    return block;
}

} // namespace

void* Allocate(std::size_t size)
{
    if (size > kMaxBlockSize)
        return ::operator new(size);
    const std::size_t cls = ClassOf(size);
    SBatch& active = tCache.active[cls];
    if (active.count == 0) {
        if (tCache.exited)
            return AllocateExited(cls);
        RegisterFlush();
        SBatch& spare = tCache.spare[cls];
        if (spare.count > 0) {
            active = spare;
            spare = SBatch();
        } else {
            SDepot& depot = Depots()[cls];
            std::lock_guard<std::mutex> hold(depot.lock);
            active = TakeBatch(cls, depot);
        }
    }
    return Pop(active, BlockSize(cls));
}

void Free(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (size > kMaxBlockSize) {
        ::operator delete(block);
        return;
    }
    const std::size_t cls = ClassOf(size);
    SBatch& active = tCache.active[cls];
    if (active.count >= BatchCount(cls)) {
        SBatch& spare = tCache.spare[cls];
        if (spare.count > 0)
            GiveBatch(cls, spare);
        spare = active;
        active = SBatch();
    }
    Push(active, block, BlockSize(cls));
    if (!tCache.flushRegistered || tCache.exited) {
        if (tCache.exited) {
            GiveBatch(cls, active);
            active = SBatch();
        } else {
            RegisterFlush();
        }
    }
}

std::size_t CountCachedBlocks()
{
    std::size_t count = 0;
    for (std::size_t cls = 0; cls < kClassCount; ++cls)
        count += tCache.active[cls].count + tCache.spare[cls].count;
    return count;
}

} // namespace NodePool
