/*
 * Keeps the server's settings in a dictionary that is loaded from a file on construction and
 * written back on destruction if a change was marked. Getters read straight from that dictionary,
 * while GetServerPort and IsAuthenticationRequired combine several keys into one answer. Setters
 * go through a few private helpers that refuse a read-only object, compare with the stored value
 * and call _Mark for a change that counts. The bool that most setters return tells the caller
 * whether that happened.
 */
#include "client/ServerSettings.h"

#include "client/Authentication.h"
#include "client/Folders.h"
#include "foundation/CCError.h"
#include "foundation/Digest.h"

namespace {

const SSettingsFileKind kServerSettingsKind = { kServerSettingsRootName, kServerSettingsResID, "server",
    "ParseServerSettings", "~CServerSettings", kServerSettingsFileMode, nullptr };

} // namespace

CServerSettings::CServerSettings(bool readOnly)
    : CSettingsFileDict(kServerSettingsKind, readOnly)
{
    // Called from this body, not from the base constructor, so that any virtual call made while
    // loading reaches this class's overrides.
    Load();
}

CServerSettings::~CServerSettings()
{
    // Must run here, while the object is still a CServerSettings; once the base destructor starts,
    // this class's overrides and members are gone.
    SaveIfDirty();
}

bool CServerSettings::_FileExists()
{
    return ServerSettingsFileExists();
}

CFileRef& CServerSettings::_File()
{
    // The location is asked for again on each call, and the member gives the returned reference
    // something lasting to refer to.
    mFile = GetServerSettingsFile();
    return mFile;
}

// ---- getters ---------------------------------------------------------------------------

int32_t CServerSettings::GetServerConnectionMode() const
{
    return mSettings.Get(kSvStServerConnectionMode).GetShort();
}

bool CServerSettings::GetLaunchOnLogin() const
{
    return mSettings.Get(kSvStLaunchOnLogin).GetBool();
}

bool CServerSettings::GetAllowRemoteAccess() const
{
    return mSettings.Get(kSvStAllowRemoteAccess).GetBool();
}

bool CServerSettings::GetEnableNativeClients() const
{
    return mSettings.Get(kSvStEnableNativeClients).GetBool();
}

int32_t CServerSettings::GetDefaultPortNum() const
{
    return _GetPortSetting(kSvStDefaultPortNum);
}

int32_t CServerSettings::GetOverridePortNum() const
{
    return _GetPortSetting(kSvStOverridePortNum);
}

bool CServerSettings::GetEnableCorvoReflector() const
{
    return mSettings.Get(kSvStEnableCorvoReflector).GetBool();
}

int16_t CServerSettings::GetReflectorPortIndex() const
{
    return mSettings.Get(kSvStReflectorPortIndex).GetShort();
}

bool CServerSettings::GetEnableHttpControl() const
{
    return mSettings.Get(kSvStEnableHttpControl).GetBool();
}

bool CServerSettings::GetEnableRssFeeds() const
{
    return mSettings.Get(kSvStEnableRssFeeds).GetBool();
}

bool CServerSettings::GetEnableSQLClient() const
{
    return mSettings.Get(kSvStEnableSQLClient).GetBool();
}

int32_t CServerSettings::GetDefaultHttpPortNum() const
{
    return _GetPortSetting(kSvStDefaultHttpPortNum);
}

int32_t CServerSettings::GetOverrideHttpPortNum() const
{
    return _GetPortSetting(kSvStOverrideHttpPortNum);
}

CCString CServerSettings::GetAdminUserName() const
{
    return mSettings.Get(kSvStAdminUserName).GetValue();
}

// Mode 0 takes the default port. Mode 1 takes the override, where 0 means "not set": override 0
// with default 4000 gives 4000, override 5000 gives 5000. Any other stored mode throws.
int32_t CServerSettings::GetServerPort() const
{
    switch (GetServerConnectionMode()) {
    case 0:
        return GetDefaultPortNum();
    case 1: {
        const int32_t port = GetOverridePortNum();
        return port != 0 ? port : GetDefaultPortNum();
    }
    default:
        ThrowError(kLowLevelBadParameterError);
    }
}

// Name and both digests must all be present; clearing a single one of them turns the requirement
// off.
bool CServerSettings::IsAuthenticationRequired() const
{
    return !mSettings.Get(kSvStAdminUserName).GetValue().IsEmpty()
        && !mSettings.Get(kSvStAdminOrvaneHash).GetValue().IsEmpty()
        && !mSettings.Get(kSvStAdminWebHash).GetValue().IsEmpty();
}

// ---- setters ---------------------------------------------------------------------------

void CServerSettings::_CheckWritable() const
{
    // The setter helpers call this before comparing, so a read-only object throws even when the
    // new value equals the old one.
    if (mReadOnly)
        ThrowError(kLowLevelBadParameterError);
}

void CServerSettings::_Mark()
{
    mNeedsRestart = true;
    mDirty = true;
}

