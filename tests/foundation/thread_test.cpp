/*
 * Exercises a worker-thread base class through a small subclass that counts units of work, then
 * checks a few millisecond and sleep helpers. A test posts units, the worker's event check reports
 * them as a bit, and a later pass drains them into atomics that the test polls. The fixture
 * diverts log output into a locked list in memory, so expected errors are matched by exact text
 * and quiet runs by an empty list. Work has to be recorded before the wake that announces it, and
 * hooks have to be set before the thread starts.
 */
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records every log line; safe to read while other threads log.
class CLockedSink : public ILogSink
{
public:
    // The unnamed first argument is dropped, so tests match on the text of a line alone.
    void Write(int, const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.push_back(line.GetStdString());
    }
    // Returns a copy made under the lock, so a caller can walk it while a worker goes on logging.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> hold(mLock);
        return mLines;
    }
    // Compares whole lines, not parts. It goes through Lines() and must not take mLock itself:
    // std::mutex is not recursive, so a second lock on the same thread would hang.
    bool Has(const std::string& line) const
    {
        for (const auto& l : Lines())
            if (l == line)
                return true;
        return false;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

// Polls pred about once a millisecond and returns false once ms has passed without success. pred
// runs on the calling thread, so whatever it reads from a worker must be atomic or locked.
template <typename Pred> bool WaitFor(Pred pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        // The deadline is looked at after a failed check, so pred is tried at least once, even
        // with ms = 0, and once more after the last sleep.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The event bit that stands for pending units. The timed-wait test expects a wait to return
// exactly this value, with no other bit set.
constexpr uint64_t kWorkBit = 8;

// A worker with a counter of pending work units. Producers add units under the
// queue lock, release it, then wake the thread, as the program's workers do.
class CTestThread : public CCThread
{
public:
    explicit CTestThread(int32_t period = 0, bool useRunLoop = false)
        : CCThread(period, useRunLoop)
    {
    }
    // The stop belongs in this destructor, not in a base one: the worker calls the overrides below
    // and uses this class's members, which are gone by the time a base destructor runs.
    ~CTestThread() override { Stop(false); }

    void Post(int units = 1)
    {
        {
            std::lock_guard<std::mutex> hold(mQueueLock);
            mPending += units;
        }
        // Waking before the units were recorded could let the worker look, find mPending at 0 and
        // go back to sleep.
        Wake();
    }

    // The counters are atomic because the worker writes them while the test thread polls them.
    std::atomic<int> processed { 0 };
    std::atomic<int> passes { 0 };
    std::atomic<int> timedOutPasses { 0 };
    // Read in InitializeThread, so it has an effect only if set before the thread starts.
    std::atomic<bool> failInit { false };
    std::atomic<bool> endWhenStopRequested { false };
    std::atomic<bool> endLoop { false };
    // Starts true and is only ever cleared, so a single pass on a wrong thread stays visible to
    // the end of the test.
    std::atomic<bool> onWorkerThread { true };
    // Runs on the worker inside each pass.
    std::function<void(CTestThread&)> onPass;

    using CCThread::WaitForEvent;
    using CCThread::WaitUntil;

protected:
    void InitializeThread() override
    {
        if (failInit)
            ThrowError(kInternalError, "init failed");
    }

    void ProcessThread(bool lastWaitTimedOut) override
    {
        if (!IsCurrentThread())
            onWorkerThread = false;
        // Counted before the drain and before the hook, so a hook sees the number of its own pass:
        // 1 in the first, 2 in the second.
        ++passes;
        if (lastWaitTimedOut)
            ++timedOutPasses;
        int units;
        {
            // Reading and zeroing under one lock means a unit posted meanwhile lands either in
            // this pass or in a later one, and is neither lost nor counted twice.
            std::lock_guard<std::mutex> hold(mQueueLock);
            units = mPending;
            mPending = 0;
        }
        processed += units;
        // Runs with the queue lock released, since a hook may wait for events and CheckForEvents
        // takes the same lock. onPass itself has no lock, which is why tests assign it before the
        // start.
        if (onPass)
            onPass(*this);
    }

    uint64_t CheckForEvents(uint32_t mask) override
    {
        // Ending is reported before the queue is looked at and whatever the mask says, so units
        // still pending do not hold the loop open.
        if (endLoop || (endWhenStopRequested && StopRequested()))
            return kWaitEndLoop;
        std::lock_guard<std::mutex> hold(mQueueLock);
        // Only looks, without draining: the bit keeps being reported until a pass takes the units.
        // A mask without kWorkBit hides them but leaves them queued.
        return mPending > 0 ? (kWorkBit & mask) : 0;
    }

private:
    std::mutex mQueueLock;
    // Guarded by mQueueLock.
    int mPending = 0;
};

class ThreadTest : public ::testing::Test
{
protected:
    // Declared before mOverride, which takes its address: members are destroyed in reverse order,
    // so the override goes first and the sink outlives it.
    CLockedSink mSink;
    StLogSinkOverride mOverride { &mSink };
};

// ---- starting and stopping -------------------------------------------------------------

TEST_F(ThreadTest, RunsPostedWorkOnItsOwnThreadUntilStopped)
{
    CTestThread thread;
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.StartNewThread(true));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsCurrentThread());
    thread.Post(3);
    thread.Post(2);
    // Waits on units, not passes, because one pass may drain both posts: 3 + 2 gives 5 either way.
    EXPECT_TRUE(WaitFor([&] { return thread.processed == 5; }));
    EXPECT_TRUE(thread.onWorkerThread);
    thread.Stop(false);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.StopRequested()); // cleared by the join, so it could start again

    // Restart: the start state is reported afresh.
    ASSERT_TRUE(thread.StartNewThread(true));
    thread.Post();
    // A restart does not reset the subclass's counters, so one more unit makes 5 + 1 = 6.
    EXPECT_TRUE(WaitFor([&] { return thread.processed == 6; }));
    thread.Stop(false);
    EXPECT_TRUE(mSink.Lines().empty());
}

