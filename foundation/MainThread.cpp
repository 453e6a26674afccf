/*
 * Carries work from other threads onto the main run loop's thread. Each ExecuteCommand or
 * ExecuteTask call builds a one-element list, and _Enqueue splices it either into the calling
 * thread's open batch or into mQueue, signalling the command source in the latter case. That
 * source's callback runs MainProcessCommands, which takes entries one by one and runs them through
 * _RunEntry. The queue, the shutting-down flag and both sources are shared under mQueueLock, while
 * the drain and hook flags are used without it and so belong to the main thread alone. A separate
 * timer and the unblock source drive the periodic hooks.
 */
#include "foundation/MainThread.h"

#include "foundation/AutoReleasePool.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/XmlPacket.h"

#include <atomic>
#include <exception>

namespace {

// The single-instance slot. The constructor claims it and the destructor gives it up; GetInstance
// and IsMainThread read it without a lock.
std::atomic<CCMainThread*> gMainThread { nullptr };

constexpr char kShuttingDownMessage[] = "Orvane Server shutting down";

} // namespace

CCMainThread::CCMainThread(uint64_t periodMs)
    : mPeriodMs(periodMs)
    , mMainThreadId(std::this_thread::get_id())
    , mRunLoop(GetMainRunLoop())
{
    // The constructing thread's id has just been recorded as the main thread's, so building on
    // another thread would make IsMainThread disagree with the thread that runs the callbacks.
    if (mRunLoop && !mRunLoop->IsLoopThread())
        ThrowError(kWrongThreadError, "CCMainThread must be made on the main run loop's thread");
    CCMainThread* expected = nullptr;
    // Claims the slot only if it is empty. When another instance holds it, the throw leaves that
    // instance registered, because the destructor does not run for an object whose constructor
    // failed.
    if (!gMainThread.compare_exchange_strong(expected, this))
        ThrowError(kSingletonError);
    try {
        if (mRunLoop) {
            mUnblockLoopSource = mRunLoop->CreateSource([this] { MainThreadUnblockCallback(); });
            mExeCommandLoopSource = mRunLoop->CreateSource([this] { MainThreadCommandCallback(); });
        }
    } catch (...) {
        // The destructor will not run after a throw from here, so the slot has to be released by
        // hand or it would point at a dead object.
        gMainThread.store(nullptr);
        throw;
    }
}

CCMainThread::~CCMainThread()
{
    try {
        CCMainThread* self = this;
        // Clears the slot only if it still names this object. The exchange needs a variable it may
        // overwrite, hence the local copy of the pointer.
        gMainThread.compare_exchange_strong(self, nullptr);
        mTimer.reset();

        TQueue leftovers;
        std::unique_ptr<IRunLoopSource> unblock, command;
        {
            // Flag, queue and sources change together under the lock, so a concurrent _Enqueue
            // either got its entry in before this point, and it is among the leftovers, or sees
            // the flag and refuses.
            StAcquireMutex hold(mQueueLock);
            mShuttingDown = true;
            leftovers.splice(leftovers.end(), mQueue);
            unblock = std::move(mUnblockLoopSource);
            command = std::move(mExeCommandLoopSource);
        }
        // The sources are destroyed after the lock is released, so their destructors never run
        // with mQueueLock held.
        unblock.reset();
        command.reset();

        // Whoever waits on a blocking command must hear back, whatever
        // happens to the other entries.
        for (CMainThreadEntry& entry : leftovers) {
            // Commands without a completion, and tasks, are dropped here without running.
            if (entry.completion.IsEmpty() || entry.completion.IsCompleted())
                continue;
            try {
                entry.completion.Complete(CCError(kShuttingDownError, kShuttingDownMessage, true));
            } catch (...) {
                LogCurrentException("~CCMainThread");
            }
        }
        mRunLoop = nullptr;
    } catch (...) {
        LogCurrentException("~CCMainThread");
    }
}

CCMainThread* CCMainThread::GetInstance() noexcept
{
    return gMainThread.load();
}