// Values compare as the getters read them, so a missing key equals 0, false
// or the empty text.
bool CServerSettings::_SetBool(const char* key, bool value)
{
    _CheckWritable();
    // Setting false on a missing key therefore stops here and leaves the key absent.
    if (mSettings.Get(key).GetBool() == value)
        return false;
    mSettings[key] = CXmlContainer(kXmlBool, key, CCString::FromBoolTrueFalse(value));
    _Mark();
    return true;
}

bool CServerSettings::_SetShort(const char* key, int16_t value)
{
    _CheckWritable();
    if (mSettings.Get(key).GetShort() == value)
        return false;
    mSettings[key] = CXmlContainer(kXmlInteger, key, CCString(value));
    _Mark();
    return true;
}

// Returns true only if the override's effective value changes, with 0 and the default port
// counting as the same. With default 4000, going from 0 to 4000 gives false, and from 5000 to 0
// gives true. The connection mode is not consulted.
bool CServerSettings::_SetOverridePort(const char* key, int32_t port)
{
    _CheckWritable();
    const int32_t old = _GetPortSetting(key);
    if (old == port)
        return false;
    mSettings[key] = CXmlContainer(kXmlInteger, key, CCString(port));
    // Wrapped in CCString so that the text is compared, not the pointers. Each override is
    // measured against the default of its own service.
    const char* defaultKey
        = CCString(key) == CCString(kSvStOverrideHttpPortNum) ? kSvStDefaultHttpPortNum : kSvStDefaultPortNum;
    const int32_t defaultPort = _GetPortSetting(defaultKey);
    // The old override was a port of its own, and the new one is known to differ from it, so the
    // effective port has moved whatever the new value is.
    if (old != 0 && old != defaultPort) {
        _Mark();
        return true;
    }
    if (port == 0 || port == defaultPort)
        return false; // the port in effect is the same
    _Mark();
    return true;
}

// Reports nothing to the caller; a change shows only in the flags that _Mark raises.
void CServerSettings::_SetString(const char* key, const CCString& value)
{
    _CheckWritable();
    if (mSettings.Get(key).GetValue() == value)
        return;
    mSettings[key] = CXmlContainer(kXmlString, key, value);
    _Mark();
}

bool CServerSettings::SetServerConnectionMode(int16_t mode)
{
    return _SetShort(kSvStServerConnectionMode, mode);
}

bool CServerSettings::SetLaunchOnLogin(bool value)
{
    return _SetBool(kSvStLaunchOnLogin, value);
}

bool CServerSettings::SetAllowRemoteAccess(bool value)
{
    return _SetBool(kSvStAllowRemoteAccess, value);
}

bool CServerSettings::SetEnableNativeClients(bool value)
{
    return _SetBool(kSvStEnableNativeClients, value);
}

bool CServerSettings::SetOverridePortNum(int32_t port)
{
    return _SetOverridePort(kSvStOverridePortNum, port);
}

bool CServerSettings::SetEnableCorvoReflector(bool value)
{
    return _SetBool(kSvStEnableCorvoReflector, value);
}

bool CServerSettings::SetReflectorPortIndex(int16_t index)
{
    return _SetShort(kSvStReflectorPortIndex, index);
}

bool CServerSettings::SetEnableHttpControl(bool value)
{
    return _SetBool(kSvStEnableHttpControl, value);
}

bool CServerSettings::SetEnableRssFeeds(bool value)
{
    return _SetBool(kSvStEnableRssFeeds, value);
}

bool CServerSettings::SetEnableSQLClient(bool value)
{
    return _SetBool(kSvStEnableSQLClient, value);
}

bool CServerSettings::SetOverrideHttpPortNum(int32_t port)
{
    return _SetOverridePort(kSvStOverrideHttpPortNum, port);
}

void CServerSettings::SetAdminUserName(const CCString& name)
{
    _SetString(kSvStAdminUserName, name);
}

void CServerSettings::SetAdminOrvaneHash(const CCString& digest)
{
    _SetString(kSvStAdminOrvaneHash, digest);
}

void CServerSettings::SetAdminWebHash(const CCString& digest)
{
    _SetString(kSvStAdminWebHash, digest);
}

// Both digests are computed from the name and the password together, so a new name needs the
// password again to get matching digests.
void CServerSettings::SetAdminPassword(const CCString& userName, const CCString& password)
{
    SetAdminUserName(userName);
    // An empty password clears both digests instead of hashing empty text, which makes
    // IsAuthenticationRequired return false.
    if (password.IsEmpty()) {
        SetAdminOrvaneHash(CCString());
        SetAdminWebHash(CCString());
        return;
    }
    // Hashes name, realm and password joined by colons, the form HTTP Digest authentication uses,
    // so the order and the separators must stay as they are.
    CMd5Hash md5;
    md5.Update(userName);
    md5.Update(":", 1);
    md5.Update(CCString(kAuthRealm));
    md5.Update(":", 1);
    md5.Update(password);
    SetAdminOrvaneHash(ComputePasswordInnerDigest(userName, password));
    SetAdminWebHash(md5.GetHexDigest());
}

// Lets a caller raise both flags without setting a value through this class.
void CServerSettings::MarkChanged()
{
    _Mark();
}
