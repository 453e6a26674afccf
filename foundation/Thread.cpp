/*
 * Runs a loop on a worker thread, or on the thread that attached itself, and lets other threads
 * start, wake and stop it. The adapter or RunAttachedThread records the running thread's identity,
 * then _ThreadLoop alternates passes of work with waits. Separate locks guard the thread handle,
 * the attachment, the flags with the identity, the start handshake, and the wait. A stop sets its
 * flag first and wakes the loop second, because the wait reads the flag under the lock that Wake
 * takes. The flags are cleared after the loop has ended, so the object can run again.
 */
#include "foundation/Thread.h"

#include "foundation/AutoReleasePool.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"

#include <ctime>

using boost::lock_guard;
using boost::mutex;
using boost::unique_lock;

// ---- CThreadAdapter ------------------------------------------------------------------

CThreadAdapter::~CThreadAdapter() = default;

// An exception leaving a noexcept function would end the program, so everything is caught here.
// The inner handler also makes sure that a loop ended by an exception still reaches the reset of
// mLoopRunning.
void CThreadAdapter::operator()() noexcept
{
    CCThread* thread = mThread;
    try {
        {
            // The identity has to be in place before the loop starts, since WaitForEvent and
            // WaitUntil throw on a thread whose id is not mThreadId.
            lock_guard<mutex> hold(thread->mStateLock);
            thread->mThreadId = boost::this_thread::get_id();
            thread->mLoopRunning = true;
        }
        try {
            thread->_ThreadLoop();
        } catch (...) {
            LogCurrentException("CThreadAdapter");
        }
        thread->_SetLoopRunning(false);
    } catch (...) {
        LogCurrentException("CThreadAdapter");
    }
}

// ---- CCThread: construction ------------------------------------------------------------

CCThread::CCThread(int32_t periodMs, bool useRunLoop)
    : mAdapter(this)
    , mUseRunLoop(useRunLoop)
    , mPeriodMs(periodMs > 0 ? periodMs : 0)
{
    // Throwing here means that no object comes into being. A negative period has already been
    // turned into 0, which selects the wait without a deadline.
    if (mUseRunLoop)
        ThrowError(kInternalError, "threads that wait in a run loop are not supported");
}

CCThread::~CCThread()
{
    try {
        // Inside a destructor the call reaches CCThread::Stop, not an override in a subclass,
        // whose part of the object is already gone.
        Stop(false);
        // Only a thread that destroys its own object is still joinable here; it
        // cannot join itself, and its loop now runs on freed memory.
        lock_guard<mutex> hold(mHandleLock);
        if (mThread && mThread->joinable()) {
            LogError("CCThread destroyed on its own thread");
            mThread->detach();
        }
    } catch (...) {
    }
}

// ---- starting ------------------------------------------------------------------------

bool CCThread::_IsAttached() const
{
    lock_guard<mutex> hold(mAttachLock);
    return mAttached;
}

bool CCThread::StartNewThread(bool waitUntilRunning)
{
    if (_IsAttached())
        ThrowError(kInternalError, "thread already attached to main thread; cannot start new thread");

    // Held until this function returns, also during the wait for InitializeThread, so a Join from
    // another thread cannot touch the handle before the start is settled.
    lock_guard<mutex> handleHold(mHandleLock);
    if (mThread)
        ThrowError(kInternalError, "new thread already started");

    {
        // Set before the thread exists: RequestStop and Join give up when neither mStarted nor
        // mLoopRunning is true, and mLoopRunning comes only once the new thread gets going.
        lock_guard<mutex> hold(mStateLock);
        mStarted = true;
    }
    // The start state is reset so that a restarted object reports its new start.
    unique_lock<mutex> startHold(mStartLock);
    // A waiting caller keeps the start lock while the thread is created. The new thread then
    // blocks in _SetStartState until the wait below releases the lock, so its notification cannot
    // come too early.
    mStartState = kStartCreated;
    mStartWaiter = waitUntilRunning;
    if (!waitUntilRunning)
        startHold.unlock();
    try {
        mThread.reset(new boost::thread(mAdapter));
    } catch (...) {
        // The lock is held here only if the caller asked to wait; otherwise it is taken again,
        // because mStartWaiter is guarded by it.
        if (!startHold.owns_lock())
            startHold.lock();
        mStartWaiter = false;
        startHold.unlock();
        lock_guard<mutex> hold(mStateLock);
        mStarted = false;
        throw;
    }
    if (!waitUntilRunning)
        return true;

    // Testing the state again after each wake covers spurious wakes and a thread that reported
    // before the wait began.
    while (mStartState == kStartCreated)
        mStartCondition.wait(startHold);
    mStartWaiter = false;
    // After a failed start the handle and mStarted stay set. Stop or Join must collect the ended
    // thread before StartNewThread will accept another start.
    return mStartState == kStartRunning;
}

