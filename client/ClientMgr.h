#pragma once

// The client's single connection to one server.
//
// CClientMgr owns the current CServerConn. Its worker thread does all
// connecting, closing, writing, parsing and dispatching: it takes up connect
// and close requests, logs in, turns received packets into broadcasts and
// commands for the main thread and into answers for the waiting request,
// watches the server's heartbeat, reports connection states and writes the
// output queue in batches. Other threads reach it through the static entry
// points, which do nothing (or throw, for requests) when no manager exists.
//
// Local notifications, posted on the main thread with an integer "Data":
// "ConnectionState" (2 connecting, 3 connected, 4 closed on request, 5 request
// timed out, 6 connect failed, 7 heartbeat lost, 8 heartbeat back, 9 connection
// lost) and "AuthenState" (1 password needed, 2 password refused, 3 client type
// refused, 4 client id not unique, 5 address refused, 6 user mismatch, 7 too
// many clients, 9 protocol mismatch, 9876 logged in); also "VersionUpdateAvailable"
// with the text. The server can never send these three itself.
//
// Lock order: connect lock, then output, no-delay, state and waiter locks.
// The request lock is held by a waiting sender around all of them.

#include "client/ParseAhead.h"
#include "client/ServerConn.h"
#include "client/ServerPacket.h"
#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "foundation/CommandHandler.h"
#include "foundation/FlowBudget.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/Mutex.h"
#include "foundation/Thread.h"
#include "foundation/Xml.h"
#include "foundation/XmlPacket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Connection state codes.
enum : int {
    kConnStateConnecting = 2,
    kConnStateConnected = 3,
    kConnStateClosed = 4,
    kConnStateNoAnswer = 5,
    kConnStateConnectFailed = 6,
    kConnStateHeartbeatLost = 7,
    kConnStateHeartbeatBack = 8,
    kConnStateConnectionLost = 9,
};

// Authentication state codes.
enum : int {
    kAuthStateNeedPassword = 1,
    kAuthStatePasswordFailed = 2,
    kAuthStateBadClientType = 3,
    kAuthStateClientIdNotUnique = 4,
    kAuthStateIPFailed = 5,
    kAuthStateUserMismatch = 6,
    kAuthStateClientsMaxed = 7,
    kAuthStateProtocolMismatch = 9,
    kAuthStateLoggedIn = 9876,
};

inline const CCString kStrConnectionState("ConnectionState");
inline const CCString kStrAuthenState("AuthenState");
inline const CCString kStrVersionUpdateAvailable("VersionUpdateAvailable");

// The three names above: only the manager posts them, never the server.
inline bool IsClientLocalNotification(const CCString& name)
{
    return name == kStrConnectionState || name == kStrAuthenState || name == kStrVersionUpdateAvailable;
}

// What the manager needs of the application: the alert queue and opening a
// web page. The application core implements it and registers it at start-up;
// without one, both do nothing.
class IClientMgrHost
{
public:
    virtual ~IClientMgrHost();
    // Queues the alert of the string-table key; any thread.
    virtual void PostAlertKey(const CCString& key) = 0;
    // Opens the http address in the user's browser; any thread.
    virtual void OpenURL(const CCString& url) = 0;
};

// Replaces the host and returns the previous one; null unregisters. The
// caller keeps ownership.
IClientMgrHost* SetClientMgrHost(IClientMgrHost* host);
IClientMgrHost* GetClientMgrHost();

