#include "client/AppEdge.h"

#include "client/AppCore.h"
#include "client/AppShell.h"
#include "client/ClientMgr.h"
#include "client/ConnectionEpoch.h"
#include "client/EventServices.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/TimeMgr.h"

#include <algorithm>
#include <vector>

namespace {

// Other threads reach the edge through gAppEdge; the lock keeps it from
// going while one of them uses it.
CAppEdge* gAppEdge = nullptr;

CCMonitorMutex& _EdgeLock()
{
    static CCMonitorMutex& lock = *new CCMonitorMutex;
    return lock;
}

const CCString kContextAlertTimer("AlertTimer");
const CCString kContextSleepCallback("SleepCallback");

// The first "%@" of the string-table text takes the argument. The text is
// never handed to a printf-style formatter.
CCString _FormatWithArgument(const CCString& format, const CCString& argument)
{
    const std::string text = format.GetStdString();
    const std::string::size_type at = text.find("%@");
    if (at == std::string::npos)
        return format;
    return CCString(text.substr(0, at) + argument.GetStdString() + text.substr(at + 2));
}

} // namespace

// ---- life ---------------------------------------------------------------------------

CAppEdge::CAppEdge()
    : CAppEdge(CAppCoreOptions())
{
}

CAppEdge::CAppEdge(const CAppCoreOptions& coreOptions)
    : CEventTimer(0.25, false)
    , mCoreOptions(coreOptions)
{
    StAcquireMutex hold(_EdgeLock());
    if (gAppEdge != nullptr)
        ThrowError(kSingletonError);
    if (IRunLoop* loop = GetMainRunLoop())
        mStartTimerSource = loop->CreateSource([this] { StartTimer(false); });
    // What was queued for the connection that ended goes no further,
    // wherever it waits; a connection being made keeps what it queued.
    // The server tells what went wrong in loading a database just before it
    // announces the switch, often in the same read: what no pass has offered
    // yet is the database's that the switch brings, as it would be had it
    // been shown at once. What was offered and still waits (held back, or
    // behind another alert) is the earlier one's.
    mEpochObservation = ConnectionEpochObservable().Observe(kConnectionEpochKey, [this](const std::string&) {
        StAcquireMutex hold(mAlertLock);
        if (mAttemptAwaitsDatabase)
            return;
        if (LastConnectionEpochCause() == EConnectionEpochCause::kDatabaseSwitched)
            mStaleAlertSerial = std::max(mStaleAlertSerial, mOfferedAlertSerial);
        else
            mStaleAlertSerial = mLastAlertSerial;
    });
    gAppEdge = this;
}

CAppEdge::~CAppEdge()
{
    mShuttingDown = true;
    StopTimer();
    // A quit gave up the requests that were waiting; the shut-down sends its own.
    CClientMgr::SetQuitting(false);
    if (mCore != nullptr)
        mCore->PrepareToShutdown(false);

    try {
        if (mMainWindow)
            mMainWindow->SaveWindowPrefs();
        if (mLogWindow)
            mLogWindow->SaveWindowPrefs();
        if (mVarWindow)
            mVarWindow->SaveWindowPrefs();
    } catch (...) {
        LogCurrentException(CCString("~CAppEdge"));
    }
    // The windows go while the core they read from still exists.
    mMainWindow.reset();
    mLogWindow.reset();
    mVarWindow.reset();
    mAboutWindow.reset();

    delete mCore;
    mCore = nullptr;

    mServerBusyWindow.reset();
    mConnStatusWindow.reset();
    {
        // A thread posting now signals the source under this lock.
        StAcquireMutex hold(mAlertLock);
        mStartTimerSource.reset();
    }
    StAcquireMutex hold(_EdgeLock());
    gAppEdge = nullptr;
}

CAppEdge* CAppEdge::GetInstance() noexcept
{
    StAcquireMutex hold(_EdgeLock());
    return gAppEdge;
}

IAppShell& CAppEdge::_Shell()
{
    IAppShell* shell = GetAppShell();
    if (shell == nullptr)
        ThrowError(kUnexpectedNullError, CCString("no application shell"));
    return *shell;
}

