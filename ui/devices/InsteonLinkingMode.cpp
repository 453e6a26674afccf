#include "ui/devices/InsteonLinkingMode.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"

#include <utility>

namespace {

constexpr std::uint32_t kCommandTimeoutSec = 10;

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
    // The mode ends with the data of the connection it was started on, even
    // when its window outlives them.
    if (!mConnectionObservation.IsActive())
        mConnectionObservation
            = ConnectionEpochObservable().Observe(kConnectionEpochKey, [this](const std::string&) { End(); });
    _SetOn(true);
    return true;
}

void CInsteonLinkingMode::Stop(const char* context)
{
    _SetOn(false);
    _SendStop(context);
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
    if (!on)
        mConnectionObservation.Reset();
    if (mOn == on)
        return;
    mOn = on;
    if (mChanged)
        mChanged();
}
