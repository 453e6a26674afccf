// The send side of the connection manager: commands, requests and the waiter
// that pairs a response with the one outstanding request; and commands that
// the server sends to the client.

#include "client/ClientMgr.h"
#include "client/CutOffBySilence.h"
#include "client/RequestCancel.h"
#include "client/RequestKinds.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const CCString kStrGetHttpPortNum("GetHttpPortNum");

// Set from a signal handler, so a lock-free atomic and nothing else.
std::atomic<bool> gQuitting { false };
static_assert(std::atomic<bool>::is_always_lock_free);

// A request given up for the current silence; one given up for a silence
// that has ended, not yet told.
std::atomic<bool> gCutOffInSilence { false };
std::atomic<bool> gCutOffDue { false };

// How often a waiting sender looks whether the application is quitting.
constexpr auto kQuitPollInterval = std::chrono::milliseconds(50);
// Items read ahead of a streamed reply's waiter: a few runs.
constexpr std::size_t kHeldStreamedItems = 512;

[[noreturn]] void _ThrowCanceledForQuit()
{
    ThrowSilentError(kServerRequestError, "server request canceled");
}
const CCString kStrErrRemoteAccessDisabled("ErrRemoteAccessDisabled");

// Without a manager requests cannot even be tried.
CClientMgr& RequireManager()
{
    CClientMgr* manager = CClientMgr::GetInstance();
    if (!manager)
        ThrowError(kUnexpectedNullError, "CClientMgr not created");
    return *manager;
}

// Main thread only, as its scopes are.
CClientMgr::StCommandAnswersAsync* sCommandAnswers = nullptr;

CXmlContainer TextPayload(const CCString& text)
{
    return CXmlContainer(kXmlString, kStrPacketData, text);
}

} // namespace

// ---- commands --------------------------------------------------------------------------------

void CClientMgr::SendCommand(
    const CCString& name, const CXmlContainer& payload, bool wait, std::uint32_t timeoutSec)
{
    SendTargetCommand(kStrServerTarget, name, payload, wait, timeoutSec);
}

void CClientMgr::SendCommand(
    const char* name, const CXmlContainer& payload, bool wait, std::uint32_t timeoutSec)
{
    SendTargetCommand(kStrServerTarget, CCString(name), payload, wait, timeoutSec);
}

void CClientMgr::SendCommand(const char* name, const CCString& text, bool wait, std::uint32_t timeoutSec)
{
    SendTargetCommand(kStrServerTarget, CCString(name), TextPayload(text), wait, timeoutSec);
}

void CClientMgr::SendTargetCommand(const CCString& target, const CCString& name, const CXmlContainer& payload,
    bool wait, std::uint32_t timeoutSec)
{
    CClientMgr* manager = GetInstance();
    if (!manager)
        return;
    if (wait && sCommandAnswers != nullptr && CCMainThread::IsMainThread()) {
        SendTargetCommandAsync(target, name, payload, timeoutSec, sCommandAnswers->mHandler);
        return;
    }
    const CXmlPacket packet(name, payload);
    if (wait)
        manager->_WaitForResponse(packet, target, kPacketBlockingCommand, timeoutSec);
    else
        manager->_EnqueuePacket(packet, target, kPacketCommand);
}

void CClientMgr::SendTargetCommand(
    const CCString& target, const char* name, const CCString& text, bool wait, std::uint32_t timeoutSec)
{
    SendTargetCommand(target, CCString(name), TextPayload(text), wait, timeoutSec);
}

// ---- requests --------------------------------------------------------------------------------

CXmlContainer CClientMgr::SendRequest(
    const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec)
{
    return SendTargetRequest(kStrServerTarget, name, payload, timeoutSec);
}

CXmlContainer CClientMgr::SendRequest(
    const char* name, const CXmlContainer& payload, std::uint32_t timeoutSec)
{
    return SendTargetRequest(kStrServerTarget, CCString(name), payload, timeoutSec);
}

CXmlContainer CClientMgr::SendStreamedRequest(
    const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec, const TReplyItems& items)
{
    return RequireManager()._WaitForResponse(
        CXmlPacket(name, payload), kStrServerTarget, kPacketRequest, timeoutSec, &items);
}