void CAppEdge::FinishLaunching()
{
    IAppShell& shell = _Shell();
    mConnStatusWindow = shell.CreateConnStatusWindow();
    mServerBusyWindow = shell.CreateServerBusyWindow();
    mCore = new CAppCore(mCoreOptions);
    mCore->Init();
}

void CAppEdge::SleepCallback(EPowerMessage message)
{
    try {
        // Sleep needs no answer here: logind does not wait for this client.
        if (message == EPowerMessage::kSystemHasPoweredOn && mConnStatusWindow)
            mConnStatusWindow->ScheduleAutoReconnect();
    } catch (...) {
        LogCurrentException(kContextSleepCallback);
    }
}

// ---- windows ------------------------------------------------------------------------

void CAppEdge::CreateMainWindow()
{
    if (!mMainWindow)
        mMainWindow = _Shell().CreateMainWindow();
}

void CAppEdge::CreateVarWindow()
{
    if (mVarWindow)
        mVarWindow->ResetBindings();
    else
        mVarWindow = _Shell().CreateVarWindow();
}

void CAppEdge::OpenLogWindow()
{
    if (!mLogWindow)
        mLogWindow = _Shell().CreateLogWindow();
    if (mLogWindow)
        mLogWindow->ResetLog(false);
}

void CAppEdge::DeleteMainWindow()
{
    mMainWindow.reset();
}

void CAppEdge::DeleteLogWindow()
{
    mLogWindow.reset();
}

void CAppEdge::DeleteVarWindow()
{
    if (mVarWindow)
        mVarWindow->ResetBindings();
    mVarWindow.reset();
}

void CAppEdge::ShowMainWindow()
{
    if (mMainWindow)
        mMainWindow->ShowWindow();
}

void CAppEdge::ShowLogWindow()
{
    if (mLogWindow)
        mLogWindow->ShowWindow();
}

void CAppEdge::ShowVarWindow()
{
    if (mVarWindow)
        mVarWindow->ShowWindow();
}

void CAppEdge::ShowAboutWindow()
{
    if (mAboutWindow)
        mAboutWindow->ShowWindow();
    else
        mAboutWindow = _Shell().CreateAboutWindow();
}

void CAppEdge::CloseAboutWindow()
{
    mAboutWindow.reset();
}

std::uint64_t CAppEdge::GetSelectedFolderIdForType(int elemType) const
{
    return mMainWindow ? mMainWindow->GetSelectedFolderIdForType(elemType) : 0;
}

void CAppEdge::HandleReopen()
{
    if (!mMainWindow)
        return;
    const bool anyVisible = mMainWindow->IsWindowVisible() || (mLogWindow && mLogWindow->IsWindowVisible())
        || (mVarWindow && mVarWindow->IsWindowVisible());
    if (!anyVisible)
        mMainWindow->ShowWindow();
}

void CAppEdge::OpenInterfacePrefs()
{
    _Shell().OpenPrefsDialog(CCString("interface"));
}

void CAppEdge::HandleConnStatusChange(int code)
{
    if (mConnStatusWindow)
        mConnStatusWindow->HandleConnStatusChange(code);
}

// ---- server status -------------------------------------------------------------------

void CAppEdge::SetServerBusyInfo(
    const CCString& description, const CCString& title, const CCString& cancelButtonKey, bool urgent)
{
    if (!mServerBusyWindow)
        return;
    mServerBusyWindow->SetStatusMessage(description);
    mServerBusyWindow->SetWindowTitle(title);
    mServerBusyWindow->SetCancelButtonKey(cancelButtonKey);
    mServerBusyWindow->SetUrgent(urgent);
}

void CAppEdge::SetProgressText(
    std::uint32_t progressType, const CCString& objectText, const CCString& descriptionText)
{
    if (progressType == 0xFFFFFFFFu || (objectText.IsEmpty() && descriptionText.IsEmpty())) {
        _Shell().SetProgressText(CStyledText());
        return;
    }
    CCString text(objectText);
    if (!objectText.IsEmpty())
        text += CCString(" ");
    text += descriptionText;
    ETextStyle style = ETextStyle::kPlain;
    if (progressType >= 1000 && progressType <= 1004) {
        text += CCString(" FAILED");
        style = ETextStyle::kFailed;
    } else if (progressType <= 4) {
        style = ETextStyle::kNormal;
    }
    _Shell().SetProgressText(CStyledText(text, style));
}

