#include "client/AppCore.h"

#include "client/ConnectionEpoch.h"
#include "client/AppCoreHost.h"

#include "client/AppEdge.h"
#include "client/AppShell.h"
#include "client/ClientMgr.h"
#include "client/ClientSettings.h"
#include "client/ConnectionEpoch.h"
#include "client/DatabaseClient.h"
#include "client/ImageMgr.h"
#include "client/Keychain.h"
#include "client/Keys.h"
#include "client/PrefClient.h"
#include "client/PrefMgr.h"
#include "client/ProcessMgr.h"
#include "client/ServerSettings.h"
#include "client/Speech.h"
#include "client/StringMgr.h"
#include "foundation/AppLogTypes.h"
#include "foundation/CCError.h"
#include "foundation/CTextMgr.h"
#include "foundation/Log.h"
#include "foundation/LogStream.h"
#include "foundation/Thread.h"
#include "foundation/TimeMgr.h"
#include "platform/Desktop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>

// ---- signals ------------------------------------------------------------------------

namespace {

struct sigaction gPreviousChildAction;
bool gSignalsInstalled = false;

// Reaps only the children this program started, so pstreams, QProcess and
// the helpers that wait for their own child keep their exit codes; then
// hands the signal on to whoever had it before us.
extern "C" void _AppCoreChildSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    CProcessMgr::ReapStartedChildren();
    const struct sigaction& previous = gPreviousChildAction;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr)
            previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN
        && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
    }
    errno = savedErrno;
}

// SIGUSR1 must not end the client.
extern "C" void _AppCoreUserSignal(int) { }

void _InstallSignalHandlers()
{
    if (gSignalsInstalled)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = _AppCoreUserSignal;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);

    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = _AppCoreChildSignal;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP | SA_SIGINFO;
    ::sigaction(SIGCHLD, &action, &gPreviousChildAction);
    gSignalsInstalled = true;
}

void _RemoveSignalHandlers()
{
    if (!gSignalsInstalled)
        return;
    struct sigaction current;
    ::sigaction(SIGCHLD, nullptr, &current);
    // Someone who chained onto us keeps the signal; otherwise restore.
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == _AppCoreChildSignal)
        ::sigaction(SIGCHLD, &gPreviousChildAction, nullptr);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGUSR1, &action, nullptr);
    gSignalsInstalled = false;
}

const CCString kContextPrepareToShutdown("PrepareToShutdown");
const CCString kContextSyncWithServer("SyncWithServer");

// A process that ends while the table is read can make one reading fail;
// the next one no longer sees it.
TProcessList _ReadProcessList()
{
    for (int attempt = 1;; ++attempt) {
        try {
            return CProcessMgr::GetProcessList();
        } catch (...) {
            if (attempt == 3)
                throw;
        }
    }
}

// Inside a handler: what the caught error says, for the user.
CCString _CurrentFailureText()
{
    try {
        throw;
    } catch (const CCError& error) {
        return error.GetMessage().IsEmpty() ? error.GetKind() : error.GetMessage();
    } catch (const std::exception& error) {
        return CCString(error.what());
    } catch (...) {
        return CCString("an unknown error");
    }
}

// An empty list may arrive as an empty vector or as an empty value.
bool _IsEmptyReply(const CXmlContainer& reply)
{
    return !reply.IsDict() && !reply.IsVector() && reply.GetValue().IsEmpty();
}

} // namespace

// ---- life ---------------------------------------------------------------------------

CAppCore::CAppCore()
    : CAppCore(CAppCoreOptions())
{
}

CAppCore::CAppCore(const CAppCoreOptions& options)
    : CCMainThread(options.hookPeriodMs)
    , mOptions(options)
    , mHost(std::make_unique<_CHost>())
{
    if (sInstance != nullptr)
        ThrowError(kSingletonError);
    sInstance = this;
    _InstallSignalHandlers();
}

