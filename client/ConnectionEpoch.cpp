#include "client/ConnectionEpoch.h"

#include "foundation/Observable.h"

namespace {

std::uint64_t gEpoch = 1;

} // namespace

std::uint64_t CurrentConnectionEpoch()
{
    return gEpoch;
}

void AdvanceConnectionEpoch()
{
    ++gEpoch;
    ConnectionEpochObservable().NotifyChanged(kConnectionEpochKey);
}

CObservable& ConnectionEpochObservable()
{
    static CObservable* observable = new CObservable; // outlives every window at exit
    return *observable;
}