CXmlContainer CClientMgr::SendTargetRequest(
    const CCString& target, const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec)
{
    return RequireManager()._WaitForResponse(CXmlPacket(name, payload), target, kPacketRequest, timeoutSec);
}

CXmlContainer CClientMgr::SendTargetRequest(
    const CCString& target, const char* name, const CXmlContainer& payload, std::uint32_t timeoutSec)
{
    return SendTargetRequest(target, CCString(name), payload, timeoutSec);
}

CCString CClientMgr::SendStringRequest(const char* name, const CCString& text, std::uint32_t timeoutSec)
{
    return SendRequest(name, TextPayload(text), timeoutSec).GetValue();
}

// ---- requests that do not wait ----------------------------------------------------------------

void CClientMgr::SendRequestAsync(
    const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec, TReplyHandler handler)
{
    SendTargetRequestAsync(kStrServerTarget, name, payload, timeoutSec, std::move(handler));
}

void CClientMgr::SendTargetRequestAsync(const CCString& target, const CCString& name, const CXmlContainer& payload,
    std::uint32_t timeoutSec, TReplyHandler handler)
{
    _SendAsync(target, name, payload, kPacketRequest, timeoutSec, std::move(handler));
}

void CClientMgr::SendTargetCommandAsync(const CCString& target, const CCString& name, const CXmlContainer& payload,
    std::uint32_t timeoutSec, TReplyHandler handler)
{
    _SendAsync(target, name, payload, kPacketBlockingCommand, timeoutSec, std::move(handler));
}

CClientMgr::StCommandAnswersAsync::StCommandAnswersAsync(TReplyHandler handler)
    : mHandler(std::move(handler))
    , mOuter(sCommandAnswers)
{
    sCommandAnswers = this;
}

CClientMgr::StCommandAnswersAsync::~StCommandAnswersAsync()
{
    sCommandAnswers = mOuter;
}

