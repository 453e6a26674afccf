/*
 * Runs a subclass's periodic work from a repeating run loop timer. StartTimer creates the timer,
 * each firing goes through _TimerCallback to the subclass's tick, and dropping the timer object
 * stops it.
 */
#include "client/EventTimer.h"

#include "foundation/CCError.h"

#include <cmath>
#include <cstdint>

namespace {

uint64_t IntervalMilliseconds(double seconds)
{
    // Written as a negation so that NaN, like zero and negatives, gives 1 ms; a tiny 0.0004 s
    // rounds to 0 and is raised to 1 below.
    if (!(seconds > 0.0))
        return 1;
    const double ms = std::round(seconds * 1000.0);
    return ms < 1.0 ? 1 : ms > 1e12 ? static_cast<uint64_t>(1e12) : static_cast<uint64_t>(ms);
}

} // namespace

CEventTimer::CEventTimer(double intervalSeconds, bool startNow)
    : mInterval(intervalSeconds)
    , mRunLoop(GetMainRunLoop())
{
    if (startNow)
        StartTimer(false);
}

CEventTimer::~CEventTimer()
{
    try {
        *mAlive = false;
        StopTimer();
        mRunLoop = nullptr;
    } catch (...) {
        LogCurrentException("~CEventTimer");
    }
}

void CEventTimer::StartTimer(bool restart)
{
    if (mTimer && !restart)
        return;
    mTimer.reset();
    if (!mRunLoop)
        ThrowError(kUnexpectedNullError, "no run loop for the event timer");
    mTimer = mRunLoop->CreateTimer(IntervalMilliseconds(mInterval), true, [this] { _TimerCallback(); });
}

void CEventTimer::StopTimer()
{
    mTimer.reset();
}

void CEventTimer::_TimerCallback() noexcept
{
    // A tick that runs a nested loop (a modal window) must not be entered
    // again by the firings during it.
    if (mBusy)
        return;
    mBusy = true;
    // This copy outlives the object, so the flag can still be read after a tick has deleted it.
    const std::shared_ptr<bool> alive = mAlive;
    try {
        _ProcessEventTimer();
    } catch (...) {
        LogCurrentException("EventTimerCallback");
    }
    if (*alive)
        mBusy = false;
}
