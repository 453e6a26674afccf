#pragma once

// The application core: the one object that owns the long-lived managers
// (connection, preferences, string table, speech, time, log stream) and, while
// the client is synchronised with a server, the database client. It is the
// main thread of the program (CCMainThread), so every command and broadcast
// handler runs on the main run loop through its queue.
//
// Every part of the program reaches the server through the static send
// wrappers here; they work from any thread except the connection manager's
// own (requests and blocking commands wait for the answer). Without a
// connection manager a command is dropped and a request throws
// "UnexpectedNullError" "CClientMgr not created".
//
// Created and initialised by the application edge (CAppEdge), which also
// deletes it at quit after PrepareToShutdown.

#include "client/ClientMgr.h"
#include "client/PrefClient.h"
#include "client/PrefMgr.h"
#include "foundation/CCString.h"
#include "foundation/LogStream.h"
#include "foundation/MainThread.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <memory>

class CClientMgr;
class CClientSettings;
class CDatabaseClientBase;
class IFolderDialogHost;
class CImageMgr;
class CLogStream;
class CPrefClient;
class CPrefMgr;
class CServerSettings;
class CSpeakMgr;
class CStringMgr;
class CTextMgr;
class CTimeMgr;

// What the core needs from the platform while it runs; tests shorten it.
struct CAppCoreOptions
{
    // Period of the main thread's hook timer.
    std::uint64_t hookPeriodMs = 10000;
    // The shut-down waits for "UploadComplete" this many steps of 10 ms.
    std::uint32_t uploadWaitSteps = 30000;
    // Tuning of the connection manager (tests shorten its times).
    CClientMgrOptions clientMgr;
    // The speech manager speaks through espeak-ng; off in tests.
    bool useSpeechEngine = true;
    // After a failed synchronisation the client connects again after this
    // delay (the status window's automatic reconnect), doubled after each
    // failure in a row up to the limit.
    std::uint32_t syncRetryDelayMs = 3500;
    std::uint32_t syncRetryMaxDelayMs = 120000;
};

// The client type and name the core logs in with.
inline constexpr int kAppClientType = 6512;
inline constexpr char kAppClientName[] = "Orvane Cocoa";
// The Keychain service name of the server password.
inline constexpr char kServerKeychainService[] = "OrvaneServer";
// The client's version.
inline constexpr char kAppVersionString[] = "7.2.0";

class CAppCore : public CCMainThread
{
public:
    // Main thread; "SingletonError" for a second core. Installs the SIGUSR1
    // and SIGCHLD handlers.
    CAppCore();
    explicit CAppCore(const CAppCoreOptions& options);
    // Removes the core's handlers, then deletes every manager in order.
    ~CAppCore() override;

    // The core, or null before launch has finished and after quit.
    static CAppCore* GetInstance() noexcept;

    // Creates the managers, registers the broadcast handlers, starts the
    // hook timer and starts the first connection (or shows the connection
    // status on a first launch). Failures propagate.
    void Init();

    // ---- CCMainThread -------------------------------------------------------------
    void ProcessTimers(bool first) override;
    int64_t ProcessEvents(int arg) override;
    // Waits for the upload of a local server it is synchronised with, stops
    // a local server it started itself that runs with the client (mode 0),
    // then disables every handler. Connected to a remote server without
    // having started a local one, it looks at no local process. Never throws.
    void PrepareToShutdown(bool flag) override;

    // ---- connection -----------------------------------------------------------------
    // The client itself leaves the connection that stands, if one does: the
    // windows are told first (IAppShell::TellLeavingConnection), while what
    // they send still reaches the database they opened on.
    // An empty host is the local machine.
    static void Connect(const CCString& host, long port);
    // After the user changed the settings: the remote server, or the local
    // one once it runs.
    static void Reconnect(CClientSettings& clientSettings, CServerSettings& serverSettings);
    static void Disconnect();
    // Asks the server for another database (the file's alias text), without
    // waiting; the switch comes as the server's "SwitchedDatabase".
    static void SwitchDatabase(const CCString& fileAlias);
    // The one road by which the client tells its windows that it is about to
    // leave a connection that still stands, by its own doing: a disconnect, a
    // connection to another server, a switch of database it asks for, the
    // local server it is connected to stopped, quitting. Nothing without such
    // a connection; each window takes back what it keeps on the server only
    // while it is open, so a second telling finds nothing left.
    static void LeavingConnection();
    // The same when a server on this machine is about to be stopped and the
    // connection is to this machine.
    static void LeavingLocalServer();
    static void SendPassword(const CCString& userName, const CCString& password);
    // Connected, authenticated and the heartbeat alive.
    static bool IsConnected();
    static bool IsLocalConnection();
    // A core exists and holds a database client (the client is synchronised).
    static bool IsAppEnabled();
    static bool ShouldAbortConnectRetry();