// A stop right after the start (before the new thread has even run) must still
// stop and join it: afterwards no pass may ever run. Under ASan a thread that
// outlived its object would also show as a use after free.
TEST_F(ThreadTest, StopRightAfterStartJoinsTheThread)
{
    // Repeated because scheduling decides how far the new thread gets before the stop reaches it.
    for (int i = 0; i < 200; ++i) {
        auto thread = std::make_unique<CTestThread>();
        ASSERT_TRUE(thread->StartNewThread(false));
        thread->Stop(false);
        EXPECT_FALSE(thread->IsRunning());
        const int passes = thread->passes;
        // With no work posted, the worker is stopped either before its first pass or in the wait
        // after it, so 0 and 1 are both right.
        EXPECT_LE(passes, 1);
        std::this_thread::yield();
        // The yield gives a thread that had survived the stop a chance to run and change the
        // count.
        EXPECT_EQ(thread->passes, passes);
        thread.reset();
    }
    for (int i = 0; i < 200; ++i) {
        CTestThread thread; // the destructor alone must do it too
        thread.StartNewThread(false);
    }
    EXPECT_TRUE(mSink.Lines().empty());
}

TEST_F(ThreadTest, TwoStoppersBothReturnAfterTheThreadEnded)
{
    for (int i = 0; i < 50; ++i) {
        CTestThread thread;
        std::atomic<bool> busy { false };
        thread.onPass = [&](CTestThread&) {
            busy = true;
            // Widens the window in which a stopper that returned too early would find the pass
            // still busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            busy = false;
        };
        thread.StartNewThread(false);
        std::atomic<int> stillBusy { 0 };
        std::thread other([&] {
            thread.Stop(false);
            // Each stopper adds 1 if its own Stop returned while the worker was still running or
            // inside the hook, so a sum of 0 clears both.
            stillBusy += thread.IsRunning() || busy;
        });
        thread.Stop(false);
        stillBusy += thread.IsRunning() || busy;
        other.join();
        EXPECT_EQ(stillBusy, 0);
    }
}

TEST_F(ThreadTest, StopOfAThreadNeverStartedDoesNothing)
{
    CTestThread thread;
    thread.Stop(false);
    thread.Stop(true);
    // A request made before any start must not stick, or it would end a later start at once.
    thread.RequestStop(false);
    EXPECT_FALSE(thread.StopRequested());
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(mSink.Lines().empty());
}

