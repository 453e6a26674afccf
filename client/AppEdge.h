#pragma once

// The application edge: the one bridge between the windows and the core. It
// lives for the whole process: main makes it before the application's event
// loop starts and deletes it when the application quits. It creates the
// core once launching has finished, owns the long-lived window owners, takes
// the system's sleep and wake notices, turns the core's state into what the
// application object shows, and runs the deferred alert queue through which
// any thread asks for an alert by string-table key.
//
// The windows are reached through the registered IAppShell (client/AppShell.h).
// Everything but PostAlert, PostAlertKey and ClearAlerts runs on the main
// thread.

#include "client/AppCore.h"
#include "client/AppShell.h"
#include "client/EventTimer.h"
#include "foundation/CCString.h"
#include "foundation/Mutex.h"
#include "foundation/Observable.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <list>
#include <memory>

// Power notices (logind's PrepareForSleep on Linux).
enum class EPowerMessage : int {
    kCanSystemSleep,
    kSystemWillSleep,
    kSystemHasPoweredOn,
    kOther,
};

class CPlugin;
class CPluginStatusPrefs;
class IPluginStatusSink;

class CAppEdge : public CEventTimer
{
public:
    // Main thread, with the main run loop installed. "SingletonError" for a
    // second edge.
    CAppEdge();
    explicit CAppEdge(const CAppCoreOptions& coreOptions);
    // Quits: sets the shutting-down flag, prepares the core for shut-down,
    // saves the window placements, then deletes the core.
    ~CAppEdge() override;

    // The edge, or null.
    static CAppEdge* GetInstance() noexcept;

    // ---- launch and state ------------------------------------------------------------
    // Creates the connection-status and server-busy window owners, then the
    // core, and runs its initialisation (first connection). Failures propagate.
    void FinishLaunching();
    bool IsShuttingDown() const { return mShuttingDown; }
    // A power notice; never throws.
    void SleepCallback(EPowerMessage message);

    // ---- windows -----------------------------------------------------------------------
    void CreateMainWindow();
    void CreateVarWindow();
    void OpenLogWindow();
    void DeleteMainWindow();
    void DeleteLogWindow();
    void DeleteVarWindow();
    void ShowMainWindow();
    void ShowLogWindow();
    void ShowVarWindow();
    void ShowAboutWindow();
    void CloseAboutWindow();
    CMainWindow* GetMainWindow() const { return mMainWindow.get(); }
    CLogWindow* GetLogWindow() const { return mLogWindow.get(); }
    CVarWindow* GetVarWindow() const { return mVarWindow.get(); }
    CConnStatusWindow* GetConnStatusWindow() const { return mConnStatusWindow.get(); }
    std::uint64_t GetSelectedFolderIdForType(int elemType) const;
    void HandleReopen();
    void OpenInterfacePrefs();
    void HandleConnStatusChange(int code);

    // ---- server status -------------------------------------------------------------------
    void SetServerBusyInfo(
        const CCString& description, const CCString& title, const CCString& cancelButtonKey, bool urgent);
    // Types 1000 to 1004 are failures; -1 (all bits set) or two empty texts
    // clear the text.
    void SetProgressText(
        std::uint32_t progressType, const CCString& objectText, const CCString& descriptionText);
    void ResetServerUI();
    void UpdateTimeInfo(std::uint64_t currentTime, std::uint64_t nextTriggerTime, std::uint64_t nextSunset,
        std::uint64_t nextSunrise);

    // ---- after synchronisation ----------------------------------------------------------
    // Each request of these is a step of its own: a failed one is logged and
    // the rest still run.
    void LoadDatabaseInfo();
    void FinishSync();
    void RefreshAppUI();

    // ---- plugin and interface status ----------------------------------------------------
    // The reports go to the registered plugin status sink (client/PluginStatusSink.h);
    // the menus and the plugin rows to the shell.
    // Null list: fetch the server's list. Fails with "UnexpectedNullError"
    // when the client is not synchronised (after the reset).
    void UpdatePluginStatusUI(const CXmlVector* list, bool resetAll);
    // Null list: fetch the interface status list again.
    void UpdateInterfaceStatusUI(const CXmlVector* list);
    void UpdateInterfaceNameUI();
    // The plugin's preferences dialog, through the shell.
    void RunPluginConfigDialog(const CPlugin& plugin);

