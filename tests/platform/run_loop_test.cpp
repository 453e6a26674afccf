/*
 * Exercises the main run loop's sources, timers, waking and sleeping on a real Qt event loop, and
 * the counter of modal scopes. A source is signalled or a timer is started, and the callback then
 * runs when the main thread turns the loop, through RunLoopUntil, RunFor, SleepMilliseconds or a
 * QEventLoop. The environment must be set up first, because it creates the application and
 * installs the loop that Loop() fetches. A counter that a worker thread writes is atomic.
 */
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "tests/platform/support/QtTestApp.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it must not be deleted here.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

namespace {

// Usable only between the environment's SetUp and TearDown, which install and remove the loop.
IRunLoop& Loop()
{
    IRunLoop* loop = GetMainRunLoop();
    EXPECT_NE(loop, nullptr);
    return *loop;
}

} // namespace

TEST(QtRunLoop, SignalsFromManyThreadsCoalesceAndTheLastIsAlwaysSeen)
{
    std::atomic<int> performs { 0 };
    std::atomic<int> signalled { 0 };
    // No signal count can be -1, so this value means that nothing has performed yet.
    int seenAtLastPerform = -1;
    auto source = Loop().CreateSource([&] {
        // Everything signalled before this perform started is covered by it.
        seenAtLastPerform = signalled.load();
        ++performs;
    });

    constexpr int kThreads = 4, kSignals = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kSignals; ++i) {
                // The count must rise before the signal. In the other order the last perform could
                // run between the two steps and leave seenAtLastPerform at 1999 instead of 2000.
                ++signalled;
                source->Signal();
            }
        });
    // The main thread blocks here without turning the loop, so signals pile up on a source that is
    // already pending and can merge.
    for (auto& thread : threads)
        thread.join();

    ASSERT_TRUE(RunLoopUntil([&] { return seenAtLastPerform == kThreads * kSignals; }));
    EXPECT_GE(performs.load(), 1);
    EXPECT_LT(performs.load(), kThreads * kSignals); // coalesced

    // A later signal performs again.
    const int before = performs.load();
    source->Signal();
    ASSERT_TRUE(RunLoopUntil([&] { return performs.load() == before + 1; }));
}

TEST(QtRunLoop, SignalFromAnotherThreadWakesAWaitingLoop)
{
    QEventLoop loop;
    auto source = Loop().CreateSource([&] { loop.quit(); });
    // If the signal does not wake the loop, this ends exec after 10 seconds and the 5 second limit
    // below fails the test, instead of leaving it hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit); // safety net

    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        // Gives exec time to start waiting, so that the signal has to wake an idle loop.
        std::this_thread::sleep_for(50ms);
        source->Signal();
    });
    loop.exec();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(QtRunLoop, DestroyedSourceNeverPerforms)
{
    int performs = 0;
    auto source = Loop().CreateSource([&] { ++performs; });
    // Leaves a perform pending; destroying the source before the loop turns has to cancel it.
    source->Signal();
    source.reset();
    Loop().RunFor(30);
    EXPECT_EQ(performs, 0);
}

TEST(QtRunLoop, TimerKeepsFiringWhileANestedEventLoopRuns)
{
    std::atomic<int> ticks { 0 };
    auto repeating = Loop().CreateTimer(10, true, [&] { ++ticks; });

    int ticksInNestedLoop = -1;
    bool modalSeen = false;
    // The nested loop runs inside this callback, so the repeating timer must fire while another
    // timer's callback is still on the stack.
    auto opener = Loop().CreateTimer(5, false, [&] {
        StModalLoop modal;
        modalSeen = IsModalLoopRunning();
        const int before = ticks.load();
        QEventLoop nested;
        QTimer::singleShot(300, &nested, &QEventLoop::quit);
        nested.exec();
        ticksInNestedLoop = ticks.load() - before;
    });

    ASSERT_TRUE(RunLoopUntil([&] { return ticksInNestedLoop >= 0; }));
    EXPECT_TRUE(modalSeen);
    EXPECT_FALSE(IsModalLoopRunning());
    // A 10 ms timer could tick about 30 times in 300 ms; the low bound leaves room for a slow
    // machine.
    EXPECT_GE(ticksInNestedLoop, 5);
}

