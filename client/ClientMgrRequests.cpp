// The send side of the connection manager: commands, requests and the waiter
// that pairs a response with the one outstanding request; and commands that
// the server sends to the client.

#include "client/ClientMgr.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <atomic>
#include <chrono>

namespace {

const CCString kStrGetHttpPortNum("GetHttpPortNum");

// Set from a signal handler, so a lock-free atomic and nothing else.
std::atomic<bool> gQuitting { false };
static_assert(std::atomic<bool>::is_always_lock_free);

// How often a waiting sender looks whether the application is quitting.
constexpr auto kQuitPollInterval = std::chrono::milliseconds(50);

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

void CClientMgr::SetQuitting(bool quitting) noexcept
{
    gQuitting.store(quitting);
}

// ---- the waiter ------------------------------------------------------------------------------

CXmlContainer CClientMgr::_WaitForResponse(
    const CXmlPacket& packet, const CCString& target, int type, std::uint32_t timeoutSec)
{
    // Waiting here would stop the thread that must receive the answer.
    if (IsCurrentThread())
        ThrowError(kWrongThreadError, "wrong thread");
    const CCString& name = packet.GetName();
    if (gQuitting.load())
        _ThrowCanceledForQuit();

    StAcquireMutex requestHold(mRequestLock);
    {
        StAcquireMutex hold(mStateLock);
        if (!mConnected || !mHeartbeat)
            ThrowError(kServerCommunicationError, "server connection not open");
    }
    {
        std::lock_guard<std::mutex> hold(mWaiterMutex);
        mPendingName = name;
        mReplyState = -1;
        mReplyPayload = CXmlContainer();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    // Queued without the waiter lock, so that an answer (or a cancellation)
    // can be delivered at any moment; the state set above catches it.
    try {
        _EnqueuePacket(packet, target, type);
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
        mWaiterCondition.wait_until(hold, until);
        if (mReplyState != -1)
            break;
        if (gQuitting.load()) {
            mPendingName = CCString();
            ++mAbandoned[name];
            hold.unlock();
            _AbandonRequest(name);
            _ThrowCanceledForQuit();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The request may be at the server already: its answer, when it
            // comes, must not be taken for the next request of this name.
            mPendingName = CCString();
            ++mAbandoned[name];
            hold.unlock();
            _AbandonRequest(name);
            if (target == kStrServerTarget)
                LogErrorF("timeout waiting for server response for request %s", name.GetCString());
            else
                LogErrorF("timeout waiting for plugin response from %s for request %s", target.GetCString(),
                    name.GetCString());
            _PostConnectionState(kConnStateNoAnswer);
            ThrowSilentError(kServerCommunicationError, "timeout waiting for response");
        }
    }
    if (mReplyState == 1) {
        // The worker detached the payload; taking it leaves the caller the only holder.
        CXmlContainer result = mReplyPayload;
        mReplyPayload = CXmlContainer();
        return result;
    }
    const CCError error = mReplyError;
    throw error;
}

void CClientMgr::_AbandonRequest(const CCString& name)
{
    // A request that never left the queue has no answer to drop; the count
    // was raised before looking, so a reply racing with this is still caught.
    if (!_RemoveQueuedWaitingPacket(name))
        return;
    std::lock_guard<std::mutex> hold(mWaiterMutex);
    auto it = mAbandoned.find(name);
    if (it != mAbandoned.end() && --it->second <= 0)
        mAbandoned.erase(it);
}

bool CClientMgr::_TakeAbandonedReply(const CCString& name)
{
    auto it = mAbandoned.find(name);
    if (it == mAbandoned.end())
        return false;
    if (--it->second <= 0)
        mAbandoned.erase(it);
    return true;
}

CCString CClientMgr::_CancelPendingRequest(bool abandon)
{
    std::lock_guard<std::mutex> hold(mWaiterMutex);
    if (mPendingName.IsEmpty() || mReplyState != -1)
        return CCString();
    const CCString name = mPendingName;
    mReplyError = CCError(kServerRequestError, "server request canceled", true);
    mReplyState = 0;
    mPendingName = CCString();
    if (abandon)
        ++mAbandoned[name];
    mWaiterCondition.notify_all();
    return name;
}

void CClientMgr::_HandleResponse(const CCString& name, const CXmlContainer& payload)
{
    CCString pending;
    {
        std::lock_guard<std::mutex> hold(mWaiterMutex);
        // Replies come in the order of the requests, so the first reply of a
        // name given up earlier is that request's late answer.
        if (_TakeAbandonedReply(name))
            return;
        if (!mPendingName.IsEmpty() && mReplyState == -1 && name == mPendingName) {
            mReplyPayload = payload;
            mReplyPayload.DetachDeep();
            mReplyState = 1;
            mPendingName = CCString();
            mWaiterCondition.notify_all();
            return;
        }
        pending = mPendingName;
    }
    LogErrorF(
        "received unexpected packet response %s (waiting for %s)", name.GetCString(), pending.GetCString());
    ThrowSilentError(kServerCommunicationError, "packet name mismatch");
}

void CClientMgr::_HandleErrorResponse(const CCString& name, const CCString& kind, const CCString& message)
{
    CCString pending;
    {
        std::lock_guard<std::mutex> hold(mWaiterMutex);
        if (_TakeAbandonedReply(name))
            return;
        if (!mPendingName.IsEmpty() && mReplyState == -1 && name == mPendingName) {
            mReplyError = CCError(kind, message, true);
            mReplyState = 0;
            mPendingName = CCString();
            mWaiterCondition.notify_all();
            return;
        }
        pending = mPendingName;
    }
    LogErrorF(
        "received unexpected packet response %s (waiting for %s)", name.GetCString(), pending.GetCString());
    ThrowSilentError(kServerCommunicationError, "packet name mismatch");
}

// ---- commands from the server -------------------------------------------------------------------

void CClientMgr::_DispatchCommand(const CCString& name, const CCString& source, const CXmlContainer& payload,
    bool fromLocalClient, bool blocking)
{
    if (!blocking) {
        if (IsClientLocalNotification(name)) {
            LogErrorF("server command \"%s\" ignored: only the client posts it", name.GetCString());
            return;
        }
        ExecuteCommandOnMainThread(name, payload, fromLocalClient);
        return;
    }
    CHandlerCompleteData completion(&CClientMgr::_SendHandlerResponseStatic, name, source, -1);
    if (IsClientLocalNotification(name)) {
        completion.Complete(CCError(kHandlerError, "command reserved for the client", true));
        return;
    }
    try {
        ExecuteCommandOnMainThread(name, payload, fromLocalClient, completion);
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
