/*
 * Keeps one process-wide counter with the cause of its last step, and notifies observers after
 * each step.
 */
#include "client/ConnectionEpoch.h"

#include "foundation/Observable.h"

namespace {

std::uint64_t gEpoch = 1;
EConnectionEpochCause gCause = EConnectionEpochCause::kConnectionEnded;

} // namespace

std::uint64_t CurrentConnectionEpoch()
{
    return gEpoch;
}

void AdvanceConnectionEpoch(EConnectionEpochCause cause)
{
    ++gEpoch;
    gCause = cause;
    // Told last, so an observer that reads the number or cause gets the new values.
    ConnectionEpochObservable().NotifyChanged(kConnectionEpochKey);
}

EConnectionEpochCause LastConnectionEpochCause()
{
    return gCause;
}

CObservable& ConnectionEpochObservable()
{
    static CObservable* observable = new CObservable; // outlives every window at exit
    return *observable;
}