TEST(QtRunLoop, OneShotFiresOnceAndRepeatingStopsWhenDestroyed)
{
    int once = 0;
    auto oneShot = Loop().CreateTimer(5, false, [&] { ++once; });
    int repeats = 0;
    // Declared before the timer is created, so that the callback can capture the handle and reset
    // it.
    std::unique_ptr<IRunLoopTimer> repeating;
    repeating = Loop().CreateTimer(5, true, [&] {
        // Destroying the timer from inside its own callback.
        if (++repeats == 3)
            repeating.reset();
    });
    ASSERT_TRUE(RunLoopUntil([&] { return repeats == 3 && once == 1; }));
    // Ten more periods of the 5 ms timers, in which a stray firing would show.
    Loop().RunFor(50);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(repeating, nullptr);
}

TEST(QtRunLoop, TimerCallbackThatThrowsIsLoggedAndKeepsRunning)
{
    // Declared before the override that points to it, so it is destroyed after the override.
    CRecordingLogSink sink;
    StLogSinkOverride captured(&sink);
    int fired = 0;
    auto timer = Loop().CreateTimer(5, true, [&] {
        ++fired;
        ThrowError(kGenericError, "tick");
    });
    ASSERT_TRUE(RunLoopUntil([&] { return fired >= 3; }));
    timer.reset();
    // Each of the three or more throws must have left its own line, which shows that an exception
    // neither stops the timer nor goes unlogged.
    ASSERT_GE(sink.Lines().size(), 3u);
    EXPECT_EQ(sink.Lines()[0], "RunLoopTimer() caught exception: GenericError -- tick");
}

TEST(QtRunLoop, MainThreadOnlyOperations)
{
    EXPECT_TRUE(Loop().IsLoopThread());
    // Both start as the opposite of the expected result, so the checks fail if the worker never
    // sets them.
    bool onWorker = true, ranLoop = true;
    CCString timerError;
    std::thread worker([&] {
        onWorker = Loop().IsLoopThread();
        // Off the loop's thread, RunFor refuses by returning false, while CreateTimer below
        // refuses by throwing.
        ranLoop = Loop().RunFor(10);
        try {
            Loop().CreateTimer(10, true, [] {});
        } catch (const CCError& e) {
            timerError = e.GetKind();
        }
    });
    worker.join();
    EXPECT_FALSE(onWorker);
    EXPECT_FALSE(ranLoop);
    EXPECT_EQ(timerError, kWrongThreadError);
}

TEST(QtRunLoop, TimerHandleDestroyedOnAnotherThreadStopsFiring)
{
    std::atomic<int> fired { 0 };
    auto timer = Loop().CreateTimer(5, true, [&] { ++fired; });
    ASSERT_TRUE(RunLoopUntil([&] { return fired.load() >= 1; }));
    // Once join returns, the reset is complete, so the count read next must be final.
    std::thread([&] { timer.reset(); }).join();
    const int after = fired.load();
    Loop().RunFor(50);
    EXPECT_EQ(fired.load(), after);
}

TEST(QtRunLoop, SleepRunsTheMainLoopButSleepsPlainlyElsewhere)
{
    int performs = 0;
    auto source = Loop().CreateSource([&] { ++performs; });
    source->Signal();
    const auto start = std::chrono::steady_clock::now();
    // On the main thread the wait turns the loop, so the pending perform runs inside it, and the
    // full 50 ms must still pass.
    SleepMilliseconds(50, true);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(performs, 1);

    std::chrono::steady_clock::duration workerSlept {};
    std::thread([&] {
        const auto begin = std::chrono::steady_clock::now();
        SleepMilliseconds(50, true);
        workerSlept = std::chrono::steady_clock::now() - begin;
    }).join();
    EXPECT_GE(workerSlept, 50ms);
}

TEST(QtRunLoop, WakeFromAnotherThreadIsHarmless)
{
    std::thread([] {
        for (int i = 0; i < 100; ++i)
            GetMainRunLoop()->Wake();
    }).join();
    // Wakes with no work behind them must not stop a later run from succeeding.
    EXPECT_TRUE(Loop().RunFor(10));
}

TEST(ModalLoop, DepthCountsNestedScopes)
{
    EXPECT_FALSE(IsModalLoopRunning());
    {
        StModalLoop outer;
        StModalLoop inner;
        // Each scope adds one while it lives, so two in the same block give a depth of 2, and
        // leaving the block brings it back to 0.
        EXPECT_EQ(GetModalLoopDepth(), 2);
    }
    EXPECT_EQ(GetModalLoopDepth(), 0);
}
