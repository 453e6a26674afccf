/*
 * Hands texts from calling threads to one worker thread through a locked queue. Speak appends and
 * wakes the thread; CheckForEvents reports the event bit while texts wait, and each ProcessThread
 * pass takes at most one text, waits out earlier speech and starts it. The lock is never held
 * while waiting or calling the synthesizer.
 */
#include "client/Speech.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

ISpeechSynthesizer::~ISpeechSynthesizer() = default;

CSpeakMgr::CSpeakMgr()
    : CSpeakMgr(OpenEspeakSynthesizer())
{
}

// mChannel is declared before mChannelOpen, so it already owns the synthesizer when the null test
// runs.
CSpeakMgr::CSpeakMgr(std::unique_ptr<ISpeechSynthesizer> synthesizer, uint32_t busyPollMs)
    : CCThread(0, false)
    , mChannel(std::move(synthesizer))
    , mChannelOpen(mChannel != nullptr)
    , mBusyPollMs(busyPollMs)
{
}

CSpeakMgr::~CSpeakMgr()
{
    // The loop calls our overrides, so it must end before our members go.
    Stop(false);
    if (mChannel) {
        // An exception leaving a destructor would end the program.
        try {
            mChannel->Cancel();
        } catch (...) {
            LogCurrentException("~CSpeakMgr");
        }
        mChannel.reset();
    }
    StAcquireMutex hold(mQueueLock);
    mQueue.clear();
}

void CSpeakMgr::Speak(const CCString& text, bool dropQueued)
{
    if (!mChannelOpen || text.IsEmpty())
        return;
    {
        StAcquireMutex hold(mQueueLock);
        if (dropQueued) {
            mQueue.clear();
            // Counted even when the queue was empty, because the thread may hold a text already
            // taken from it.
            ++mDropCount;
        }
        mQueue.push_back(text);
    }
    Wake();
}

size_t CSpeakMgr::GetQueuedCount()
{
    StAcquireMutex hold(mQueueLock);
    return mQueue.size();
}

uint64_t CSpeakMgr::CheckForEvents(uint32_t mask)
{
    if ((mask & kSpeechQueuedEvent) == 0)
        return 0;
    StAcquireMutex hold(mQueueLock);
    return mQueue.empty() ? 0 : kSpeechQueuedEvent;
}

void CSpeakMgr::ProcessThread(bool)
{
    if (mChannelOpen)
        _SpeakNext();
}

void CSpeakMgr::_SpeakNext()
{
    CCString text;
    uint64_t dropMark;
    {
        StAcquireMutex hold(mQueueLock);
        if (mQueue.empty())
            return;
        text = std::move(mQueue.front());
        mQueue.pop_front();
        // Read under the same lock as the pop, so no discard slips between them. With a mark of 3,
        // a discarding Speak makes the count 4: the held text is abandoned and the new one stays
        // queued.
        dropMark = mDropCount;
    }

    // Let earlier speech finish first. The text stays ours while we wait; a
    // Speak that discards the waiting texts discards it as well.
    while (mChannel->IsBusy()) {
        if (WaitForEvent(mBusyPollMs, 0) == kWaitStopRequested)
            return;
        StAcquireMutex hold(mQueueLock);
        if (mDropCount != dropMark)
            return;
    }

    // A discard arriving after the last check no longer stops this text.
    if (mChannel->Speak(text) != 0)
        LogErrorF("unable to speak text");
}