CAppCore::~CAppCore()
{
    mSyncRetryTimer.reset();
    RemoveCommandHandlers(this);
    SetServerLogSender(nullptr);

    delete mDatabaseClient;
    mDatabaseClient = nullptr;
    AdvanceConnectionEpoch();
    delete mTimeMgr;
    mTimeMgr = nullptr;
    delete mImageMgr;
    mImageMgr = nullptr;
    delete mSpeakMgr;
    mSpeakMgr = nullptr;
    delete mPrefClient;
    mPrefClient = nullptr;
    delete mPrefMgr;
    mPrefMgr = nullptr;
    delete mClientMgr;
    mClientMgr = nullptr;
    if (GetClientMgrHost() == mHost.get())
        SetClientMgrHost(nullptr);
    delete mStringMgr;
    mStringMgr = nullptr;
    delete mTextMgr;
    mTextMgr = nullptr;
    // Last, so that a failed save of the preferences is still logged.
    delete mLogStream;
    mLogStream = nullptr;

    _RemoveSignalHandlers();
    sInstance = nullptr;
}

void CAppCore::Init()
{
    // First, so that what the managers find at start (a damaged file) is logged.
    mLogStream = new CLogStream(kAppLogTypeNames, kAppLogTypeCount);
    // Before anything reads or saves there: what an earlier run was killed
    // in the middle of writing.
    RemoveAbandonedSaves();
    mTextMgr = new CTextMgr();
    mStringMgr = new CStringMgr();
    mImageMgr = new CImageMgr();
    SetClientMgrHost(mHost.get());
    CClientMgrOptions clientOptions = mOptions.clientMgr;
    clientOptions.keepAlive = true;
    mClientMgr = new CClientMgr(clientOptions);
    mClientMgr->StartNewThread(false);
    mPrefMgr = new CPrefMgr(mHost.get());
    mPrefClient = new CPrefClient(*mHost);
    mSpeakMgr = mOptions.useSpeechEngine ? new CSpeakMgr() : new CSpeakMgr(nullptr);
    mSpeakMgr->StartNewThread(false);
    mTimeMgr = new CTimeMgr();
    SetServerLogSender(mHost.get());

    _RegisterHandlers();
    StartProcessing();
    _StartFirstConnection();
}

void CAppCore::_StartFirstConnection()
{
    CClientSettings clientSettings(true);
    CServerSettings serverSettings(true);
    if (clientSettings.IsFirstLaunch()) {
        if (CAppEdge* edge = CAppEdge::GetInstance())
            edge->HandleConnStatusChange(0);
    } else if (clientSettings.GetConnectToRemoteServer()) {
        clientSettings.ConnectToRemote(*mHost);
    } else {
        bool started = false;
        const bool running = CServerControl::EnsureServerRunning(serverSettings, *mHost, &started);
        mStartedLocalServer = mStartedLocalServer || started;
        if (running)
            Connect(CCString(), serverSettings.GetServerPort());
    }
}

void CAppCore::Reconnect(CClientSettings& clientSettings, CServerSettings& serverSettings)
{
    CAppCore& core = _Get();
    if (clientSettings.GetConnectToRemoteServer()) {
        clientSettings.ConnectToRemote(*core.mHost);
        return;
    }
    bool started = false;
    const bool running = CServerControl::EnsureServerRunning(serverSettings, *core.mHost, &started);
    core.mStartedLocalServer = core.mStartedLocalServer || started;
    if (running)
        Connect(CCString(), serverSettings.GetServerPort());
}

IFolderDialogHost& CAppCore::GetFolderDialogHost()
{
    return *_Get().mHost;
}

void CAppCore::ProcessTimers(bool) { }

int64_t CAppCore::ProcessEvents(int)
{
    return 0;
}

// ---- synchronisation ----------------------------------------------------------------

