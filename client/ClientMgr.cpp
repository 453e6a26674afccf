/*
 * Runs the client's connection to the server on one worker thread. Other threads leave requests,
 * received bytes and outgoing packets in lock-guarded fields and queues and wake the worker, which
 * closes, connects, reads, judges the heartbeat and writes, in that order. Incoming packets are
 * sorted by type: broadcasts and commands go to the main thread, responses to the sender that
 * waits for them, and login replies move the authentication state on. Until the login succeeds,
 * authentication packets are the only ones written. Separate locks guard the connect request, the
 * published state, the input, the output, the subscriptions and the waiting senders.
 */
#include "client/ClientMgr.h"

#include "client/Authentication.h"
#include "client/CutOffBySilence.h"
#include "client/RequestCancel.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/MemoryStream.h"
#include "foundation/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <malloc.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One manager at a time: the constructor claims this pointer with a compare-and-exchange. While it
// is null most static entry points do nothing or return an empty value, but SubscribeToBroadcast
// throws.
std::atomic<CClientMgr*> gClientMgr { nullptr };

std::atomic<IClientMgrHost*> gHost { nullptr };

const CCString kStrServerInfoUpdated("_ServerInfoUpdated");
const CCString kStrServerStatusChanged("ServerStatusChanged");
const CCString kStrServerBusy("ServerBusy");
const CCString kStrServerVersionString("ServerVersionString");
const CCString kStrServerApiVersionString("ServerApiVersionString");
const CCString kStrServerProtocolCount("ServerProtocolCount");
const CCString kStrSubscribe("SubscribeToServerBroadcasts");
const CCString kStrHandshakeComplete("ClientHandshakeComplete");
const CCString kStrKnockKnock("KnockKnock");
const CCString kStrAttemptAuthentication("AttemptAuthentication");
const CCString kStrNeedPassword("NeedPassword");
const CCString kStrSuccess("Success");

// Counts the addresses really tried, so entries that are skipped in the resolver's list do not use
// it up.
constexpr int kRemoteAddressLimit = 12;
constexpr std::int64_t kBatchStreamSize = 65536;
// What a large packet still arriving may hold unread before the socket is
// left unread, as for mHeld.
constexpr std::uint64_t kMaxArrivingWaiting = 8u << 20;
constexpr std::int64_t kBatchStreamGrow = 32768;

// The version cache, process-wide as the answers are.
std::mutex gVersionCacheLock;
// Maps a version number to whether the server is at least that version. It has to be cleared
// whenever mServerVersion changes, or an answer about the previous server stays in force.
std::map<std::uint16_t, bool> gVersionCache;

void ResetVersionCache()
{
    std::lock_guard<std::mutex> hold(gVersionCacheLock);
    gVersionCache.clear();
}

// Returns 0 for a name that is not in the table, which _HandleLoginReply takes as no refusal. A
// code added to the table must therefore not be 0.
int AuthStateForReply(const CCString& name)
{
    static const struct
    {
        const char* name;
        int code;
    } table[] = {
        { "NeedPassword", kAuthStateNeedPassword },
        { "PasswordFailed", kAuthStatePasswordFailed },
        { "BadClientType", kAuthStateBadClientType },
        { "ClientIdNotUnique", kAuthStateClientIdNotUnique },
        { "IPFailed", kAuthStateIPFailed },
        { "UserMismatch", kAuthStateUserMismatch },
        { "ClientsMaxed", kAuthStateClientsMaxed },
    };
    for (const auto& entry : table)
        if (name == entry.name)
            return entry.code;
    return 0;
}

int NewSocket()
{
    // Close-on-exec keeps a program started by this process from inheriting the connection.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        LogErrorF("socket err %d", errno);
        ThrowError(kSocketError, "error creating server connection socket");
    }
    return s;
}

// Sets the caller's descriptor to -1, so a second call does nothing and _TryConnect can tell that
// it needs a new socket.
void CloseSocket(int& s)
{
    if (s >= 0) {
        ::close(s);
        s = -1;
    }
}

} // namespace

IClientMgrHost::~IClientMgrHost() = default;

IClientMgrHost* SetClientMgrHost(IClientMgrHost* host)
{
    return gHost.exchange(host);
}

IClientMgrHost* GetClientMgrHost()
{
    return gHost.load();
}

// ---- no-delay guard -------------------------------------------------------------------------

class CClientMgr::_StCheckNagleDisableState
{
public:
    // Looks at the count once, at the start of a send: a StClientNoDelay made later affects the
    // next send, not this one. mSet remembers the choice, so ClearNoDelay runs exactly when
    // SetNoDelay did, even if the count has changed in between.
    _StCheckNagleDisableState(CClientMgr& manager, CBaseConn& connection)
        : mConnection(connection)
    {
        StAcquireMutex hold(manager.mNoDelayLock);
        if (manager.mNoDelayCount > 0) {
            mConnection.SetNoDelay();
            mSet = true;
        }
    }
    virtual ~_StCheckNagleDisableState()
    {
        if (mSet)
            mConnection.ClearNoDelay();
    }
    _StCheckNagleDisableState(const _StCheckNagleDisableState&) = delete;
    _StCheckNagleDisableState& operator=(const _StCheckNagleDisableState&) = delete;

private:
    CBaseConn& mConnection;
    bool mSet = false;
};

// Remembers the manager found now, so the destructor lowers the same count that was raised here;
// the manager must outlive the guard. Guards nest: with two alive the count is 2, and after one
// goes it is 1, so sends still use no-delay.
StClientNoDelay::StClientNoDelay()
    : mManager(CClientMgr::GetInstance())
{
    if (mManager) {
        StAcquireMutex hold(mManager->mNoDelayLock);
        ++mManager->mNoDelayCount;
    }
}

StClientNoDelay::~StClientNoDelay()
{
    if (mManager) {
        StAcquireMutex hold(mManager->mNoDelayLock);
        --mManager->mNoDelayCount;
    }
}

// ---- construction ------------------------------------------------------------------------

namespace {

CClientMgrOptions OptionsWithKeepAlive(bool keepAlive)
{
    CClientMgrOptions options;
    options.keepAlive = keepAlive;
    return options;
}

// The worker wakes at least this often, so the heartbeat is judged in time.
std::int32_t WorkerPeriod(const CClientMgrOptions& options)
{
    // A timeout of 2000 ms gives a period of 500 ms. A timeout of 40 ms gives 10, raised to 20,
    // and one of 60000 ms gives 15000, cut to 1000.
    return static_cast<std::int32_t>(std::clamp<std::uint32_t>(options.heartbeatTimeoutMs / 4, 20, 1000));
}

} // namespace

