#include "foundation/CommandHandler.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <algorithm>
#include <utility>
#include <vector>

// ---- CCommandHandler ---------------------------------------------------------

CCommandHandler::CCommandHandler(
    const CCString& name, const void* owner, TCommandFunction function, bool localOnly)
    : mName(name)
    , mOwner(owner)
    , mLocalOnly(localOnly)
    , mFunction(std::move(function))
{
}

CCommandHandler::~CCommandHandler() = default;

bool CCommandHandler::Lock()
{
    mFuncLock.Lock();
    // Tested under the function lock: a remover marks the handler before it
    // waits for this lock, so a call that got here first is waited for.
    if (mRemoved.load()) {
        mFuncLock.Unlock();
        return false;
    }
    ++mLockCount;
    return true;
}

void CCommandHandler::Unlock()
{
    --mLockCount;
    mFuncLock.Unlock();
}

void CCommandHandler::Call(const CXmlContainer& data)
{
    if (mLockCount <= 0)
        ThrowError(kHandlerError, "must lock before calling command handler");
    if (!mFunction)
        ThrowError(kHandlerError, "illegal empty command functor");
    mFunction(mName, data);
}

bool CCommandHandler::_IsRunningOnThisThread()
{
    // The lock is recursive: taking it succeeds at once either when it is
    // free or when this thread holds it, and only the latter leaves a count.
    if (!mFuncLock.TryLock())
        return false;
    const bool running = mLockCount > 0;
    mFuncLock.Unlock();
    return running;
}

bool CCommandHandler::_IsIdle()
{
    if (!mFuncLock.TryLock())
        return false;
    const bool idle = mLockCount == 0;
    mFuncLock.Unlock();
    return idle;
}

void CCommandHandler::_WaitUntilIdle()
{
    mFuncLock.Lock();
    mFuncLock.Unlock();
}

// ---- CCommandManager ---------------------------------------------------------

CCommandManager::CCommandManager() = default;

CCommandManager::~CCommandManager()
{
    try {
        StAcquireMutex hold(mLock);
        for (auto& entry : mHandlers) {
            entry.second->mRemoved.store(true);
            LogErrorF("command handler func mutex should already be deleted");
        }
        mHandlers.clear();
    } catch (...) {
        LogCurrentException("~CCommandManager");
    }
}

std::shared_ptr<CCommandHandler> CCommandManager::_Detach(
    std::map<CCString, std::shared_ptr<CCommandHandler>>::iterator it)
{
    std::shared_ptr<CCommandHandler> handler = std::move(it->second);
    mHandlers.erase(it);
    handler->mRemoved.store(true);
    _PruneRetired();
    mRetired.push_back(handler);
    return handler;
}

void CCommandManager::_PruneRetired()
{
    // A removed handler seen idle is never called again. Seeing it idle takes
    // its lock, and doing so under the registry's lock orders its last call
    // before whatever a later remover does, even one that finds it gone.
    mRetired.erase(std::remove_if(mRetired.begin(), mRetired.end(),
                       [](const std::shared_ptr<CCommandHandler>& retired) { return retired->_IsIdle(); }),
        mRetired.end());
}

void CCommandManager::AddHandler(
    const CCString& name, const void* owner, TCommandFunction function, bool localOnly)
{
    auto handler = std::make_shared<CCommandHandler>(name, owner, std::move(function), localOnly);
    std::shared_ptr<CCommandHandler> replaced;
    {
        StAcquireMutex hold(mLock);
        auto it = mHandlers.find(name);
        if (it != mHandlers.end()) {
            if (it->second->_IsRunningOnThisThread())
                ThrowError(kHandlerError, "attempt to remove command handler in use");
            replaced = _Detach(it);
        }
        mHandlers.emplace(name, std::move(handler));
    }
    if (replaced)
        replaced->_WaitUntilIdle();
}

void CCommandManager::RemoveHandlers(const void* owner)
{
    std::vector<std::shared_ptr<CCommandHandler>> removed;
    {
        StAcquireMutex hold(mLock);
        for (auto it = mHandlers.begin(); it != mHandlers.end();) {
            auto next = std::next(it);
            if (!owner || it->second->GetOwner() == owner)
                _Detach(it);
            it = next;
        }
        // Also the owner's handlers that were replaced, or removed by another
        // thread, and may still be running: the owner may die once we return.
        _PruneRetired();
        for (const auto& handler : mRetired)
            if (!owner || handler->GetOwner() == owner)
                removed.push_back(handler);
    }
    // Outside the registry's lock, so a running handler can still register
    // or remove others while we wait for it.
    for (auto& handler : removed)
        handler->_WaitUntilIdle();
}

bool CCommandManager::HandlersEnabled() const
{
    StAcquireMutex hold(mLock);
    return !mDisabled;
}

void CCommandManager::DisableAllHandlers()
{
    {
        StAcquireMutex hold(mLock);
        mDisabled = true;
    }
    RemoveHandlers(nullptr);
}

