#pragma once

// The interface's linking (or unlinking) mode as one window turned it on.
// However that window ends (closed, its sheet ended, the connection's data
// gone), the mode it started is stopped, once: the server would otherwise stay
// in linking mode with nothing left to stop it. When the database switches the
// server still listens, so the stop goes out then; a connection that is gone
// takes the mode with it, and the stop never reaches the server reached next.
//
// The interface has one mode (the stop names none), so the window that
// started it last holds it: a start elsewhere takes it over, and a stop from
// any window ends it. The server tells nothing when a mode ends by itself; a
// mode started with a "Duration" (seconds) is over once that time is up. A
// window whose mode is over, or taken, stops nothing at its end.
//
// Main thread only.

#include "foundation/Observable.h"

#include <functional>
#include <memory>

class CXmlContainer;
class IRunLoopTimer;

class CInsteonLinkingMode
{
public:
    // changed: told when IsOn changes (not from the destructor), also when
    // another window's start or stop ends this one's mode.
    explicit CInsteonLinkingMode(std::function<void()> changed = {});
    ~CInsteonLinkingMode();
    CInsteonLinkingMode(const CInsteonLinkingMode&) = delete;
    CInsteonLinkingMode& operator=(const CInsteonLinkingMode&) = delete;

    // Sends the command that turns a mode on ("InsteonStartLinkingMode",
    // "InsteonStartUnlinkingMode"); the mode is on, and this window's, once
    // it is sent. A failure is logged under the context: false.
    bool Start(const char* command, const CXmlContainer& data, const char* context);
    // The user's stop: sent whether or not this window turned the mode on;
    // no window's mode is on afterwards. A failure is logged under the context.
    void Stop(const char* context);
    // The user's stop unless another window holds the mode: a window that
    // stops the interface's mode when it closes leaves another's alone.
    void StopUnlessHeldElsewhere(const char* context);
    // The window ends: the mode it holds is stopped while the connection
    // stands; nothing else.
    void End();
    bool IsOn() const { return mOn; }

private:
    void _SetOn(bool on);
    void _SendStop(const char* context);
    void _TimeFrom(const CXmlContainer& data);

    std::function<void()> mChanged;
    bool mOn = false;
    CObservation mConnectionObservation;
    std::unique_ptr<IRunLoopTimer> mTimeUp;
};
