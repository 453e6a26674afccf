// ui/kit: what a window checks after a nested modal run.
//
// An alert, a sub-dialog or a menu's pop-up loop runs the event loop: during
// it the connection can drop or the server can switch its database, which
// releases the window and may delete its controller. Take a guard before the
// run and ask Alive() after it, before touching a member or sending.
#pragma once

#include "client/ConnectionEpoch.h"
#include "ui/kit/WindowController.h"

#include <QPointer>

#include <cstdint>

class CModalGuard
{
public:
    explicit CModalGuard(CWindowController* controller)
        : mController(controller)
        , mEpoch(CurrentConnectionEpoch())
    {
    }

    // The controller still exists, is not released, and the connection did
    // not change during the run (a controller that was never bound, such as
    // an editor embedded in another, is judged by that alone).
    bool Alive() const
    {
        return mController && !mController->IsReleased() && CurrentConnectionEpoch() == mEpoch;
    }
    explicit operator bool() const { return Alive(); }

private:
    QPointer<CWindowController> mController;
    std::uint64_t mEpoch;
};