void CCThread::AttachToMainThread()
{
    {
        // Mirrors the test in StartNewThread: an object has either a worker or an attached thread.
        lock_guard<mutex> handleHold(mHandleLock);
        if (mThread)
            ThrowError(kInternalError, "new thread already started; cannot attach to main thread");
    }
    {
        lock_guard<mutex> hold(mAttachLock);
        if (mAttached)
            ThrowError(kInternalError, "thread already attached to main thread");
        mAttached = true;
    }
    lock_guard<mutex> hold(mStateLock);
    mThreadId = boost::this_thread::get_id();
}

void CCThread::RunAttachedThread()
{
    if (!_IsAttached())
        ThrowError(kInternalError, "thread not yet attached to main thread");
    {
        lock_guard<mutex> hold(mStateLock);
        mThreadId = boost::this_thread::get_id();
        mLoopRunning = true;
    }
    // As on a worker thread, nothing thrown by the loop leaves it.
    try {
        _ThreadLoop();
    } catch (...) {
        LogCurrentException("RunAttachedThread");
    }
    // Stop clears the attachment. If it did so during the loop, the identity is dropped too;
    // otherwise it is kept and RunAttachedThread can be called again.
    const bool stillAttached = _IsAttached();
    lock_guard<mutex> hold(mStateLock);
    mLoopRunning = false;
    // Join returns early for an attached loop, so the stop flags are reset here. A leftover mStop
    // would end the next run at its first wait.
    mStop = false;
    mGracefulStop = false;
    if (!stillAttached)
        mThreadId = boost::thread::id();
}

// ---- the loop ------------------------------------------------------------------------

void CCThread::_SetStartState(EStartState state)
{
    lock_guard<mutex> hold(mStartLock);
    mStartState = state;
    if (mStartWaiter)
        mStartCondition.notify_all();
}

void CCThread::_SetLoopRunning(bool running)
{
    lock_guard<mutex> hold(mStateLock);
    mLoopRunning = running;
}

void CCThread::_ThreadLoop()
{
    try {
        // A failure is reported as kStartFailed and no pass of work runs. The caller waiting in
        // StartNewThread then gets false.
        InitializeThread();
    } catch (...) {
        LogCurrentException("InitializeThread");
        _SetStartState(kStartFailed);
        return;
    }
    try {
        _SetStartState(kStartRunning);
    } catch (...) {
        LogCurrentException("InitializeThread");
    }

    // Zero is no wait result, so the first pass runs before any wait and is told that no timeout
    // occurred.
    uint64_t result = 0;
    do {
        StAutoReleasePool pool;
        _DispatchProcessThread(result);
        pool.Renew();
        // Both waits observe mStop. They stand outside the handler in _DispatchProcessThread, so
        // an exception from them ends the loop, while one from ProcessThread costs only that pass.
        if (mPeriodMs > 0)
            result = WaitUntil(Now() + boost::chrono::milliseconds(mPeriodMs), kAllEvents, true);
        else
            result = WaitForEvent(kAllEvents);
    } while (result != kWaitEndLoop && result != kWaitStopRequested);
}

