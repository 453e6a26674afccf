#pragma once

// The base of every worker thread: a loop that does one pass of work, then
// waits until the subclass reports events, a period passes or a stop is asked
// for. Also the program's millisecond time helpers.
//
// Lock order: the wait lock is held while CheckForEvents runs (subclasses
// take their own queue locks inside it, briefly); the state lock is taken
// briefly inside the wait lock. Producers record their work under their own
// lock, release it, then call Wake.

#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstdint>
#include <memory>

class CCThread;

// The entry function handed to the thread library; a copy runs on the new
// thread and drives its CCThread.
class CThreadAdapter
{
public:
    explicit CThreadAdapter(CCThread* thread)
        : mThread(thread)
    {
    }
    CThreadAdapter(const CThreadAdapter&) = default;
    CThreadAdapter& operator=(const CThreadAdapter&) = default;
    virtual ~CThreadAdapter();

    void operator()() noexcept;

private:
    CCThread* mThread;
};

class CCThread
{
public:
    // Deadlines are on the monotonic clock, so that a change of the wall clock
    // neither stretches nor cuts a wait.
    using TClock = boost::chrono::steady_clock;
    // TClock::now() without needing the Boost.Chrono library (same clock).
    static TClock::time_point Now();

    // Wait results. Any other non-zero result is the bits CheckForEvents
    // reported. The loop ends on a result of exactly kWaitEndLoop or
    // kWaitStopRequested, so a subclass ends its own loop by reporting bit 1 alone.
    static constexpr uint64_t kWaitEndLoop = 1;
    static constexpr uint64_t kWaitStopRequested = 2;
    static constexpr uint64_t kWaitTimedOut = 4;
    static constexpr uint32_t kAllEvents = 0xFFFFFFFFu;

    // period: milliseconds the loop waits after each pass at most; 0 waits
    // until woken or stopped. useRunLoop must be false: run-loop waits are
    // not built here ("InternalError").
    explicit CCThread(int32_t periodMs = 0, bool useRunLoop = false);
    // Stops and joins the thread. A subclass must stop it in its own
    // destructor already: the loop calls the subclass's virtual operations.
    virtual ~CCThread();
    CCThread(const CCThread&) = delete;
    CCThread& operator=(const CCThread&) = delete;

    // Attached mode: the loop runs on the calling thread inside RunAttachedThread.
    virtual void AttachToMainThread();
    virtual void RunAttachedThread();

    // Starts the worker thread. With waitUntilRunning, returns once
    // InitializeThread has run: true when it succeeded, false when it threw.
    virtual bool StartNewThread(bool waitUntilRunning);
    // Ends the loop and joins the thread (graceful: the subclass ends the loop
    // itself by reporting bit 1; StopRequested tells it to). Safe at any time,
    // also right after StartNewThread.
    virtual void Stop(bool graceful);
    // Wakes the loop's wait from another thread; a no-op on the loop's thread.
    virtual void Wake();

    void RequestStop(bool graceful);
    void Join();

    bool IsCurrentThread() const;
    bool IsRunning() const;
    bool StopRequested() const;

protected:
    // Once on the thread before the loop; throwing fails the start.
    virtual void InitializeThread();
    // One pass of work; lastWaitTimedOut is true when the previous wait ended
    // on its period.
    virtual void ProcessThread(bool lastWaitTimedOut) = 0;
    // The pending event bits within mask, 0 when there is nothing to do.
    // Runs with the wait lock held: take only short-lived locks inside.
    virtual uint64_t CheckForEvents(uint32_t mask) = 0;

    // Waits on the loop's own thread (others get "WrongThreadError").
    uint64_t WaitForEvent(uint32_t milliseconds, uint32_t mask);
    uint64_t WaitForEvent(uint32_t mask);
    uint64_t WaitUntil(TClock::time_point deadline, uint32_t mask, bool checkStop);

private:
    friend class CThreadAdapter;

    enum EStartState : int32_t { kStartCreated = 1, kStartRunning = 2, kStartFailed = 3 };

    void _ThreadLoop();
    void _DispatchProcessThread(uint64_t lastResult);
    uint64_t _Wait(const TClock::time_point* deadline, uint32_t mask, bool checkStop);
    bool _StopFlag() const;
    void _SetStartState(EStartState state);
    void _SetLoopRunning(bool running);
    bool _IsAttached() const;

    CThreadAdapter mAdapter;
    // Held while the handle is created or joined, so that two stoppers both
    // return only after the thread has ended.
    boost::mutex mHandleLock;
    std::unique_ptr<boost::thread> mThread;

    mutable boost::mutex mAttachLock;
    bool mAttached = false;

    mutable boost::mutex mStateLock;
    bool mStop = false;
    bool mGracefulStop = false;
    bool mLoopRunning = false;
    // A worker was started and not yet joined (set before it runs, so that a
    // stop right after the start still finds it).
    bool mStarted = false;
    // The thread that runs the loop; not-a-thread when none. Under the state lock.
    boost::thread::id mThreadId;

    boost::mutex mWaitLock;
    bool mWaiting = false;
    boost::condition_variable mWakeCondition;

    boost::mutex mStartLock;
    boost::condition_variable mStartCondition;
    bool mStartWaiter = false;
    EStartState mStartState = kStartCreated;

    const bool mUseRunLoop;
    const int32_t mPeriodMs;
};

// Milliseconds of a monotonic clock (not the wall clock): for measuring
// elapsed time only.
uint64_t GetMilliseconds();
// True when at least n milliseconds have passed since start (a GetMilliseconds value).
bool MillisecondsElapsed(uint64_t start, uint64_t n);
// Sleeps n milliseconds. With useRunLoop on the main run loop's thread, runs
// that loop meanwhile (so its sources and timers keep firing); elsewhere, or
// when no main loop is installed, it sleeps plainly.
void SleepMilliseconds(uint32_t n, bool useRunLoop);