    // ---- synchronisation (main thread) ---------------------------------------------
    // A database client that cannot be built or fully loaded is dropped, the
    // error logged, and "ClientConnectComplete" is not sent; the client is
    // then not synchronised (IsAppEnabled false). The connection is closed and
    // made again later with the saved settings, after a delay that grows with
    // each failure in a row; the first failure of a row is told to the user
    // ("ErrSyncFailed", with what failed).
    void SyncWithServer(bool force, bool refreshMenus);
    // Takes the database client that a synchronisation would build, without
    // loading it (tests of the element model install a fake).
    void _InstallDatabaseClient(std::unique_ptr<CDatabaseClientBase> client);
    void _HandleDisconnect();

    // ---- sending (any thread but the connection manager's) ------------------------
    static void SendCommand(
        const char* name, const CXmlContainer& payload, bool wait = false, std::uint32_t timeoutSec = 10);
    static void SendCommand(
        const CCString& name, const CXmlContainer& payload, bool wait = false, std::uint32_t timeoutSec = 10);
    // The payload is a string "Data" holding the text.
    static void SendCommand(
        const char* name, const CCString& value, bool wait = false, std::uint32_t timeoutSec = 10);
    // The reply's "Data".
    static CXmlContainer SendRequest(
        const char* name, const CXmlContainer& payload, std::uint32_t timeoutSec);
    static CXmlContainer SendRequest(
        const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec);
    // The items of the reply's "Data" vector as they are read
    // (CClientMgr::SendStreamedRequest).
    static CXmlContainer SendStreamedRequest(const CCString& name, const CXmlContainer& payload,
        std::uint32_t timeoutSec, const CClientMgr::TReplyItems& items);
    // Sends the text as a string "Data"; answers the reply's value text.
    static CCString SendStringRequest(const char* name, const CCString& value, std::uint32_t timeoutSec);
    // Without waiting: the handler gets the reply or the error on the main
    // thread (CClientMgr::SendRequestAsync).
    static void SendRequestAsync(const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec,
        CClientMgr::TReplyHandler handler);
    // To a plugin: the identifier is the packet's target.
    static void SendPluginCommand(const CCString& pluginId, const char* name, const CCString& value,
        bool wait = false, std::uint32_t timeoutSec = 10);
    static CXmlContainer SendPluginRequest(
        const CCString& pluginId, const char* name, const CXmlContainer& payload, std::uint32_t timeoutSec);
    static CXmlContainer SendPluginRequest(const CCString& pluginId, const CCString& name,
        const CXmlContainer& payload, std::uint32_t timeoutSec);
    // Without waiting, as SendRequestAsync; a long plugin request sent this
    // way never holds up the blocking requests of the main thread.
    static void SendPluginRequestAsync(const CCString& pluginId, const CCString& name,
        const CXmlContainer& payload, std::uint32_t timeoutSec, CClientMgr::TReplyHandler handler);

    // ---- lists cached from the server ------------------------------------------------
    // The cached interface status list, fetched when empty or forced. An
    // empty reply is a valid (empty) list.
    const CXmlVector& GetInterfaceStatusList(bool force);
    // Fetched each time, never cached.
    void GetPluginStatusList(CXmlVector& out);

    // ---- accessors: "UnexpectedNullError" (empty message) when missing ------------
    static CDatabaseClientBase* GetDatabaseClient();
    static CPrefMgr* GetPrefMgr();
    static CPrefClient* GetPrefClient();
    static CSpeakMgr* GetSpeakMgr();
    static CTextMgr* GetTextMgr();
    static CTimeMgr* GetTimeMgr();
    static CStringMgr* GetStringMgr();

    // The string-table text of the key; empty for an unknown key.
    // "UnexpectedNullError" without a core or string table.
    static const CCString& GetString(const CCString& key);
    static const CCString& GetString(const char* key) { return GetString(CCString(key)); }
    // The three texts joined.
    static CCString GetStringConcat(const CCString& key1, const CCString& key2, const CCString& key3);

