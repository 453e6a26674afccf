// The interface-traffic animation: the "ProgressEvent" broadcasts, the dots'
// steps and their ticks, the dim flash, the view's animation count and the
// repair of counts that went negative. Ticks are driven by hand, except for
// one run on the real 0.05 s timer.

#include "client/AppCore.h"
#include "client/ProgressTracker.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// GoogleTest takes ownership of the environment and sets it up before the first test. The static
// pointer is there so that registration happens during static initialisation.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

namespace {

// Positions are built up in float steps of a tenth, so they are compared with a tolerance and not
// for equality.
constexpr float kTolerance = 1e-5f;

// Stands in for the view that the tracker draws to. It keeps each count it is given and can be
// told to fail one call by throwing.
class CRecordingView : public IProgressView
{
public:
    void SetProgressAnimCount(double count) override
    {
        // The flag is cleared before the throw, so exactly one call fails, and the count of that
        // call is not recorded.
        if (failNext) {
            failNext = false;
            ThrowError(kGenericError, "draw failed");
        }
        counts.push_back(count);
    }

    std::vector<double> counts;
    bool failNext = false;
};

// Opens the timer handler to the tests, so a tick happens at a known point in a script.
class CTestTracker : public CProgressTracker
{
public:
    void Tick(int times = 1)
    {
        // The handler is called directly, so ticks also run while the timer is stopped. Scripts
        // with ten ticks after a dot has parked at the fifth rely on this.
        for (int i = 0; i < times; ++i)
            _ProcessEventTimer();
    }
};

// Gives each test a core, a tracker made after it and a recording view that is already in place
// when the tracker is built.
class ProgressTrackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CAppCoreOptions options;
        options.useSpeechEngine = false;
        core = std::make_unique<CAppCore>(options);
        tracker = std::make_unique<CTestTracker>();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp. Resetting a pointer that a test has already
        // emptied does nothing, so tests may drop the tracker or the core early.
        tracker.reset();
        core.reset();
    }

    void Send(const char* event)
    {
        // Calls the handler without going through the command manager, so the event has taken
        // effect when Send returns and no run loop is needed.
        tracker->HandleProgressEvent(
            CCString("ProgressEvent"), CXmlContainer(kXmlString, CCString("Data"), CCString(event)));
    }

    // Runs a script: an event name, or "tick" for one tick.
    void Run(const std::vector<std::string>& script)
    {
        for (const std::string& step : script) {
            if (step == "tick")
                tracker->Tick();
            else
                Send(step.c_str());
        }
    }

    std::vector<float> In() const
    {
        // The buffer has room for the largest number of dots. Only the first count entries are
        // filled, so nothing beyond them may be read.
        float positions[CProgressTracker::kMaxElems];
        const long count = tracker->GetInElemPositions(positions);
        return std::vector<float>(positions, positions + count);
    }
    std::vector<float> Out() const
    {
        float positions[CProgressTracker::kMaxElems];
        const long count = tracker->GetOutElemPositions(positions);
        return std::vector<float>(positions, positions + count);
    }

    CRecordingView view;
    // Must be declared after view, whose address it takes. Members are destroyed in reverse order,
    // so the tracker and the core go first, then the override, then the view.
    StProgressViewOverride viewOverride { &view };
    std::unique_ptr<CAppCore> core;
    std::unique_ptr<CTestTracker> tracker;
};

using Script = std::vector<std::string>;

void ExpectPositions(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // The size check has to be fatal, because the loop indexes both vectors by the expected size.
    // A fatal failure leaves only this helper, and the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], kTolerance) << "at " << i;
}

std::vector<std::string> Repeat(const std::string& step, int times)
{
    return std::vector<std::string>(static_cast<std::size_t>(times), step);
}

// Lets scripts be written as sums of steps. The left operand is taken by value, so it can be
// extended and returned without touching the caller's vector.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// ---- the broadcast ------------------------------------------------------------------------

TEST_F(ProgressTrackerTest, TheBroadcastReachesTheTrackerUntilItIsGone)
{
    // Nothing but the fixture has run yet, so building the tracker is what registered the handler.
    // The timer waits for the first event.
    EXPECT_TRUE(core->GetCommandManager().HasHandler(CCString("ProgressEvent")));
    EXPECT_FALSE(tracker->IsTimerRunning());

    core->ExecuteCommand(CCString("ProgressEvent"),
        CXmlContainer(kXmlString, CCString("Data"), CCString("PushInElem")), false);
    // The command is waited for on the run loop, not expected to be done on return. Once the dot
    // exists it needs ten ticks to finish, which keeps the timer running for the next check.
    ASSERT_TRUE(RunLoopUntil([&] { return tracker->GetInNumElemsAnimating() == 1; }));
    EXPECT_TRUE(tracker->IsTimerRunning());

    tracker.reset();
    EXPECT_FALSE(core->GetCommandManager().HasHandler(CCString("ProgressEvent")));
}