CClientMgr::CClientMgr(bool keepAlive)
    : CClientMgr(OptionsWithKeepAlive(keepAlive))
{
}

CClientMgr::CClientMgr(const CClientMgrOptions& options)
    : CCThread(WorkerPeriod(options), false)
    , mOptions(options)
    , mHeld(std::make_shared<CFlowBudget>(options.maxHeldBytes, options.maxHeldPackets))
    , mTreeBin(std::make_shared<CXmlTreeBin>())
    , mSubscriptions(kStrPacketData)
    , mReplyError(kInternalError, CCString(), true)
    , mScratch("w")
    , mParseAhead(options.parseHelpers)
{
    mConnection = std::make_shared<CServerConn>(this);
    mSubscriptions.Append(kStrServerInfoUpdated);
    CClientMgr* expected = nullptr;
    // Claimed before the broadcast subscriber is replaced, so a second manager throws without
    // disturbing the first. Its constructor has not finished then, so its destructor does not run
    // either.
    if (!gClientMgr.compare_exchange_strong(expected, this))
        ThrowError(kSingletonError, "CClientMgr already exists");
    SetBroadcastSubscriber(&mSubscriber);
    mTreeBin->SetWake([this] { Wake(); });
#ifdef __GLIBC__
    // The main thread frees much of what this thread allocates. glibc keeps
    // small freed blocks unmerged in fast bins and merges them all at once at
    // the next large allocation or free: after a full load, a sweep over
    // hundreds of thousands of blocks that held the event loop for tens of
    // milliseconds. Without fast bins each block is merged as it is freed.
    static const bool noFastBins = [] { return mallopt(M_MXFAST, 0) == 1; }();
    (void)noFastBins;
#endif
}

// Cancels whatever still waits, so that no sender stays blocked on a manager that is going away.
// The two try blocks are separate: if the stop fails, the clean-up still runs, and no exception
// leaves the destructor.
CClientMgr::~CClientMgr()
{
    // Entries still queued for the main thread may outlive the manager.
    mTreeBin->SetWake(nullptr);
    try {
        // A graceful stop: the worker writes what is queued (within the
        // flush bound) before its loop ends.
        Stop(true);
    } catch (...) {
        LogCurrentException("~CClientMgr");
    }
    try {
        IBroadcastSubscriber* previous = SetBroadcastSubscriber(nullptr);
        // Another subscriber may have been registered meanwhile. The exchange took it out in order
        // to see it, so it is put back.
        if (previous != &mSubscriber)
            SetBroadcastSubscriber(previous);
        CClientMgr* self = this;
        gClientMgr.compare_exchange_strong(self, nullptr);
        if (mConnection->HasSocket())
            mConnection->Close();
        _CancelPendingRequest(false);
        _CancelAwaited();
        {
            StAcquireMutex hold(mOutputLock);
            mOutputQueue.clear();
        }
        StAcquireMutex hold(mInputLock);
        mInputQueue.clear();
    } catch (...) {
        LogCurrentException("~CClientMgr");
    }
}

bool CClientMgr::StartNewThread(bool waitUntilRunning)
{
    return CCThread::StartNewThread(waitUntilRunning);
}

CClientMgr* CClientMgr::GetInstance() noexcept
{
    return gClientMgr.load();
}

// ---- static entry points ------------------------------------------------------------------

void CClientMgr::ConnectRequest(const CCString& host, long port, int clientType, const CCString& clientName,
    const CCString& clientId, const CCString& scriptFilePath)
{
    if (CClientMgr* manager = GetInstance())
        manager->_SetConnectRequest(host, port, clientType, clientName, clientId, scriptFilePath);
}

// A connect request also asks for a close, so an existing connection goes before the new one is
// opened: ProcessThread handles the close first, and ConnectionRequest waits while mClosePending
// is set. Clearing mLost makes that close count as a wanted one, not as a lost connection. A
// second request made before the worker runs replaces the first.
void CClientMgr::_SetConnectRequest(const CCString& host, long port, int clientType,
    const CCString& clientName, const CCString& clientId, const CCString& scriptFilePath)
{
    {
        StAcquireMutex hold(mConnectLock);
        mHost = host;
        mPort = port;
        mClientType = clientType;
        mClientName = clientName;
        mClientId = clientId;
        mScriptFilePath = scriptFilePath;
        mConnectPending = true;
        mClosePending = true;
        mLost = false;
    }
    Wake();
}

void CClientMgr::Disconnect()
{
    if (CClientMgr* manager = GetInstance())
        manager->_RequestClose();
}

void CClientMgr::_RequestClose()
{
    {
        StAcquireMutex hold(mConnectLock);
        mClosePending = true;
        mLost = false;
    }
    Wake();
}

// After a lost heartbeat on an open connection the plain question is still answered with true,
// while requireHeartbeat gives false until data arrives again. Both flags are what
// _UpdateConnectionFlags last stored, not a fresh look at the socket.
bool CClientMgr::IsConnected(bool requireHeartbeat)
{
    CClientMgr* manager = GetInstance();
    if (!manager)
        return false;
    StAcquireMutex hold(manager->mStateLock);
    return manager->mConnected && (!requireHeartbeat || manager->mHeartbeat);
}

bool CClientMgr::IsLocalConnection()
{
    CClientMgr* manager = GetInstance();
    if (!manager)
        return false;
    StAcquireMutex hold(manager->mStateLock);
    return manager->mIsLocal;
}

CCString CClientMgr::GetServerVersionString()
{
    CClientMgr* manager = GetInstance();
    if (!manager)
        return CCString();
    StAcquireMutex hold(manager->mStateLock);
    return manager->mServerVersion;
}

CCString CClientMgr::GetServerApiVersionString()
{
    CClientMgr* manager = GetInstance();
    if (!manager)
        return CCString();
    StAcquireMutex hold(manager->mStateLock);
    return manager->mServerApiVersion;
}

int CClientMgr::GetServerProtocolCount()
{
    CClientMgr* manager = GetInstance();
    if (!manager)
        return 0;
    StAcquireMutex hold(manager->mStateLock);
    return manager->mServerProtocolCount;
}

