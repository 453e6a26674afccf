/*
 * Wraps a recursive mutex, with a scoped lock whose flag limits it to one level of its own.
 */
#include "foundation/Mutex.h"

CCMonitorMutex::~CCMonitorMutex() = default;

void CCMonitorMutex::Lock()
{
    mMutex.lock();
}

void CCMonitorMutex::Unlock()
{
    mMutex.unlock();
}

bool CCMonitorMutex::TryLock()
{
    return mMutex.try_lock();
}

StAcquireMutex::StAcquireMutex(CCMonitorMutex& mutex)
    : mMutex(mutex)
{
    mMutex.Lock();
    mOwns = true;
}

StAcquireMutex::~StAcquireMutex()
{
    if (mOwns)
        mMutex.Unlock();
}

void StAcquireMutex::Release()
{
    if (mOwns) {
        mOwns = false;
        mMutex.Unlock();
    }
}

void StAcquireMutex::Acquire()
{
    // Locking twice would succeed, as the mutex is recursive, but the destructor undoes only one
    // level.
    if (!mOwns) {
        mMutex.Lock();
        mOwns = true;
    }
}