bool CCMainThread::IsMainThread()
{
    CCMainThread* mainThread = gMainThread.load();
    if (!mainThread)
        ThrowError(kUnexpectedNullError);
    // Compares with the id stored at construction, so the answer does not depend on a run loop
    // being installed.
    return std::this_thread::get_id() == mainThread->mMainThreadId;
}

// ---- processing --------------------------------------------------------------

void CCMainThread::StartProcessing()
{
    if (mTimer)
        ThrowError(kLowLevelBadParameterError, "StartProcessing already called; nesting not supported");
    if (!mRunLoop)
        ThrowError(kUnexpectedNullError, "cannot start processing without a main run loop");
    // The callback captures this, which is why the destructor resets the timer before it takes the
    // object apart.
    mTimer = mRunLoop->CreateTimer(mPeriodMs, true, [this] { MainThreadTimerCallback(); });
}

void CCMainThread::StopProcessing()
{
    // An empty mTimer is also what StartProcessing tests, so processing can be started again after
    // this.
    mTimer.reset();
}

void CCMainThread::Unblock()
{
    // Holding the lock across the test and the signal keeps the destructor from moving the source
    // away in between.
    StAcquireMutex hold(mQueueLock);
    if (!mUnblockLoopSource)
        ThrowError(kUnexpectedNullError, "cannot unblock thread with NULL mUnblockLoopSource");
    mUnblockLoopSource->Signal();
}

void CCMainThread::PrepareToShutdown(bool)
{
    // Disabling comes first so that the drain is bounded: _Enqueue now refuses newcomers, leaving
    // only what was already queued. Entries still collected in a batch are refused when that batch
    // is flushed.
    mCommandManager.DisableAllHandlers();
    MainProcessCommands();
}

// ---- queueing ----------------------------------------------------------------

namespace {

// The batch open on this thread (the innermost), if any.
thread_local CCMainThread::StBatch* tOpenBatch = nullptr;

// Past this many entries a batch is handed over at once, so the main thread
// starts on them while the producer goes on.
constexpr std::size_t kBatchRun = 256;

} // namespace

CCMainThread::StBatch::StBatch()
    : mMain(CCMainThread::GetInstance())
    , mOuter(tOpenBatch)
{
    // Batches nest as a per-thread stack linked through mOuter, so they must be destroyed on the
    // thread that made them and in reverse order of creation.
    tOpenBatch = this;
}

CCMainThread::StBatch::~StBatch()
{
    try {
        // A destructor must not let an exception out, so a failed hand-over is only logged, and
        // the outer batch is restored either way.
        Flush();
    } catch (...) {
        LogCurrentException("StBatch");
    }
    tOpenBatch = mOuter;
}

void CCMainThread::StBatch::Flush()
{
    // mMain is null when the batch was opened before any CCMainThread existed; such a batch never
    // collects anything, since _Enqueue passes it by.
    if (mEntries.empty() || !mMain)
        return;
    TQueue entries;
    // Moving the entries to a local list first leaves the batch empty and ready for more, even if
    // the hand-over throws.
    entries.splice(entries.end(), mEntries);
    mMain->_EnqueueBatch(entries);
}

void CCMainThread::_EnqueueBatch(TQueue& entries)
{
    {
        StAcquireMutex hold(mQueueLock);
        // The same refusal test as in _Enqueue, repeated because the handlers may have been
        // disabled since the entries were collected. A missing source counts as a refusal here
        // instead of throwing.
        if (!mShuttingDown && mCommandManager.HandlersEnabled() && mExeCommandLoopSource) {
            mQueue.splice(mQueue.end(), entries);
            mExeCommandLoopSource->Signal();
            return;
        }
    }
    // Reached only on refusal and after the lock is released, so completions run on the calling
    // thread without mQueueLock. Entries that have no completion vanish silently.
    for (CMainThreadEntry& entry : entries) {
        if (!entry.completion.IsEmpty() && !entry.completion.IsCompleted())
            entry.completion.Complete(CCError(kShuttingDownError, kShuttingDownMessage, true));
    }
}

