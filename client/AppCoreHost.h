#pragma once

// The core's side of the seams that the managers below it declare: the
// alert queue, the road to the server, the server's event log, connecting,
// the local server's alerts and the password dialog. Private to the core.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/AppShell.h"
#include "client/ClientMgr.h"
#include "client/ClientSettings.h"
#include "client/Folders.h"
#include "client/Keychain.h"
#include "client/PrefClient.h"
#include "client/PrefMgr.h"
#include "client/ProcessMgr.h"
#include "foundation/LogStream.h"
#include "platform/Desktop.h"

class CAppCore::_CHost : public IClientMgrHost,
                         public IPrefMgrHost,
                         public IServerSender,
                         public IServerLogSender,
                         public IClientConnectHost,
                         public IServerControlAlerts,
                         public IPasswordHost,
                         public IFolderDialogHost
{
public:
    // The file choosers' string table.
    CCString GetString(const CCString& key) override { return CAppCore::GetString(key); }

    // Alerts (any thread).
    void PostAlertKey(const CCString& key) override { ::PostAlertKey(key); }
    void PostAlert(const CCString& key) override { ::PostAlertKey(key); }
    void PostFileAlert(const CCString& key, const CCString& filePath, const CCString& copyPath) override
    {
        ::PostFileAlertKey(key, filePath, copyPath);
    }
    void ClearAlerts() override { ::ClearAlertKeys(); }
    void OpenURL(const CCString& url) override { ::OpenURL(url); }

    // The road to the server for the preferences client.
    void SendCommand(
        const CCString& name, const CXmlContainer& payload, bool wait, uint32_t timeoutSeconds) override
    {
        CAppCore::SendCommand(name, payload, wait, timeoutSeconds);
    }
    CXmlContainer SendRequest(
        const CCString& name, const CXmlContainer& payload, uint32_t timeoutSeconds) override
    {
        return CAppCore::SendRequest(name, payload, timeoutSeconds);
    }

    // The server's event log.
    bool IsConnectedToServer() override { return CAppCore::IsConnected(); }
    void SendServerCommand(const CCString& command, const CXmlDict& data, uint32_t timeoutMs) override
    {
        CAppCore::SendCommand(command, CXmlContainer(data), false, (timeoutMs + 999) / 1000);
    }

    // Connecting to the remote server.
    bool IsConnected() override { return CAppCore::IsConnected(); }
    void Connect(const CCString& host, int32_t port) override { CAppCore::Connect(host, port); }

    // The password handlers; the settings are those the handler was called with.
    void CloseSplash() override
    {
        if (IAppShell* shell = GetAppShell())
            shell->CloseSplash();
    }
    bool RunPasswordDialog(bool previousAttemptFailed) override
    {
        IAppShell* shell = GetAppShell();
        if (shell == nullptr || mSettings == nullptr)
            return false;
        return shell->RunPasswordDialog(*mSettings, previousAttemptFailed);
    }
    void SendPassword(const CCString& userName, const CCString& password) override
    {
        CAppCore::SendPassword(userName, password);
    }

    CClientSettings* mSettings = nullptr;
};

// Points the host's password dialog at the settings of one handler call.
class StPasswordSettings
{
public:
    StPasswordSettings(CAppCore::_CHost& host, CClientSettings& settings)
        : mHost(host)
    {
        mHost.mSettings = &settings;
    }
    ~StPasswordSettings() { mHost.mSettings = nullptr; }
    StPasswordSettings(const StPasswordSettings&) = delete;
    StPasswordSettings& operator=(const StPasswordSettings&) = delete;

private:
    CAppCore::_CHost& mHost;
};