TEST_F(ProgressTrackerTest, UnknownOrMistypedEventsChangeNothing)
{
    // Event names are matched exactly: a lower-case first letter, a trailing space or a part of a
    // name is not accepted.
    for (const char* event : { "pushInElem", "PushInElem ", "", "Flash" })
        Send(event);
    // The right broadcast carrying a dictionary where a string is expected must be ignored and
    // must not throw.
    tracker->HandleProgressEvent(CCString("ProgressEvent"), CXmlContainer(kXmlDict, CCString("Data")));
    EXPECT_TRUE(In().empty());
    EXPECT_TRUE(Out().empty());
    EXPECT_EQ(tracker->GetCurDimFlashPos(), 0);
    EXPECT_FALSE(tracker->IsTimerRunning());
}

// ---- event sequences ---------------------------------------------------------------------------

TEST_F(ProgressTrackerTest, EventSequences)
{
    // One script with the state expected after its last step. The moving counts leave out parked
    // dots, so a dot can be listed in out while outMoving is 0 and the timer is stopped.
    struct Case
    {
        const char* what;
        std::vector<std::string> script;
        std::vector<float> in; // as the view gets them: 1 - position
        std::vector<float> out;
        std::int64_t inMoving, inOverflow, outMoving, outOverflow;
        bool timerRunning;
    };
    // Positions go from 0 to 1 in tenths, and a push also steps the moving dots already there.
    // After three incoming pushes the first dot has been stepped twice, stands at 0.2 and is shown
    // as 0.8. In the burst of sixteen, the eleventh push carries the first dot to its end and
    // takes its slot; pushes 11 to 16 thus fill the first six places, followed by pushes 7 to 10.
    // Outgoing dots park at 0.5 unless a pop has already released them.
    const Case cases[] = {
        { "one incoming dot", { "PushInElem" }, { 1.0f }, {}, 1, 0, 0, 0, true },
        { "each push steps the dots before it", { "PushInElem", "PushInElem", "PushInElem" },
            { 0.8f, 0.9f, 1.0f }, {}, 3, 0, 0, 0, true },
        { "an incoming dot lives ten steps", Script { "PushInElem" } + Repeat("tick", 9), { 0.1f }, {}, 1, 0,
            0, 0, true },
        { "and is gone at the tenth; the timer stops", Script { "PushInElem" } + Repeat("tick", 10), {}, {},
            0, 0, 0, 0, false },
        // Pushes step the older dots, so a burst never holds more than ten;
        // the freed slots are taken again from the lowest.
        { "a burst of sixteen", Repeat("PushInElem", 16),
            { 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f }, {}, 10, 0, 0, 0, true },
        { "a gap is packed away", Repeat("PushInElem", 10) + Script { "tick", "PushInElem" },
            { 1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f }, {}, 9, 0, 0, 0, true },
        { "a pop without overflow leaves the dots", { "PushInElem", "PopInElem" }, { 1.0f }, {}, 1, 0, 0, 0,
            true },
        { "push and pop in one", { "PushInElem", "PushPopInElem" }, { 0.9f, 1.0f }, {}, 2, 0, 0, 0, true },
        { "one outgoing dot", { "PushOutElem", "tick", "tick" }, {}, { 0.2f }, 0, 0, 1, 0, true },
        { "it parks in the middle and the timer stops", Script { "PushOutElem" } + Repeat("tick", 5), {},
            { 0.5f }, 0, 0, 0, 0, false },
        { "waits there", Script { "PushOutElem" } + Repeat("tick", 10), {}, { 0.5f }, 0, 0, 0, 0, false },
        { "until a pop sends it on",
            Script { "PushOutElem" } + Repeat("tick", 10) + Script { "PopOutElem", "tick" }, {}, { 0.6f }, 0,
            0, 1, 0, true },
        { "to the end, where it is gone",
            Script { "PushOutElem" } + Repeat("tick", 10) + Script { "PopOutElem" } + Repeat("tick", 5), {},
            {}, 0, 0, 0, 0, false },
        { "a pop before the middle only turns it",
            Script { "PushOutElem", "tick", "PopOutElem" } + Repeat("tick", 8), {}, { 0.9f }, 0, 0, 1, 0,
            true },
        { "the most advanced moving dot is popped",
            Script { "PushOutElem", "PushOutElem", "tick", "tick", "PopOutElem" } + Repeat("tick", 3), {},
            { 0.6f, 0.5f }, 0, 0, 1, 0, true },
        { "a parked dot is popped before a moving one",
            Script { "PushOutElem" } + Repeat("tick", 5) + Script { "PushOutElem", "PopOutElem", "tick" }, {},
            { 0.6f, 0.1f }, 0, 0, 2, 0, true },
        { "push and pop out in one", { "PushPopOutElem", "tick" }, {}, { 0.1f }, 0, 0, 1, 0, true },
        { "a pop with nothing out changes nothing", { "PopOutElem" }, {}, {}, 0, 0, 0, 0, false },
        { "sixteen parked dots overflow by one",
            [] {
                std::vector<std::string> script;
                // Each dot gets five ticks, enough to park before the next push. Fifteen of them
                // are held as dots, and the sixteenth is only counted as overflow.
                for (int i = 0; i < 16; ++i)
                    script = script + Script { "PushOutElem" } + Repeat("tick", 5);
                return script;
            }(),
            {}, std::vector<float>(15, 0.5f), 0, 0, 0, 1, false },
        { "an overflowed push is popped first",
            [] {
                std::vector<std::string> script;
                for (int i = 0; i < 16; ++i)
                    script = script + Script { "PushOutElem" } + Repeat("tick", 5);
                // The pop takes the overflow from 1 to 0 and releases no parked dot, so all
                // fifteen stay at 0.5 and the timer stays off.
                return script + Script { "PopOutElem" };
            }(),
            {}, std::vector<float>(15, 0.5f), 0, 0, 0, 0, false },
        { "clear all removes every dot, parked ones too",
            Script { "PushInElem", "PushOutElem" } + Repeat("tick", 5)
                + Script { "PushOutElem", "DimFlash", "ClearAll" },
            {}, {}, 0, 0, 0, 0, true },
        { "and the next tick stops the timer",
            Script { "PushInElem", "PushOutElem" } + Repeat("tick", 5)
                + Script { "PushOutElem", "ClearAll", "tick" },
            {}, {}, 0, 0, 0, 0, false },
    };
    for (const Case& c : cases) {
        // The position checks fail inside a helper shared by all cases, so the trace is what tells
        // which case it was.
        SCOPED_TRACE(c.what);
        // The old tracker is destroyed before the new one is built. Assigning directly would build
        // the new one first, and the old one would then withdraw the "ProgressEvent" handler on
        // its way out.
        tracker.reset();
        tracker = std::make_unique<CTestTracker>();
        Run(c.script);
        ExpectPositions(In(), c.in);
        ExpectPositions(Out(), c.out);
        EXPECT_EQ(tracker->GetInNumElemsAnimating(), c.inMoving);
        EXPECT_EQ(tracker->GetInOverflow(), c.inOverflow);
        EXPECT_EQ(tracker->GetOutNumElemsAnimating(), c.outMoving);
        EXPECT_EQ(tracker->GetOutOverflow(), c.outOverflow);
        EXPECT_EQ(tracker->IsTimerRunning(), c.timerRunning);
    }
}

