#include "foundation/NodePool.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif
#if defined(POOL_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

TEST(NodePoolTest, SizesShareAClassAndBlocksAreReusedOnTheirThread)
{
    // 24 and 32 bytes are one class: a block given back under one size
    // serves the other, and the newest free block comes first.
    void* first = NodePool::Allocate(32);
    NodePool::Free(first, 32);
    void* again = NodePool::Allocate(24);
    EXPECT_EQ(first, again);
    NodePool::Free(again, 24);

    // Past the largest class, operator new serves.
    void* large = NodePool::Allocate(NodePool::kMaxBlockSize + 1);
    ASSERT_NE(large, nullptr);
    NodePool::Free(large, NodePool::kMaxBlockSize + 1);
}

TEST(NodePoolTest, BlocksFreedOnAnotherThreadComeBackToTheBuilder)
{
    // The connection's pattern: one thread builds, another frees. What the
    // freeing thread holds goes back in batches when it ends, and the
    // builder's next blocks are those.
    constexpr int kCount = 20000;
    std::vector<void*> blocks;
    std::thread builder([&] {
        for (int i = 0; i < kCount; ++i)
            blocks.push_back(NodePool::Allocate(64));
    });
    builder.join();
    const std::set<void*> built(blocks.begin(), blocks.end());
    ASSERT_EQ(built.size(), static_cast<std::size_t>(kCount));

    std::thread freer([&] {
        for (void* block : blocks)
            NodePool::Free(block, 64);
        // It keeps two batches at most; the rest is already shared.
        EXPECT_LE(NodePool::CountCachedBlocks(), 2u * 8192 / 64);
    });
    freer.join();

    std::vector<void*> reused;
    std::thread next([&] {
        for (int i = 0; i < kCount; ++i)
            reused.push_back(NodePool::Allocate(64));
    });
    next.join();
    std::size_t known = 0;
    for (void* block : reused)
        known += built.count(block);
    // Every block the freeing thread gave back is handed out again; only the
    // builder's own leftovers (less than a batch) are not.
    EXPECT_GT(known, static_cast<std::size_t>(kCount) * 9 / 10);
    for (void* block : reused)
        NodePool::Free(block, 64);
}

TEST(NodePoolTest, ThreadsTakingNewMemoryForDifferentSizesAtOnce)
{
    // Every size class draws new slabs while the others do.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            std::vector<std::pair<void*, std::size_t>> blocks;
            for (int i = 0; i < 4000; ++i) {
                const std::size_t size = 16 * (1 + (i + t) % 16);
                void* block = NodePool::Allocate(size);
                static_cast<char*>(block)[size - 1] = 1;
                blocks.emplace_back(block, size);
            }
            for (auto& [block, size] : blocks)
                NodePool::Free(block, size);
        });
    for (std::thread& thread : threads)
        thread.join();
}

TEST(NodePoolTest, TreesFreedWhileTheirThreadEndsAreNotLost)
{
    // A thread-local made before the thread's first block outlives the
    // thread's pool cache: its nodes are freed after the cache is gone.
    std::thread worker([] {
        thread_local std::vector<CXmlContainer> kept;
        for (int i = 0; i < 500; ++i) {
            CXmlContainer dict(kXmlDict, "Data");
            dict.GetDict()["Name"].SetString(CCString("node"));
            dict.GetDict()["ID"].SetLong(i);
            kept.push_back(dict);
        }
    });
    worker.join();

    const CXmlContainer tree = CXmlReader::ReadContainer(CCString(
        "<Data type=\"dict\"><ID type=\"integer\">7</ID><Name type=\"string\">Hall</Name></Data>"));
    EXPECT_EQ(tree.GetDict().Get("Name").GetValue(), CCString("Hall"));
    EXPECT_EQ(tree.GetDict().Get("ID").GetLong(), 7);
}

#if defined(POOL_TEST_ASAN)
TEST(NodePoolTest, FreeBlocksArePoisonedSoUseAfterFreeIsReported)
{
    char* block = static_cast<char*>(NodePool::Allocate(48));
    EXPECT_FALSE(__asan_address_is_poisoned(block));
    EXPECT_FALSE(__asan_address_is_poisoned(block + 47));
    NodePool::Free(block, 48);
    EXPECT_TRUE(__asan_address_is_poisoned(block));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 47));
    void* again = NodePool::Allocate(48);
    EXPECT_EQ(again, block);
    EXPECT_FALSE(__asan_address_is_poisoned(block + 47));
    NodePool::Free(again, 48);
}
#endif

} // namespace
