// The twenty handlers the core registers: broadcasts from the server and the
// connection manager's local notices, each a thin translation from a payload
// to a call on the edge, the core, the settings or a window.

#include "client/AppCore.h"
#include "client/AppCoreHost.h"

#include "client/AppEdge.h"
#include "client/AppShell.h"
#include "client/ClientMgr.h"
#include "client/ClientSettings.h"
#include "client/Keychain.h"
#include "client/PluginStatus.h"
#include "foundation/CommandHandler.h"
#include "foundation/Thread.h"

#include <cstdint>
#include <functional>

namespace {

// Lets a handler look up keys without testing the payload's shape first: anything that is not a
// dictionary reads as the empty one. The result is a reference, so use it only while the payload
// lives.
const CXmlDict& _Dict(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

// Can be null, so each caller tests the pointer before passing a notice on.
IAppShell* _Shell()
{
    return GetAppShell();
}

// Null until the edge's constructor has finished and again once its destructor is done. While the
// destructor is still taking the core down the edge is found here, which is why
// _HandleConnectionState also asks whether it is shutting down.
CAppEdge* _Edge()
{
    return CAppEdge::GetInstance();
}

} // namespace

// Walks one table and registers the same kind of closure for each row, so a new notice needs a row
// and a method of the THandler signature. The closures hold a bare this: none may be called once
// the core is gone.
void CAppCore::_RegisterHandlers()
{
    using THandler = void (CAppCore::*)(const CCString&, const CXmlContainer&);
    struct SHandler
    {
        const char* name;
        THandler method;
    };
    // The name is the key a notice is found by, so it must match the sender's spelling exactly.
    // Handlers that have no use for the name or the payload still take both, because each row
    // stores the same pointer type.
    static const SHandler kHandlers[] = {
        { "UpdatedTimeInfo", &CAppCore::_HandleUpdatedTimeInfo },
        { "InterfaceStatusChanged", &CAppCore::_HandleInterfaceStatusChanged },
        { "PluginStatusChanged", &CAppCore::_HandlePluginStatusChanged },
        { "PluginStatusListChanged", &CAppCore::_HandlePluginStatusListChanged },
        { "PluginFirstLaunch", &CAppCore::_HandlePluginFirstLaunch },
        { "ServerStatusChanged", &CAppCore::_HandleServerStatusChanged },
        { "InsteonSyncStateChanged", &CAppCore::_HandleInsteonSyncStateChanged },
        { "InsteonEnrollmentAddressReceived", &CAppCore::_HandleInsteonEnrollmentAddressReceived },
        { "InsteonEnrollmentIdRequestReply", &CAppCore::_HandleInsteonEnrollmentIdRequestReply },
        { "InsteonDeviceInitialized", &CAppCore::_HandleInsteonDeviceInitialized },
        { "InsteonRawReadState", &CAppCore::_HandleInsteonRawReadState },
        { "InsteonRawWriteState", &CAppCore::_HandleInsteonRawWriteState },
        { "DisplayErrorDialog", &CAppCore::_HandleDisplayErrorDialog },
        { "RestrictedToLocalClients", &CAppCore::_HandleRestrictedToLocalClients },
        { "AuthenState", &CAppCore::_HandleAuthenState },
        { "ConnectionState", &CAppCore::_HandleConnectionState },
        { "VersionUpdateAvailable", &CAppCore::_HandleVersionUpdateAvailable },
        { "ServerInitialized", &CAppCore::_HandleServerInitialized },
        { "UploadComplete", &CAppCore::_HandleUploadComplete },
        { "SwitchedDatabase", &CAppCore::_HandleSwitchedDatabase },
    };
    for (const SHandler& handler : kHandlers) {
        // A copy, so that the closure keeps the member pointer itself and not a reference to the
        // loop's row.
        const THandler method = handler.method;
        RegisterCommandHandler(
            handler.name, this,
            [this, method](const CCString& name, const CXmlContainer& data) { (this->*method)(name, data); },
            false, true);
    }
}

void CAppCore::_HandleUpdatedTimeInfo(const CCString&, const CXmlContainer& data)
{
    const CXmlDict& dict = _Dict(data);
    // Mind the order: the edge takes sunset before sunrise, and with four numbers in a row a swap
    // would compile. With a current time of 1000 and a next trigger at 1090 it shows a wait of 90;
    // a next trigger of 0 blanks that field, and one already past shows a wait of 0.
    if (CAppEdge* edge = _Edge())
        edge->UpdateTimeInfo(dict.GetULong(CCString("CurrentTime")),
            dict.GetULong(CCString("NextTriggerTime")), dict.GetULong(CCString("NextSunsetTime")),
            dict.GetULong(CCString("NextSunriseTime")));
}

// The core keeps its own copy of the list and updates it even when there is no edge to show it.
// The edge is given a pointer to that member, not to the payload.
void CAppCore::_HandleInterfaceStatusChanged(const CCString&, const CXmlContainer& data)
{
    // A payload that is not a list empties the kept one, so no old status stays behind.
    if (data.IsVector())
        mInterfaceStatusList = data.GetVector();
    else
        mInterfaceStatusList.Clear();
    if (CAppEdge* edge = _Edge())
        edge->UpdateInterfaceStatusUI(&mInterfaceStatusList);
}

void CAppCore::_HandlePluginStatusChanged(const CCString&, const CXmlContainer& data)
{
    // Wraps the single status in a list of one, so that it takes the same road as the full list
    // below; the flag false tells the two apart. The list is a local, so its address is good only
    // during the call.
    CXmlVector list(CCString("Data"));
    list.Append(data);
    if (CAppEdge* edge = _Edge())
        edge->UpdatePluginStatusUI(&list, false);
}

void CAppCore::_HandlePluginStatusListChanged(const CCString&, const CXmlContainer& data)
{
    // A payload of another shape counts as an empty list and is still passed on as the full one.
    const CXmlVector& list = data.IsVector() ? data.GetVector() : CXmlVector::GetEmptyVector();
    if (CAppEdge* edge = _Edge())
        edge->UpdatePluginStatusUI(&list, true);
}

void CAppCore::_HandlePluginFirstLaunch(const CCString&, const CXmlContainer& data)
{
    const CPlugin plugin(data);
    // Both must hold: a first launch with no configuration to show opens no dialog.
    if (plugin.IsPluginFirstLaunch() && plugin.PluginConfigExists()) {
        if (CAppEdge* edge = _Edge())
            edge->RunPluginConfigDialog(plugin);
    }
}

// One payload feeds two displays: the floating busy window and the progress text. The edge skips
// the first when that window does not exist, but the progress text is set all the same.
void CAppCore::_HandleServerStatusChanged(const CCString&, const CXmlContainer& data)
{
    const CXmlDict& dict = _Dict(data);
    CAppEdge* edge = _Edge();
    if (edge == nullptr)
        return;
    edge->SetServerBusyInfo(dict.GetValue(CCString("FloatingDescStr")),
        dict.GetValue(CCString("FloatingWindowTitle")), dict.GetValue(CCString("FloatingCancelButtonKey")),
        dict.GetBool(CCString("FloatingIsUrgent")));
    // Read as signed and then cast, so a type of -1 arrives as 0xFFFFFFFF, which the edge takes as
    // the order to clear the text. A type of 1002 with "Lamp" and "sync" shows "Lamp sync FAILED".
    edge->SetProgressText(static_cast<std::uint32_t>(dict.Get("ProgressType").GetLong()),
        dict.GetValue(CCString("ProgressObjStr")), dict.GetValue(CCString("ProgressDescStr")));
}

void CAppCore::_HandleInsteonSyncStateChanged(const CCString&, const CXmlContainer& data)
{
    const CXmlDict& dict = _Dict(data);
    if (IAppShell* shell = _Shell())
        shell->InsteonSyncStateChanged(
            dict.GetUShort(CCString("SyncState")), dict.GetValue(CCString("SyncDevName")));
}

// The payload is the bare address number, not a dictionary.
void CAppCore::_HandleInsteonEnrollmentAddressReceived(const CCString&, const CXmlContainer& data)
{
    if (IAppShell* shell = _Shell())
        shell->InsteonEnrollmentAddressReceived(data.GetULong());
}

void CAppCore::_HandleInsteonEnrollmentIdRequestReply(const CCString&, const CXmlContainer& data)
{
    if (IAppShell* shell = _Shell())
        shell->InsteonEnrollmentIdRequestReply(data);
}

void CAppCore::_HandleInsteonDeviceInitialized(const CCString&, const CXmlContainer& data)
{
    if (IAppShell* shell = _Shell())
        shell->InsteonDeviceInitialized(data);
}

void CAppCore::_HandleInsteonRawReadState(const CCString&, const CXmlContainer& data)
{
    if (IAppShell* shell = _Shell())
        shell->InsteonRawReadState(data);
}

void CAppCore::_HandleInsteonRawWriteState(const CCString&, const CXmlContainer& data)
{
    if (IAppShell* shell = _Shell())
        shell->InsteonRawWriteState(data);
}

// The payload is a string-table key, not the text to show. Posting only queues it: the edge drops
// an empty key, ignores one that already waits for the same connection, and shows the rest from
// its timer.
void CAppCore::_HandleDisplayErrorDialog(const CCString&, const CXmlContainer& data)
{
    PostAlertKey(data.GetValue());
}

void CAppCore::_HandleRestrictedToLocalClients(const CCString&, const CXmlContainer&)
{
    PostAlertKey(CCString("ErrRestrictedToLocal"));
}

// Password states run a dialog or store the login; refusals only queue an alert. A state not
// listed here is ignored.
void CAppCore::_HandleAuthenState(const CCString&, const CXmlContainer& data)
{
    switch (data.GetUShort()) {
    case kAuthStateNeedPassword: {
        CClientSettings settings(false);
        // Declared after the settings so that it is destroyed before them: the host's pointer is
        // cleared while they still exist. Without it the host has no settings and
        // RunPasswordDialog returns false without asking.
        StPasswordSettings forDialog(*mHost, settings);
        _HandleNeedPassword(settings, CCString(kServerKeychainService), *mHost);
        break;
    }
    case kAuthStatePasswordFailed: {
        CClientSettings settings(false);
        // _HandlePasswordFailed is given only the host, so this is how the dialog gets its
        // settings.
        StPasswordSettings forDialog(*mHost, settings);
        _HandlePasswordFailed(*mHost);
        break;
    }
    case kAuthStateIPFailed:
        PostAlertKey(CCString("ErrIPMismatch"));
        break;
    case kAuthStateUserMismatch:
        PostAlertKey(CCString("ErrUserMismatch"));
        break;
    case kAuthStateClientsMaxed:
        PostAlertKey(CCString("ErrClientsMaxed"));
        break;
    case kAuthStateProtocolMismatch:
        PostAlertKey(CCString("ErrClientVersNotInSync"));
        break;
    // No dialog runs here, so the host need not be pointed at the settings.
    case kAuthStateLoggedIn: {
        CClientSettings settings(false);
        _StorePendingLogin(settings, CCString(kServerKeychainService));
        break;
    }
    default:
        break;
    }
}

void CAppCore::_HandleConnectionState(const CCString&, const CXmlContainer& data)
{
    CAppEdge* edge = _Edge();
    // The edge's destructor sets this state before it takes the core down; a notice arriving then
    // must not start a synchronisation. With no edge at all the core still goes on.
    if (edge != nullptr && edge->IsShuttingDown())
        return;
    const int code = static_cast<int>(data.GetLong());
    // This code stops here: the window is not told and the last state stays as it was.
    if (code == 1)
        return;
    // The status window hears of the change before the core acts on it, and also gets codes that
    // the core does not record below.
    if (edge != nullptr)
        edge->HandleConnStatusChange(code);
    // Only these five are remembered, and before the steps below, so those already see the new
    // state. Any other code leaves the previous one standing.
    if (code == kConnStateConnecting || code == kConnStateConnected || code == kConnStateClosed
        || code == kConnStateConnectFailed || code == kConnStateConnectionLost)
        mLastConnState = code;
    if (code == kConnStateConnected) {
        // The menus of the first synchronisation after launch: until one succeeded.
        SyncWithServer(false, !mSyncedOnce);
    } else if (code == kConnStateClosed || code == kConnStateConnectFailed
        || code == kConnStateConnectionLost) {
        // A closed, a failed and a lost connection all end in the same clean-up.
        _HandleDisconnect();
    }
}

// The new version reported with the login reaches the user the same way as
// the one in "ServerInitialized".
void CAppCore::_HandleVersionUpdateAvailable(const CCString&, const CXmlContainer& data)
{
    // Takes either shape: a dictionary holding the version under this key, or the version as the
    // bare value.
    const CCString& version
        = data.IsDict() ? data.GetDict().GetValue(CCString("VersionUpdateAvailable")) : data.GetValue();
    // Passing on an empty text would wipe out a version that still waits to be offered.
    if (version.IsEmpty())
        return;
    if (CAppEdge* edge = _Edge())
        edge->SetVersionUpdateAvailable(version);
}

void CAppCore::_HandleServerInitialized(const CCString&, const CXmlContainer& data)
{
    // Only the dictionary shape is read here; any other payload yields no version.
    const CCString& version = _Dict(data).GetValue(CCString("VersionUpdateAvailable"));
    if (version.IsEmpty())
        return;
    if (CAppEdge* edge = _Edge())
        edge->SetVersionUpdateAvailable(version);
}

void CAppCore::_HandleUploadComplete(const CCString&, const CXmlContainer&)
{
    mUploadInProgress = false;
}

// Loads anew as a connection does, but with the first argument true, and never asks for the first
// synchronisation's menus.
void CAppCore::_HandleSwitchedDatabase(const CCString&, const CXmlContainer&)
{
    SyncWithServer(true, false);
}
