#pragma once

// The speech manager: speaks texts aloud one after the other on a worker
// thread of its own, so that no caller waits for speech.
//
// The synthesizer sits behind ISpeechSynthesizer: espeak-ng in the program,
// a scripted fake in tests. A text is taken off the queue when the thread
// picks it up, so a later Speak(text, true) can only discard texts that are
// still waiting (including one the thread holds while another speech is
// still playing), never a newer text in place of an older one.

#include "foundation/CCString.h"
#include "foundation/Mutex.h"
#include "foundation/Thread.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class ISpeechSynthesizer
{
public:
    virtual ~ISpeechSynthesizer();
    // Whether any speech of this process is still being produced or played.
    virtual bool IsBusy() = 0;
    // Starts speaking the text and returns once speech has started: 0, or an
    // error code of the synthesizer.
    virtual int Speak(const CCString& text) = 0;
    // Stops any speech at once.
    virtual void Cancel() = 0;
};

// espeak-ng playing on the default audio device, with the default voice.
// Null when the engine cannot be set up (no voice data, no audio output, or
// the engine already runs in memory mode in this process).
std::unique_ptr<ISpeechSynthesizer> OpenEspeakSynthesizer();

// Synthesizes the text with espeak-ng into memory (16-bit mono samples at
// the returned rate), without any audio device. False when the engine
// cannot be set up or synthesis fails. The engine of a process runs either
// in this mode or for playback, whichever is asked for first.
bool EspeakSynthesizeToMemory(const CCString& text, std::vector<int16_t>& samples, int& sampleRate);

class CSpeakMgr : public CCThread
{
public:
    // The event bit that CheckForEvents reports while texts are queued.
    static constexpr uint64_t kSpeechQueuedEvent = 8;

    // Opens espeak-ng for playback; without it the manager ignores every text.
    CSpeakMgr();
    // Speaks through the given synthesizer (null: ignores every text).
    // busyPollMs: how long each wait for a busy synthesizer lasts.
    explicit CSpeakMgr(std::unique_ptr<ISpeechSynthesizer> synthesizer, uint32_t busyPollMs = 1000);
    // Stops and joins the thread, stops speech and drops every queued text.
    ~CSpeakMgr() override;

    // Queues the text (after discarding the waiting texts when dropQueued is
    // set) and wakes the thread. An empty text, or no synthesizer: nothing.
    // Callable from any thread.
    void Speak(const CCString& text, bool dropQueued);

    bool IsChannelOpen() const { return mChannelOpen; }
    // Texts waiting in the queue (not counting one the thread holds).
    size_t GetQueuedCount();

protected:
    void ProcessThread(bool lastWaitTimedOut) override;
    uint64_t CheckForEvents(uint32_t mask) override;

private:
    void _SpeakNext();

    std::unique_ptr<ISpeechSynthesizer> mChannel;
    // Fixed at construction, so read without a lock.
    const bool mChannelOpen;
    CCMonitorMutex mQueueLock; // guards mQueue and mDropCount
    std::deque<CCString> mQueue;
    // How many times Speak discarded the waiting texts; the thread compares
    // it to learn that the text it holds was discarded too.
    uint64_t mDropCount = 0;
    const uint32_t mBusyPollMs;
};