    // Element ID for a name and name for an ID, from the database client's
    // caches; "UnexpectedNullError" when not synchronised.
    static unsigned long LookupElemByName(int elemType, const CCString& name, bool mustExist);
    static CCString LookupElemById(int elemType, unsigned long id, bool mustExist);

    // "7.2.0", or with the label the text of "VersionText", a space, "7.2.0".
    static CCString GetVersionString(bool withLabel);
    static bool UpdateCheckIncludesBetas();

    bool IsUploadInProgress() const { return mUploadInProgress; }

    // What the file choosers (client/Folders.h) need: the string table and
    // the alert queue. "UnexpectedNullError" without a core.
    static IFolderDialogHost& GetFolderDialogHost();

    // ---- broadcast handlers (main thread, through the command queue) --------------
    void _HandleUpdatedTimeInfo(const CCString& name, const CXmlContainer& data);
    void _HandleInterfaceStatusChanged(const CCString& name, const CXmlContainer& data);
    void _HandlePluginStatusChanged(const CCString& name, const CXmlContainer& data);
    void _HandlePluginStatusListChanged(const CCString& name, const CXmlContainer& data);
    void _HandlePluginFirstLaunch(const CCString& name, const CXmlContainer& data);
    void _HandleServerStatusChanged(const CCString& name, const CXmlContainer& data);
    void _HandleInsteonSyncStateChanged(const CCString& name, const CXmlContainer& data);
    void _HandleInsteonEnrollmentAddressReceived(const CCString& name, const CXmlContainer& data);
    void _HandleInsteonEnrollmentIdRequestReply(const CCString& name, const CXmlContainer& data);
    void _HandleInsteonDeviceInitialized(const CCString& name, const CXmlContainer& data);
    void _HandleInsteonRawReadState(const CCString& name, const CXmlContainer& data);
    void _HandleInsteonRawWriteState(const CCString& name, const CXmlContainer& data);
    void _HandleDisplayErrorDialog(const CCString& name, const CXmlContainer& data);
    void _HandleRestrictedToLocalClients(const CCString& name, const CXmlContainer& data);
    void _HandleAuthenState(const CCString& name, const CXmlContainer& data);
    void _HandleConnectionState(const CCString& name, const CXmlContainer& data);
    void _HandleVersionUpdateAvailable(const CCString& name, const CXmlContainer& data);
    void _HandleServerInitialized(const CCString& name, const CXmlContainer& data);
    void _HandleUploadComplete(const CCString& name, const CXmlContainer& data);
    void _HandleSwitchedDatabase(const CCString& name, const CXmlContainer& data);

    // The core's side of the managers' seams (client/AppCoreHost.h).
    class _CHost;

private:
    void _RegisterHandlers();
    void _FailSync();
    void _RetrySync();
    void _StartFirstConnection();
    static CAppCore& _Get();

    // The single core; set by the constructor, cleared by the destructor.
    static CAppCore* sInstance;

    const CAppCoreOptions mOptions;

    // Owned managers, in the order of their creation's reverse deletion.
    CPrefClient* mPrefClient = nullptr;
    CPrefMgr* mPrefMgr = nullptr;
    CClientMgr* mClientMgr = nullptr;
    CImageMgr* mImageMgr = nullptr;
    CSpeakMgr* mSpeakMgr = nullptr;
    CStringMgr* mStringMgr = nullptr;
    CTextMgr* mTextMgr = nullptr;
    CTimeMgr* mTimeMgr = nullptr;
    CLogStream* mLogStream = nullptr;
    CDatabaseClientBase* mDatabaseClient = nullptr;

    CXmlVector mInterfaceStatusList { CCString("Data") };
    bool mUploadInProgress = false;
    // The first synchronisation since launch also refreshes the menus.
    bool mSyncedOnce = false;
    // Failed synchronisations since the last good one, and the reconnect
    // that follows the last of them.
    std::uint32_t mSyncFailures = 0;
    std::unique_ptr<IRunLoopTimer> mSyncRetryTimer;
    // The last connection state that opened or ended a connection.
    int mLastConnState = 0;
    // This client started the local server (at launch or on a reconnect): at
    // quit it is the only one the client may stop.
    bool mStartedLocalServer = false;

    // The core's side of the seams of the managers below it (alerts, the
    // server road for preferences and the server log).
    std::unique_ptr<_CHost> mHost;
};