bool CCMainThread::_Enqueue(TQueue& entry)
{
    // A batch belonging to a different instance, or opened when there was none, is ignored and the
    // entry goes straight to the queue.
    if (StBatch* batch = tOpenBatch; batch && batch->mMain == this) {
        {
            // Refused at once when refusing already, as without a batch.
            StAcquireMutex hold(mQueueLock);
            if (mShuttingDown || !mCommandManager.HandlersEnabled())
                return false;
        }
        batch->mEntries.splice(batch->mEntries.end(), entry);
        // With 600 entries queued one by one, two runs of 256 go over from here and the last 88
        // wait for Flush or the batch's destructor.
        if (batch->mEntries.size() >= kBatchRun)
            batch->Flush();
        // True means collected, not yet queued: a caller without a completion gets no error if the
        // hand-over is refused later.
        return true;
    }

    // The entry is built and detached before the lock, and spliced in, so the
    // queue lock covers only the test and the hand-over. Testing "disabled"
    // under the same lock as the append means an entry is either refused or
    // queued before the shut-down drain takes the queue.
    StAcquireMutex hold(mQueueLock);
    if (mShuttingDown || !mCommandManager.HandlersEnabled())
        return false;
    // Without a run loop the constructor made no source. The destructor's removal of the source
    // does not lead here, because it sets mShuttingDown under the same lock and the test above
    // refuses first.
    if (!mExeCommandLoopSource)
        ThrowError(kUnexpectedNullError, "cannot execute command with NULL mExeCommandLoopSource");
    mQueue.splice(mQueue.end(), entry);
    mExeCommandLoopSource->Signal();
    return true;
}

void CCMainThread::ExecuteCommand(const CCString& name, CXmlContainer&& data, bool fromLocalClient,
    CFlowCharge charge, std::shared_ptr<CXmlTreeBin> bin)
{
    TQueue entry;
    entry.push_back(CMainThreadEntry { name, CXmlContainer(), fromLocalClient, CHandlerCompleteData(),
        std::move(charge), {}, std::move(bin) });
    // The swap takes the payload without copying and leaves the caller with the empty container
    // the entry was built with.
    entry.front().data.Swap(data);
    entry.front().data._Detach(false);
    if (!_Enqueue(entry))
        ThrowError(kShuttingDownError, kShuttingDownMessage);
}

void CCMainThread::ExecuteCommand(const CCString& name, CXmlContainer&& data, bool fromLocalClient,
    const CHandlerCompleteData& completion, CFlowCharge charge, std::shared_ptr<CXmlTreeBin> bin)
{
    if (completion.IsEmpty())
        ThrowError(kLowLevelBadParameterError, "Call complete function must be specified");
    TQueue entry;
    entry.push_back(CMainThreadEntry {
        name, CXmlContainer(), fromLocalClient, completion, std::move(charge), {}, std::move(bin) });
    entry.front().data.Swap(data);
    entry.front().data._Detach(false);
    // A refused entry stays in the local list, so front() is still valid here. After a successful
    // call the list is empty and must not be touched.
    if (!_Enqueue(entry))
        entry.front().completion.Complete(CCError(kShuttingDownError, kShuttingDownMessage, true));
}

void CCMainThread::ExecuteCommand(const CCString& name, const CXmlContainer& data, bool fromLocalClient)
{
    TQueue entry;
    entry.push_back(
        CMainThreadEntry { name, data, fromLocalClient, CHandlerCompleteData(), CFlowCharge(), {}, nullptr });
    // The detach happens on the calling thread while the entry is still private to it, before the
    // main thread can see the payload.
    entry.front().data.DetachDeep(false);
    if (!_Enqueue(entry))
        ThrowError(kShuttingDownError, kShuttingDownMessage);
}

void CCMainThread::ExecuteCommand(const CCString& name, const CXmlContainer& data, bool fromLocalClient,
    const CHandlerCompleteData& completion)
{
    if (completion.IsEmpty())
        ThrowError(kLowLevelBadParameterError, "Call complete function must be specified");
    TQueue entry;
    entry.push_back(CMainThreadEntry { name, data, fromLocalClient, completion, CFlowCharge(), {}, nullptr });
    entry.front().data.DetachDeep(false);
    if (!_Enqueue(entry))
        entry.front().completion.Complete(CCError(kShuttingDownError, kShuttingDownMessage, true));
}