bool CClientMgr::ServerVersionAtLeast(std::uint16_t version, bool reset)
{
    if (reset)
        ResetVersionCache();
    {
        std::lock_guard<std::mutex> hold(gVersionCacheLock);
        auto it = gVersionCache.find(version);
        if (it != gVersionCache.end())
            return it->second;
    }
    // Fetched and compared while the cache lock is free, so this method does not hold the cache
    // lock and the state lock together.
    const CCString serverVersion = GetServerVersionString();
    const bool atLeast
        = CCString::CompareVersion(serverVersion, CCString(static_cast<unsigned>(version)), 1) >= 0;
    std::lock_guard<std::mutex> hold(gVersionCacheLock);
    gVersionCache[version] = atLeast;
    return atLeast;
}

void CClientMgr::SubscribeToBroadcast(const CCString& name)
{
    CClientMgr* manager = GetInstance();
    if (!manager)
        ThrowError(kUnexpectedNullError, "CClientMgr not created");
    manager->_Subscribe(name);
}

// When logged in, the new name is sent at once by itself. The kept list is sent whole after each
// login, so a subscription survives a reconnect. A repeated name is stored once, though it is sent
// again while connected.
void CClientMgr::_Subscribe(const CCString& name)
{
    bool connected;
    {
        StAcquireMutex hold(mStateLock);
        connected = mConnected;
    }
    if (connected) {
        CXmlVector one(kStrPacketData);
        one.Append(name);
        _EnqueuePacket(CXmlPacket(kStrSubscribe, CXmlContainer(one)), kStrServerTarget, kPacketCommand);
    }
    StAcquireMutex hold(mSubscriptionLock);
    if (!mSubscriptions.Contains(name))
        mSubscriptions.Append(name);
}

// ---- authentication (any thread) ------------------------------------------------------------

void CClientMgr::AttemptAuthentication(const CCString& userName, const CCString& password)
{
    CClientMgr* manager = GetInstance();
    if (!manager)
        return;
    CCString challenge;
    {
        StAcquireMutex hold(manager->mStateLock);
        challenge = manager->mLoginChallenge;
    }
    // The challenge arrives with the server's NeedPassword reply and is cleared when the
    // connection closes, so a password given before the one or after the other is not sent.
    if (challenge.IsEmpty()) {
        LogErrorF("no salt from server");
        return;
    }
    CXmlDict payload(kStrPacketData);
    payload["UserName"].SetString(userName);
    payload["PasswordHash"].SetString(ComputePasswordHash(userName, password, challenge));
    manager->_EnqueuePacket(
        CXmlPacket(kStrAttemptAuthentication, CXmlContainer(payload)), kStrServerTarget, kPacketAuthenticate);
}

// ---- IConnOwner (receive thread) ------------------------------------------------------------

void CClientMgr::ConnectionClosed(CBaseConn*)
{
    {
        // Just flags are set here; the worker does the closing, after it has handled what already
        // arrived. mLost makes the close be reported as a lost connection, unless a Disconnect or
        // a new connect request clears it first.
        StAcquireMutex hold(mConnectLock);
        mClosePending = true;
        mLost = true;
    }
    Wake();
}

void CClientMgr::TakeData(CBaseConn*, CSocketData& data)
{
    // The bytes are taken over, not copied: the connection holds no share.
    std::list<_CReceived> record;
    // The record starts with a tiny stream, which the swap below gives to the connection in
    // exchange for the full buffer. The charge is computed before the swap, while data still has
    // its real size.
    record.push_back(
        _CReceived { CSocketData(CMemoryStream(1, 1), data.IsAuthenticated(), data.IsFromLocalClient()),
            CFlowCharge(mHeld, data.GetSize()), nullptr });
    record.back().data.SwapBytes(data);
    {
        StAcquireMutex hold(mInputLock);
        // Splicing moves the list node, so nothing is allocated or copied while the lock is held.
        mInputQueue.splice(mInputQueue.end(), record);
    }
    Wake();
}

// Two kinds of waiter are served: threads blocked on the condition, and the main thread, which
// waits in its run loop and has to be woken there. The reply fields are set before this is called,
// as _EnqueuePacket does for a dropped packet.
void CClientMgr::_NotifyWaiter()
{
    mWaiterCondition.notify_all();
    if (mMainWaiting)
        if (IRunLoop* loop = GetMainRunLoop())
            loop->Wake();
}

// Two limits apply. The budget covers the queued records, but a packet that is still arriving is
// entered with a charge of 0, so its unread bytes are checked separately: more than 8 << 20, that
// is 8388608, holds the socket.
bool CClientMgr::IsReceiveHeld()
{
    if (mHeld->IsFull())
        return true;
    StAcquireMutex hold(mInputLock);
    return mLastArriving && mLastArriving->GetWaitingBytes() > kMaxArrivingWaiting;
}

void CClientMgr::_ForgetArriving(const std::shared_ptr<CArrivingPacket>& arriving)
{
    StAcquireMutex hold(mInputLock);
    // Compared first, because the receive thread may already have begun another large packet,
    // whose entry must stay.
    if (mLastArriving == arriving)
        mLastArriving.reset();
}

std::shared_ptr<CArrivingPacket> CClientMgr::BeginArrivingPacket(CBaseConn* connection)
{
    // The reading thread waits for the pieces; a shutdown or a close must
    // not wait for a peer that stalls inside a packet.
    auto arriving = std::make_shared<CArrivingPacket>([this] {
        if (StopRequested())
            return true;
        StAcquireMutex hold(mConnectLock);
        return mClosePending;
    });
    std::list<_CReceived> record;
    // Queued before its bytes are there, so the worker can parse the beginning while the rest
    // still arrives. A null connection counts as neither authenticated nor local.
    record.push_back(_CReceived { CSocketData(CMemoryStream(1, 1), connection && connection->IsAuthenticated(),
                                      connection && connection->IsLocal()),
        CFlowCharge(mHeld, 0), arriving });
    {
        StAcquireMutex hold(mInputLock);
        mInputQueue.splice(mInputQueue.end(), record);
        mLastArriving = arriving;
    }
    Wake();
    return arriving;
}