TEST_F(ThreadTest, FailedInitialisationReportsFalseAndNeverRunsAPass)
{
    CTestThread thread;
    thread.failInit = true;
    EXPECT_FALSE(thread.StartNewThread(true));
    // Polled because the start may report failure a moment before the worker has finished ending.
    EXPECT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(thread.passes, 0);
    EXPECT_TRUE(mSink.Has("InitializeThread() caught exception: InternalError -- init failed"));
    thread.Stop(false);
}

TEST_F(ThreadTest, MisuseOfStartAndAttachThrowsInternalError)
{
    // Checks both the kind and the exact text, as these misuses share one kind and differ only in
    // their message.
    auto expectInternal = [](const std::function<void()>& f, const std::string& message) {
        try {
            f();
            ADD_FAILURE() << "no throw: " << message;
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), kInternalError);
            EXPECT_EQ(e.GetMessage(), message);
        }
    };
    CTestThread started;
    ASSERT_TRUE(started.StartNewThread(true));
    expectInternal([&] { started.StartNewThread(false); }, "new thread already started");
    expectInternal(
        [&] { started.AttachToMainThread(); }, "new thread already started; cannot attach to main thread");
    started.Stop(false);

    // A fresh object, since the first already had a thread of its own. The order matters: run
    // before attaching, attach twice, then start while attached.
    CTestThread attached;
    expectInternal([&] { attached.RunAttachedThread(); }, "thread not yet attached to main thread");
    attached.AttachToMainThread();
    expectInternal([&] { attached.AttachToMainThread(); }, "thread already attached to main thread");
    expectInternal([&] { attached.StartNewThread(false); },
        "thread already attached to main thread; cannot start new thread");
    attached.Stop(false);

    // Waiting in a run loop is not built (no thread of the program uses it).
    expectInternal([] { CTestThread runLoop(0, true); }, "threads that wait in a run loop are not supported");
}

// ---- waiting ---------------------------------------------------------------------------

TEST_F(ThreadTest, WaitsRefuseOtherThreads)
{
    CTestThread thread;
    ASSERT_TRUE(thread.StartNewThread(true));
    // All three calls are made on the test thread while the worker runs. Both timed forms share
    // the text ending in 4; the untimed one ends in 3.
    const struct
    {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        { [&] { thread.WaitForEvent(CCThread::kAllEvents); }, "called from incorrect thread3" },
        { [&] { thread.WaitForEvent(10, CCThread::kAllEvents); }, "called from incorrect thread4" },
        { [&] { thread.WaitUntil(CCThread::Now(), CCThread::kAllEvents, true); },
            "called from incorrect thread4" },
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), kWrongThreadError);
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
}

// Many producers, each recording its work and then waking: no wake may be
// lost, or the worker would sleep on with work pending.
TEST_F(ThreadTest, NoWakeIsLost)
{
    CTestThread thread;
    ASSERT_TRUE(thread.StartNewThread(true));
    constexpr int kProducers = 4, kPosts = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) {
                thread.Post();
                // An occasional pause varies the timing, so that posts meet the worker both busy
                // and asleep.
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (auto& p : producers)
        p.join();
    // After the joins no further post can cover up a missed wake, so a total that stays short of 4
    // * 2000 = 8000 shows units left behind.
    EXPECT_TRUE(WaitFor([&] { return thread.processed == kProducers * kPosts; }))
        << thread.processed << " of " << kProducers * kPosts;
}