void CCMainThread::ExecuteTask(std::function<void()> task)
{
    TQueue entry;
    // A set task is what tells _RunEntry to ignore the name, payload and completion, so those stay
    // empty.
    entry.push_back(CMainThreadEntry { CCString(), CXmlContainer(), false, CHandlerCompleteData(),
        CFlowCharge(), std::move(task), nullptr });
    if (!_Enqueue(entry))
        ThrowError(kShuttingDownError, kShuttingDownMessage);
}

// ---- the drain ---------------------------------------------------------------

bool CCMainThread::_TakeNext(TQueue& out)
{
    // The lock covers moving one list node, not running it, so handlers may queue further entries
    // and other threads are not held up by them.
    StAcquireMutex hold(mQueueLock);
    if (mQueue.empty())
        return false;
    out.splice(out.end(), mQueue, mQueue.begin());
    return true;
}

void CCMainThread::MainProcessCommands()
{
    // A handler that gets back here, for example through PrepareToShutdown, returns at once with
    // the queue possibly not empty; the outer drain does the remaining work.
    if (mDrainDepth != 0) {
        mRerun = true;
        return;
    }
    for (;;) {
        bool escaped = false;
        ++mDrainDepth;
        try {
            for (;;) {
                // Declared inside the loop so that the entry, with its payload and charge, is
                // destroyed before the next one is taken.
                TQueue taken;
                if (!_TakeNext(taken))
                    break;
                _RunEntry(taken.front());
                // Skipped when _RunEntry throws; the payload is then destroyed with the taken
                // entry on this thread.
                if (taken.front().bin)
                    taken.front().bin->Put(taken.front().data);
            }
        } catch (...) {
            LogCurrentException("MainProcessCommands");
            escaped = true;
        }
        --mDrainDepth;
        // A nested request starts another pass at once, which also picks up entries left behind by
        // an escaped error, so no signal is needed in that case.
        if (mRerun) {
            mRerun = false;
            continue;
        }
        if (escaped) {
            // Let the loop turn, then carry on with the entries behind the
            // failed one instead of leaving them until the next command.
            StAcquireMutex hold(mQueueLock);
            if (!mQueue.empty() && mExeCommandLoopSource)
                mExeCommandLoopSource->Signal();
        }
        return;
    }
}

void CCMainThread::_RunEntry(CMainThreadEntry& entry)
{
    // One pool per entry, so autoreleased objects go when the entry ends instead of piling up over
    // a long drain.
    StAutoReleasePool pool;
    if (entry.task) {
        try {
            entry.task();
        } catch (...) {
            LogCurrentException("main-thread task");
        }
        return;
    }
    // With nobody to answer, a failing handler is only logged and the drain moves on to the next
    // entry.
    if (entry.completion.IsEmpty()) {
        try {
            StCommandLocker locker(mCommandManager, entry.name, entry.fromLocalClient);
            locker.Call(entry.data);
        } catch (...) {
            LogCurrentException(CCString());
        }
        return;
    }

    bool failed = true;
    // The answer given for failures that bring no CCError of their own; a caught CCError replaces
    // it, so the caller sees the handler's own code.
    CCError error(kServerCommandError, "Orvane Server command failed", true);
    try {
        // The locker lives only inside the try, so it is gone before the completion is answered
        // below.
        StCommandLocker locker(mCommandManager, entry.name, entry.fromLocalClient);
        locker.Call(entry.data);
        failed = false;
    } catch (const std::exception&) {
    } catch (const CCError& e) {
        error = e;
    } catch (...) {
    }
    // Outside the try: an error of the answering itself ends this drain.
    if (failed)
        entry.completion.Complete(error);
    else
        entry.completion.Complete(GetEmptyPayload());
}

// ---- the periodic hooks ------------------------------------------------------

