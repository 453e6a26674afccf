#pragma once

// The main-thread command queue. Any thread hands a named command with a
// typed XML payload to the main thread; the main run loop drains the queue in
// arrival order and runs each entry's handler from the command registry. An
// entry may carry a completion through which the handler's result or error is
// answered, exactly once.
//
// CCMainThread is the base of the application core: one per process, made on
// the main run loop's thread. It also owns a repeating timer that calls the
// two periodic hooks, and a source with which other threads make the main
// thread run them at once (Unblock).

#include "foundation/CCString.h"
#include "foundation/CommandHandler.h"
#include "foundation/FlowBudget.h"
#include "foundation/Mutex.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <thread>

// One queued command.
struct CMainThreadEntry
{
    CCString name;
    CXmlContainer data;
    bool fromLocalClient;
    CHandlerCompleteData completion;
    CFlowCharge charge;
    std::function<void()> task; // set: a task, not a command
    // Set: where the payload goes once the entry has run, to be freed by the
    // thread that built it.
    std::shared_ptr<CXmlTreeBin> bin = nullptr;
};

class CCMainThread
{
public:
    // Main run loop's thread ("WrongThreadError" elsewhere); "SingletonError"
    // when one exists already. Without an installed run loop nothing can be
    // queued ("UnexpectedNullError"), which unit tests of the hooks may use.
    explicit CCMainThread(uint64_t periodMs);
    // Entries still queued are answered "ShuttingDownError"; never throws.
    virtual ~CCMainThread();
    CCMainThread(const CCMainThread&) = delete;
    CCMainThread& operator=(const CCMainThread&) = delete;

    // The periodic hooks: ProcessTimers, then ProcessEvents(-1), repeated
    // while ProcessEvents answers neither 0 nor 2.
    virtual void ProcessTimers(bool first) = 0;
    virtual int64_t ProcessEvents(int arg) = 0;
    // Main thread: disables every handler (later commands are refused with
    // "ShuttingDownError") and drains the queue once.
    virtual void PrepareToShutdown(bool flag);
    // Starts the repeating timer of the hooks; a second call throws
    // "LowLevelBadParameterError".
    virtual void StartProcessing();
    virtual void StopProcessing();
    // Any thread: the main thread runs the hooks at its next turn.
    virtual void Unblock();

    // Any thread. The payload is deep-detached before it is queued. Throws
    // "ShuttingDownError" once the handlers are disabled.
    void ExecuteCommand(const CCString& name, const CXmlContainer& data, bool fromLocalClient);
    // The same with a completion ("LowLevelBadParameterError" when empty). Once
    // the handlers are disabled, the completion is answered at once, on the
    // calling thread, with "ShuttingDownError" instead.
    void ExecuteCommand(const CCString& name, const CXmlContainer& data, bool fromLocalClient,
        const CHandlerCompleteData& completion);
    // The same for a payload the caller gives up (a packet's payload as read):
    // a tree whose nodes below the root no other handle shares changes
    // threads without a copy, and without a walk that would touch every node
    // of a tree read on another core. The charge (if any) is given
    // back once the entry has run or was dropped. With a bin, the payload is
    // put into it once the entry has run (CXmlTreeBin::Put).
    void ExecuteCommand(const CCString& name, CXmlContainer&& data, bool fromLocalClient,
        CFlowCharge charge = CFlowCharge(), std::shared_ptr<CXmlTreeBin> bin = nullptr);
    void ExecuteCommand(const CCString& name, CXmlContainer&& data, bool fromLocalClient,
        const CHandlerCompleteData& completion, CFlowCharge charge = CFlowCharge(),
        std::shared_ptr<CXmlTreeBin> bin = nullptr);

    // Collects what the calling thread queues while it lives and hands it to
    // the main thread in runs, with one lock and one wake per run, keeping
    // the order. Entries refused at hand-over (shutting down) are dropped,
    // and their completions answered "ShuttingDownError".
    class StBatch
    {
    public:
        StBatch();
        ~StBatch();
        StBatch(const StBatch&) = delete;
        StBatch& operator=(const StBatch&) = delete;
        // Hands over what is collected so far.
        void Flush();

    private:
        friend class CCMainThread;
        CCMainThread* mMain;
        StBatch* mOuter;
        std::list<CMainThreadEntry> mEntries;
    };

    // Any thread: the task runs on the main thread, in queue order with the
    // commands; what it throws is logged. Throws "ShuttingDownError" once the
    // handlers are disabled (the task is dropped). What the task holds must
    // be its own: payloads deep-detached.
    void ExecuteTask(std::function<void()> task);

    // True on the thread that made the CCMainThread; "UnexpectedNullError"
    // when there is none.
    static bool IsMainThread();
    // The process-wide instance, or null.
    static CCMainThread* GetInstance() noexcept;

    CCommandManager& GetCommandManager() { return mCommandManager; }
    uint64_t GetPeriod() const { return mPeriodMs; }

protected:
    // The drain; main thread. Not re-entrant: a drain asked for while one runs
    // further up the stack only marks a re-run.
    void MainProcessCommands();
    // The periodic hooks; main thread; not re-entrant.
    void MainProcessTimersAndEvents(bool first);

private:
    using TQueue = std::list<CMainThreadEntry>;

    // Queues the entry (into the calling thread's open batch, if any); false
    // when commands are refused.
    bool _Enqueue(TQueue& entry);
    void _EnqueueBatch(TQueue& entries);
    bool _TakeNext(TQueue& out);
    void _RunEntry(CMainThreadEntry& entry);

    void MainThreadCommandCallback() noexcept;
    void MainThreadUnblockCallback() noexcept;
    void MainThreadTimerCallback() noexcept;

    CCMonitorMutex mQueueLock;
    TQueue mQueue; // guarded by mQueueLock
    bool mShuttingDown = false; // guarded by mQueueLock
    const uint64_t mPeriodMs;
    bool mHooksRunning = false;
    uint16_t mDrainDepth = 0;
    bool mRerun = false;
    const std::thread::id mMainThreadId;
    IRunLoop* mRunLoop;
    std::unique_ptr<IRunLoopTimer> mTimer;
    std::unique_ptr<IRunLoopSource> mUnblockLoopSource; // guarded by mQueueLock
    std::unique_ptr<IRunLoopSource> mExeCommandLoopSource; // guarded by mQueueLock
    CCommandManager mCommandManager;
};

// Forward to the process-wide CCMainThread ("UnexpectedNullError" without one).
void ExecuteCommandOnMainThread(const CCString& name, const CXmlContainer& data, bool fromLocalClient);
void ExecuteCommandOnMainThread(const CCString& name, const CXmlContainer& data, bool fromLocalClient,
    const CHandlerCompleteData& completion);
void ExecuteCommandOnMainThread(const CCString& name, CXmlContainer&& data, bool fromLocalClient,
    CFlowCharge charge = CFlowCharge(), std::shared_ptr<CXmlTreeBin> bin = nullptr);
void ExecuteCommandOnMainThread(const CCString& name, CXmlContainer&& data, bool fromLocalClient,
    const CHandlerCompleteData& completion, CFlowCharge charge = CFlowCharge(),
    std::shared_ptr<CXmlTreeBin> bin = nullptr);
void ExecuteTaskOnMainThread(std::function<void()> task);