void CClientMgr::_SendAsync(const CCString& target, const CCString& name, const CXmlContainer& payload,
    int packetType, std::uint32_t timeoutSec, TReplyHandler handler)
{
    CClientMgr& manager = RequireManager();
    if (!handler)
        ThrowError(kLowLevelBadParameterError, "request without reply handler");
    if (!CCMainThread::GetInstance())
        ThrowError(kUnexpectedNullError, "no main thread for the reply");
    {
        StAcquireMutex hold(manager.mStateLock);
        if (!manager.mConnected || !manager.mHeartbeat)
            ThrowError(kServerCommunicationError, manager.mConnected ? kNotAnsweringText : kNotOpenText);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    manager._EnqueuePacket(CXmlPacket(name, payload), target, packetType, [&](std::uint64_t serial) {
        manager.mAwaited[serial] = _CAwaited { name, std::move(handler), deadline,
            MayChangeServerData(packetType, name, payload) };
    });
}

namespace {

// Hands a reply that no other handle shares to the handler on the main thread.
void PostOwnReply(CClientMgr::TReplyHandler handler, std::shared_ptr<CXmlContainer> own, const CCError* error)
{
    if (const auto* reader = handler.target<CClientMgr::CReadOffMainThread>()) {
        // Read here, where the tree stays: only what it made crosses to the
        // main thread.
        std::function<void()> then;
        try {
            then = reader->read(*own, error);
        } catch (...) {
            LogCurrentException("reply to a request");
        }
        own.reset();
        handler = nullptr;
        if (then) {
            try {
                ExecuteTaskOnMainThread(std::move(then));
            } catch (...) {
                LogCurrentException("reply to a request");
            }
        }
        return;
    }
    own->DetachDeep();
    std::optional<CCError> failure;
    if (error)
        failure = *error;
    try {
        ExecuteTaskOnMainThread(
            [handler = std::move(handler), own, failure] { handler(*own, failure ? &*failure : nullptr); });
    } catch (...) {
        // Shutting down: nobody is left to hear the answer.
        LogCurrentException("reply to a request");
    }
}

} // namespace

void CClientMgr::_PostReply(TReplyHandler handler, const CXmlContainer& reply, const CCError* error)
{
    // One handle, with nodes of its own: the worker's scratch tree is reused
    // for the next packet, and use counts are not shared across threads.
    PostOwnReply(std::move(handler), std::make_shared<CXmlContainer>(reply), error);
}

void CClientMgr::_ExpireAwaited()
{
    std::vector<std::pair<std::uint64_t, _CAwaited>> expired;
    {
        std::lock_guard<std::mutex> hold(mWaiterMutex);
        if (mAwaited.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        for (auto& entry : mAwaited) {
            if (!entry.second.handler || entry.second.deadline > now)
                continue;
            // The entry stays, without its handler, for the late reply.
            expired.emplace_back(entry.first,
                _CAwaited { entry.second.name, nullptr, entry.second.deadline, entry.second.changesData });
            std::swap(expired.back().second.handler, entry.second.handler);
        }
    }
    const CCError timeout(kServerCommunicationError, "timeout waiting for response", false);
    // Expired while the server is silent, a request may still have been done:
    // it is told as that silence, which the connection window already shows.
    const CCError silent(kServerRequestError, kServerSilentText, true);
    const bool inSilence = !mReceiving;
    for (auto& entry : expired) {
        _AbandonRequest(entry.first);
        LogErrorF("timeout waiting for server response for request %s", entry.second.name.GetCString());
        if (inSilence) {
            if (entry.second.changesData)
                NoteRequestCutOffBySilence();
        } else {
            _PostConnectionState(kConnStateNoAnswer);
        }
        _PostReply(std::move(entry.second.handler), CXmlContainer(), inSilence ? &silent : &timeout);
    }
}

void CClientMgr::_CancelAwaited()
{
    const char* reason = StCancelReason::Current();
    std::map<std::uint64_t, _CAwaited> awaited;
    {
        std::lock_guard<std::mutex> hold(mWaiterMutex);
        awaited.swap(mAwaited);
    }
    const CCError canceled(kServerRequestError, reason, true);
    for (auto& entry : awaited)
        if (entry.second.handler)
            _PostReply(std::move(entry.second.handler), CXmlContainer(), &canceled);
}

bool CClientMgr::IsConnectionLost(const CCError& error)
{
    const CCString& message = error.GetMessage();
    return error.GetKind() == CCString(kServerRequestError)
        && (message == CCString(kConnectionLostText) || message == CCString(kServerSilentText));
}

bool CClientMgr::IsRefusedInSilence(const CCError& error)
{
    return error.GetKind() == CCString(kServerCommunicationError)
        && error.GetMessage() == CCString(kNotAnsweringText);
}

void NoteRequestCutOffBySilence() noexcept
{
    gCutOffInSilence.store(true);
}

void NoteServerHeardAgain() noexcept
{
    if (gCutOffInSilence.exchange(false))
        gCutOffDue.store(true);
}

void DropRequestCutOffBySilence() noexcept
{
    gCutOffInSilence.store(false);
    gCutOffDue.store(false);
}

bool TakeRequestCutOffBySilence() noexcept
{
    return gCutOffDue.exchange(false);
}

void CClientMgr::SetQuitting(bool quitting) noexcept
{
    gQuitting.store(quitting);
}

// ---- the waiter ------------------------------------------------------------------------------

CXmlContainer CClientMgr::_WaitForResponse(const CXmlPacket& packet, const CCString& target, int type,
    std::uint32_t timeoutSec, const TReplyItems* items)
{
    // Waiting here would stop the thread that must receive the answer.
    if (IsCurrentThread())
        ThrowError(kWrongThreadError, "wrong thread");
    const CCString& name = packet.GetName();
    // On the main loop's thread the wait keeps the window served (painting,
    // a quit) instead of freezing it, but never starts a second wait inside
    // the first; a quit ends the wait at once.
    IRunLoop* loop = GetMainRunLoop();
    const bool serving = loop && loop->IsLoopThread();
    auto quitting = [&] { return gQuitting.load() || (serving && loop->IsQuitRequested()); };
    if (quitting())
        _ThrowCanceledForQuit();

    StAcquireMutex requestHold(mRequestLock);
    if (serving && mMainWaiting)
        ThrowError(kServerCommunicationError, "a request is already waiting for its answer");
    struct StServing
    {
        std::atomic<bool>& flag;
        const bool on;
        ~StServing()
        {
            if (on)
                flag = false;
        }
    } servingGuard { mMainWaiting, serving };
    if (serving)
        mMainWaiting = true;
    {
        StAcquireMutex hold(mStateLock);
        if (!mConnected || !mHeartbeat)
            ThrowError(kServerCommunicationError, mConnected ? kNotAnsweringText : kNotOpenText);
    }
    {
        std::lock_guard<std::mutex> hold(mWaiterMutex);
        mPendingName = name;
        mPendingChangesData = MayChangeServerData(type, name, packet.GetData());
        mPendingSerial = 0;
        mReplyState = -1;
        mReplyPayload = CXmlContainer();
        mPendingStreamed = items != nullptr;
        mStreamedItems.clear();
    }
    // The caller's own work on a streamed reply's runs does not count.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    // The receiving thread hands items over only while a waiter takes them.
    struct StStreamed
    {
        CClientMgr& manager;
        const bool on;
        ~StStreamed()
        {
            if (!on)
                return;
            std::vector<CXmlContainer> left;
            std::lock_guard<std::mutex> hold(manager.mWaiterMutex);
            manager.mPendingStreamed = false;
            manager.mWaiterCondition.notify_all();
            manager.mStreamWanted = false;
            left.swap(manager.mStreamedItems);
        }
    } streamedGuard { *this, items != nullptr };
    if (items)
        mStreamWanted = true;
    // Runs the items read so far through the caller's runner, without the
    // waiter lock; what the runner throws gives the request up.
    auto runItems = [&](std::unique_lock<std::mutex>& hold) {
        while (items && !mStreamedItems.empty()) {
            std::vector<CXmlContainer> run;
            run.swap(mStreamedItems);
            // The reading may be waiting for room.
            mWaiterCondition.notify_all();
            hold.unlock();
            const auto started = std::chrono::steady_clock::now();
            try {
                (*items)(run);
                deadline += std::chrono::steady_clock::now() - started;
            } catch (...) {
                hold.lock();
                if (mReplyState == -1)
                    _GiveUpWaiting(hold, name, deadline);
                throw;
            }
            hold.lock();
        }
    };
    // Queued without the waiter lock, so that an answer (or a cancellation)
    // can be delivered at any moment; the state set above catches it.
    try {
        _EnqueuePacket(packet, target, type, [&](std::uint64_t serial) {
            if (mReplyState == -1 && mPendingName == name)
                mPendingSerial = serial;
            else
                mAwaited[serial] = _CAwaited { name, nullptr, deadline }; // cancelled already
        });
    } catch (...) {
        std::lock_guard<std::mutex> hold(mWaiterMutex);
        if (mReplyState == -1)
            mPendingName = CCString();
        throw;
    }

    std::unique_lock<std::mutex> hold(mWaiterMutex);
    while (mReplyState == -1) {
        // A quit may come from a signal handler, which cannot wake this
        // wait: the wait looks for it now and then.
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + kQuitPollInterval);
        bool waited = false;
        if (serving) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            hold.unlock();
            waited = loop->ServeWhileWaiting(
                static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0) + 1));
            hold.lock();
        }
        // A loop that cannot serve a wait: plain waiting.
        if (!waited && mReplyState == -1 && mStreamedItems.empty())
            mWaiterCondition.wait_until(hold, until);
        runItems(hold);
        if (mReplyState != -1)
            break;
        if (quitting()) {
            // As after a timeout, a late answer must not be taken for another request.
            _GiveUpWaiting(hold, name, deadline);
            _ThrowCanceledForQuit();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The request may be at the server already: its answer, when it
            // comes, must not be taken for the next request of this name.
            _GiveUpWaiting(hold, name, deadline);
            if (target == kStrServerTarget)
                LogErrorF("timeout waiting for server response for request %s", name.GetCString());
            else
                LogErrorF("timeout waiting for plugin response from %s for request %s", target.GetCString(),
                    name.GetCString());
            _PostConnectionState(kConnStateNoAnswer);
            ThrowSilentError(kServerCommunicationError, "timeout waiting for response");
        }
    }
    // Every run was handed over before the reply itself.
    runItems(hold);
    if (mReplyState == 1) {
        // The worker detached the payload; taking it leaves the caller the only holder.
        CXmlContainer result;
        result.Swap(mReplyPayload);
        return result;
    }
    const CCError error = mReplyError;
    throw error;
}

