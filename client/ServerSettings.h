#pragma once

// The settings file of the server on this machine, "Orvane Server Settings.
// orvaPref" in the product's Preferences folder: how the server runs (with the
// client or on its own), its ports, which of its services are on, and the
// administrator's name and password digests.
//
// Made on the stack for one task, read-only or writable. The settings are the
// built-in defaults ('SvSt' 128) with the file's keys over them; keys the
// client does not know are kept and written back. A writable object that was
// changed saves itself when it goes out of scope.
//
// The file is created with mode 0660 (group-writable, never readable by
// others) because it holds the password digests, and its values are never
// logged. A damaged file is logged and the defaults stand in for what cannot
// be used; a copy of it is kept before the first save writes over it.
//
// Starting and stopping the server from these settings is CServerControl
// (client/ProcessMgr.h), which reads them through IServerControlSettings.
//
// Main thread only; no locks.

#include "client/ProcessMgr.h"
#include "client/SettingsFile.h"
#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>

// Keys of the server settings file.
inline constexpr char kServerSettingsRootName[] = "ServerSettings";
inline constexpr char kSvStServerConnectionMode[] = "ServerConnectionMode";
inline constexpr char kSvStLaunchOnLogin[] = "LaunchOnLogin";
inline constexpr char kSvStAllowRemoteAccess[] = "AllowRemoteAccess";
inline constexpr char kSvStEnableNativeClients[] = "EnableNativeClients";
inline constexpr char kSvStDefaultPortNum[] = "DefaultPortNum";
inline constexpr char kSvStOverridePortNum[] = "OverridePortNum";
inline constexpr char kSvStEnableCorvoReflector[] = "EnableCorvoReflector";
inline constexpr char kSvStReflectorPortIndex[] = "ReflectorPortIndex";
inline constexpr char kSvStEnableHttpControl[] = "EnableHttpControl";
inline constexpr char kSvStEnableRssFeeds[] = "EnableRssFeeds";
inline constexpr char kSvStEnableSQLClient[] = "EnableSQLClient";
inline constexpr char kSvStDefaultHttpPortNum[] = "DefaultHttpPortNum";
inline constexpr char kSvStOverrideHttpPortNum[] = "OverrideHttpPortNum";
inline constexpr char kSvStRestrictClientAddresses[] = "RestrictClientAddresses";
inline constexpr char kSvStRestrictAddressPattern[] = "RestrictAddressPattern";
inline constexpr char kSvStAdminUserName[] = "AdminUserName";
inline constexpr char kSvStAdminOrvaneHash[] = "AdminOrvaneHash";
inline constexpr char kSvStAdminWebHash[] = "AdminWebHash";

// The resource number of the built-in defaults ('SvSt').
inline constexpr std::int16_t kServerSettingsResID = 128;
// The mode of the settings file.
inline constexpr unsigned kServerSettingsFileMode = 0660;

class CServerSettings : public CSettingsFileDict, public IServerControlSettings
{
public:
    // Loads the defaults and the file. Only a missing or unreadable defaults
    // resource fails ("UnexpectedNullError" from the loader, or the reader's
    // error); a bad file is logged and leaves the defaults in force.
    explicit CServerSettings(bool readOnly);
    // A writable, changed object saves (failures are logged).
    ~CServerSettings() override;
    CServerSettings(const CServerSettings&) = delete;
    CServerSettings& operator=(const CServerSettings&) = delete;

    // ---- getters: a missing key reads as 0, false or empty ---------------------------
    int32_t GetServerConnectionMode() const override; // 16 bits
    bool GetLaunchOnLogin() const override;
    bool GetAllowRemoteAccess() const override;
    bool GetEnableNativeClients() const override;
    int32_t GetDefaultPortNum() const;
    int32_t GetOverridePortNum() const;
    bool GetEnableCorvoReflector() const;
    int16_t GetReflectorPortIndex() const;
    bool GetEnableHttpControl() const;
    bool GetEnableRssFeeds() const;
    bool GetEnableSQLClient() const;
    int32_t GetDefaultHttpPortNum() const override;
    int32_t GetOverrideHttpPortNum() const override;
    CCString GetAdminUserName() const;

    // Mode 0: "DefaultPortNum"; mode 1: "OverridePortNum" when not 0, else
    // "DefaultPortNum"; any other mode: "LowLevelBadParameterError".
    int32_t GetServerPort() const override;
    // The name and both digests are all set.
    bool IsAuthenticationRequired() const;

    // ---- setters: true when something that matters changed -------------------------
    // Every setter of a read-only object throws "LowLevelBadParameterError"
    // and changes nothing.
    bool SetServerConnectionMode(int16_t mode);
    bool SetLaunchOnLogin(bool value);
    bool SetAllowRemoteAccess(bool value);
    bool SetEnableNativeClients(bool value);
    // Stores the override; true (and marked) only when the port in effect
    // may have changed.
    bool SetOverridePortNum(int32_t port);
    bool SetEnableCorvoReflector(bool value);
    bool SetReflectorPortIndex(int16_t index);
    bool SetEnableHttpControl(bool value);
    bool SetEnableRssFeeds(bool value);
    bool SetEnableSQLClient(bool value);
    bool SetOverrideHttpPortNum(int32_t port);
    void SetAdminUserName(const CCString& name);
    void SetAdminOrvaneHash(const CCString& digest);
    void SetAdminWebHash(const CCString& digest);
    // Sets the name, and both digests of "name:realm:password" (SHA-1 and
    // MD5, lower-case hex; the realm of the login, kAuthRealm); an empty
    // password clears both digests.
    void SetAdminPassword(const CCString& userName, const CCString& password);

    // A change the running server takes up only when restarted.
    bool NeedsServerRestart() const override { return mNeedsRestart; }
    void MarkChanged();
    // IsDirty, IsReadOnly, SetModified, Save (mode 0660) and GetSettings:
    // CSettingsFileDict.

protected:
    // The file is looked up at each use: looking it up creates its folder.
    bool _FileExists() override;
    CFileRef& _File() override;

private:
    void _CheckWritable() const;
    void _Mark();
    bool _SetBool(const char* key, bool value);
    bool _SetShort(const char* key, int16_t value);
    bool _SetOverridePort(const char* key, int32_t port);
    void _SetString(const char* key, const CCString& value);

    bool mNeedsRestart = false;
};