void CAppEdge::ResetServerUI()
{
    if (mServerBusyWindow) {
        mServerBusyWindow->SetStatusMessage(CCString());
        mServerBusyWindow->SetWindowTitle(CCString());
        mServerBusyWindow->SetCancelButtonKey(CCString("ProgressCancelHidden"));
        mServerBusyWindow->SetUrgent(false);
    }
    IAppShell& shell = _Shell();
    shell.SetProgressText(CStyledText());
    shell.AbortModalUnlessServerSettings();
    shell.SendCancelToAll();
}

void CAppEdge::UpdateTimeInfo(std::uint64_t currentTime, std::uint64_t nextTriggerTime,
    std::uint64_t nextSunset, std::uint64_t nextSunrise)
{
    IAppShell& shell = _Shell();
    shell.SetCurrentTimeStr(CAppCore::GetTimeMgr()->TimeText(currentTime));
    shell.SetNextSunriseTimeStr(FormatNextTriggerTime(nextSunrise, true));
    shell.SetNextSunsetTimeStr(FormatNextTriggerTime(nextSunset, true));
    if (nextTriggerTime == 0) {
        shell.SetNextTriggerTimeStr(CCString(), false);
        return;
    }
    const std::uint64_t wait = nextTriggerTime > currentTime ? nextTriggerTime - currentTime : 0;
    shell.SetNextTriggerTimeStr(CTimeMgr::DurationText(wait, true), true);
}

// ---- after synchronisation ----------------------------------------------------------

// The synchronisation's steps after the full loads each stand alone: one
// that fails (a refused or unanswered request) is logged, and the next runs.
namespace {
template <typename F> void _RunSyncStep(const CCString& context, F&& step)
{
    try {
        step();
    } catch (...) {
        LogCurrentException(context);
    }
}
} // namespace

void CAppEdge::LoadDatabaseInfo()
{
    const CCString context("LoadDatabaseInfo");
    CCString name;
    CCString path;
    _RunSyncStep(context, [&] { name = CAppCore::SendStringRequest("GetDatabaseName", CCString(), 10); });
    _RunSyncStep(context, [&] { path = CAppCore::SendStringRequest("GetDatabaseFilePath", CCString(), 10); });
    IAppShell& shell = _Shell();
    shell.SetDatabaseName(name);
    shell.SetDatabasePath(path);
    shell.ClearAppCaches();
    for (EListModel list : { EListModel::kDevices, EListModel::kTriggers, EListModel::kSchedules,
             EListModel::kActionGroups, EListModel::kControlPages, EListModel::kVariables })
        shell.ReloadListData(list);
    shell.ReloadTreeData();
}

void CAppEdge::FinishSync()
{
    {
        // From here on, what is queued ends with this database.
        StAcquireMutex hold(mAlertLock);
        mAttemptAwaitsDatabase = false;
    }
    const CCString context("FinishSync");
    _RunSyncStep(context, [&] { UpdatePluginStatusUI(nullptr, true); });
    _Shell().ProcessFileQueue();
    if (mLogWindow)
        _RunSyncStep(context, [&] { mLogWindow->ResetLog(true); });
}

void CAppEdge::RefreshAppUI()
{
    const CCString context("RefreshAppUI");
    _RunSyncStep(context, [&] { UpdateInterfaceStatusUI(nullptr); });
    _RunSyncStep(context, [&] { UpdatePluginStatusUI(nullptr, true); });
}

// ---- alerts ------------------------------------------------------------------------

void CAppEdge::PostAlert(const CCString& key)
{
    _Queue(_SAlert { key, CCString(), CCString(), false });
}

void CAppEdge::PostFileAlert(const CCString& key, const CCString& filePath, const CCString& copyPath)
{
    _Queue(_SAlert { key, filePath, copyPath, true });
}

void CAppEdge::PostAlertWith(
    const CCString& key, const CCString& messageArgument, const CCString& informationArgument)
{
    _Queue(_SAlert { key, messageArgument, informationArgument, false });
}

