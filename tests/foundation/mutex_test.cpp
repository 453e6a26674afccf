/*
 * Checks that the monitor mutex can be taken repeatedly by one thread, becomes free after the last
 * unlock, and keeps other threads out. StAcquireMutex adds a scoped hold that can be released
 * early and taken again.
 */
#include "foundation/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Must try from another thread, because the holder itself would succeed on a recursive mutex. A
// successful try is undone at once, so the probe leaves the mutex as it found it.
bool TryLockFromOtherThread(CCMonitorMutex& mutex)
{
    bool locked = false;
    std::thread other([&] {
        locked = mutex.TryLock();
        if (locked)
            mutex.Unlock();
    });
    other.join();
    return locked;
}

TEST(MonitorMutex, RecursiveAndFreeOnlyAfterEveryUnlock)
{
    CCMonitorMutex mutex;
    {
        StAcquireMutex outer(mutex);
        StAcquireMutex inner(mutex); // the same thread again: no deadlock
        EXPECT_TRUE(mutex.TryLock());
        // Undoes the third hold, leaving the two scoped ones.
        mutex.Unlock();
        EXPECT_FALSE(TryLockFromOtherThread(mutex));
        inner.Release();
        EXPECT_FALSE(TryLockFromOtherThread(mutex)); // still held once
    }
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(MonitorMutex, ScopedLockReleaseAndAcquire)
{
    CCMonitorMutex mutex;
    StAcquireMutex lock(mutex);
    EXPECT_TRUE(lock.Owns());
    lock.Release();
    lock.Release(); // a second release does not unlock someone else's hold
    EXPECT_FALSE(lock.Owns());
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
    lock.Acquire();
    EXPECT_TRUE(lock.Owns());
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
}

TEST(MonitorMutex, ExcludesOtherThreads)
{
    CCMonitorMutex mutex;
    long counter = 0; // deliberately unsynchronised but for the mutex
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                StAcquireMutex lock(mutex);
                StAcquireMutex again(mutex);
                // Reading and writing in separate steps means that an overlap of two threads would
                // lose counts and miss the total of 40000.
                const long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8 * 5000);
}

} // namespace
