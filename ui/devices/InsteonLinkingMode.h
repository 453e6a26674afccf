#pragma once

// The interface's linking (or unlinking) mode as one window turned it on.
// However that window ends (closed, its sheet ended, the connection's data
// gone), the mode it started is stopped, once: the server would otherwise stay
// in linking mode with nothing left to stop it. When the database switches the
// server still listens, so the stop goes out then; a connection that is gone
// takes the mode with it, and the stop never reaches the server reached next.
//
// Main thread only.

#include "foundation/Observable.h"

#include <functional>

class CXmlContainer;

class CInsteonLinkingMode
{
public:
    // changed: told when IsOn changes (not from the destructor).
    explicit CInsteonLinkingMode(std::function<void()> changed = {});
    ~CInsteonLinkingMode();
    CInsteonLinkingMode(const CInsteonLinkingMode&) = delete;
    CInsteonLinkingMode& operator=(const CInsteonLinkingMode&) = delete;

    // Sends the command that turns a mode on ("InsteonStartLinkingMode",
    // "InsteonStartUnlinkingMode"); the mode is on once it is sent. A failure
    // is logged under the context: false.
    bool Start(const char* command, const CXmlContainer& data, const char* context);
    // The user's stop: sent whether or not this window turned the mode on;
    // the mode is off. A failure is logged under the context.
    void Stop(const char* context);
    // The window ends: the mode it turned on is stopped while the connection
    // stands; nothing else.
    void End();
    bool IsOn() const { return mOn; }

private:
    void _SetOn(bool on);
    void _SendStop(const char* context);

    std::function<void()> mChanged;
    bool mOn = false;
    CObservation mConnectionObservation;
};