void CClientMgr::_GiveUpWaiting(
    std::unique_lock<std::mutex>& hold, const CCString& name, std::chrono::steady_clock::time_point deadline)
{
    mPendingName = CCString();
    mPendingStreamed = false;
    mWaiterCondition.notify_all();
    const std::uint64_t serial = mPendingSerial;
    mAwaited[serial] = _CAwaited { name, nullptr, deadline };
    hold.unlock();
    _AbandonRequest(serial);
}

bool CClientMgr::_WaiterTakesReply(const CCString& name)
{
    if (mPendingName.IsEmpty() || mReplyState != -1 || name != mPendingName)
        return false;
    // Replies come in the order of the requests: an earlier sender still
    // expecting this name gets it.
    for (const auto& [serial, awaited] : mAwaited)
        if (awaited.name == name)
            return mPendingSerial != 0 && mPendingSerial < serial;
    return true;
}

bool CClientMgr::_CItemSink::WantsItems(const CCString& name)
{
    std::lock_guard<std::mutex> hold(mManager.mWaiterMutex);
    return mManager.mPendingStreamed && mManager._WaiterTakesReply(name);
}

void CClientMgr::_CItemSink::TakeItems(const CCString& name, std::vector<CXmlContainer>& items)
{
    // What came before the reply reaches the main thread's queue before the
    // waiter works on any of it, as with a reply read whole.
    if (mManager.mBatch)
        mManager.mBatch->Flush();
    {
        std::unique_lock<std::mutex> hold(mManager.mWaiterMutex);
        // A waiter slower than the reading holds the reading back, so that the
        // items waiting for it never grow into the whole list's tree.
        auto taking = [&] { return mManager.mPendingStreamed && mManager._WaiterTakesReply(name); };
        while (taking() && mManager.mStreamedItems.size() >= kHeldStreamedItems && !gQuitting.load())
            mManager.mWaiterCondition.wait_for(hold, kQuitPollInterval);
        if (taking()) {
            const bool wake = mManager.mStreamedItems.empty();
            if (wake)
                mManager.mStreamedItems.swap(items);
            else
                for (CXmlContainer& item : items) {
                    mManager.mStreamedItems.emplace_back();
                    mManager.mStreamedItems.back().Swap(item);
                }
            if (wake)
                mManager._NotifyWaiter();
            return;
        }
    }
    // Nobody takes them any more (the wait was given up): freed here, where they were built.
    items.clear();
}