// Tuning of one manager. The defaults are the program's; tests shorten the
// times.
struct CClientMgrOptions
{
    bool keepAlive = true;
    // Silence from an authenticated, not busy server that counts as heartbeat lost.
    std::uint32_t heartbeatTimeoutMs = 10000;
    // How long a local server is waited for while it starts.
    std::uint32_t localConnectRetryMs = 30000;
    // Packets held in the output queue at most (while the heartbeat is lost);
    // past it the oldest is dropped with an error line.
    std::size_t maxQueuedPackets = 10000;
    // A received packet above this closes the connection.
    std::uint64_t maxPacketSize = CPacketFramer::kDefaultMaxPacketSize;
    // Received packets not yet handled (waiting to be parsed or for the main
    // thread) at most, in bytes of packet text and in packets; past either,
    // the socket is not read until half of both is handled, which slows the
    // server down instead of letting memory grow.
    std::uint64_t maxHeldBytes = 8u << 20;
    std::uint64_t maxHeldPackets = 10000;
    // Threads that read whole packets ahead of the connection's thread.
    unsigned parseHelpers = CParseAhead::DefaultHelpers();
    // At shut-down, the time the queued output may take to go out.
    std::uint32_t shutdownFlushMs = 2000;
};

class CClientMgr : public CCThread, public IConnOwner
{
public:
    // Makes an unconnected manager; the thread is started separately.
    // "SingletonError" "CClientMgr already exists" for a second one.
    explicit CClientMgr(bool keepAlive);
    explicit CClientMgr(const CClientMgrOptions& options);
    // Writes what is queued (briefly), stops and joins the thread, closes the
    // connection and drops what is left.
    ~CClientMgr() override;

    bool StartNewThread(bool waitUntilRunning) override;

    // The manager, or null.
    static CClientMgr* GetInstance() noexcept;

    // ---- connection (any thread) ----------------------------------------------------
    // Closes an open connection (state 4), then connects (2) and logs in. A
    // port outside 1-65535 fails the connect (6): it is never cut to 16 bits.
    static void ConnectRequest(const CCString& host, long port, int clientType, const CCString& clientName,
        const CCString& clientId, const CCString& scriptFilePath);
    // Closes an open connection (state 4); nothing when none is open.
    static void Disconnect();
    // Adds the name to the broadcasts asked for after every login, and asks
    // for it at once when connected. "UnexpectedNullError" "CClientMgr not
    // created" without a manager.
    static void SubscribeToBroadcast(const CCString& name);
    // Connected and logged in (and, with requireHeartbeat, hearing the server).
    static bool IsConnected(bool requireHeartbeat);
    // The error of a request given up because its connection went or the
    // server stopped answering, which the connection-status window tells; not
    // a refusal of the server's, a time-out or another cancellation.
    static bool IsConnectionLost(const CCError& error);
    // The error of a request or command refused before it left the client
    // because the server is silent (the heartbeat lost, the connection not
    // yet closed): nothing reached the server.
    static bool IsRefusedInSilence(const CCError& error);
    static bool IsLocalConnection();
    static CCString GetServerVersionString();
    static CCString GetServerApiVersionString();
    static int GetServerProtocolCount();
    // The server's version is at least this one, compared on the first
    // dotted field; answers are cached until the version changes.
    static bool ServerVersionAtLeast(std::uint16_t version, bool reset);

    // ---- authentication -------------------------------------------------------------
    // Answers the server's challenge with the double digest of the password.
    // Logs "no salt from server" and sends nothing without a challenge.
    static void AttemptAuthentication(const CCString& userName, const CCString& password);