void CCThread::_DispatchProcessThread(uint64_t lastResult)
{
    try {
        ProcessThread(lastResult == kWaitTimedOut);
    } catch (...) {
        LogCurrentException("_DispatchProcessThread");
    }
}

void CCThread::InitializeThread() { }

// ---- waiting -------------------------------------------------------------------------

bool CCThread::_StopFlag() const
{
    lock_guard<mutex> hold(mStateLock);
    return mStop;
}

uint64_t CCThread::WaitForEvent(uint32_t milliseconds, uint32_t mask)
{
    return WaitUntil(Now() + boost::chrono::milliseconds(milliseconds), mask, true);
}

uint64_t CCThread::WaitForEvent(uint32_t mask)
{
    if (!IsCurrentThread())
        ThrowError(kWrongThreadError, "called from incorrect thread3");
    return _Wait(nullptr, mask, true);
}

uint64_t CCThread::WaitUntil(TClock::time_point deadline, uint32_t mask, bool checkStop)
{
    // The wait state has room for one waiter, the loop's own thread, so other threads are turned
    // away.
    if (!IsCurrentThread())
        ThrowError(kWrongThreadError, "called from incorrect thread4");
    return _Wait(&deadline, mask, checkStop);
}

uint64_t CCThread::_Wait(const TClock::time_point* deadline, uint32_t mask, bool checkStop)
{
    const uint32_t eventMask = mask | static_cast<uint32_t>(kWaitStopRequested);
    // The events are tested and the waiting flag set under the wait lock, which
    // Wake takes too: a wake that comes before the wait is never lost.
    unique_lock<mutex> hold(mWaitLock);
    // Without checkStop, a wait with a deadline ignores a stop that is already pending, but one
    // seen after a wake still ends it. A wait without a deadline tests the flag in either case, or
    // it might sleep through the stop.
    if ((checkStop || !deadline) && _StopFlag())
        return kWaitStopRequested;
    // Events come before the deadline: a deadline already in the past still returns pending
    // events, and gives kWaitTimedOut only when there are none.
    uint64_t result = CheckForEvents(eventMask);
    if (result != 0)
        return result;
    for (;;) {
        bool timedOut = false;
        mWaiting = true;
        try {
            if (deadline)
                timedOut = mWakeCondition.wait_until(hold, *deadline) == boost::cv_status::timeout;
            else
                mWakeCondition.wait(hold);
        } catch (...) {
            mWaiting = false;
            throw;
        }
        mWaiting = false;
        // Neither events nor the stop flag are looked at on a timeout. The loop makes one more
        // pass and finds them at the start of its next wait.
        if (timedOut)
            return kWaitTimedOut;
        if (_StopFlag())
            return kWaitStopRequested;
        // A wake without a matching event, or a spurious one, gives 0 and the wait goes on with
        // the same deadline, so wakes do not lengthen it.
        result = CheckForEvents(eventMask);
        if (result != 0)
            return result;
    }
}

// ---- stopping and waking ---------------------------------------------------------------

void CCThread::Wake()
{
    if (IsCurrentThread())
        return;
    // When mWaiting is false the loop has yet to test its events, and will do so under this lock,
    // so no notification is needed.
    lock_guard<mutex> hold(mWaitLock);
    if (mWaiting)
        mWakeCondition.notify_all();
}

void CCThread::RequestStop(bool graceful)
{
    if (IsCurrentThread()) {
        LogError("called from incorrect thread1");
        return;
    }
    lock_guard<mutex> hold(mStateLock);
    if (!mLoopRunning && !mStarted)
        return;
    // The latest request replaces the earlier one. A graceful request leaves mStop false, so waits
    // do not end by themselves and the subclass has to report the end. Nothing is woken here; Join
    // or Wake does that.
    mStop = !graceful;
    mGracefulStop = graceful;
}