TEST_F(ProgressTrackerTest, ADimFlashRisesInNinthsThenGoesDarkAndIsNotRestarted)
{
    Send("DimFlash");
    EXPECT_TRUE(tracker->IsTimerRunning());
    // The event itself sets the first phase, so the level is 1/9 before any tick.
    std::vector<float> levels { tracker->GetDimFlashLevel() };
    for (int i = 0; i < 9; ++i) {
        // Sent at level 4/9. If this restarted the flash, the next levels would fall back and the
        // list would no longer match.
        if (i == 3)
            Send("DimFlash"); // runs on from where it is
        tracker->Tick();
        levels.push_back(tracker->GetDimFlashLevel());
    }
    std::vector<float> expected;
    for (int phase = 1; phase <= 9; ++phase)
        expected.push_back(static_cast<float>(phase) / 9.0f);
    // Eight ticks lead from 1/9 to 9/9 and the ninth goes to 0, which makes ten levels in all.
    expected.push_back(0.0f);
    ExpectPositions(levels, expected);
    EXPECT_FALSE(tracker->IsTimerRunning());

    // A dark tracker flashes again.
    Send("DimFlash");
    EXPECT_NEAR(tracker->GetDimFlashLevel(), 1.0f / 9.0f, kTolerance);
}

// ---- the tick ------------------------------------------------------------------------------------

TEST_F(ProgressTrackerTest, EveryTickStepsTheViewsCountModuloSix)
{
    Send("PushInElem");
    tracker->Tick(8);
    ASSERT_EQ(view.counts.size(), 8u);
    // Only the step from one count to the next is checked, for example 5 followed by 0, so the
    // test does not depend on the value the count starts from.
    for (std::size_t i = 1; i < view.counts.size(); ++i) {
        EXPECT_GE(view.counts[i], 0.0);
        EXPECT_LT(view.counts[i], 6.0);
        EXPECT_EQ(view.counts[i], static_cast<double>((static_cast<int>(view.counts[i - 1]) + 1) % 6));
    }

    // Without a view the tick still does its work.
    {
        StProgressViewOverride noView(nullptr);
        // The dot has made eight of its ten steps, so these two ticks must finish it and stop the
        // timer, although no count is recorded.
        tracker->Tick(2);
    }
    EXPECT_EQ(view.counts.size(), 8u);
    EXPECT_EQ(tracker->GetInNumElemsAnimating(), 0);
    EXPECT_FALSE(tracker->IsTimerRunning());
}

