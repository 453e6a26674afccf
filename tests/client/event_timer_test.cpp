/*
 * Exercises the start, stop and restart of a timer, and its conduct when a tick blocks, throws or
 * deletes it. CTestTimer notes the time of each tick and then runs the test's onTick. Ticks arrive
 * only while the main run loop is turning, so the tests that wait for them drive it with RunFor or
 * RunLoopUntil and judge by the recorded times or a counter of their own.
 */
#include "client/EventTimer.h"
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

namespace {

class CTestTimer : public CEventTimer
{
public:
    explicit CTestTimer(double seconds, bool startNow = false)
        : CEventTimer(seconds, startNow)
    {
    }

    std::vector<Clock::time_point> ticks;
    std::function<void()> onTick;

protected:
    void _ProcessEventTimer() override
    {
        // Noted before onTick, so that a tick which throws still counts.
        ticks.push_back(Clock::now());
        if (onTick)
            onTick();
    }
};

} // namespace

TEST(EventTimer, StartsStopsAndRunsOnlyWhenStarted)
{
    CTestTimer idle(0.005);
    EXPECT_FALSE(idle.IsTimerRunning());
    // RunFor takes milliseconds, the constructor seconds: this is six intervals of 5 ms.
    GetMainRunLoop()->RunFor(30);
    EXPECT_TRUE(idle.ticks.empty());

    CTestTimer running(0.005, true);
    EXPECT_TRUE(running.IsTimerRunning());
    ASSERT_TRUE(RunLoopUntil([&] { return running.ticks.size() >= 3; }));
    running.StopTimer();
    EXPECT_FALSE(running.IsTimerRunning());
    const size_t stoppedAt = running.ticks.size();
    GetMainRunLoop()->RunFor(30);
    EXPECT_EQ(running.ticks.size(), stoppedAt);
}

TEST(EventTimer, StartWithoutRestartKeepsTheScheduleAndRestartBeginsANewInterval)
{
    constexpr auto kInterval = 400ms;
    for (bool restart : { false, true }) {
        SCOPED_TRACE(restart ? "restart" : "keep");
        CTestTimer timer(0.4);
        timer.StartTimer(false);
        GetMainRunLoop()->RunFor(200);
        const auto secondStart = Clock::now();
        timer.StartTimer(restart);
        // Looks at the last tick, so that one from before the second start can't end the wait.
        // Started at 0 and again near 200 ms, the kept schedule ticks near 400, about 200 after
        // the second start, and the restarted one near 600, a full 400 after.
        ASSERT_TRUE(RunLoopUntil([&] { return !timer.ticks.empty() && timer.ticks.back() >= secondStart; }));
        if (restart) {
            // A restarted timer never fires before a full interval from the restart.
            EXPECT_GE(timer.ticks.back() - secondStart, kInterval - 2ms);
        } else {
            // The first schedule stands: due half an interval after the second start.
            EXPECT_LT(timer.ticks.front() - secondStart, kInterval - 2ms);
        }
    }
}

TEST(EventTimer, FiringsDuringAModalTickAreSkippedAndTicksResumeAfter)
{
    CTestTimer timer(0.01);
    int entries = 0, maxDepth = 0, depth = 0;
    timer.onTick = [&] {
        ++entries;
        // Would reach 2 if a firing got in while the modal tick is still running its nested loop.
        maxDepth = std::max(maxDepth, ++depth);
        if (entries == 1) {
            StModalLoop modal;
            GetMainRunLoop()->RunFor(100); // ten intervals
        }
        --depth;
    };
    timer.StartTimer(false);
    ASSERT_TRUE(RunLoopUntil([&] { return entries >= 3; }));
    EXPECT_EQ(maxDepth, 1);
    // The ticks after the modal one came after it returned.
    EXPECT_GE(timer.ticks[1] - timer.ticks[0], 100ms);
}

TEST(EventTimer, ATickThatThrowsIsLoggedEveryTimeAndTheTimerGoesOn)
{
    CRecordingLogSink sink;
    StLogSinkOverride captured(&sink);
    CTestTimer timer(0.005);
    timer.onTick = [] { ThrowError(kGenericError, "tick failed"); };
    timer.StartTimer(false);
    ASSERT_TRUE(RunLoopUntil([&] { return timer.ticks.size() >= 3; }));
    timer.StopTimer();
    const auto lines = sink.Lines();
    // The tick is recorded before the throw, so one log line per tick means no exception was lost.
    ASSERT_EQ(lines.size(), timer.ticks.size());
    for (const auto& line : lines)
        EXPECT_EQ(line, "EventTimerCallback() caught exception: GenericError -- tick failed");
}

TEST(EventTimer, ATickMayDeleteItsOwnTimer)
{
    auto* timer = new CTestTimer(0.005);
    // A local counter, since the timer's own list is gone after the delete.
    int ticks = 0;
    timer->onTick = [&] {
        ++ticks;
        delete timer;
    };
    timer->StartTimer(false);
    ASSERT_TRUE(RunLoopUntil([&] { return ticks == 1; }));
    GetMainRunLoop()->RunFor(30);
    EXPECT_EQ(ticks, 1);
}

TEST(EventTimer, NeedsARunLoop)
{
    IRunLoop* loop = GetMainRunLoop();
    SetMainRunLoop(nullptr);
    // Built while there is no main run loop. The loop is back before StartTimer, which must fail
    // all the same, so the timer goes by what it found at construction.
    CTestTimer timer(0.1);
    SetMainRunLoop(loop);
    try {
        timer.StartTimer(false);
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kUnexpectedNullError);
    }
    EXPECT_FALSE(timer.IsTimerRunning());
}