    // ---- commands and requests ------------------------------------------------------
    // Commands to "Server" (type 2, or 3 when waiting). Without waiting only
    // queued; with waiting, return after the server's handler has finished.
    // Without a manager, nothing happens.
    static void SendCommand(
        const CCString& name, const CXmlContainer& payload, bool wait = false, std::uint32_t timeoutSec = 10);
    static void SendCommand(
        const char* name, const CXmlContainer& payload, bool wait = false, std::uint32_t timeoutSec = 10);
    // Payload: a string "Data" holding the text.
    static void SendCommand(
        const char* name, const CCString& text, bool wait = false, std::uint32_t timeoutSec = 10);
    // Commands to a plugin's identifier.
    static void SendTargetCommand(const CCString& target, const CCString& name, const CXmlContainer& payload,
        bool wait = false, std::uint32_t timeoutSec = 10);
    static void SendTargetCommand(const CCString& target, const char* name, const CCString& text,
        bool wait = false, std::uint32_t timeoutSec = 10);
    // Requests (type 4): the reply's payload. "UnexpectedNullError" "CClientMgr
    // not created" without a manager; "ServerCommunicationError" "server
    // connection not open" without connection or heartbeat; the server's own
    // error for an error reply; "ServerRequestError" "the connection to the
    // server was lost" when the connection goes, or "the server stopped
    // responding" when its heartbeat does (IsConnectionLost); a silent
    // "ServerCommunicationError" "timeout waiting for response" (and state 5)
    // after the timeout.
    static CXmlContainer SendRequest(
        const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec);
    static CXmlContainer SendRequest(
        const char* name, const CXmlContainer& payload, std::uint32_t timeoutSec);
    static CXmlContainer SendTargetRequest(
        const CCString& target, const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec);
    static CXmlContainer SendTargetRequest(
        const CCString& target, const char* name, const CXmlContainer& payload, std::uint32_t timeoutSec);
    // The items of a reply's "Data" vector as they are read, in runs and in
    // order, on the waiting thread: a long list is worked on while the rest
    // of it still arrives. The runner takes the items it is given (it may
    // leave them empty). Answers the reply, whose vector holds what did not
    // come in runs (nothing, for a vector of dictionaries). Throws as
    // SendRequest does, and what the runner throws, after which the rest of
    // the reply is dropped when it comes.
    using TReplyItems = std::function<void(std::vector<CXmlContainer>& items)>;
    static CXmlContainer SendStreamedRequest(
        const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec, const TReplyItems& items);
    // A request whose payload is a string "Data"; answers the reply's text.
    static CCString SendStringRequest(const char* name, const CCString& text, std::uint32_t timeoutSec);

    // The answer to a request whose sender does not wait: the reply's payload
    // (own nodes), or the error (then not null) that a waiting request would
    // have thrown.
    using TReplyHandler = std::function<void(const CXmlContainer& reply, const CCError* error)>;
    // A reply handler for a large reply: read is given the reply (or the
    // error) on the thread that received it and answers what then runs on
    // the main thread; the tree never reaches the main thread and is freed
    // where it was read. read runs on any thread, touches nothing of the
    // main thread's and does not throw. Called as a handler, it does both.
    struct CReadOffMainThread
    {
        std::function<std::function<void()>(const CXmlContainer& reply, const CCError* error)> read;
        void operator()(const CXmlContainer& reply, const CCError* error) const
        {
            if (std::function<void()> then = read(reply, error))
                then();
        }
    };
    // A request (type 4 to "Server") that only queues its packet; any thread.
    // The handler runs once, on the main thread, with the reply, the server's
    // error, "the connection to the server was lost" when the connection goes, or the silent
    // "timeout waiting for response" (with state 5) after the timeout; a late
    // reply is then dropped. Before anything is queued it throws what a
    // waiting request throws when there is no manager or no open connection,
    // and "UnexpectedNullError" without a main thread.
    static void SendRequestAsync(
        const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec, TReplyHandler handler);
    // The same to another target (a plugin): the waiting sends of the main
    // thread do not queue behind it.
    static void SendTargetRequestAsync(const CCString& target, const CCString& name, const CXmlContainer& payload,
        std::uint32_t timeoutSec, TReplyHandler handler);
    // A blocking command (type 3) whose sender does not wait: the handler
    // gets the server's answer as SendRequestAsync's does.
    static void SendTargetCommandAsync(const CCString& target, const CCString& name, const CXmlContainer& payload,
        std::uint32_t timeoutSec, TReplyHandler handler);