TEST_F(ThreadTest, TimedWaitInsideAPassTimesOutOrSeesEvents)
{
    CTestThread thread;
    std::atomic<uint64_t> quietResult { 0 }, busyResult { 0 };
    std::atomic<long> quietMs { 0 };
    // 0 is before the first wait, 1 inside it, 2 around the second wait and 3 after it. Each
    // result is stored before the step that announces it, so the test may read it once it sees
    // that step.
    std::atomic<int> step { 0 };
    thread.onPass = [&](CTestThread& self) {
        // The second wait reports the posted unit without draining it, so another pass can follow;
        // it must not repeat the waits.
        if (step != 0)
            return;
        step = 1;
        const auto start = std::chrono::steady_clock::now();
        quietResult = self.WaitForEvent(150, CCThread::kAllEvents);
        quietMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
        step = 2;
        busyResult = self.WaitForEvent(5000, CCThread::kAllEvents);
        step = 3;
    };
    ASSERT_TRUE(thread.StartNewThread(true));
    ASSERT_TRUE(WaitFor([&] { return step == 2; }));
    EXPECT_EQ(quietResult, CCThread::kWaitTimedOut);
    EXPECT_GE(quietMs, 150);
    // Posted only after step 2, so the quiet wait cannot see it. If it lands just before the
    // second wait begins, the pending count still makes that wait report it.
    thread.Post();
    ASSERT_TRUE(WaitFor([&] { return step == 3; }));
    EXPECT_EQ(busyResult, kWorkBit);
}

TEST_F(ThreadTest, PeriodicLoopReportsTimedOutPasses)
{
    CTestThread thread(20);
    ASSERT_TRUE(thread.StartNewThread(true));
    EXPECT_TRUE(WaitFor([&] { return thread.timedOutPasses >= 3; }));
    thread.Stop(false);
    // Both counters are read after the stop, when they no longer change. Nothing is posted, so
    // three timed-out passes, for example, go with four in all.
    EXPECT_EQ(thread.passes, thread.timedOutPasses + 1); // the first pass follows no wait
}

TEST_F(ThreadTest, AStopEndsAWaitInsideAPass)
{
    CTestThread thread;
    std::atomic<uint64_t> result { 0 };
    thread.onPass = [&](CTestThread& self) {
        // A 60 second wait against the 5 second bound below means that a quick return has to come
        // from the stop.
        if (self.passes == 1)
            result = self.WaitForEvent(60000, CCThread::kAllEvents);
    };
    ASSERT_TRUE(thread.StartNewThread(true));
    // Gives the worker time to get into its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    thread.Stop(false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result, CCThread::kWaitStopRequested);
}

// ---- ending the loop -----------------------------------------------------------------

TEST_F(ThreadTest, GracefulStopLetsTheSubclassEndTheLoop)
{
    CTestThread thread;
    // Makes CheckForEvents answer a stop request with kWaitEndLoop, which is how the subclass
    // itself ends the loop.
    thread.endWhenStopRequested = true;
    ASSERT_TRUE(thread.StartNewThread(true));
    thread.Stop(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.StopRequested());
}

TEST_F(ThreadTest, ReportingBitOneAloneEndsTheLoop)
{
    CTestThread thread;
    ASSERT_TRUE(thread.StartNewThread(true));
    // Set before the post: the wake makes the worker check again, and in the other order it might
    // check too early and sleep on.
    thread.endLoop = true;
    thread.Post();
    EXPECT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    thread.Stop(false);
}

TEST_F(ThreadTest, APassThatThrowsIsLoggedAndTheLoopGoesOn)
{
    CTestThread thread;
    thread.onPass = [](CTestThread& self) {
        // The hook follows the drain, so the units of the throwing pass are already counted and
        // are not retried.
        if (self.passes == 2)
            ThrowError(kSocketError, "pass failed");
    };
    ASSERT_TRUE(thread.StartNewThread(true));
    ASSERT_TRUE(WaitFor([&] { return thread.passes == 1; }));
    thread.Post();
    ASSERT_TRUE(WaitFor([&] { return thread.passes == 2; }));
    thread.Post();
    EXPECT_TRUE(WaitFor([&] { return thread.passes == 3; }));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(WaitFor(
        [&] { return mSink.Has("_DispatchProcessThread() caught exception: SocketError -- pass failed"); }));
}