void CClientMgr::_AbandonRequest(std::uint64_t serial)
{
    // A request that never left the queue has no answer to drop; the entry
    // was made before looking, so a reply racing with this is still caught.
    if (!_RemoveQueuedWaitingPacket(serial))
        return;
    std::lock_guard<std::mutex> hold(mWaiterMutex);
    mAwaited.erase(serial);
}

std::uint64_t CClientMgr::_CancelPendingRequest(bool abandon, bool* changesData)
{
    std::lock_guard<std::mutex> hold(mWaiterMutex);
    if (mPendingName.IsEmpty() || mReplyState != -1)
        return 0;
    if (changesData)
        *changesData = mPendingChangesData;
    mReplyError = CCError(kServerRequestError, StCancelReason::Current(), true);
    mReplyState = 0;
    const CCString name = mPendingName;
    mPendingName = CCString();
    _NotifyWaiter();
    // Not queued yet: the enqueue sees the cancellation and awaits its late reply itself.
    if (!abandon || mPendingSerial == 0)
        return 0;
    mAwaited[mPendingSerial] = _CAwaited { name, nullptr, {} };
    return mPendingSerial;
}

void CClientMgr::_HandleReply(const CCString& name, CXmlContainer* payload, const CCError* error)
{
    // An answer after the deadline is late however soon the worker looks.
    _ExpireAwaited();
    TReplyHandler handler;
    CCString pending;
    {
        std::lock_guard<std::mutex> hold(mWaiterMutex);
        const bool toWaiter = _WaiterTakesReply(name);
        // Replies come in the order of the requests: the earliest sender
        // still expecting this name gets it.
        auto awaited = mAwaited.begin();
        while (!toWaiter && awaited != mAwaited.end() && awaited->second.name != name)
            ++awaited;
        if (!toWaiter && awaited != mAwaited.end()) {
            handler = std::move(awaited->second.handler);
            mAwaited.erase(awaited);
            if (!handler)
                return; // the late answer of a request given up
        } else if (toWaiter) {
            if (payload) {
                // Taken over, not shared (the caller made it private): the
                // waiting thread gets the tree without a copy.
                mReplyPayload.Swap(*payload);
                mReplyState = 1;
            } else {
                mReplyError = *error;
                mReplyState = 0;
            }
            mPendingName = CCString();
            _NotifyWaiter();
            return;
        } else {
            pending = mPendingName;
        }
    }
    if (handler) {
        // Taken over as by a waiter (the caller made it private): a copy
        // would share the tree and be cloned whole on its way.
        auto own = std::make_shared<CXmlContainer>();
        if (payload)
            own->Swap(*payload);
        PostOwnReply(std::move(handler), std::move(own), error);
        return;
    }
    LogErrorF(
        "received unexpected packet response %s (waiting for %s)", name.GetCString(), pending.GetCString());
    ThrowSilentError(kServerCommunicationError, "packet name mismatch");
}