TEST_F(ProgressTrackerTest, WithoutACoreATickDoesNothing)
{
    Send("PushInElem");
    Send("DimFlash");
    // The tracker outlives the core here. The dot stays at position 0, shown as 1.0, and the flash
    // stays in its first phase.
    core.reset();
    tracker->Tick(3);
    ExpectPositions(In(), { 1.0f });
    EXPECT_EQ(tracker->GetCurDimFlashPos(), 1);
    EXPECT_TRUE(view.counts.empty());
}

TEST_F(ProgressTrackerTest, AFailingViewStopsTheCountsAndTheDotsStayWhereTheyAre)
{
    CRecordingLogSink log;
    StLogSinkOverride captured(&log);

    Run({ "PushInElem", "PushInElem", "PushOutElem", "DimFlash" });
    // The view is called after the dots have been stepped. The incoming dots therefore show 0.8
    // and 0.9 after the failing tick, one step on from 0.9 and 1.0, while the moving counts and
    // the flash are set to 0.
    view.failNext = true;
    tracker->Tick();
    EXPECT_EQ(log.Lines(), Script { "CProgressTracker::_ProcessEventTimer() caught an exception" });
    EXPECT_EQ(tracker->GetInNumElemsAnimating(), 0);
    EXPECT_EQ(tracker->GetOutNumElemsAnimating(), 0);
    EXPECT_EQ(tracker->GetCurDimFlashPos(), 0);
    EXPECT_FALSE(tracker->IsTimerRunning());
    ExpectPositions(In(), { 0.8f, 0.9f });
    ExpectPositions(Out(), { 0.1f });

    // Nothing moves until the next event.
    tracker->Tick(3);
    ExpectPositions(In(), { 0.8f, 0.9f });
    ExpectPositions(Out(), { 0.1f });
}

TEST_F(ProgressTrackerTest, ACountThatGoesNegativeIsSetBackLoggedAndStopsTheTimer)
{
    CRecordingLogSink log;
    StLogSinkOverride captured(&log);

    // Two parked dots sent on together; the failing tick forgets they move.
    Run(Script { "PushOutElem" } + Repeat("tick", 5) + Script { "PushOutElem" } + Repeat("tick", 5)
        + Script { "PopOutElem", "PopOutElem" });
    // Both dots stand at 0.5. The failing tick below still steps them to 0.6 before the count
    // drops to 0.
    EXPECT_EQ(tracker->GetOutNumElemsAnimating(), 2);
    view.failNext = true;
    tracker->Tick();
    EXPECT_EQ(tracker->GetOutNumElemsAnimating(), 0);
    // Drops the line about the caught exception, so that the later checks see only what the new
    // dot causes.
    log.Clear();

    // A new dot moves them again; both arrive in one step with a count of 1.
    Send("PushOutElem");
    tracker->Tick(3);
    EXPECT_TRUE(log.Lines().empty());
    ExpectPositions(Out(), { 0.9f, 0.9f, 0.3f });
    // Two dots finish while the count is 1, which would leave -1. The count is set to 0 and the
    // timer stops, so the third dot is left at 0.4 without being counted.
    tracker->Tick();
    EXPECT_EQ(log.Lines(), Script { "CProgressTracker out_numElemsAnimating became negative" });
    EXPECT_EQ(tracker->GetOutNumElemsAnimating(), 0);
    EXPECT_FALSE(tracker->IsTimerRunning());
    ExpectPositions(Out(), { 0.4f });
}

TEST_F(ProgressTrackerTest, TheTimerRunsWhileSomethingMovesAndThenStops)
{
    core->ExecuteCommand(CCString("ProgressEvent"),
        CXmlContainer(kXmlString, CCString("Data"), CCString("PushInElem")), false);
    ASSERT_TRUE(RunLoopUntil([&] { return tracker->GetInNumElemsAnimating() == 1; }));
    // Ten ticks of 0.05 s take about half a second, so three seconds leave room for a slow
    // machine.
    ASSERT_TRUE(RunLoopUntil([&] { return !tracker->IsTimerRunning(); }, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(In().empty());
    // Ten ticks carried the dot from 0 to the end.
    EXPECT_EQ(view.counts.size(), 10u);
    EXPECT_DOUBLE_EQ(CProgressTracker::kTickSeconds, tracker->GetInterval());
}