TEST_F(ThreadTest, StopFromInsideAPassEndsTheThreadWithALoggedError)
{
    CTestThread thread;
    // A worker cannot join itself. Unlike an ordinary exception from a pass, the resulting error
    // leaves the loop and ends the thread.
    thread.onPass = [](CTestThread& self) { self.Stop(false); };
    ASSERT_TRUE(thread.StartNewThread(true));
    EXPECT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    const std::vector<std::string> expected {
        "called from incorrect thread1",
        "called from incorrect thread2",
        "CThreadAdapter() caught exception: WrongThreadError -- called from incorrect thread3",
    };
    // Compares the order and number of lines as well as their text.
    EXPECT_EQ(mSink.Lines(), expected);
    thread.Stop(false); // joins the ended thread
    EXPECT_EQ(thread.passes, 1);
}

TEST_F(ThreadTest, AttachedLoopRunsOnTheCallingThreadUntilStopped)
{
    CTestThread thread;
    std::thread::id loopThread;
    // RunAttachedThread blocks until the loop ends, so a helper thread plays the main thread while
    // the test posts and stops from outside.
    std::thread runner([&] {
        loopThread = std::this_thread::get_id();
        thread.AttachToMainThread();
        thread.RunAttachedThread();
    });
    ASSERT_TRUE(WaitFor([&] { return thread.IsRunning(); }));
    thread.Post(4);
    EXPECT_TRUE(WaitFor([&] { return thread.processed == 4; }));
    thread.Stop(false);
    runner.join(); // returns once the loop has ended
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.onWorkerThread);
    EXPECT_TRUE(mSink.Lines().empty());
}

// ---- time helpers ----------------------------------------------------------------------

// A main loop whose RunFor says whether it ran (as off the loop's thread it would not).
class CFakeRunLoop : public IRunLoop
{
public:
    explicit CFakeRunLoop(bool runs)
        : mRuns(runs)
    {
    }
    std::unique_ptr<IRunLoopSource> CreateSource(std::function<void()>) override { return nullptr; }
    std::unique_ptr<IRunLoopTimer> CreateTimer(uint64_t, bool, std::function<void()>) override
    {
        return nullptr;
    }
    void Wake() noexcept override { }
    bool IsLoopThread() const noexcept override { return mRuns; }
    // Returns at once without sleeping, so the elapsed time tells a run of the loop from a real
    // sleep.
    bool RunFor(uint64_t ms) override
    {
        ++calls;
        lastMs = ms;
        return mRuns;
    }
    int calls = 0;
    uint64_t lastMs = 0;

private:
    bool mRuns;
};

TEST(ThreadTime, MillisecondsAndSleeping)
{
    const uint64_t start = GetMilliseconds();
    EXPECT_TRUE(MillisecondsElapsed(start, 0));
    EXPECT_FALSE(MillisecondsElapsed(start, 60000));
    // The start is larger than the current time, so a plain unsigned subtraction would wrap to a
    // huge value and wrongly count as elapsed.
    EXPECT_FALSE(MillisecondsElapsed(start + 1000, 1)); // a start in the future has not elapsed

    SleepMilliseconds(0, false);
    SleepMilliseconds(30, false);
    EXPECT_TRUE(MillisecondsElapsed(start, 30));

    // With the run loop: the loop runs for the time when it can; otherwise
    // (no loop installed, or not the loop's thread) a plain sleep.
    CFakeRunLoop running(true), notHere(false);
    struct
    {
        CFakeRunLoop* loop;
        bool sleepsPlainly;
    } cases[] = { { nullptr, true }, { &notHere, true }, { &running, false } };
    for (const auto& c : cases) {
        SetMainRunLoop(c.loop);
        const uint64_t before = GetMilliseconds();
        SleepMilliseconds(40, true);
        // A plain sleep takes at least the 40 ms, while the running fake returns immediately, so
        // there the time must not have passed.
        EXPECT_EQ(MillisecondsElapsed(before, 40), c.sleepsPlainly);
        if (c.loop) {
            // Holds for notHere as well: the loop is asked first, and its refusal is what leads to
            // the plain sleep.
            EXPECT_EQ(c.loop->calls, 1);
            EXPECT_EQ(c.loop->lastMs, 40u);
        }
    }
    SleepMilliseconds(40, false);
    EXPECT_EQ(running.calls, 1); // without the flag the loop is left alone
    // The fakes are locals, so none may stay installed after the test.
    SetMainRunLoop(nullptr);
}

} // namespace