    // While one exists, the main thread's commands sent with waiting do not
    // block: each goes as SendTargetCommandAsync to this handler, so what the
    // user did in a window gets the server's refusal without the window
    // waiting for it. Nested scopes: the innermost handler answers.
    class StCommandAnswersAsync
    {
    public:
        explicit StCommandAnswersAsync(TReplyHandler handler);
        ~StCommandAnswersAsync();
        StCommandAnswersAsync(const StCommandAnswersAsync&) = delete;
        StCommandAnswersAsync& operator=(const StCommandAnswersAsync&) = delete;

    private:
        friend class CClientMgr;
        TReplyHandler mHandler;
        StCommandAnswersAsync* mOuter;
    };

    // The application is quitting: a request or blocking command that waits
    // gives up within a few hundredths of a second, and none waits again, each
    // with "ServerRequestError" "server request canceled", until the shut-down
    // sequence turns this off to send its own. Any thread, with or without a
    // manager; async-signal-safe.
    static void SetQuitting(bool quitting) noexcept;
    // Opens the path on the server's web server, or posts "ErrRemoteAccessDisabled".
    static void OpenServerWebPage(const CCString& path);

    // ---- no-delay ------------------------------------------------------------------
    // While the counter is above 0 every batch leaves with TCP_NODELAY set.
    // Raise and lower it under the lock (or with StClientNoDelay).
    CCMonitorMutex mNoDelayLock;
    int mNoDelayCount = 0;

    // ---- IConnOwner (receive thread) ------------------------------------------------
    void ConnectionClosed(CBaseConn* connection) override;
    void DataReceived(CBaseConn* connection, const CSocketData& data) override;
    void TakeData(CBaseConn* connection, CSocketData& data) override;
    bool IsReceiveHeld() override;
    std::shared_ptr<CArrivingPacket> BeginArrivingPacket(CBaseConn* connection) override;

    // Main thread: queues the answer to a blocking server command.
    void _SendHandlerResponse(const CHandlerCompleteData& completion, const CXmlPacket& answer);

protected:
    void ProcessThread(bool lastWaitTimedOut) override;
    std::uint64_t CheckForEvents(std::uint32_t mask) override;

private:
    class _StCheckNagleDisableState;
    class _CSubscriber : public IBroadcastSubscriber
    {
    public:
        void SubscribeToBroadcast(const CCString& name) override { CClientMgr::SubscribeToBroadcast(name); }
    };

    // Event bits of CheckForEvents.
    static constexpr std::uint64_t kEventInput = 8;
    static constexpr std::uint64_t kEventOutput = 16;
    static constexpr std::uint64_t kEventConnect = 65536;

    // Worker-thread steps.
    void ProcessCloseRequest();
    void ConnectionRequest();
    bool ProcessRcvdDataQueue();
    void _KeepAliveTest(bool received);
    // Inside the handler of a packet that could not be read: when it was a
    // reply, its request fails at once with the reading's error ("FileParseError"
    // "reply to "NAME" could not be read: ...") instead of waiting for its
    // time-out.
    void _FailUnreadableReply(const CReceivedPacket& packet, const CSocketData& record);
    // The packet's payload is handed on (taken out of the packet).
    void _PPS(CReceivedPacket& packet, const CSocketData& record, CFlowCharge& charge);
    void _DispatchBroadcast(
        const CCString& name, CXmlContainer& payload, bool fromServer, CFlowCharge charge = CFlowCharge());
    void _DispatchCommand(const CCString& name, const CCString& source, CXmlContainer& payload,
        bool fromLocalClient, bool blocking, CFlowCharge charge);
    void _HandleLoginReply(const CCString& name, const CXmlContainer& payload);
    void _SendKnockKnock();
    void _OpenConnection(const CCString& host, long port);
    int _TryConnect(int& socket, const sockaddr_in& address);
    bool _CloseConnection();
    void _UpdateConnectionFlags();
    void _SendQueue();
    void _PostConnectionState(int code);
    void _PostAuthenState(int code);
    void _PostLocal(const CCString& name, const CXmlContainer& payload);
    struct _CReceived
    {
        CSocketData data;
        CFlowCharge charge; // the packet's share of mHeld
        // A large packet still arriving, read from here instead of data.
        std::shared_ptr<CArrivingPacket> arriving;
    };
    bool _PopReceivedData(std::list<_CReceived>& out);
    // A large packet read to its end no longer counts against the receiving.
    void _ForgetArriving(const std::shared_ptr<CArrivingPacket>& arriving);
    bool _ConnectAborted();