void CClientMgr::DataReceived(CBaseConn*, const CSocketData& data)
{
    // Built and detached in a list of its own and spliced in: no copy that
    // shares its bytes stays behind on this thread.
    std::list<_CReceived> record;
    record.push_back(_CReceived { data, CFlowCharge(mHeld, data.GetSize()), nullptr });
    record.back().data.DetachStream();
    {
        StAcquireMutex hold(mInputLock);
        mInputQueue.splice(mInputQueue.end(), record);
    }
    Wake();
}

// ---- the worker ----------------------------------------------------------------------------

bool CClientMgr::_OutputPending()
{
    StAcquireMutex hold(mOutputLock);
    return !mOutputQueue.empty();
}

// Tells the worker's loop what there is to do, or 0 to keep waiting. Each condition reported has
// to be one that ProcessThread clears, or the worker would spin: the bin and the input queue are
// emptied, the connect flags are taken, and output that is not held back is written or dropped.
std::uint64_t CClientMgr::CheckForEvents(std::uint32_t mask)
{
    if (StopRequested()) {
        // Shutting down: the queue still gets written, within the flush bound,
        // unless writing is held back.
        if (!mShutdownFlushing) {
            // The deadline is fixed on the first pass. If each wake-up moved it on, a server that
            // reads nothing could hold up the exit without end.
            mShutdownFlushing = true;
            mShutdownDeadline = GetMilliseconds() + mOptions.shutdownFlushMs;
        }
        if (!mHoldOutput.load() && GetMilliseconds() < mShutdownDeadline && _OutputPending())
            return kEventOutput;
        return kWaitEndLoop;
    }
    if (mask & kEventInput) {
        // Trees waiting in the bin count as input, so the worker comes round to free them even
        // when no packet arrives.
        if (!mTreeBin->IsEmpty())
            return kEventInput;
        StAcquireMutex hold(mInputLock);
        if (!mInputQueue.empty())
            return kEventInput;
    }
    if ((mask & kEventOutput) && !mHoldOutput.load() && _OutputPending())
        return kEventOutput;
    if (mask & kEventConnect) {
        StAcquireMutex hold(mConnectLock);
        if (mConnectPending || mClosePending)
            return kEventConnect;
    }
    return 0;
}

void CClientMgr::ProcessThread(bool)
{
    // The order matters. A close is carried out before a connect, so the old socket is gone first.
    // Input is handled before the heartbeat is judged, so data that has just arrived counts as a
    // sign of life. Output comes last, so packets queued by the earlier steps leave in the same
    // pass.
    try {
        mTreeBin->Empty();
        ProcessCloseRequest();
        ConnectionRequest();
        bool received = false;
        try {
            received = ProcessRcvdDataQueue();
        } catch (...) {
            LogCurrentException("ProcessRcvdDataQueue");
        }
        mReceiveErrors.Flush();
        if (mConnection->HasSocket() && mOptions.keepAlive)
            // While the socket is left unread on purpose the server is not
            // silent: the data waits in its buffers.
            _KeepAliveTest(received || mHeld->IsFull());
        _ExpireAwaited();
        if (_OutputPending())
            _SendQueue();
    } catch (...) {
        LogCurrentException("ClientMgrProcessThread");
    }
}

void CClientMgr::ProcessCloseRequest()
{
    try {
        bool closing = false;
        bool lost = false;
        {
            StAcquireMutex hold(mConnectLock);
            if (mClosePending) {
                closing = true;
                lost = mLost;
                // Taken and cleared under one lock, so a request that comes in while this close
                // runs is kept for the next pass.
                mClosePending = false;
                mLost = false;
            }
        }
        if (!closing)
            return;
        // What arrived on this connection is handled before it is reported closed.
        ProcessRcvdDataQueue();
        if (_OutputPending())
            _SendQueue();
        // False means there was no socket, so a connect request with nothing open, or a second
        // close, posts no state.
        if (_CloseConnection())
            _PostConnectionState(lost ? kConnStateConnectionLost : kConnStateClosed);
    } catch (...) {
        LogCurrentException("ProcessCloseRequest");
    }
}

// A new connect request sets mClosePending as well, so an attempt on one host is given up both on
// Disconnect and when another host is asked for.
bool CClientMgr::_ConnectAborted()
{
    if (StopRequested())
        return true;
    StAcquireMutex hold(mConnectLock);
    return mClosePending;
}

void CClientMgr::ConnectionRequest()
{
    CCString host;
    long port = 0;
    {
        StAcquireMutex hold(mConnectLock);
        // A close that is pending here came in after ProcessCloseRequest had run. The connect then
        // stays pending for the next pass, where the close goes first.
        if (!mConnectPending || mClosePending)
            return;
        mConnectPending = false;
        host = mHost;
        port = mPort;
    }
    try {
        _PostConnectionState(kConnStateConnecting);
        _OpenConnection(host, port);
        // Set as if the server had been heard: with mReceiving false and nothing held back,
        // _SendQueue would drop the greeting instead of writing it. The heartbeat clock also
        // starts here.
        mReceiving = true;
        mHoldOutput = false;
        mLastDataTime = GetMilliseconds();
        _UpdateConnectionFlags();
        _SendKnockKnock();
    } catch (...) {
        LogCurrentException("ConnectionRequest");
        // The pending flag is already cleared, so a failed attempt is reported once and not
        // repeated until someone asks for a connection again.
        _PostConnectionState(kConnStateConnectFailed);
    }
}

void CClientMgr::_SendKnockKnock()
{
    CXmlDict payload(kStrPacketData);
    {
        StAcquireMutex hold(mConnectLock);
        payload["ClientName"].SetString(mClientName);
        payload["ClientId"].SetString(mClientId);
        payload["ClientType"].SetLong(mClientType);
        payload["ScriptFilePath"].SetString(mScriptFilePath);
    }
    payload["ProcessUserID"].SetString(ComputeProcessUserIdDigest());
    // The type is kPacketAuthenticate because _SendQueue passes over other types until the login
    // has succeeded.
    _EnqueuePacket(CXmlPacket(kStrKnockKnock, CXmlContainer(payload)), kStrServerTarget, kPacketAuthenticate);
    _SendQueue();
}

// Returns 0 with a connected socket, or an error with the socket closed and set to -1. The next
// try then starts with a new socket, since the state of one whose connect failed is unspecified.
int CClientMgr::_TryConnect(int& socket, const sockaddr_in& address)
{
    if (socket < 0)
        socket = NewSocket();
    const int result = _ConnectSocket(socket, address);
    if (result != 0)
        CloseSocket(socket);
    return result;
}