void CAppEdge::_Queue(_SAlert alert)
{
    // An empty key names no text; a server could send one.
    if (alert.key.IsEmpty())
        return;
    StAcquireMutex hold(mAlertLock);
    for (const _SAlert& queued : mAlertQueue) {
        if (queued == alert && !_IsStale(queued))
            return;
    }
    alert.serial = ++mLastAlertSerial;
    mAlertQueue.push_back(std::move(alert));
    _StartTimerFromAnyThread();
}

void CAppEdge::_StartTimerFromAnyThread()
{
    IRunLoop* loop = GetMainRunLoop();
    if (loop != nullptr && loop->IsLoopThread())
        StartTimer(false);
    else if (mStartTimerSource)
        mStartTimerSource->Signal();
}

void CAppEdge::ClearAlerts()
{
    StAcquireMutex hold(mAlertLock);
    // What is wrong with the user's files is not undone by connecting again.
    mAlertQueue.remove_if([](const _SAlert& alert) { return !alert.IsFileAlert(); });
    // Those held back in a pass that runs now too. What comes next is the
    // new attempt's, though the connection before it may not have ended yet
    // (a local server stopped to be started again).
    mStaleAlertSerial = mLastAlertSerial;
    mAttemptAwaitsDatabase = true;
}

std::list<CCString> CAppEdge::GetQueuedAlerts() const
{
    StAcquireMutex hold(mAlertLock);
    std::list<CCString> keys;
    for (const _SAlert& alert : mAlertQueue)
        keys.push_back(alert.key);
    return keys;
}

void CAppEdge::SetVersionUpdateAvailable(const CCString& versionText)
{
    mNewVersionText = versionText;
    StartTimer(false);
}

void PostAlertKey(const CCString& key)
{
    StAcquireMutex hold(_EdgeLock());
    if (gAppEdge != nullptr)
        gAppEdge->PostAlert(key);
}

void ClearAlertKeys()
{
    StAcquireMutex hold(_EdgeLock());
    if (gAppEdge != nullptr)
        gAppEdge->ClearAlerts();
}

void PostFileAlertKey(const CCString& key, const CCString& filePath, const CCString& copyPath)
{
    StAcquireMutex hold(_EdgeLock());
    if (gAppEdge != nullptr)
        gAppEdge->PostFileAlert(key, filePath, copyPath);
}

void PostAlertKeyWith(const CCString& key, const CCString& messageArgument, const CCString& informationArgument)
{
    StAcquireMutex hold(_EdgeLock());
    if (gAppEdge != nullptr)
        gAppEdge->PostAlertWith(key, messageArgument, informationArgument);
}

bool CAppEdge::_ShouldDeferAlert(const CCString& key, bool appEnabled, bool modalRunning) const
{
    if (appEnabled && !modalRunning)
        return false;
    CCString flagsKey(key);
    flagsKey += CCString("_flags");
    const CCString& flags = CAppCore::GetString(flagsKey);
    if (flags.IsEmpty())
        return false;
    const bool waitNoModals = flags.Contains(CCString("waitUntilNoModals"), false);
    if (appEnabled)
        return waitNoModals;
    return flags.Contains(CCString("waitUntilAppEnabled"), false) || (modalRunning && waitNoModals);
}

void CAppEdge::_OfferNewVersion()
{
    const CCString version = mNewVersionText;
    const bool beta = version.Contains(CCString("b"));
    CCString information(CAppCore::GetString("UpdateCheckInfoText"));
    const CCString title = _FormatWithArgument(
        CAppCore::GetString(beta ? "UpdateCheckBetaMsgText" : "UpdateCheckReleaseMsgText"), version);
    if (!beta && CAppCore::UpdateCheckIncludesBetas())
        information += CAppCore::GetString("UpdateCheckInfoBetaText");
    mNewVersionText = CCString();
    IAppShell& shell = _Shell();
    if (shell.RunAlertPanel(title, information, CAppCore::GetString("UpdateCheckDownloadButtonText"),
            CAppCore::GetString("UpdateCheckCancelButtonText")))
        shell.OpenURL(CAppCore::GetString("DownloadURL"));
}

