#pragma once

// The base of objects that do periodic work on the main run loop (the
// application edge, the log and about window owners, the progress tracker).
// A subclass supplies one tick, _ProcessEventTimer; the base owns a repeating
// timer that calls it, never twice at the same time, and keeps every
// exception inside. The timer also fires during modal loops. Used only on the
// main run loop's thread.

#include "foundation/RunLoop.h"

#include <memory>

class CEventTimer
{
public:
    // With startNow, starts the timer at once (as StartTimer(false)).
    CEventTimer(double intervalSeconds, bool startNow);
    virtual ~CEventTimer();
    CEventTimer(const CEventTimer&) = delete;
    CEventTimer& operator=(const CEventTimer&) = delete;

    // Starts a repeating timer whose first tick is one interval from now. A
    // running timer goes on unchanged unless restart is set, which begins a
    // new interval from now. "UnexpectedNullError" without a main run loop.
    void StartTimer(bool restart);
    void StopTimer();
    bool IsTimerRunning() const { return mTimer != nullptr; }
    double GetInterval() const { return mInterval; }

protected:
    // One tick of the subclass's work.
    virtual void _ProcessEventTimer() = 0;

private:
    void _TimerCallback() noexcept;

    const double mInterval;
    bool mBusy = false;
    IRunLoop* mRunLoop;
    std::unique_ptr<IRunLoopTimer> mTimer;
    // Cleared by the destructor, so a tick that deletes its own timer object
    // is not followed by a write into it.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
