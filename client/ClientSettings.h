#pragma once

// How this client connects: first launch or not, a remote server or the one on
// this machine, the remote server's address and port, and the user name last
// used. The user's own file "Orvane 7 Client Settings.orvaPref" in the user's
// Preferences folder.
//
// Made on the stack for one task, read-only or writable, like the server
// settings: the built-in defaults ('SvSt' 129) with the file's keys over them;
// keys the client does not know are kept and written back; a writable object
// that was changed saves itself when it goes out of scope. The file is created
// with the process's normal file-creation mask. A file that cannot be read at
// all is moved aside at once, logged and told to the user
// ("ErrClientSettingsFileCorrupt"), and the defaults (a first launch) stand
// in; values of the wrong type fall back to their defaults, and a copy of the
// file is kept before the first save writes over it.
//
// Main thread only; no locks.

#include "client/Keychain.h"
#include "client/SettingsFile.h"
#include "foundation/CCString.h"
#include "foundation/FileRef.h"
#include "foundation/Xml.h"

#include <cstdint>

// Keys of the client settings file.
inline constexpr char kClientSettingsRootName[] = "ClientSettings";
inline constexpr char kClStIsFirstLaunch[] = "IsFirstLaunch";
inline constexpr char kClStConnectToRemoteServer[] = "ConnectToRemoteServer";
inline constexpr char kClStLastUserName[] = "LastUserName";
inline constexpr char kClStRemoteServerAddress[] = "RemoteServerAddress";
inline constexpr char kClStDefaultPortNum[] = "DefaultPortNum";
inline constexpr char kClStOverridePortNum[] = "OverridePortNum";

// The resource number of the built-in defaults ('SvSt').
inline constexpr std::int16_t kClientSettingsResID = 129;

// What connecting to the remote server needs of the application: the core's
// connection and the edge's alert queue. The application core implements it.
class IClientConnectHost
{
public:
    virtual ~IClientConnectHost();
    // Connected, authenticated and the heartbeat alive (CAppCore::IsConnected).
    virtual bool IsConnected() = 0;
    // Drops the queued alerts (CAppEdge::ClearAlerts).
    virtual void ClearAlerts() = 0;
    // Asks the connection manager to connect (CAppCore::Connect).
    virtual void Connect(const CCString& host, int32_t port) = 0;
};

class CClientSettings : public CSettingsFileDict, public IKeychainSettings
{
public:
    // Creates the user's Preferences folder when missing and loads the
    // defaults and the file. Only a missing or unreadable defaults resource
    // fails; a bad file is logged and leaves the defaults in force.
    explicit CClientSettings(bool readOnly);
    // A writable, changed object saves (failures are logged).
    ~CClientSettings() override;
    CClientSettings(const CClientSettings&) = delete;
    CClientSettings& operator=(const CClientSettings&) = delete;

    // ---- getters: a missing key reads as false, 0 or empty ---------------------------
    bool IsFirstLaunch() const;
    bool GetConnectToRemoteServer() const;
    CCString GetLastUserName() const override;
    CCString GetRemoteServerAddress() const override;
    int32_t GetDefaultPortNum() const;
    int32_t GetOverridePortNum() const;
    // "OverridePortNum" when not 0, else "DefaultPortNum".
    int32_t GetServerPort() const override;

    // ---- setters: true when something that matters changed -------------------------
    // Every setter of a read-only object throws "LowLevelBadParameterError".
    bool SetConnectToRemoteServer(bool value);
    bool SetLastUserName(const CCString& name);
    bool SetRemoteServerAddress(const CCString& address);
    // Stores the override; true (and marked) only when the port in effect
    // may have changed.
    bool SetOverridePortNum(int32_t port);
    void ClearFirstLaunch();

    bool HasChanged() const { return mChanged; }
    // IsDirty, IsReadOnly, SetModified, Save and GetSettings: CSettingsFileDict.

    // Connects to "RemoteServerAddress" on GetServerPort, unless the
    // connection is up and nothing changed on this object. Without
    // "ConnectToRemoteServer": "LowLevelBadParameterError".
    void ConnectToRemote(IClientConnectHost& host);

    const CFileRef& GetFile() const { return mFile; }

private:
    void _CheckWritable() const;
    void _Mark();
    bool _SetString(const char* key, const CCString& value);

    bool mChanged = false;
};