void CClientMgr::_OpenConnection(const CCString& host, long port)
{
    // A port from a settings file may be anything; cut to 16 bits it would
    // reach some other service.
    if (port < 1 || port > 65535) {
        LogErrorF("server port number %ld is out of range (1-65535)", port);
        ThrowSilentError(kLowLevelBadParameterError, "server port number out of range");
    }
    // These names lead to the loopback address and to the one branch that keeps retrying. A
    // numeric address gets a single try, and any other name goes to the resolver.
    const bool local = host.IsEmpty() || host == "127.0.0.1" || host == "localhost" || host == "localuds";
    int s = -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    try {
        if (local) {
            if (::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr) != 1)
                ThrowError(kSocketError, "inet_pton(localhost) failed");
            const std::uint64_t start = GetMilliseconds();
            // The local server may still be starting.
            while (_TryConnect(s, address) != 0) {
                // Checked after a failed try, so at least one attempt is made even with a limit of
                // 0. With 100 ms between tries, a limit of 1000 ms allows roughly ten.
                if (MillisecondsElapsed(start, mOptions.localConnectRetryMs))
                    ThrowError(kServerCommunicationError, "timeout waiting for server to start");
                if (_ConnectAborted())
                    ThrowSilentError(kServerCommunicationError, "connect abandoned");
                SleepMilliseconds(100, false);
            }
        } else if (::inet_pton(AF_INET, host.GetCString(), &address.sin_addr) == 1) {
            if (_TryConnect(s, address) != 0)
                ThrowSilentError(kServerCommunicationError);
        } else {
            addrinfo hints {};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            if (::getaddrinfo(host.GetCString(), nullptr, &hints, &found) != 0 || !found)
                ThrowSilentError(kServerCommunicationError);
            bool connected = false;
            int tried = 0;
            for (addrinfo* entry = found; entry && tried < kRemoteAddressLimit && !connected;
                 entry = entry->ai_next) {
                // Must come before the cast below: an entry may be read as a sockaddr_in only if
                // it is IPv4 and long enough.
                if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
                    continue;
                ++tried;
                // Just the address is taken over. The port stays the one set above, because the
                // resolver was asked for no service and so knows none.
                address.sin_addr = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
                connected = _TryConnect(s, address) == 0;
                // Leaves the loop instead of throwing, so that the resolver's list is still freed;
                // the error is thrown after that.
                if (!connected && _ConnectAborted())
                    break;
            }
            ::freeaddrinfo(found);
            if (!connected)
                ThrowSilentError(kServerCommunicationError);
        }

        auto connection = std::make_shared<CServerConn>(this, s, 0u,
            static_cast<std::uint32_t>(address.sin_addr.s_addr), address.sin_port, mOptions.maxPacketSize);
        // Done at once: if a later step throws, the catch block must not close a descriptor that
        // belongs to the connection.
        s = -1; // the connection owns it now
        connection->SetNonBlocking();
        connection->StartReceiveThread();
        // Assigned last, so a failure in any step above leaves the old object in place. The
        // receive thread may already be queueing data, but it is this same worker that reads the
        // queue, and it does so later.
        mConnection = connection;
    } catch (...) {
        CloseSocket(s);
        throw;
    }
}

bool CClientMgr::_CloseConnection()
{
    if (!mConnection->HasSocket())
        return false;
    mConnection->Close();
    // An object without a socket takes the place of the closed one, so mConnection stays non-null
    // and the other methods can question it without a check.
    mConnection = std::make_shared<CServerConn>(this);
    {
        // Whatever the old connection's reader left is stale now.
        StAcquireMutex hold(mInputLock);
        mInputQueue.clear();
    }
    mReceiving = false;
    mServerBusy = false;
    mLastDataTime = 0;
    mHoldOutput = false;
    // What waits is told that the connection went, not that it was cancelled.
    const StCancelReason lost(kConnectionLostText);
    _CancelPendingRequest(false);
    // A new connection answers nothing of the old one.
    _CancelAwaited();
    DropRequestCutOffBySilence();
    _UpdateConnectionFlags();
    {
        StAcquireMutex hold(mStateLock);
        mLoginChallenge = CCString();
        mServerVersion = CCString();
        mServerApiVersion = CCString();
        mServerProtocolCount = 0;
    }
    // Comes after the version strings are cleared. The other way round, a thread that asked in
    // between would fill the cache again from the old version.
    ResetVersionCache();
    return true;
}

// Publishes the connection's state as flags that other threads can read under mStateLock. The
// connection is questioned before the lock is taken, so none of its calls runs with the lock held.
// It has to be called after a change to the connection or to mReceiving, or IsConnected answers
// from old values.
void CClientMgr::_UpdateConnectionFlags()
{
    const bool open = mConnection->IsOpen();
    const bool alive = mConnection->IsAlive();
    const bool authenticated = mConnection->IsAuthenticated();
    const bool hasSocket = mConnection->HasSocket();
    const bool local = mConnection->IsLocal();
    StAcquireMutex hold(mStateLock);
    mConnected = open && alive && authenticated;
    mHeartbeat = mConnected && mReceiving;
    mIsLocal = hasSocket && local;
}

bool CClientMgr::_PopReceivedData(std::list<_CReceived>& out)
{
    StAcquireMutex hold(mInputLock);
    if (mInputQueue.empty())
        return false;
    // Takes the whole queue in one step: the receive thread is held up only briefly and the order
    // of arrival is kept.
    out.splice(out.end(), mInputQueue);
    return true;
}