    // ---- alerts ------------------------------------------------------------------------
    // An alert is shown only on the connection it was queued for. One that
    // is open stays until read through a change of connection; those not
    // shown yet when their connection ends (a loss, a switched database),
    // wherever they wait (behind another alert or the new-version question,
    // held back for a modal session), are dropped, each with a log line, all
    // but file alerts. What is queued from the start of a connection attempt
    // (ClearAlerts) until its database arrives (FinishSync) is that
    // attempt's, also when the connection before it ends meanwhile.
    // Any thread: queues the key once and starts the alert timer.
    void PostAlert(const CCString& key);
    // Any thread: an alert about one of the user's files. The "%@" of the
    // key's text takes the file's path, the "%@" of its "_sub" text the path
    // of the damaged copy. Queued once per key and file; a new connection
    // attempt does not clear it.
    void PostFileAlert(const CCString& key, const CCString& filePath, const CCString& copyPath);
    // Any thread: an alert whose "%@" texts take the arguments (an empty one
    // leaves its text as it is). Queued once per key and arguments; a new
    // connection attempt clears it like a plain alert.
    void PostAlertWith(const CCString& key, const CCString& messageArgument, const CCString& informationArgument);
    // A connection attempt starts: drops the queued alerts of earlier
    // connections and attempts; file alerts stay.
    void ClearAlerts();
    // Main thread: the new version is offered on the next tick.
    void SetVersionUpdateAvailable(const CCString& versionText);
    const CCString& GetVersionUpdateAvailable() const { return mNewVersionText; }
    // The queued keys, in order (for tests and diagnostics).
    std::list<CCString> GetQueuedAlerts() const;

protected:
    void _ProcessEventTimer() override;

private:
    class _CCoreHost;

    struct _SAlert
    {
        CCString key;
        // What the "%@" of the text and of its "_sub" text take (a file
        // alert's file and copy paths).
        CCString messageArgument;
        CCString informationArgument;
        bool fileAlert = false;
        // In the order queued; not part of what makes two alerts the same.
        std::uint64_t serial = 0;

        bool IsFileAlert() const { return fileAlert; }
        bool operator==(const _SAlert& other) const
        {
            return key == other.key && messageArgument == other.messageArgument
                && informationArgument == other.informationArgument && fileAlert == other.fileAlert;
        }
    };

    void _Queue(_SAlert alert);
    void _DispatchAlert(const _SAlert& alert);
    // Under mAlertLock.
    bool _IsStale(const _SAlert& alert) const;
    static void _LogDropped(const _SAlert& alert);
    bool _ShouldDeferAlert(const CCString& key, bool appEnabled, bool modalRunning) const;
    void _OfferNewVersion();
    void _StartTimerFromAnyThread();
    void _ApplyPlugin(IPluginStatusSink& sink, const CPlugin& plugin, CPluginStatusPrefs& prefs);
    void _RefreshPluginElems(const CCString& pluginId, bool everyPlugin);
    static IAppShell& _Shell();

    const CAppCoreOptions mCoreOptions;

    std::unique_ptr<CAboutWindow> mAboutWindow;
    std::unique_ptr<CConnStatusWindow> mConnStatusWindow;
    std::unique_ptr<CServerBusyWindow> mServerBusyWindow;
    std::unique_ptr<CMainWindow> mMainWindow;
    std::unique_ptr<CLogWindow> mLogWindow;
    std::unique_ptr<CVarWindow> mVarWindow;

    mutable CCMonitorMutex mAlertLock;
    std::list<_SAlert> mAlertQueue; // guarded by mAlertLock
    std::uint64_t mLastAlertSerial = 0; // guarded by mAlertLock
    // Alerts queued up to this one belong to a connection that moved on:
    // all but file alerts are dropped. Guarded by mAlertLock.
    std::uint64_t mStaleAlertSerial = 0;
    // Alerts queued up to this one have been offered: a pass of the timer
    // found them waiting. Guarded by mAlertLock.
    std::uint64_t mOfferedAlertSerial = 0;
    // From ClearAlerts (and launch) until FinishSync: the end of the
    // connection before leaves the attempt's alerts alone. Guarded by
    // mAlertLock.
    bool mAttemptAwaitsDatabase = true;
    CObservation mEpochObservation;
    CCString mNewVersionText;
    bool mShuttingDown = false;

    // Starts the timer on the main thread when another thread posted.
    std::unique_ptr<IRunLoopSource> mStartTimerSource;

    // The plugin list fetched when no list was given, kept for the process.
    CXmlVector mFetchedPluginList { CCString("Data") };

    CAppCore* mCore = nullptr;
};

// PostAlert, ClearAlerts and PostFileAlert on the single edge; nothing without
// one. Any thread: the edge is not deleted during the call.
void PostAlertKey(const CCString& key);
void ClearAlertKeys();
void PostFileAlertKey(const CCString& key, const CCString& filePath, const CCString& copyPath);
void PostAlertKeyWith(const CCString& key, const CCString& messageArgument, const CCString& informationArgument);