void CAppCore::SyncWithServer(bool force, bool refreshMenus)
{
    if (!IsConnected()) {
        LogError(CCString("Connection closed; cannot sync client with server"));
        return;
    }
    if (force || mDatabaseClient == nullptr) {
        delete mDatabaseClient;
        mDatabaseClient = nullptr;
        // A connection's first database takes nothing away: nothing was
        // mirrored since the number last moved, and what was opened or
        // queued meanwhile (a database chooser, the new server's alerts) is
        // this connection's.
        if (force)
            AdvanceConnectionEpoch(EConnectionEpochCause::kDatabaseSwitched);
        try {
            mDatabaseClient = CreateDatabaseClient().release();
            mDatabaseClient->FetchAllLists();
        } catch (...) {
            _FailSync();
            return;
        }
        if (CAppEdge* edge = CAppEdge::GetInstance()) {
            edge->CreateVarWindow();
            edge->CreateMainWindow();
            edge->OpenLogWindow();
            edge->LoadDatabaseInfo();
            edge->FinishSync();
        }
        if (IsConnected())
            SendCommand("ClientConnectComplete", CCString(), false, 10);
        mSyncFailures = 0;
        mSyncRetryTimer.reset();
    }
    if (refreshMenus) {
        mSyncedOnce = true;
        if (CAppEdge* edge = CAppEdge::GetInstance())
            edge->RefreshAppUI();
    }
}

// A client whose lists did not all load must not pass for a synchronised
// one: it goes, with the windows that show its lists, and the user is told.
// Connected but without a database, the client would wait for nothing: the
// connection is made again, later each time, so a server that keeps failing
// the same way is not asked in a tight loop, and the user is told once.
void CAppCore::_FailSync()
{
    LogCurrentException(kContextSyncWithServer);
    const CCString whatFailed = _CurrentFailureText();
    CDatabaseClientBase* failed = mDatabaseClient;
    mDatabaseClient = nullptr;
    AdvanceConnectionEpoch();
    // A forced synchronisation may fail with the previous client's windows open.
    if (CAppEdge* edge = CAppEdge::GetInstance()) {
        edge->DeleteLogWindow();
        edge->DeleteVarWindow();
        edge->DeleteMainWindow();
    }
    delete failed;
    // A load cut short by quitting is nothing to tell or to try again.
    IRunLoop* loop = GetMainRunLoop();
    CAppEdge* edge = CAppEdge::GetInstance();
    if ((loop != nullptr && loop->IsQuitRequested()) || (edge != nullptr && edge->IsShuttingDown()))
        return;
    if (mSyncFailures == 0)
        PostAlertKeyWith(CCString(kStrErrSyncFailed), CCString(), whatFailed);
    const std::uint32_t doublings = std::min<std::uint32_t>(mSyncFailures, 16);
    ++mSyncFailures;
    const std::uint64_t delayMs = std::min<std::uint64_t>(
        std::uint64_t(mOptions.syncRetryDelayMs) << doublings, mOptions.syncRetryMaxDelayMs);
    CClientMgr::Disconnect();
    mSyncRetryTimer.reset();
    if (loop != nullptr)
        mSyncRetryTimer = loop->CreateTimer(delayMs, false, [this] { _RetrySync(); });
}

void CAppCore::_RetrySync()
{
    try {
        // The user may have connected meanwhile, or the connection be on its way.
        if (mLastConnState != kConnStateClosed && mLastConnState != kConnStateConnectFailed
            && mLastConnState != kConnStateConnectionLost)
            return;
        CClientSettings clientSettings(true);
        CServerSettings serverSettings(true);
        Reconnect(clientSettings, serverSettings);
    } catch (...) {
        LogCurrentException(kContextSyncWithServer);
    }
}

void CAppCore::_InstallDatabaseClient(std::unique_ptr<CDatabaseClientBase> client)
{
    delete mDatabaseClient;
    mDatabaseClient = client.release();
    AdvanceConnectionEpoch(mDatabaseClient ? EConnectionEpochCause::kSynchronisedAgain
                                           : EConnectionEpochCause::kConnectionEnded);
}