std::shared_ptr<CCommandHandler> CCommandManager::LookupAndLockHandler(const CCString& name)
{
    for (;;) {
        std::shared_ptr<CCommandHandler> handler;
        {
            StAcquireMutex hold(mLock);
            if (mDisabled)
                ThrowError(kHandlerError, "all command handlers are disabled");
            auto it = mHandlers.find(name);
            if (it != mHandlers.end())
                handler = it->second;
        }
        if (!handler) {
            const CCString message = CCString("no command handler found for ") + name;
            if (name == "LogStream")
                ThrowSilentError(kHandlerError, message);
            ThrowError(kHandlerError, message);
        }
        // The handler's own lock is taken only after the registry's is
        // released. A handler removed in between is refused; look again,
        // since the name may have a new handler by now.
        if (handler->Lock())
            return handler;
    }
}

bool CCommandManager::HasHandler(const CCString& name) const
{
    StAcquireMutex hold(mLock);
    return mHandlers.count(name) != 0;
}

size_t CCommandManager::GetHandlerCount() const
{
    StAcquireMutex hold(mLock);
    return mHandlers.size();
}

// ---- StCommandLocker ---------------------------------------------------------

StCommandLocker::StCommandLocker(CCommandManager& manager, const CCString& name, bool fromLocalClient)
    : mHandler(manager.LookupAndLockHandler(name))
{
    if (!fromLocalClient && mHandler->IsLocalOnly()) {
        mHandler->Unlock();
        mHandler.reset();
        ThrowError(kHandlerError, "command restricted to local clients");
    }
}

StCommandLocker::~StCommandLocker()
{
    if (mHandler)
        mHandler->Unlock();
}

void StCommandLocker::Call(const CXmlContainer& data)
{
    if (!mHandler)
        ThrowError(kHandlerError, "command functor must be locked");
    mHandler->Call(data);
}

// ---- CHandlerCompleteData ----------------------------------------------------

CHandlerCompleteData::CHandlerCompleteData() = default;

CHandlerCompleteData::CHandlerCompleteData(
    TCompleteFunction function, const CCString& requestName, const CCString& source, int32_t requestNumber)
    : mFunction(std::move(function))
    , mRequestName(requestName)
    , mSource(source)
    , mRequestNumber(requestNumber)
{
}

CHandlerCompleteData::~CHandlerCompleteData() = default;

void CHandlerCompleteData::Complete(const CXmlContainer& result)
{
    _Complete(CXmlPacket(mRequestName, result));
}

void CHandlerCompleteData::Complete(const CCError& error)
{
    _Complete(CXmlPacket(mRequestName, error));
}

void CHandlerCompleteData::_Complete(const CXmlPacket& packet)
{
    if (!mFunction)
        ThrowError(kHandlerError, "blocking command or request has null completion callback");
    if (mCompleted)
        ThrowError(kHandlerError, "handler completion callback already called");
    // Marked first: a completion function that throws has still been called,
    // and must not be called a second time.
    mCompleted = true;
    mFunction(*this, packet);
}

// ---- registration ------------------------------------------------------------

void RegisterCommandHandler(
    const CCString& name, const void* owner, TCommandFunction function, bool localOnly, bool subscribe)
{
    CCMainThread* mainThread = CCMainThread::GetInstance();
    if (!mainThread)
        ThrowError(kUnexpectedNullError);
    mainThread->GetCommandManager().AddHandler(name, owner, std::move(function), localOnly);
    if (subscribe)
        SubscribeToBroadcast(name);
}

void RegisterCommandHandler(
    const char* name, const void* owner, TCommandFunction function, bool localOnly, bool subscribe)
{
    RegisterCommandHandler(CCString(name), owner, std::move(function), localOnly, subscribe);
}

void RemoveCommandHandlers(const void* owner) noexcept
{
    try {
        if (CCMainThread* mainThread = CCMainThread::GetInstance())
            mainThread->GetCommandManager().RemoveHandlers(owner);
    } catch (...) {
        LogCurrentException("RemoveCommandHandlers");
    }
}

// ---- broadcast subscription --------------------------------------------------

namespace {

struct SubscriberState
{
    CCMonitorMutex lock;
    IBroadcastSubscriber* subscriber = nullptr;
};

// Leaked so that owners destroyed during exit can still reach it.
SubscriberState& Subscriber()
{
    static SubscriberState& state = *new SubscriberState;
    return state;
}

} // namespace

IBroadcastSubscriber::~IBroadcastSubscriber() = default;

IBroadcastSubscriber* SetBroadcastSubscriber(IBroadcastSubscriber* subscriber)
{
    SubscriberState& state = Subscriber();
    StAcquireMutex hold(state.lock);
    return std::exchange(state.subscriber, subscriber);
}

void SubscribeToBroadcast(const CCString& name)
{
    SubscriberState& state = Subscriber();
    StAcquireMutex hold(state.lock);
    if (state.subscriber)
        state.subscriber->SubscribeToBroadcast(name);
}
