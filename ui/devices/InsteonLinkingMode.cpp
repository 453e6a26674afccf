#include "ui/devices/InsteonLinkingMode.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"

#include <utility>

namespace {

constexpr std::uint32_t kCommandTimeoutSec = 10;

// The window whose mode the interface is in; null when none is.
CInsteonLinkingMode* gHolder = nullptr;

} // namespace

CInsteonLinkingMode::CInsteonLinkingMode(std::function<void()> changed)
    : mChanged(std::move(changed))
{
}

CInsteonLinkingMode::~CInsteonLinkingMode()
{
    // A window deleted without its release: its mode is stopped all the same.
    mChanged = nullptr;
    End();
}

bool CInsteonLinkingMode::Start(const char* command, const CXmlContainer& data, const char* context)
{
    try {
        CAppCore::SendCommand(command, data, false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString(context));
        return false;
    }
    // The new mode replaces the one another window started: that window has
    // nothing left to stop.
    if (gHolder && gHolder != this)
        gHolder->_SetOn(false);
    // The mode ends with the data of the connection it was started on, even
    // when its window outlives them.
    if (!mConnectionObservation.IsActive())
        mConnectionObservation
            = ConnectionEpochObservable().Observe(kConnectionEpochKey, [this](const std::string&) { End(); });
    _TimeFrom(data);
    _SetOn(true);
    return true;
}

void CInsteonLinkingMode::_TimeFrom(const CXmlContainer& data)
{
    mTimeUp.reset();
    const std::int64_t seconds = data.IsDict() ? data.GetDict().Get(CCString("Duration")).GetLong() : 0;
    IRunLoop* loop = GetMainRunLoop();
    if (seconds <= 0 || !loop)
        return;
    // The server ends such a mode by itself and says nothing of it.
    mTimeUp = loop->CreateTimer(static_cast<std::uint64_t>(seconds) * 1000, false, [this] { _SetOn(false); });
}

void CInsteonLinkingMode::Stop(const char* context)
{
    if (gHolder && gHolder != this)
        gHolder->_SetOn(false);
    _SetOn(false);
    _SendStop(context);
}

void CInsteonLinkingMode::StopUnlessHeldElsewhere(const char* context)
{
    if (gHolder && gHolder != this)
        return;
    Stop(context);
}

void CInsteonLinkingMode::End()
{
    if (!mOn)
        return;
    _SetOn(false);
    // A lost connection cannot take the stop, and the next one reaches a
    // server that never heard the start. A connection that stands takes it,
    // the server silent for a moment included.
    if (CClientMgr::IsConnected(false))
        _SendStop("SendingStopLinkingMode");
}

void CInsteonLinkingMode::_SendStop(const char* context)
{
    try {
        CAppCore::SendCommand("InsteonStopLinkingMode", CCString(), false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString(context));
    }
}

void CInsteonLinkingMode::_SetOn(bool on)
{
    if (on) {
        gHolder = this;
    } else {
        if (gHolder == this)
            gHolder = nullptr;
        mConnectionObservation.Reset();
        mTimeUp.reset();
    }
    if (mOn == on)
        return;
    mOn = on;
    if (mChanged)
        mChanged();
}