void CCThread::Join()
{
    if (IsCurrentThread()) {
        LogError("called from incorrect thread2");
        return;
    }
    {
        lock_guard<mutex> hold(mStateLock);
        if (!mLoopRunning && !mStarted)
            return;
    }
    // Comes after RequestStop has set the flag and before the join; a loop asleep without a
    // deadline would otherwise never end.
    Wake();
    if (_IsAttached())
        return; // the attached loop clears the stop flags itself when it ends
    {
        lock_guard<mutex> handleHold(mHandleLock);
        // A second caller gets the lock after the first has joined, finds no handle and passes on.
        if (mThread) {
            mThread->join();
            mThread.reset();
        }
    }
    lock_guard<mutex> hold(mStateLock);
    mStarted = false;
    mStop = false;
    mGracefulStop = false;
}

void CCThread::Stop(bool graceful)
{
    bool attached;
    {
        // Read and cleared in one step, so of several callers only one sees the object as
        // attached.
        lock_guard<mutex> hold(mAttachLock);
        attached = mAttached;
        mAttached = false;
    }

    if (IsCurrentThread()) {
        // A thread cannot join itself: both calls only log. With the identity
        // gone, the loop's next wait throws "WrongThreadError" and the loop ends.
        if (!attached) {
            RequestStop(graceful);
            Join();
        }
        lock_guard<mutex> hold(mStateLock);
        mThreadId = boost::thread::id();
        return;
    }

    if (attached) {
        // The attached loop runs on a thread we cannot join: ask it to end. It
        // forgets its identity itself once its loop has ended.
        RequestStop(graceful);
        Wake();
        // If the loop is not running, nothing else will clear the identity.
        lock_guard<mutex> hold(mStateLock);
        if (!mLoopRunning)
            mThreadId = boost::thread::id();
        return;
    }

    // Acts on a started worker even before its loop runs, so that the thread
    // never outlives a stop that follows its start at once.
    RequestStop(graceful);
    Join();
    lock_guard<mutex> hold(mStateLock);
    mThreadId = boost::thread::id();
}

// ---- queries -------------------------------------------------------------------------

bool CCThread::IsCurrentThread() const
{
    // An empty identity matches no caller, so before a start and after a stop the answer is false
    // for everyone.
    lock_guard<mutex> hold(mStateLock);
    return mThreadId != boost::thread::id() && mThreadId == boost::this_thread::get_id();
}

bool CCThread::IsRunning() const
{
    lock_guard<mutex> hold(mStateLock);
    return mLoopRunning;
}

bool CCThread::StopRequested() const
{
    lock_guard<mutex> hold(mStateLock);
    return mStop || mGracefulStop;
}

// ---- time helpers --------------------------------------------------------------------

CCThread::TClock::time_point CCThread::Now()
{
    // Has to read the clock that wait_until measures the deadline against.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return TClock::time_point(boost::chrono::seconds(now.tv_sec) + boost::chrono::nanoseconds(now.tv_nsec));
}

uint64_t GetMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Parts of a millisecond are cut off: 12 s and 345678901 ns give 12345.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

bool MillisecondsElapsed(uint64_t start, uint64_t n)
{
    const uint64_t now = GetMilliseconds();
    // The first test keeps the unsigned subtraction from wrapping when start lies ahead of now.
    // With start 1000 and n 500, the answer turns true at 1500.
    return now >= start && now - start >= n;
}

void SleepMilliseconds(uint32_t n, bool useRunLoop)
{
    if (n == 0)
        return;
    if (useRunLoop) {
        // If there is no main loop, or RunFor returns false, the full n milliseconds are slept
        // below.
        IRunLoop* loop = GetMainRunLoop();
        if (loop && loop->RunFor(n))
            return;
    }
    boost::this_thread::no_interruption_point::sleep_for(boost::chrono::milliseconds(n));
}
