#pragma once

// The program's two lock types: a recursive mutex that guards shared objects,
// and its scoped lock.

#include <boost/thread/recursive_mutex.hpp>

class CCMonitorMutex
{
public:
    CCMonitorMutex() = default;
    virtual ~CCMonitorMutex();
    CCMonitorMutex(const CCMonitorMutex&) = delete;
    CCMonitorMutex& operator=(const CCMonitorMutex&) = delete;

    // Recursive: the owning thread may lock again; free once every lock is undone.
    void Lock();
    void Unlock();
    bool TryLock();

    // For boost::condition_variable_any and std::unique_lock / scoped_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    boost::recursive_mutex mMutex;
};

class StAcquireMutex
{
public:
    explicit StAcquireMutex(CCMonitorMutex& mutex);
    virtual ~StAcquireMutex();
    StAcquireMutex(const StAcquireMutex&) = delete;
    StAcquireMutex& operator=(const StAcquireMutex&) = delete;

    // Undo the lock early; the destructor then does nothing.
    void Release();
    // Take it again after Release.
    void Acquire();
    bool Owns() const { return mOwns; }

private:
    CCMonitorMutex& mMutex;
    bool mOwns = false;
};
