/*
 * Runs the speech queue of CSpeakMgr against a fake synthesizer, and separately checks that eSpeak
 * puts audible samples into memory. The manager's thread and the test meet in one SSynthState: the
 * test sets flags that block, delay or fail speech, and the fake records which texts arrived.
 * Flags that must hold from the first text are set before Start creates the thread. Most results
 * are awaited through the condition variable; fixed sleeps serve to let the thread settle or to
 * show that nothing more happens.
 */
#include "client/Speech.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the fake synthesizer saw and how it behaves; shared with the test.
struct SSynthState
{
    // Guards the fields below, which the manager's thread and the test both use.
    std::mutex lock;
    // Serves both directions, the test waiting for progress and Speak waiting for its release. It
    // is therefore signalled with notify_all, as notify_one could wake the wrong waiter.
    std::condition_variable changed;
    std::vector<std::string> spoken;
    bool busy = false; // another program is speaking
    bool holdSpeak = false; // Speak blocks until released
    // True while Speak holds a text, so a test can wait until the text has really left the queue.
    bool inSpeak = false;
    int failures = 0; // the next n texts fail
    bool cancelled = false;

    // Takes a pointer to a bool member, so one method can change any of the flags under the lock
    // and wake the waiters.
    void Set(bool SSynthState::*flag, bool value)
    {
        std::lock_guard<std::mutex> hold(lock);
        this->*flag = value;
        changed.notify_all();
    }
    // The predicate runs with the lock held, so it reads the fields directly; calling Spoken or
    // Set in it would lock the mutex twice. Returns false if the predicate still fails at the time
    // limit.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, limit, pred);
    }
    std::vector<std::string> Spoken()
    {
        std::lock_guard<std::mutex> hold(lock);
        return spoken;
    }
};

class CFakeSynthesizer : public ISpeechSynthesizer
{
public:
    // The state is shared because the manager owns the synthesizer, and the test still reads the
    // state after the manager is deleted.
    explicit CFakeSynthesizer(std::shared_ptr<SSynthState> state)
        : mState(std::move(state))
    {
    }
    bool IsBusy() override
    {
        std::lock_guard<std::mutex> hold(mState->lock);
        return mState->busy;
    }
    int Speak(const CCString& text) override
    {
        std::unique_lock<std::mutex> hold(mState->lock);
        mState->inSpeak = true;
        mState->changed.notify_all();
        // Waiting releases the lock, so the test can clear holdSpeak meanwhile.
        mState->changed.wait(hold, [&] { return !mState->holdSpeak; });
        mState->inSpeak = false;
        // Recorded before the outcome is decided, so a text that fails also appears in the list.
        mState->spoken.push_back(text.GetStdString());
        mState->changed.notify_all();
        if (mState->failures > 0) {
            --mState->failures;
            return -40;
        }
        return 0;
    }
    // Only notes the call; it does not release a Speak that is held by holdSpeak.
    void Cancel() override { mState->Set(&SSynthState::cancelled, true); }

private:
    std::shared_ptr<SSynthState> mState;
};

// Locked because lines may arrive from the manager's thread while the test searches them.
class CRecordingSink : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.push_back(line.GetStdString());
    }
    // Matches a whole line, not a part of one.
    bool Has(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(mLock);
        return std::find(mLines.begin(), mLines.end(), text) != mLines.end();
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
};

class SpeakMgrTest : public ::testing::Test
{
protected:
    std::unique_ptr<CSpeakMgr> Start()
    {
        auto mgr = std::make_unique<CSpeakMgr>(std::make_unique<CFakeSynthesizer>(mState), 10);
        mgr->StartNewThread(true);
        return mgr;
    }
    // Waits for enough texts and then compares the whole list, so order counts and an extra text
    // fails. A text that comes later is not seen, which is why some tests sleep and look again.
    bool SpokenAre(const std::vector<std::string>& texts)
    {
        return mState->WaitFor([&] { return mState->spoken.size() >= texts.size(); })
            && mState->Spoken() == texts;
    }

    std::shared_ptr<SSynthState> mState = std::make_shared<SSynthState>();
};

TEST_F(SpeakMgrTest, SpeaksTextsInOrderAndSkipsEmptyOnes)
{
    auto mgr = Start();
    EXPECT_TRUE(mgr->IsChannelOpen());
    mgr->Speak("one", false);
    mgr->Speak("", false);
    mgr->Speak("two", false);
    EXPECT_TRUE(SpokenAre({ "one", "two" }));
    // Gives a wrongly queued empty text time to be spoken.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(mState->Spoken().size(), 2u);
    EXPECT_EQ(mgr->GetQueuedCount(), 0u);
}

