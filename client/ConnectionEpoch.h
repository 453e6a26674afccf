#pragma once

// Which connection a window was opened on. The number changes whenever the
// mirrored database goes away: a disconnect, a new synchronisation (a new
// connection or a switched database), a failed one. A window that edits the
// server's data records it when it opens and closes without writing when it
// changes, so one server's edits never reach another. Main thread only.

#include <cstdint>

class CObservable;

inline constexpr char kConnectionEpochKey[] = "connectionEpoch";

std::uint64_t CurrentConnectionEpoch();
// Tells kConnectionEpochKey on ConnectionEpochObservable().
void AdvanceConnectionEpoch();
CObservable& ConnectionEpochObservable();