bool CClientMgr::ProcessRcvdDataQueue()
{
    std::list<_CReceived> taken;
    // False means that nothing had arrived. Once records are taken the result is true even if none
    // of them can be parsed, because for the heartbeat any bytes are a sign of life.
    if (!_PopReceivedData(taken))
        return false;
    // The main thread is woken once per run of packets, not once per packet.
    CCMainThread::StBatch batch;
    // Lets _PPS and _FailUnreadableReply flush the batch early. It points to a local object, so it
    // is set back to null on the normal way out and on the exceptional one.
    mBatch = &batch;
    CReceivedPacket packet;
    try {
        while (!taken.empty()) {
            // The helpers get pointers into the records' own bytes, so the records must stay
            // unchanged until End. Packets that are still arriving are left out, as their bytes
            // are not complete.
            std::vector<std::pair<const std::uint8_t*, std::size_t>> texts;
            for (const _CReceived& record : taken)
                if (!record.arriving)
                    texts.emplace_back(record.data.GetData(), static_cast<std::size_t>(record.data.GetSize()));
            const bool ahead = mParseAhead.Begin(std::move(texts));
            for (_CReceived& record : taken) {
                // What the main thread is done with is freed as we go, so
                // a long run of packets does not pile it up.
                mTreeBin->Empty();
                bool read = false;
                try {
                    IReplyItemSink* sink = mStreamWanted.load() ? &mItemSink : nullptr;
                    // Results come in the order of the texts handed to Begin, so Take is asked
                    // once for each whole record, in turn. If it returns false, the record is read
                    // on this thread instead.
                    if (ahead && !record.arriving && mParseAhead.Take(packet)) {
                        // A helper read it.
                    } else if (record.arriving) {
                        try {
                            ReadServerPacket(*record.arriving, mScratch, packet, sink);
                        } catch (...) {
                            record.arriving->Abandon();
                            // Forgetting the packet also takes its unread bytes out of the
                            // IsReceiveHeld test, where they could otherwise keep the socket
                            // unread although nobody is going to read them.
                            _ForgetArriving(record.arriving);
                            throw;
                        }
                        _ForgetArriving(record.arriving);
                    } else {
                        ReadServerPacket(record.data.GetData(), static_cast<std::size_t>(record.data.GetSize()),
                            mScratch, packet, sink);
                    }
                    // Tells a packet that could not be parsed from one that was parsed but failed
                    // in _PPS. In the first case _PPS has not run, so the waiting sender still has
                    // to be told.
                    read = true;
                    _PPS(packet, record.data, record.charge);
                } catch (...) {
                    // One bad packet costs only itself: its error is collected for the flush in
                    // ProcessThread, and the loop goes on with the next record.
                    CCString line;
                    if (CurrentExceptionLine("ProcessRcvdDataQueue", line))
                        mReceiveErrors.LogError(line);
                    if (!read)
                        _FailUnreadableReply(packet, record.data);
                }
            }
            mParseAhead.End();
            // Drops the handled records with any charges left in them, then takes what arrived
            // meanwhile. The loop ends when the queue is found empty.
            taken.clear();
            _PopReceivedData(taken);
        }
    } catch (...) {
        // No helper may still read the run's bytes once they go.
        mParseAhead.End();
        mBatch = nullptr;
        throw;
    }
    mBatch = nullptr;
    mScratch.Clear();
    packet = CReceivedPacket();
    return true;
}

void CClientMgr::_FailUnreadableReply(const CReceivedPacket& packet, const CSocketData& record)
{
    // Works with what was read before the failure. Without the type and the name there is no
    // telling whose reply it was, and an unauthenticated record is not allowed to settle a
    // request.
    if (packet.type != kStrTypeResponse || packet.name.IsEmpty() || !record.IsAuthenticated())
        return;
    CCString reason;
    try {
        // Rethrows the exception that the caller is handling, to get at its message. This method
        // must therefore be called from inside a catch block; anywhere else a bare throw ends the
        // program.
        throw;
    } catch (const CCError& error) {
        reason = error.GetMessage();
    } catch (const std::exception& error) {
        reason = CCString(error.what());
    } catch (...) {
    }
    CCString message("reply to \"");
    message += packet.name;
    message += CCString("\" could not be read");
    if (!reason.IsEmpty()) {
        message += CCString(": ");
        message += reason;
    }
    const CCError failure(kFileParseError, message, true);
    try {
        // As for a reply read whole: what came before it reaches the main
        // thread's queue before the waiting sender goes on.
        if (mBatch)
            mBatch->Flush();
        _HandleReply(packet.name, nullptr, &failure);
    } catch (...) {
        // Nobody expected it: logged as an unexpected response.
    }
}

void CClientMgr::_PPS(CReceivedPacket& packet, const CSocketData& record, CFlowCharge& charge)
{
    // Taken from the record, not from the connection as it is now: bytes that came in before the
    // login stay unauthenticated even if they are handled after it.
    const bool authenticated = record.IsAuthenticated();
    if (packet.type == kStrTypeBroadcast) {
        if (!authenticated)
            ThrowError(kServerCommunicationError, "received broadcast from server before authenticate");
        // The charge travels with the data, so its bytes can go on counting against mHeld while
        // they wait for the main thread, and receiving is held when that thread falls behind.
        _DispatchBroadcast(packet.name, packet.data, true, std::move(charge));
    } else if (packet.type == kStrTypeCommand) {
        if (!authenticated)
            ThrowError(kServerCommunicationError, "received command from server before authenticate");
        _DispatchCommand(packet.name, packet.source, packet.data, record.IsFromLocalClient(), packet.blocking,
            std::move(charge));
    } else if (packet.type == kStrTypeResponse) {
        if (!authenticated)
            ThrowError(kServerCommunicationError, "received response from server before authenticate");
        // What came before the reply reaches the main thread's queue before
        // the waiting sender goes on.
        if (mBatch)
            mBatch->Flush();
        if (packet.hasData) {
            _HandleResponse(packet.name, packet.data);
        } else if (packet.hasError) {
            _HandleErrorResponse(packet.name, packet.errorKind, packet.errorMessage);
        } else {
            // A response with neither data nor error still ends the wait; otherwise its sender
            // would sit there until its timeout.
            _CancelPendingRequest(false);
            ThrowError(kInternalError, "internal error (CClientMgr::_PPS)");
        }
    } else if (packet.type == kStrTypeAuthenticate) {
        // Login replies are heeded only before the login; a late one is ignored and cannot change
        // the state again.
        if (!authenticated)
            _HandleLoginReply(packet.name, packet.data);
    }
}

