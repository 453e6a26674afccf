#include "client/ClientSettings.h"

#include "client/Folders.h"
#include "client/SettingsFile.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/Resources.h"
#include "foundation/XmlText.h"

#include <exception>
#include <vector>

IClientConnectHost::~IClientConnectHost() = default;

CClientSettings::CClientSettings(bool readOnly)
    : mFile(GetClientSettingsFile())
    , mSettings(kClientSettingsRootName)
    , mReadOnly(readOnly)
    , mScratch(kClientSettingsRootName)
{
    {
        StResLoader defaults(kResTypeServerSettings, kClientSettingsResID);
        _ParseAndMerge(static_cast<const char*>(defaults.GetData()), static_cast<size_t>(defaults.GetSize()),
            CCString());
    }

    try {
        if (!mFile.Exists())
            return;
        const std::vector<char> bytes = ReadWholeSettingsFile(mFile);
        _ParseAndMerge(bytes.data(), bytes.size(), mFile.GetPath());
        return;
    } catch (const std::exception& e) {
        LogCaughtException("ParseClientSettings", e);
    } catch (const CCError& e) {
        LogCaughtException("ParseClientSettings", e);
    } catch (...) {
        LogCaughtException("ParseClientSettings");
    }
    mScratch.Clear();
    mKeepFileAside = true;
    LogErrorF("unable to read client settings file \"%s\"", mFile.GetPath().GetCString());
}

CClientSettings::~CClientSettings()
{
    if (!mReadOnly && mDirty)
        Save();
}

// ---- reading ---------------------------------------------------------------------------

void CClientSettings::_ParseAndMerge(const char* bytes, size_t length, const CCString& filePath)
{
    if (!bytes || length == 0)
        return;
    mScratch.Clear();
    CXmlReader reader(bytes, length);
    reader.Read(this);
    // The defaults are read with an empty path and are trusted as they are.
    if (!filePath.IsEmpty() && !DropUnfitSettingsValues(mScratch, mSettings, filePath).empty())
        mKeepFileAside = true;
    mSettings.Merge(mScratch);
    mScratch.Clear();
}

IXmlElem* CClientSettings::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    if (type != kXmlDict || name != CCString(kClientSettingsRootName))
        ThrowError(kFileParseError);
    return &mScratch;
}

void CClientSettings::StreamToXml(CXmlWriter& writer) const
{
    mSettings.StreamToXml(writer);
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
    return static_cast<int32_t>(mSettings.Get(kClStDefaultPortNum).GetLong());
}

int32_t CClientSettings::GetOverridePortNum() const
{
    return static_cast<int32_t>(mSettings.Get(kClStOverridePortNum).GetLong());
}

int32_t CClientSettings::GetServerPort() const
{
    const int32_t port = GetOverridePortNum();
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
    mChanged = true;
    mDirty = true;
}

bool CClientSettings::SetConnectToRemoteServer(bool value)
{
    _CheckWritable();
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

void CClientSettings::SetModified(bool saveNow)
{
    mDirty = true;
    if (saveNow)
        Save();
}

// ---- saving ----------------------------------------------------------------------------

void CClientSettings::Save()
{
    try {
        if (mKeepFileAside) {
            // Nothing the user had in the file may be lost by writing over it.
            KeepDamagedSettingsFileAside(mFile);
            mKeepFileAside = false;
        }
        StSafeFileSaver saver(mFile);
        CXmlWriter writer(mFile, true, true);
        writer.Write(*this);
        saver.Commit();
        mDirty = false;
    } catch (const std::exception& e) {
        LogCaughtException("~CClientSettings", e);
    } catch (const CCError& e) {
        LogCaughtException("~CClientSettings", e);
    } catch (...) {
        LogCaughtException("~CClientSettings");
    }
}

// ---- connecting ------------------------------------------------------------------------

void CClientSettings::ConnectToRemote(IClientConnectHost& host)
{
    if (!GetConnectToRemoteServer())
        ThrowError(kLowLevelBadParameterError);
    if (host.IsConnected() && !mChanged)
        return;
    host.ClearAlerts();
    host.Connect(GetRemoteServerAddress(), GetServerPort());
}