TEST_F(SpeakMgrTest, WithoutSynthesizerEveryTextIsIgnored)
{
    CSpeakMgr mgr(nullptr, 10);
    mgr.StartNewThread(true);
    EXPECT_FALSE(mgr.IsChannelOpen());
    mgr.Speak("ignored", false);
    // Without a synthesizer nothing would ever empty the queue, so the text must not be queued at
    // all.
    EXPECT_EQ(mgr.GetQueuedCount(), 0u);
}

TEST_F(SpeakMgrTest, WaitsWhileAnotherProgramSpeaksThenSpeaksInOrder)
{
    mState->Set(&SSynthState::busy, true);
    auto mgr = Start();
    mgr->Speak("first", false);
    mgr->Speak("second", false);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(mState->Spoken().empty());
    mState->Set(&SSynthState::busy, false);
    EXPECT_TRUE(SpokenAre({ "first", "second" }));
}

TEST_F(SpeakMgrTest, DropQueuedDiscardsWaitingTextsOnly)
{
    // "first" is held by the thread while another program speaks; it and the
    // queued ones are still waiting, so all of them go.
    mState->Set(&SSynthState::busy, true);
    auto mgr = Start();
    mgr->Speak("first", false);
    mgr->Speak("second", false);
    mgr->Speak("third", false);
    // Lets the thread take "first" from the queue, so that the drop has to reach a text it already
    // holds.
    std::this_thread::sleep_for(50ms);
    mgr->Speak("urgent", true);
    // Only "urgent" is left; a count above 1 would mean that an older text survived.
    EXPECT_EQ(mgr->GetQueuedCount(), 1u);
    mState->Set(&SSynthState::busy, false);
    EXPECT_TRUE(SpokenAre({ "urgent" }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(mState->Spoken(), std::vector<std::string> { "urgent" });
}

TEST_F(SpeakMgrTest, DropQueuedWhileATextIsBeingSpokenKeepsTheNewText)
{
    // The text being spoken goes on; the new text must not be taken for it.
    mState->Set(&SSynthState::holdSpeak, true);
    auto mgr = Start();
    mgr->Speak("playing", false);
    // Without this wait "playing" could still be in the queue and would be dropped with the rest.
    ASSERT_TRUE(mState->WaitFor([&] { return mState->inSpeak; }));
    mgr->Speak("waiting", false);
    mgr->Speak("urgent", true);
    mState->Set(&SSynthState::holdSpeak, false);
    EXPECT_TRUE(SpokenAre({ "playing", "urgent" }));
}

TEST_F(SpeakMgrTest, ASpeakingErrorIsLoggedAndTheNextTextStillSpoken)
{
    // Declared before the override, so the sink outlives the period in which log lines are sent to
    // it.
    CRecordingSink sink;
    StLogSinkOverride useSink(&sink);
    // Set without the lock, which is possible only because the thread does not exist yet.
    mState->failures = 1;
    auto mgr = Start();
    mgr->Speak("fails", false);
    mgr->Speak("works", false);
    EXPECT_TRUE(SpokenAre({ "fails", "works" }));
    mgr.reset();
    EXPECT_TRUE(sink.Has("unable to speak text"));
}

TEST_F(SpeakMgrTest, DeletingTheManagerDropsWaitingTextsAndStopsSpeech)
{
    mState->Set(&SSynthState::busy, true);
    auto mgr = Start();
    mgr->Speak("never", false);
    mgr->Speak("spoken", false);
    std::this_thread::sleep_for(30ms);
    mgr.reset();
    EXPECT_TRUE(mState->Spoken().empty());
    // Cancel is expected although no text had reached Speak.
    EXPECT_TRUE(mState->cancelled);
}

TEST(EspeakTest, SynthesizesIntoMemory)
{
    std::vector<int16_t> samples;
    int rate = 0;
    ASSERT_TRUE(EspeakSynthesizeToMemory("Orvane Server is ready.", samples, rate));
    // The rate is an output, and the length check below turns it into a duration: at 22050, for
    // example, a tenth of a second is 2205 samples.
    EXPECT_GT(rate, 8000);
    // Clearly more than a click: over a tenth of a second of sound.
    EXPECT_GT(samples.size(), static_cast<size_t>(rate / 10));
    // Compares by size without sign, since the loudest sample may be negative. The widening to int
    // keeps the absolute value of -32768 in range.
    const auto loudest = std::max_element(samples.begin(), samples.end(),
        [](int16_t a, int16_t b) { return std::abs(int(a)) < std::abs(int(b)); });
    // Silence of the right length would pass the checks above, so one sample must be clearly loud.
    EXPECT_GT(std::abs(int(*loudest)), 1000);

    // A longer text gives longer speech.
    std::vector<int16_t> longer;
    ASSERT_TRUE(EspeakSynthesizeToMemory(
        "Orvane Server is ready. All devices are on, and the garden lights go off at midnight.", longer,
        rate));
    EXPECT_GT(longer.size(), samples.size() * 2);
}

} // namespace
