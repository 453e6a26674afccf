#pragma once

// Which connection a window was opened on. The number changes whenever the
// mirrored database goes away: a disconnect or a lost connection, a switched
// database, a failed synchronisation. A connection's first synchronisation
// leaves it: nothing was mirrored since the last change. A window that edits
// the server's data records it when it opens and closes without writing when
// it changes, so one server's edits never reach another. Main thread only.

#include <cstdint>

class CObservable;

inline constexpr char kConnectionEpochKey[] = "connectionEpoch";

// Why the number changed last, for what the windows closed by it tell.
enum class EConnectionEpochCause {
    kConnectionEnded, // a disconnect, a lost connection, a failed synchronisation
    kDatabaseSwitched, // the server switched its database
    kSynchronisedAgain, // the client loaded the server's data anew
};

std::uint64_t CurrentConnectionEpoch();
// Tells kConnectionEpochKey on ConnectionEpochObservable().
void AdvanceConnectionEpoch(EConnectionEpochCause cause = EConnectionEpochCause::kConnectionEnded);
EConnectionEpochCause LastConnectionEpochCause();
CObservable& ConnectionEpochObservable();

// Noted by a queue before it runs an entry that may wait on the user (an
// alert stays until read): once the number has moved on, what was queued for
// the earlier connection goes no further.
class CConnectionEpochNote
{
public:
    CConnectionEpochNote()
        : mEpoch(CurrentConnectionEpoch())
    {
    }
    bool MovedOn() const { return CurrentConnectionEpoch() != mEpoch; }
    std::uint64_t Epoch() const { return mEpoch; }

private:
    std::uint64_t mEpoch;
};