void CClientMgr::_HandleResponse(const CCString& name, CXmlContainer& payload)
{
    // Made private before the waiter lock is taken: walking a large reply
    // under it would stall a waiting main thread that is serving its window.
    CXmlContainer reply;
    reply.Swap(payload);
    reply.DetachDeep();
    _HandleReply(name, &reply, nullptr);
}

void CClientMgr::_HandleErrorResponse(const CCString& name, const CCString& kind, const CCString& message)
{
    const CCError error(kind, message, true);
    _HandleReply(name, nullptr, &error);
}

// ---- commands from the server -------------------------------------------------------------------

void CClientMgr::_DispatchCommand(const CCString& name, const CCString& source, CXmlContainer& payload,
    bool fromLocalClient, bool blocking, CFlowCharge charge)
{
    if (!blocking) {
        if (IsClientLocalNotification(name)) {
            LogErrorF("server command \"%s\" ignored: only the client posts it", name.GetCString());
            return;
        }
        ExecuteCommandOnMainThread(name, std::move(payload), fromLocalClient, std::move(charge), mTreeBin);
        return;
    }
    CHandlerCompleteData completion(&CClientMgr::_SendHandlerResponseStatic, name, source, -1);
    if (IsClientLocalNotification(name)) {
        completion.Complete(CCError(kHandlerError, "command reserved for the client", true));
        return;
    }
    try {
        ExecuteCommandOnMainThread(
            name, std::move(payload), fromLocalClient, completion, std::move(charge), mTreeBin);
    } catch (const CCError& error) {
        // Not queued: the server still waits for its one answer.
        completion.Complete(error);
        throw;
    }
}

void CClientMgr::_SendHandlerResponseStatic(const CHandlerCompleteData& completion, const CXmlPacket& answer)
{
    if (CClientMgr* manager = GetInstance())
        manager->_SendHandlerResponse(completion, answer);
}

void CClientMgr::_SendHandlerResponse(const CHandlerCompleteData& completion, const CXmlPacket& answer)
{
    _EnqueuePacket(answer, completion.GetSource(), kPacketResponse);
}

// ---- the server's web pages -----------------------------------------------------------------

CCString CClientMgr::_GetLastConnectHost()
{
    CClientMgr* manager = GetInstance();
    CCString host;
    if (manager) {
        StAcquireMutex hold(manager->mConnectLock);
        host = manager->mHost;
    }
    return host.IsEmpty() ? CCString("127.0.0.1") : host;
}

void CClientMgr::OpenServerWebPage(const CCString& path)
{
    IClientMgrHost* host = GetClientMgrHost();
    auto postDisabled = [host] {
        if (host)
            host->PostAlertKey(kStrErrRemoteAccessDisabled);
    };
    if (!GetInstance() || !IsConnected(true)) {
        postDisabled();
        return;
    }
    const CCString port = SendStringRequest("GetHttpPortNum", CCString(), 5);
    if (port.ToULong() == 0) {
        postDisabled();
        return;
    }
    CCString url("http://");
    url += _GetLastConnectHost();
    url += ":";
    url += port;
    url += "/";
    url += path.PercentEscaped(true);
    if (host)
        host->OpenURL(url);
}