void CCMainThread::MainProcessTimersAndEvents(bool first)
{
    // Unlike a nested drain, a nested call here is not remembered: the loop further up the stack
    // carries on by its own results.
    if (mHooksRunning)
        return;
    mHooksRunning = true;
    try {
        StAutoReleasePool pool;
        int64_t result = 0;
        do {
            ProcessTimers(first);
            // Only the first round can see true. If ProcessEvents returns 1, 1, 0 after a timer
            // tick, ProcessTimers gets true, false, false and the loop ends after three rounds.
            first = false;
            result = ProcessEvents(-1);
        } while (result != 0 && result != 2);
    } catch (...) {
        LogCurrentException("MainProcessTimersAndEvents");
    }
    // Reached after a failure as well, since the handler above swallows the exception; left set,
    // the flag would stop the hooks for good.
    mHooksRunning = false;
}

// ---- run-loop callbacks ------------------------------------------------------

void CCMainThread::MainThreadCommandCallback() noexcept
{
    // The run-loop callbacks are noexcept, so an exception leaving one would end the process. Each
    // catches everything and logs it.
    try {
        MainProcessCommands();
    } catch (...) {
        LogCurrentException("MainThreadCommandCallback");
    }
}

void CCMainThread::MainThreadUnblockCallback() noexcept
{
    try {
        // A wake through Unblock passes false, where a timer tick passes true, so ProcessTimers
        // can tell the two apart.
        MainProcessTimersAndEvents(false);
    } catch (...) {
        LogCurrentException("MainThreadUnblockCallback");
    }
}

void CCMainThread::MainThreadTimerCallback() noexcept
{
    try {
        MainProcessTimersAndEvents(true);
    } catch (...) {
        LogCurrentException("MainThreadTimerCallback");
    }
}

// ---- free entry points -------------------------------------------------------

void ExecuteCommandOnMainThread(const CCString& name, const CXmlContainer& data, bool fromLocalClient)
{
    // These wrappers look the instance up on each call and throw when there is none, even in the
    // overloads with a completion, which is then left unanswered.
    CCMainThread* mainThread = CCMainThread::GetInstance();
    if (!mainThread)
        ThrowError(kUnexpectedNullError);
    mainThread->ExecuteCommand(name, data, fromLocalClient);
}

void ExecuteCommandOnMainThread(const CCString& name, const CXmlContainer& data, bool fromLocalClient,
    const CHandlerCompleteData& completion)
{
    CCMainThread* mainThread = CCMainThread::GetInstance();
    if (!mainThread)
        ThrowError(kUnexpectedNullError);
    mainThread->ExecuteCommand(name, data, fromLocalClient, completion);
}

void ExecuteCommandOnMainThread(const CCString& name, CXmlContainer&& data, bool fromLocalClient,
    CFlowCharge charge, std::shared_ptr<CXmlTreeBin> bin)
{
    CCMainThread* mainThread = CCMainThread::GetInstance();
    if (!mainThread)
        ThrowError(kUnexpectedNullError);
    // Name and flag pass through, but payload, charge and bin are moved on, so the caller's
    // objects should be treated as given up.
    mainThread->ExecuteCommand(name, std::move(data), fromLocalClient, std::move(charge), std::move(bin));
}

void ExecuteCommandOnMainThread(const CCString& name, CXmlContainer&& data, bool fromLocalClient,
    const CHandlerCompleteData& completion, CFlowCharge charge, std::shared_ptr<CXmlTreeBin> bin)
{
    CCMainThread* mainThread = CCMainThread::GetInstance();
    if (!mainThread)
        ThrowError(kUnexpectedNullError);
    mainThread->ExecuteCommand(
        name, std::move(data), fromLocalClient, completion, std::move(charge), std::move(bin));
}

void ExecuteTaskOnMainThread(std::function<void()> task)
{
    CCMainThread* mainThread = CCMainThread::GetInstance();
    if (!mainThread)
        ThrowError(kUnexpectedNullError);
    mainThread->ExecuteTask(std::move(task));
}