void CAppCore::_HandleDisconnect()
{
    CAppEdge* edge = CAppEdge::GetInstance();
    if (mDatabaseClient != nullptr) {
        CDatabaseClientBase* old = mDatabaseClient;
        mDatabaseClient = nullptr;
        AdvanceConnectionEpoch();
        if (edge != nullptr) {
            edge->DeleteLogWindow();
            edge->DeleteVarWindow();
            edge->DeleteMainWindow();
        }
        delete old;
    }
    if (edge != nullptr)
        edge->ResetServerUI();
}

// ---- leaving a connection -------------------------------------------------------------

void CAppCore::SwitchDatabase(const CCString& fileAlias)
{
    LeavingConnection();
    SendCommand("SwitchDatabase", fileAlias, false, 10);
}

void CAppCore::LeavingConnection()
{
    // A connection that does not stand (silent, closed, not yet made) takes
    // nothing more from this client.
    if (!IsConnected())
        return;
    try {
        if (IAppShell* shell = GetAppShell())
            shell->TellLeavingConnection();
    } catch (...) {
        LogCurrentException(CCString("LeavingConnection"));
    }
}

void CAppCore::LeavingLocalServer()
{
    if (IsLocalConnection())
        LeavingConnection();
}

// ---- lists ----------------------------------------------------------------------------

const CXmlVector& CAppCore::GetInterfaceStatusList(bool force)
{
    if (mInterfaceStatusList.IsEmpty() || force) {
        const CXmlContainer reply = SendRequest("GetInterfaceStatusList", GetEmptyPayload(), 20);
        // A server without built-in interfaces answers an empty list (or an
        // empty value): that is a valid answer, not an error.
        if (reply.IsVector())
            mInterfaceStatusList = reply.GetVector();
        else if (_IsEmptyReply(reply))
            mInterfaceStatusList.Clear();
        else
            ThrowError(kLowLevelBadParameterError);
    }
    return mInterfaceStatusList;
}

void CAppCore::GetPluginStatusList(CXmlVector& out)
{
    const CXmlContainer reply = SendRequest("GetPluginStatusList", GetEmptyPayload(), 20);
    if (reply.IsVector()) {
        out = reply.GetVector();
    } else if (_IsEmptyReply(reply)) {
        out.Clear();
    } else {
        ThrowError(kLowLevelBadParameterError);
    }
}

// ---- shut-down --------------------------------------------------------------------------

void CAppCore::PrepareToShutdown(bool flag)
{
    mSyncRetryTimer.reset();
    LeavingConnection();
    try {
        // Local processes are looked at only for a server this client works
        // with: the local one it is synchronised with, or one it started. A
        // server someone else runs on this machine is none of its business.
        bool uploads = false;
        {
            CClientSettings clientSettings(true);
            uploads = !clientSettings.GetConnectToRemoteServer() && mDatabaseClient != nullptr;
        }
        if (uploads || mStartedLocalServer) {
            const TProcessList processes = _ReadProcessList();
            if (CServerControl::IsServerRunning(&processes)) {
                if (uploads)
                    mUploadInProgress = mDatabaseClient->UploadActionsToInterface(true, true);
                std::uint32_t steps = 0;
                while (mUploadInProgress && steps < mOptions.uploadWaitSteps) {
                    SleepMilliseconds(10, true);
                    ++steps;
                }
                if (mUploadInProgress)
                    LogError(CCString("upload timeout -- allowing client to quit while upload is progressing"));

                CServerSettings serverSettings(true);
                if (mStartedLocalServer && serverSettings.GetServerConnectionMode() == 0)
                    CServerControl::StopServer(*mHost, false, true);
            }
        }
    } catch (...) {
        LogCurrentException(kContextPrepareToShutdown);
    }
    CCMainThread::PrepareToShutdown(flag);
}
