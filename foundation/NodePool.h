#pragma once

// Blocks for the small, equal-sized objects that XML trees are made of (their
// nodes and dictionary entries). A tree of a large reply is millions of such
// blocks, built on the connection's thread and often freed on another; through
// malloc each one costs an arena lock, and a free from the other thread waits
// for the builder's lock. Here every thread keeps free lists of its own and
// trades whole batches with the other threads, so a block costs a few
// instructions and threads meet only once per batch.
//
// Memory that a thread frees goes back to the pool, not to the system: a
// thread that frees many blocks hands the surplus to the other threads in
// batches, so what one reply's tree needed serves the next one.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace NodePool {

// Sizes above this are left to operator new. A dictionary's entry array of
// up to 21 entries fits: most of a tree's arrays, which through malloc would
// each cost the building thread's heap lock when another thread frees them.
constexpr std::size_t kMaxBlockSize = 1024;

// A block of at least size bytes (aligned as malloc aligns); size may be
// anything, larger ones come from operator new.
void* Allocate(std::size_t size);
// Gives back a block of Allocate(size), on any thread; size must be the same.
void Free(void* block, std::size_t size) noexcept;

// Blocks that the calling thread holds free, of all sizes (for tests).
std::size_t CountCachedBlocks();

} // namespace NodePool

// An allocator for containers of small pieces: single elements (nodes) and
// arrays that fit a block come from the pool.
template <typename T>
class CNodePoolAllocator
{
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    CNodePoolAllocator() noexcept = default;
    template <typename U>
    CNodePoolAllocator(const CNodePoolAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count <= NodePool::kMaxBlockSize / sizeof(T))
            return static_cast<T*>(NodePool::Allocate(count * sizeof(T)));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* block, std::size_t count) noexcept
    {
        if (count <= NodePool::kMaxBlockSize / sizeof(T))
            NodePool::Free(block, count * sizeof(T));
        else
            std::allocator<T>().deallocate(block, count);
    }

    template <typename U>
    friend bool operator==(const CNodePoolAllocator&, const CNodePoolAllocator<U>&) noexcept
    {
        return true;
    }
    template <typename U>
    friend bool operator!=(const CNodePoolAllocator&, const CNodePoolAllocator<U>&) noexcept
    {
        return false;
    }
};