    // Any thread.
    void _SetConnectRequest(const CCString& host, long port, int clientType, const CCString& clientName,
        const CCString& clientId, const CCString& scriptFilePath);
    void _RequestClose();
    // A waiting packet gets the next serial; `awaits` runs with it, under the
    // waiter lock, before the packet can leave, so that its answer finds it.
    static void _SendAsync(const CCString& target, const CCString& name, const CXmlContainer& payload,
        int packetType, std::uint32_t timeoutSec, TReplyHandler handler);
    void _EnqueuePacket(const CXmlPacket& packet, const CCString& target, int type,
        const std::function<void(std::uint64_t serial)>& awaits = nullptr);
    bool _OutputPending();
    // Removes the queued waiting packet of that serial; true when it was found.
    bool _RemoveQueuedWaitingPacket(std::uint64_t serial);
    void _Subscribe(const CCString& name);

    // Requests and responses.
    CXmlContainer _WaitForResponse(const CXmlPacket& packet, const CCString& target, int type,
        std::uint32_t timeoutSec, const TReplyItems* items = nullptr);
    // Under the waiter lock: whether a reply of that name is the waiter's (not
    // an earlier sender's who expects the same name).
    bool _WaiterTakesReply(const CCString& name);
    // Gives up the waiter's request: its late reply will be dropped. Waiter
    // lock held on entry, released on return.
    void _GiveUpWaiting(std::unique_lock<std::mutex>& hold, const CCString& name,
        std::chrono::steady_clock::time_point deadline);
    void _HandleResponse(const CCString& name, CXmlContainer& payload);
    // A response to whichever sender expects it: the payload (taken over by
    // a waiting sender) or the error.
    void _HandleReply(const CCString& name, CXmlContainer* payload, const CCError* error);
    void _HandleErrorResponse(const CCString& name, const CCString& kind, const CCString& message);
    // Answers the waiting sender with "server request canceled", or the
    // connection's end while an StCancelReason (RequestCancel.h) says so. With
    // abandon, the request may already be at the server: its late reply is
    // dropped when it comes. Returns the pending serial (0 when none).
    // changesData, when given, tells whether the request may have changed the
    // server's data (MayChangeServerData).
    std::uint64_t _CancelPendingRequest(bool abandon, bool* changesData = nullptr);
    // After a waiting packet was given up: drops its late reply, unless the
    // packet never left the queue.
    void _AbandonRequest(std::uint64_t serial);
    // Requests that do not wait: the answer goes to the main thread; those
    // past their deadline get the time-out; all get "the connection to the
    // server was lost" when the connection goes.
    void _PostReply(TReplyHandler handler, const CXmlContainer& reply, const CCError* error);
    void _ExpireAwaited();
    void _CancelAwaited();

    static void _SendHandlerResponseStatic(const CHandlerCompleteData& completion, const CXmlPacket& answer);
    static CCString _GetLastConnectHost();

    const CClientMgrOptions mOptions;

    // The current connection; changed only on the worker thread.
    std::shared_ptr<CServerConn> mConnection;

    // Heartbeat fields: worker thread only.
    bool mReceiving = false;
    bool mServerBusy = false;
    std::uint64_t mLastDataTime = 0;
    // Writing is held back while the heartbeat is lost; read by CheckForEvents.
    std::atomic<bool> mHoldOutput { false };

    // Connect request.
    CCMonitorMutex mConnectLock;
    CCString mHost;
    long mPort = 0;
    int mClientType = 0;
    CCString mClientName;
    CCString mClientId;
    CCString mScriptFilePath;
    bool mConnectPending = false;
    bool mClosePending = false;
    bool mLost = false;