void CClientMgr::_DispatchBroadcast(
    const CCString& name, CXmlContainer& payload, bool fromServer, CFlowCharge charge)
{
    // _PostLocal comes through here with fromServer false, so the client's own notices pass while
    // the same names sent by the server are dropped.
    if (fromServer && IsClientLocalNotification(name)) {
        LogErrorF("server broadcast \"%s\" ignored: only the client posts it", name.GetCString());
        return;
    }
    if (name == kStrServerStatusChanged) {
        // While this is set, _KeepAliveTest does not judge the server silent. A payload that is no
        // dictionary counts as not busy, which turns the test on again. The broadcast is also
        // passed on to the main thread.
        if (payload.IsDict())
            mServerBusy = payload.GetDict().Get(kStrServerBusy).GetBool();
        else
            mServerBusy = false;
    } else if (name == kStrServerInfoUpdated) {
        if (payload.IsDict()) {
            const CXmlDict& info = payload.GetDict();
            StAcquireMutex hold(mStateLock);
            mServerVersion = info.GetValue(kStrServerVersionString);
            mServerApiVersion = info.GetValue(kStrServerApiVersionString);
            mServerProtocolCount = static_cast<int>(info.Get(kStrServerProtocolCount).GetLong());
        }
        ResetVersionCache();
        // This broadcast ends here: it serves the fields above, and the main thread does not get
        // it.
        return;
    }
    ExecuteCommandOnMainThread(name, std::move(payload), true, std::move(charge), mTreeBin);
}

// Takes the same path as the server's broadcasts, so notices and data are handed to the main
// thread in the order in which the worker met them. Errors are logged and go no further, because a
// notice that cannot be posted must not break off a connect or a close.
void CClientMgr::_PostLocal(const CCString& name, const CXmlContainer& payload)
{
    try {
        // A copy, because the dispatch moves the payload away.
        CXmlContainer own = payload;
        _DispatchBroadcast(name, own, false);
    } catch (...) {
        LogCurrentException(name);
    }
}

void CClientMgr::_PostConnectionState(int code)
{
    _PostLocal(kStrConnectionState, CXmlContainer(kXmlInteger, kStrPacketData, CCString(code)));
}

void CClientMgr::_PostAuthenState(int code)
{
    _PostLocal(kStrAuthenState, CXmlContainer(kXmlInteger, kStrPacketData, CCString(code)));
}

void CClientMgr::_HandleLoginReply(const CCString& name, const CXmlContainer& payload)
{
    if (name == kStrNeedPassword) {
        {
            StAcquireMutex hold(mStateLock);
            // Stored before the state is posted: the main thread may answer with
            // AttemptAuthentication at once, and that needs the challenge.
            mLoginChallenge = payload.GetValue();
        }
        _PostAuthenState(kAuthStateNeedPassword);
        return;
    }
    if (const int code = AuthStateForReply(name)) {
        // The server decides whether to close the connection.
        _PostAuthenState(code);
        return;
    }
    if (name != kStrSuccess)
        return;

    // Opens _SendQueue to the ordinary packet types. Without it the subscription and the handshake
    // queued below would be passed over.
    mConnection->SetAuthenticated();
    _UpdateConnectionFlags();
    const CXmlDict& info = payload.IsDict() ? payload.GetDict() : CXmlDict::GetEmptyDict();
    const CCString version = info.GetValue(kStrServerVersionString);
    const CCString apiVersion = info.GetValue(kStrServerApiVersionString);
    const int protocolCount = static_cast<int>(info.Get(kStrServerProtocolCount).GetLong());
    const CCString update = info.GetValue(kStrVersionUpdateAvailable);
    // The count must match exactly: with 40 expected, 39 and 41 both end the connection. It is
    // closed before anything is posted, so the main thread finds IsConnected false when it hears
    // of it.
    if (protocolCount != kServerProtocolCount) {
        _CloseConnection();
        _PostConnectionState(kConnStateClosed);
        _PostAuthenState(kAuthStateProtocolMismatch);
        return;
    }
    {
        StAcquireMutex hold(mStateLock);
        mServerVersion = version;
        mServerApiVersion = apiVersion;
        mServerProtocolCount = protocolCount;
    }
    ResetVersionCache();

    // Queue the subscription and the handshake before the main thread hears of
    // state 3: its synchronisation requests must reach the server after them.
    // The copy shares its items, and their use counts, with the list other
    // threads append to: it is made private before the lock is let go.
    CXmlVector subscriptions(kStrPacketData);
    {
        StAcquireMutex hold(mSubscriptionLock);
        subscriptions = mSubscriptions;
        subscriptions._DetachChildren(false);
    }
    if (!subscriptions.IsEmpty())
        _EnqueuePacket(
            CXmlPacket(kStrSubscribe, CXmlContainer(subscriptions)), kStrServerTarget, kPacketCommand);
    _EnqueuePacket(CXmlPacket(kStrHandshakeComplete, GetEmptyPayload()), kStrServerTarget, kPacketCommand);
    _PostAuthenState(kAuthStateLoggedIn);
    _PostConnectionState(kConnStateConnected);
    if (!update.IsEmpty())
        _PostLocal(kStrVersionUpdateAvailable, CXmlContainer(kXmlString, kStrPacketData, update));
}

void CClientMgr::_KeepAliveTest(bool received)
{
    if (received) {
        if (!mReceiving) {
            mReceiving = true;
            // Held packets may go out again. ProcessThread sends them later in this same pass, now
            // that mReceiving is true.
            mHoldOutput = false;
            _UpdateConnectionFlags();
            // Before the notice, whose window takes what is due.
            NoteServerHeardAgain();
            _PostConnectionState(kConnStateHeartbeatBack);
        }
        mLastDataTime = GetMilliseconds();
        return;
    }
    // No verdict when the loss is already reported, when the server has said it is busy, or before
    // the login, when it may have nothing to say until a password comes.
    if (!mReceiving || mServerBusy || !mConnection->IsAuthenticated())
        return;
    // With a timeout of 10000 ms and the last data at 5000, the loss is due at 15000. The worker's
    // period is then 1000 ms, so it is noticed by about 16000.
    if (!MillisecondsElapsed(mLastDataTime, mOptions.heartbeatTimeoutMs))
        return;
    mReceiving = false;
    mLastDataTime = 0;
    // Queued output waits for the server to be heard again.
    mHoldOutput = mConnection->IsAlive();
    _UpdateConnectionFlags();
    _PostConnectionState(kConnStateHeartbeatLost);
    // A waiting sender gives up at once rather than at its timeout, told why.
    const StCancelReason silent(kServerSilentText);
    bool changesData = false;
    // Gives back the serial of the request it cut off, or 0 when nobody was waiting. A request
    // that changes data is noted, because the server may still have carried it out although its
    // sender was told that it failed.
    const std::uint64_t abandoned = _CancelPendingRequest(true, &changesData);
    if (abandoned != 0) {
        if (changesData)
            NoteRequestCutOffBySilence();
        _AbandonRequest(abandoned);
    }
}

