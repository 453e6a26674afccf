#pragma once

// Routing of the named commands and broadcasts that reach the main thread.
//
// CCommandManager maps each name to one CCommandHandler: the owner that
// registered it, a function of (name, payload), and a lock of its own that is
// held while the function runs. StCommandLocker finds, locks and calls the
// handler of one queued command. CHandlerCompleteData answers a blocking
// command with the handler's result or error.
//
// Removal is safe from any thread and from inside the handler itself: a
// removed handler leaves the registry at once and is never called again; a
// removal from another thread returns only after a running call of that
// handler has returned, so its owner may go away right after. The registry's
// lock is never held while waiting for a handler's lock.

#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "foundation/Mutex.h"
#include "foundation/Xml.h"
#include "foundation/XmlPacket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using TCommandFunction = std::function<void(const CCString& name, const CXmlContainer& data)>;

class CCommandHandler
{
public:
    CCommandHandler(const CCString& name, const void* owner, TCommandFunction function, bool localOnly);
    virtual ~CCommandHandler();
    CCommandHandler(const CCommandHandler&) = delete;
    CCommandHandler& operator=(const CCommandHandler&) = delete;

    const CCString& GetName() const { return mName; }
    const void* GetOwner() const { return mOwner; }
    bool IsLocalOnly() const { return mLocalOnly; }
    // Set once the handler has left the registry; it is never called again.
    bool IsRemoved() const { return mRemoved.load(); }

private:
    friend class CCommandManager;
    friend class StCommandLocker;

    // Takes the function lock, waiting while another thread runs the handler.
    // False (and not locked) when the handler was removed meanwhile.
    bool Lock();
    void Unlock();
    // Calls the function; the caller holds the lock.
    void Call(const CXmlContainer& data);
    // True when the calling thread is inside the function. Never waits.
    bool _IsRunningOnThisThread();
    // True when no thread is inside the function. Never waits.
    bool _IsIdle();
    // Returns once no other thread runs the function; at once on the running
    // thread itself. Never called with the registry's lock held.
    void _WaitUntilIdle();

    const CCString mName;
    const void* const mOwner;
    const bool mLocalOnly;
    const TCommandFunction mFunction;
    std::atomic<bool> mRemoved { false };
    CCMonitorMutex mFuncLock;
    int32_t mLockCount = 0; // guarded by mFuncLock
};

class CCommandManager
{
public:
    CCommandManager();
    virtual ~CCommandManager();
    CCommandManager(const CCommandManager&) = delete;
    CCommandManager& operator=(const CCommandManager&) = delete;

    // Registers the function for the name, replacing an existing handler of
    // that name (waiting for a running call of it on another thread). A
    // handler cannot replace itself from inside its own call: "HandlerError"
    // "attempt to remove command handler in use", and nothing changes.
    // Adding after DisableAllHandlers works, but the handler is never found.
    void AddHandler(const CCString& name, const void* owner, TCommandFunction function, bool localOnly);
    // Removes every handler of the owner (of every owner when null), waiting
    // for running calls of them on other threads.
    void RemoveHandlers(const void* owner);
    bool HandlersEnabled() const;
    // Once, at shut-down: refuses every later look-up and removes all handlers.
    void DisableAllHandlers();
    // The handler of the name, locked. "HandlerError" "all command handlers are
    // disabled" after DisableAllHandlers; "no command handler found for " and
    // the name when there is none (silently for "LogStream").
    std::shared_ptr<CCommandHandler> LookupAndLockHandler(const CCString& name);

    bool HasHandler(const CCString& name) const;
    size_t GetHandlerCount() const;

private:
    // Drops retired handlers that are idle; lock held.
    void _PruneRetired();
    // Takes the handler out of the map and marks it removed; lock held.
    std::shared_ptr<CCommandHandler> _Detach(
        std::map<CCString, std::shared_ptr<CCommandHandler>>::iterator it);

    mutable CCMonitorMutex mLock;
    std::map<CCString, std::shared_ptr<CCommandHandler>> mHandlers;
    // Handlers taken out of the map (removed or replaced) until they are seen
    // idle, so that removing their owner waits for a call still running.
    std::vector<std::shared_ptr<CCommandHandler>> mRetired;
    bool mDisabled = false;
};

// Serves one queued command: looks up and locks its handler, refusing a
// sender that is not the local client for a local-only handler ("HandlerError"
// "command restricted to local clients"); Call runs it; the destructor unlocks.
class StCommandLocker
{
public:
    StCommandLocker(CCommandManager& manager, const CCString& name, bool fromLocalClient);
    virtual ~StCommandLocker();
    StCommandLocker(const StCommandLocker&) = delete;
    StCommandLocker& operator=(const StCommandLocker&) = delete;

    void Call(const CXmlContainer& data);

private:
    std::shared_ptr<CCommandHandler> mHandler;
};

// The completion of a blocking command: answers the requester once, with a
// result or an error, through the completion function. Copies copy every
// field, the completed flag included.
class CHandlerCompleteData
{
public:
    using TCompleteFunction = std::function<void(const CHandlerCompleteData&, const CXmlPacket&)>;

    // The empty completion.
    CHandlerCompleteData();
    CHandlerCompleteData(TCompleteFunction function, const CCString& requestName, const CCString& source,
        int32_t requestNumber = -1);
    CHandlerCompleteData(const CHandlerCompleteData&) = default;
    CHandlerCompleteData& operator=(const CHandlerCompleteData&) = default;
    virtual ~CHandlerCompleteData();

    bool IsEmpty() const { return !mFunction; }
    const CCString& GetRequestName() const { return mRequestName; }
    const CCString& GetSource() const { return mSource; }
    int32_t GetRequestNumber() const { return mRequestNumber; }
    bool IsCompleted() const { return mCompleted; }

    // Answers with a packet named after the request carrying the result (or
    // the error). "HandlerError" "blocking command or request has null
    // completion callback" when empty, "handler completion callback already
    // called" the second time.
    void Complete(const CXmlContainer& result);
    void Complete(const CCError& error);

private:
    void _Complete(const CXmlPacket& packet);

    TCompleteFunction mFunction;
    CCString mRequestName;
    CCString mSource;
    int32_t mRequestNumber = -1;
    bool mCompleted = false;
};

// Registers a handler with the main thread's registry ("UnexpectedNullError"
// without a CCMainThread); with subscribe, also asks the server for the
// broadcast of that name.
void RegisterCommandHandler(const CCString& name, const void* owner, TCommandFunction function,
    bool localOnly = false, bool subscribe = true);
void RegisterCommandHandler(const char* name, const void* owner, TCommandFunction function,
    bool localOnly = false, bool subscribe = true);
// Removes the owner's handlers; nothing without a CCMainThread. Every owner
// calls it in its destructor.
void RemoveCommandHandlers(const void* owner) noexcept;

// Subscribing to server broadcasts belongs to the connection manager, which
// registers itself here. With none registered, subscribing does nothing.
class IBroadcastSubscriber
{
public:
    virtual ~IBroadcastSubscriber();
    virtual void SubscribeToBroadcast(const CCString& name) = 0;
};

// Replaces the subscriber and returns the previous one; null unregisters.
// Waits for subscription calls in progress, so the old subscriber may be
// destroyed once this returns.
IBroadcastSubscriber* SetBroadcastSubscriber(IBroadcastSubscriber* subscriber);
// Subscribes through the registered subscriber, if any.
void SubscribeToBroadcast(const CCString& name);