    // What other threads read.
    mutable CCMonitorMutex mStateLock;
    bool mConnected = false;
    bool mHeartbeat = false;
    bool mIsLocal = false;
    CCString mServerVersion;
    CCString mServerApiVersion;
    int mServerProtocolCount = 0;
    // The text of the last "NeedPassword" (under the state lock).
    CCString mLoginChallenge;

    // Received packets, oldest first.
    CCMonitorMutex mInputLock;
    std::list<_CReceived> mInputQueue;
    // What the received packets not yet handled hold.
    const std::shared_ptr<CFlowBudget> mHeld;
    // The last large packet begun as it arrived (under mInputLock): what
    // waits in it counts against the receiving.
    std::shared_ptr<CArrivingPacket> mLastArriving;
    // Trees this thread built, handed back to be freed here.
    const std::shared_ptr<CXmlTreeBin> mTreeBin;
    // The worker's open batch of main-thread commands, while it handles packets.
    CCMainThread::StBatch* mBatch = nullptr;

    // Subscribed broadcast names, first "_ServerInfoUpdated".
    CCMonitorMutex mSubscriptionLock;
    CXmlVector mSubscriptions;

    // Packets to write, oldest first.
    CCMonitorMutex mOutputLock;
    std::list<CServerPacket> mOutputQueue;

    // The waiter: at most one waiting send at a time (request lock).
    CCMonitorMutex mRequestLock;
    // The main loop's thread waits (serving its window) for the answer.
    std::atomic<bool> mMainWaiting { false };
    // Under the waiter lock: wakes the waiting sender, wherever it waits.
    void _NotifyWaiter();
    std::mutex mWaiterMutex;
    std::condition_variable mWaiterCondition;
    CCString mPendingName;
    bool mPendingChangesData = false; // MayChangeServerData
    std::uint64_t mPendingSerial = 0; // 0 until its packet is queued
    CXmlContainer mReplyPayload;
    CCError mReplyError;
    int mReplyState = -1;
    // A waiter that takes its reply's items as they are read, and the items
    // read for it so far.
    bool mPendingStreamed = false;
    std::vector<CXmlContainer> mStreamedItems;
    std::atomic<bool> mStreamWanted { false };
    class _CItemSink : public IReplyItemSink
    {
    public:
        explicit _CItemSink(CClientMgr& manager)
            : mManager(manager)
        {
        }
        bool WantsItems(const CCString& name) override;
        void TakeItems(const CCString& name, std::vector<CXmlContainer>& items) override;

    private:
        CClientMgr& mManager;
    };
    _CItemSink mItemSink { *this };
    // The other answers still expected, by serial (the order of the requests,
    // which is the order of the replies): requests that do not wait, and
    // requests given up after they were sent (no handler: the late reply is
    // dropped).
    struct _CAwaited
    {
        CCString name;
        TReplyHandler handler;
        std::chrono::steady_clock::time_point deadline;
        bool changesData = false; // MayChangeServerData
    };
    std::map<std::uint64_t, _CAwaited> mAwaited;
    std::uint64_t mNextSerial = 0; // under the output lock

    // Worker thread only.
    CXmlDict mScratch;
    // Whole packets of a run read ahead on helper threads.
    CParseAhead mParseAhead;
    // A server that keeps sending bad data gets each kind of error logged once
    // a while, with a count.
    CRepeatedErrorLog mReceiveErrors;
    bool mShutdownFlushing = false;
    std::uint64_t mShutdownDeadline = 0;

    _CSubscriber mSubscriber;
};

// Raises the manager's no-delay counter for its lifetime.
class StClientNoDelay
{
public:
    StClientNoDelay();
    virtual ~StClientNoDelay();
    StClientNoDelay(const StClientNoDelay&) = delete;
    StClientNoDelay& operator=(const StClientNoDelay&) = delete;

private:
    CClientMgr* mManager;
};