// ---- output ----------------------------------------------------------------------------------

void CClientMgr::_EnqueuePacket(const CXmlPacket& packet, const CCString& target, int type,
    const std::function<void(std::uint64_t)>& awaits)
{
    // As with received records: detached in a list of its own, then spliced.
    std::list<CServerPacket> queued;
    queued.emplace_back(packet, target, type);
    queued.back().DetachData();
    std::list<CServerPacket> dropped;
    {
        StAcquireMutex hold(mOutputLock);
        // Numbered under the output lock: serials follow the queue, and so
        // the order in which the server answers.
        if (queued.back().IsWaiting()) {
            queued.back().SetSerial(++mNextSerial);
            if (awaits) {
                // Taken while the output lock is held, so the order is output lock, then waiter
                // lock; code that holds mWaiterMutex must not ask for mOutputLock. The awaiting
                // entry is made before the packet can be sent, so even a quick reply finds it.
                std::lock_guard<std::mutex> waiterHold(mWaiterMutex);
                awaits(mNextSerial);
            }
        }
        mOutputQueue.splice(mOutputQueue.end(), queued);
        // The oldest packets go first: with a limit of 100 and 101 queued, the first one is
        // dropped. With a limit of 0 even the packet just added goes.
        while (mOutputQueue.size() > mOptions.maxQueuedPackets && !mOutputQueue.empty())
            dropped.splice(dropped.end(), mOutputQueue, mOutputQueue.begin());
    }
    Wake();
    // Done with the output lock released, so that logging, waking senders and posting replies do
    // not hold up other threads that queue packets.
    for (const CServerPacket& lost : dropped) {
        LogErrorF("server output queue full; dropped packet %s", lost.GetName().GetCString());
        if (!lost.IsWaiting())
            continue;
        // Its sender would otherwise wait for an answer that cannot come.
        const CCError canceled(kServerRequestError, "server request canceled", true);
        TReplyHandler handler;
        {
            std::lock_guard<std::mutex> hold(mWaiterMutex);
            // A state of -1 means the answer is still open, and 0 settles it with mReplyError. The
            // serial must match too, since the sender may have given up by now and another request
            // be pending.
            if (mReplyState == -1 && !mPendingName.IsEmpty() && mPendingSerial == lost.GetSerial()) {
                mReplyError = canceled;
                mReplyState = 0;
                mPendingName = CCString();
                _NotifyWaiter();
            }
            const auto awaited = mAwaited.find(lost.GetSerial());
            if (awaited != mAwaited.end()) {
                // Moved out and erased under the lock, so the handler cannot be used a second
                // time, then posted after the lock is released.
                handler = std::move(awaited->second.handler);
                mAwaited.erase(awaited);
            }
        }
        if (handler)
            _PostReply(std::move(handler), CXmlContainer(), &canceled);
    }
}

// True means the packet was still queued and will not be sent. False means it has already been
// taken for sending or dropped, so the server may have it.
bool CClientMgr::_RemoveQueuedWaitingPacket(std::uint64_t serial)
{
    StAcquireMutex hold(mOutputLock);
    for (auto it = mOutputQueue.begin(); it != mOutputQueue.end(); ++it) {
        if (it->IsWaiting() && it->GetSerial() == serial) {
            mOutputQueue.erase(it);
            return true;
        }
    }
    return false;
}

void CClientMgr::_SendQueue()
{
    if (!IsCurrentThread())
        ThrowError(kWrongThreadError, "wrong thread");
    if (!IsRunning())
        ThrowError(kInternalError, "thread not running");

    // A share of its own keeps this connection object alive until the send is over.
    std::shared_ptr<CServerConn> connection = mConnection;
    const bool alive = connection->IsAlive();
    // There are three outcomes. If the server is heard and the connection alive, the queue is
    // written. If it is alive but silent with output held back, the queue is kept. Otherwise the
    // queue is dropped and those who wait are told.
    if (mReceiving && alive) {
        const bool authenticated = connection->IsAuthenticated();
        CMemoryStream batch(kBatchStreamSize, kBatchStreamGrow);
        CMemoryStream one(4096, 4096);
        std::list<CServerPacket> taken;
        // Goes round until the queue is found empty, so packets queued while earlier ones are
        // being written join the same send.
        for (;;) {
            {
                StAcquireMutex hold(mOutputLock);
                if (mOutputQueue.empty())
                    break;
                taken.splice(taken.end(), mOutputQueue);
            }
            for (CServerPacket& packet : taken) {
                packet.DetachData();
                // A packet passed over here goes when taken is cleared; it is not kept for after
                // the login.
                if (!authenticated && packet.GetType() != kPacketAuthenticate)
                    continue; // nothing but the login goes out before it succeeded
                // Each packet is written on its own first, so that one that
                // cannot be written leaves no partial text in the batch.
                one.Reset();
                try {
                    packet.WriteTo(one);
                } catch (...) {
                    LogCurrentException("_SendQueue");
                    continue;
                }
                batch.Write(one.GetData(), one.GetSize());
            }
            taken.clear();
        }
        std::uint32_t limit = 0;
        if (mShutdownFlushing) {
            const std::uint64_t now = GetMilliseconds();
            // Outside a shutdown the limit is 0, so a deadline that has passed gives 1 instead.
            // With the deadline at 5000, a send at 4200 gets 800 ms and one at 5000 gets 1 ms.
            limit = now < mShutdownDeadline ? static_cast<std::uint32_t>(mShutdownDeadline - now) : 1;
        }
        _StCheckNagleDisableState guard(*this, *connection);
        if (connection->Send(batch.GetData(), batch.GetSize(), limit))
            _UpdateConnectionFlags();
        return;
    }
    if (alive && mHoldOutput.load())
        return; // held until the server is heard again (bounded at queueing)

    {
        // Emptied so that CheckForEvents stops reporting output that cannot be written. The
        // requests in it are gone, so their senders are cancelled below and do not wait for
        // replies.
        StAcquireMutex hold(mOutputLock);
        mOutputQueue.clear();
    }
    const StCancelReason lost(kConnectionLostText);
    _CancelPendingRequest(false);
    _CancelAwaited();
}