namespace {
void _RunAlertForKey(const CCString& key, const CCString& messageArgument = CCString(),
    const CCString& informationArgument = CCString())
{
    if (CAppCore::GetInstance() == nullptr)
        return;
    CCString subKey(key);
    subKey += CCString("_sub");
    CCString message = CAppCore::GetString(key);
    CCString information = CAppCore::GetString(subKey);
    if (!messageArgument.IsEmpty())
        message = _FormatWithArgument(message, messageArgument);
    if (!informationArgument.IsEmpty())
        information = _FormatWithArgument(information, informationArgument);
    if (IAppShell* shell = GetAppShell())
        shell->RunAlert(message, information);
}
} // namespace

void CAppEdge::_DispatchAlert(const _SAlert& alert)
{
    const CCString& key = alert.key;
    if (!alert.messageArgument.IsEmpty() || !alert.informationArgument.IsEmpty()) {
        _RunAlertForKey(key, alert.messageArgument, alert.informationArgument);
        return;
    }
    IAppShell& shell = _Shell();
    if (key == CCString("AlertDeviceChanged")) {
        shell.RunSyncAllInsteonDialog(false, true);
    } else if (key == CCString("AlertPowerLincChanged")) {
        shell.RunSyncAllInsteonDialog(true, false);
    } else if (key == CCString("ErrUnableToLoadDbFile")) {
        if (CAppCore::IsLocalConnection()) {
            const CCString path = shell.RunCreateSelectDbDialog();
            if (!path.IsEmpty())
                CAppCore::SwitchDatabase(path);
        } else {
            _RunAlertForKey(key);
        }
    } else if (key == CCString("ErrNoActiveInterfaces")) {
        const CConnectionEpochNote note;
        _RunAlertForKey(key);
        // Read after its connection moved on: what it told is not the next one's.
        if (!note.MovedOn())
            OpenInterfacePrefs();
    } else {
        _RunAlertForKey(key);
    }
}

void CAppEdge::_ProcessEventTimer()
{
    StopTimer();
    {
        StAcquireMutex hold(mAlertLock);
        mOfferedAlertSerial = mLastAlertSerial;
    }
    if (!mNewVersionText.IsEmpty()) {
        try {
            _OfferNewVersion();
        } catch (...) {
            LogCurrentException(kContextAlertTimer);
        }
    }

    const bool appEnabled = CAppCore::IsAppEnabled();
    const bool modalRunning = IsModalLoopRunning();
    std::vector<_SAlert> deferred;
    // One key at a time: the lock is never held while an alert runs, so other
    // threads can post meanwhile, and keys posted during an alert join this pass.
    for (;;) {
        _SAlert alert;
        bool stale = false;
        {
            StAcquireMutex hold(mAlertLock);
            if (mAlertQueue.empty()) {
                // Those that joined the pass were offered too.
                mOfferedAlertSerial = mLastAlertSerial;
                break;
            }
            alert = mAlertQueue.front();
            mAlertQueue.pop_front();
            stale = _IsStale(alert);
        }
        if (stale) {
            _LogDropped(alert);
            continue;
        }
        try {
            if (_ShouldDeferAlert(alert.key, appEnabled, modalRunning)) {
                deferred.push_back(alert);
            } else {
                _DispatchAlert(alert);
            }
        } catch (...) {
            LogCurrentException(kContextAlertTimer);
        }
        if (mShuttingDown)
            return;
    }
    if (!deferred.empty()) {
        std::vector<_SAlert> dropped;
        {
            StAcquireMutex hold(mAlertLock);
            // Ahead of keys posted meanwhile, in their order, each once.
            for (auto it = deferred.rbegin(); it != deferred.rend(); ++it) {
                if (_IsStale(*it)) {
                    dropped.insert(dropped.begin(), *it);
                    continue;
                }
                mAlertQueue.remove(*it);
                mAlertQueue.push_front(*it);
            }
        }
        for (const _SAlert& alert : dropped)
            _LogDropped(alert);
        if (dropped.size() < deferred.size())
            StartTimer(false);
    }
}

bool CAppEdge::_IsStale(const _SAlert& alert) const
{
    // What is wrong with the user's files does not change with the connection.
    return !alert.IsFileAlert() && alert.serial <= mStaleAlertSerial;
}

void CAppEdge::_LogDropped(const _SAlert& alert)
{
    LogMessageF("alert %s dropped: queued before the connection moved on", alert.key.GetCString());
}
