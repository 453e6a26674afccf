/*
 * Reads and changes connection options in a settings dictionary that is loaded when the object is
 * built and handed to the save step when it is destroyed. The getters read the dictionary
 * directly. The setters first refuse a read-only object, then compare with the current value, and
 * mark the object when something that counts has changed. ConnectToRemote uses the same values,
 * and the changed mark, to decide whether a live connection may stay.
 */
#include "client/ClientSettings.h"

#include "client/Folders.h"
#include "client/Keys.h"
#include "foundation/CCError.h"

IClientConnectHost::~IClientConnectHost() = default;

namespace {

const SSettingsFileKind kClientSettingsKind = { kClientSettingsRootName, kClientSettingsResID, "client",
    "ParseClientSettings", "~CClientSettings", 0, kStrErrClientSettingsFileCorrupt };

} // namespace

CClientSettings::CClientSettings(bool readOnly)
    : CSettingsFileDict(kClientSettingsKind, readOnly, GetClientSettingsFile())
{
    Load();
}

CClientSettings::~CClientSettings()
{
    SaveIfDirty();
}

// ---- getters ---------------------------------------------------------------------------

bool CClientSettings::IsFirstLaunch() const
{
    return mSettings.Get(kClStIsFirstLaunch).GetBool();
}

bool CClientSettings::GetConnectToRemoteServer() const
{
    return mSettings.Get(kClStConnectToRemoteServer).GetBool();
}

CCString CClientSettings::GetLastUserName() const
{
    return mSettings.Get(kClStLastUserName).GetValue();
}

CCString CClientSettings::GetRemoteServerAddress() const
{
    return mSettings.Get(kClStRemoteServerAddress).GetValue();
}

int32_t CClientSettings::GetDefaultPortNum() const
{
    return _GetPortSetting(kClStDefaultPortNum);
}

int32_t CClientSettings::GetOverridePortNum() const
{
    return _GetPortSetting(kClStOverridePortNum);
}

int32_t CClientSettings::GetServerPort() const
{
    const int32_t port = GetOverridePortNum();
    // Zero means no override: with default 9000, override 0 gives 9000 and override 8000 gives
    // 8000.
    return port != 0 ? port : GetDefaultPortNum();
}

// ---- setters ---------------------------------------------------------------------------

void CClientSettings::_CheckWritable() const
{
    if (mReadOnly)
        ThrowError(kLowLevelBadParameterError);
}

void CClientSettings::_Mark()
{
    // Nothing here resets mChanged, so ConnectToRemote still sees the change after a save.
    mChanged = true;
    mDirty = true;
}

bool CClientSettings::SetConnectToRemoteServer(bool value)
{
    _CheckWritable();
    // A missing key reads as false, so setting false on it stores nothing.
    if (GetConnectToRemoteServer() == value)
        return false;
    mSettings[kClStConnectToRemoteServer]
        = CXmlContainer(kXmlBool, kClStConnectToRemoteServer, CCString::FromBoolTrueFalse(value));
    _Mark();
    return true;
}

bool CClientSettings::_SetString(const char* key, const CCString& value)
{
    _CheckWritable();
    if (mSettings.Get(key).GetValue() == value)
        return false;
    mSettings[key] = CXmlContainer(kXmlString, key, value);
    _Mark();
    return true;
}

bool CClientSettings::SetLastUserName(const CCString& name)
{
    return _SetString(kClStLastUserName, name);
}

bool CClientSettings::SetRemoteServerAddress(const CCString& address)
{
    return _SetString(kClStRemoteServerAddress, address);
}

bool CClientSettings::SetOverridePortNum(int32_t port)
{
    _CheckWritable();
    const int32_t old = GetOverridePortNum();
    if (old == port)
        return false;
    mSettings[kClStOverridePortNum] = CXmlContainer(kXmlInteger, kClStOverridePortNum, CCString(port));
    const int32_t defaultPort = GetDefaultPortNum();
    // The old override was in effect and the new number differs, so the effective port changes,
    // even for 0: with default 9000, going from 8000 to 0 moves it to 9000. Going from 0 to 9000
    // fails this test and returns false below, with the number stored but the object unmarked.
    if (old != 0 && old != defaultPort) {
        _Mark();
        return true;
    }
    if (port == 0 || port == defaultPort)
        return false; // the port in effect is the same
    _Mark();
    return true;
}

void CClientSettings::ClearFirstLaunch()
{
    _CheckWritable();
    if (!IsFirstLaunch())
        return;
    mSettings[kClStIsFirstLaunch] = CXmlContainer(kXmlBool, kClStIsFirstLaunch, CCString::FalseString());
    _Mark();
}

// ---- connecting ------------------------------------------------------------------------

void CClientSettings::ConnectToRemote(IClientConnectHost& host)
{
    if (!GetConnectToRemoteServer())
        ThrowError(kLowLevelBadParameterError);
    // Any marked change forces a new connect, even one of the user name alone.
    if (host.IsConnected() && !mChanged)
        return;
    host.ClearAlerts();
    host.Connect(GetRemoteServerAddress(), GetServerPort());
}
