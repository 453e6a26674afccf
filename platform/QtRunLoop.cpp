#include "platform/QtRunLoop.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Keeps exceptions out of Qt's event loop.
void RunCallback(const std::function<void()>& callback, const char* context) noexcept
{
    try {
        if (callback)
            callback();
    } catch (...) {
        LogCurrentException(context);
    }
}

struct SourceState
{
    std::function<void()> perform;
    std::atomic<bool> pending { false };
    std::atomic<bool> valid { true };
};

struct TimerState
{
    std::function<void()> fire;
    bool repeats = true;
    int timerId = 0;
    std::atomic<bool> valid { true };
};

const QEvent::Type kSourceEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kKillTimerEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CSourceEvent : public QEvent
{
public:
    explicit CSourceEvent(std::shared_ptr<SourceState> state)
        : QEvent(kSourceEvent)
        , mState(std::move(state))
    {
    }
    std::shared_ptr<SourceState> mState;
};

class CKillTimerEvent : public QEvent
{
public:
    explicit CKillTimerEvent(int timerId)
        : QEvent(kKillTimerEvent)
        , mTimerId(timerId)
    {
    }
    int mTimerId;
};

// Every event that reaches the main loop from another thread is posted here,
// and nothing else happens here: the one place where other threads enter Qt.
void PostEventToMainLoop(QObject* receiver, QEvent* event)
{
    QCoreApplication::postEvent(receiver, event);
}

// The main-thread object that receives the posted signals and owns the timers.
class CDispatcher : public QObject
{
public:
    // postLock: the lock under which other threads post to this object.
    explicit CDispatcher(std::mutex& postLock)
        : mPostLock(postLock)
    {
    }

    std::atomic<bool> mWakePending { false };

    // While above 0, the loop serves a wait: our sources and timers are held.
    int mHoldDepth = 0;
    // The loop of the innermost wait, quit by a wake.
    QEventLoop* mServing = nullptr;
    bool mServingWoken = false;

    // After the last wait ends: performs the sources signalled meanwhile.
    void ReleaseHeld()
    {
        std::vector<std::shared_ptr<SourceState>> held;
        held.swap(mHeldSources);
        for (const std::shared_ptr<SourceState>& state : held)
            QCoreApplication::postEvent(this, new CSourceEvent(state));
    }

    int AddTimer(const std::shared_ptr<TimerState>& state, uint64_t intervalMs)
    {
        // A zero interval would fire on every turn of the loop.
        const auto interval = std::chrono::milliseconds(std::clamp<uint64_t>(intervalMs, 1, INT32_MAX));
        const int id = startTimer(interval, Qt::PreciseTimer);
        if (id == 0)
            ThrowError(kInternalError, "cannot start run-loop timer");
        state->timerId = id;
        mTimers.emplace(id, state);
        return id;
    }

    void KillTimer(int id)
    {
        if (mTimers.erase(id) != 0)
            killTimer(id);
    }

protected:
    bool event(QEvent* e) override
    {
        {
            // Qt hands posted events over under a lock that ThreadSanitizer
            // cannot see; passing through the posters' own lock makes the
            // hand-over visible to it. Uncontended, so it costs next to nothing.
            std::lock_guard<std::mutex> sync(mPostLock);
        }
        if (e->type() == kSourceEvent) {
            std::shared_ptr<SourceState> state = static_cast<CSourceEvent*>(e)->mState;
            if (mHoldDepth > 0) {
                // Stays pending (later signals coalesce into it) until the wait ends.
                mHeldSources.push_back(std::move(state));
                return true;
            }
            // Cleared before the perform, so a signal raised meanwhile is
            // seen at a later turn.
            state->pending.store(false);
            if (state->valid.load())
                RunCallback(state->perform, "RunLoopSource");
            return true;
        }
        if (e->type() == kWakeEvent) {
            mWakePending.store(false);
            if (mServing) {
                mServingWoken = true;
                mServing->quit();
            }
            return true;
        }
        if (e->type() == kKillTimerEvent) {
            KillTimer(static_cast<CKillTimerEvent*>(e)->mTimerId);
            return true;
        }
        return QObject::event(e);
    }

    void timerEvent(QTimerEvent* e) override
    {
        auto it = mTimers.find(e->timerId());
        if (it == mTimers.end())
            return;
        // Held during a wait: the timer stays armed and fires at a later tick.
        if (mHoldDepth > 0)
            return;
        std::shared_ptr<TimerState> state = it->second;
        if (!state->repeats)
            KillTimer(state->timerId);
        if (state->valid.load())
            RunCallback(state->fire, "RunLoopTimer");
    }

private:
    std::mutex& mPostLock;
    std::map<int, std::shared_ptr<TimerState>> mTimers;
    std::vector<std::shared_ptr<SourceState>> mHeldSources;
};

// What the handles share with the loop: the dispatcher while it exists.
struct LoopCore
{
    std::mutex lock;
    CDispatcher* dispatcher = nullptr; // guarded by lock
    std::thread::id loopThread;

    bool IsLoopThread() const { return std::this_thread::get_id() == loopThread; }

    // Takes ownership of the event.
    void Post(QEvent* event) noexcept
    {
        std::unique_ptr<QEvent> owned(event);
        std::lock_guard<std::mutex> hold(lock);
        if (dispatcher)
            PostEventToMainLoop(dispatcher, owned.release());
    }

    // Loop thread only.
    CDispatcher* Dispatcher()
    {
        std::lock_guard<std::mutex> hold(lock);
        return dispatcher;
    }
};

class CQtRunLoopSource : public IRunLoopSource
{
public:
    CQtRunLoopSource(std::shared_ptr<LoopCore> core, std::function<void()> perform)
        : mCore(std::move(core))
        , mState(std::make_shared<SourceState>())
    {
        mState->perform = std::move(perform);
    }

    ~CQtRunLoopSource() override { mState->valid.store(false); }

    void Signal() noexcept override
    {
        if (mState->pending.exchange(true))
            return;
        try {
            mCore->Post(new CSourceEvent(mState));
        } catch (...) {
            mState->pending.store(false);
        }
    }

private:
    std::shared_ptr<LoopCore> mCore;
    std::shared_ptr<SourceState> mState;
};

class CQtRunLoopTimer : public IRunLoopTimer
{
public:
    CQtRunLoopTimer(std::shared_ptr<LoopCore> core, std::shared_ptr<TimerState> state)
        : mCore(std::move(core))
        , mState(std::move(state))
    {
    }

    ~CQtRunLoopTimer() override
    {
        mState->valid.store(false);
        try {
            if (!mCore->IsLoopThread()) {
                mCore->Post(new CKillTimerEvent(mState->timerId));
            } else if (CDispatcher* dispatcher = mCore->Dispatcher()) {
                dispatcher->KillTimer(mState->timerId);
            }
        } catch (...) {
        }
    }

private:
    std::shared_ptr<LoopCore> mCore;
    std::shared_ptr<TimerState> mState;
};

class CQtRunLoop : public IRunLoop
{
public:
    CQtRunLoop()
        : mCore(std::make_shared<LoopCore>())
    {
        mCore->loopThread = std::this_thread::get_id();
        mCore->dispatcher = new CDispatcher(mCore->lock);
        // A quit seen inside a wait lasts until the main loop has ended; what
        // runs after it (the shut-down) may wait again.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(
                app, &QCoreApplication::aboutToQuit, mCore->dispatcher, [this] { mQuitRequested = false; });
    }

    ~CQtRunLoop() override
    {
        CDispatcher* dispatcher = nullptr;
        {
            std::lock_guard<std::mutex> hold(mCore->lock);
            std::swap(dispatcher, mCore->dispatcher);
        }
        // Qt drops the events still posted to it.
        delete dispatcher;
    }

    std::unique_ptr<IRunLoopSource> CreateSource(std::function<void()> perform) override
    {
        return std::make_unique<CQtRunLoopSource>(mCore, std::move(perform));
    }

    std::unique_ptr<IRunLoopTimer> CreateTimer(
        uint64_t intervalMs, bool repeats, std::function<void()> fire) override
    {
        if (!IsLoopThread())
            ThrowError(kWrongThreadError, "run-loop timers belong to the main thread");
        CDispatcher* dispatcher = mCore->Dispatcher();
        if (!dispatcher)
            ThrowError(kUnexpectedNullError, "run loop is gone");
        auto state = std::make_shared<TimerState>();
        state->fire = std::move(fire);
        state->repeats = repeats;
        dispatcher->AddTimer(state, intervalMs);
        return std::make_unique<CQtRunLoopTimer>(mCore, std::move(state));
    }

    void Wake() noexcept override
    {
        std::lock_guard<std::mutex> hold(mCore->lock);
        CDispatcher* dispatcher = mCore->dispatcher;
        if (!dispatcher || dispatcher->mWakePending.exchange(true))
            return;
        try {
            PostEventToMainLoop(dispatcher, new QEvent(kWakeEvent));
        } catch (...) {
            dispatcher->mWakePending.store(false);
        }
    }

    bool IsLoopThread() const noexcept override { return mCore->IsLoopThread(); }

    bool ServeWhileWaiting(uint64_t ms) override
    {
        if (!IsLoopThread())
            return false;
        CDispatcher* dispatcher = mCore->Dispatcher();
        if (!dispatcher || mQuitRequested)
            return true;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        timer.start(std::chrono::milliseconds(std::min<uint64_t>(ms, INT32_MAX)));
        QEventLoop* outer = dispatcher->mServing;
        const bool outerWoken = dispatcher->mServingWoken;
        ++dispatcher->mHoldDepth;
        dispatcher->mServing = &loop;
        dispatcher->mServingWoken = false;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Neither our timer nor a wake ended it: the application is quitting
        // (QCoreApplication::exit ends every loop).
        if (!timedOut && !dispatcher->mServingWoken)
            mQuitRequested = true;
        dispatcher->mServing = outer;
        dispatcher->mServingWoken = outerWoken;
        if (--dispatcher->mHoldDepth == 0)
            dispatcher->ReleaseHeld();
        return true;
    }

    bool IsQuitRequested() const noexcept override { return mQuitRequested; }

    bool RunFor(uint64_t ms) override
    {
        if (!IsLoopThread())
            return false;
        const auto time = std::chrono::milliseconds(std::min<uint64_t>(ms, INT32_MAX));
        const auto end = std::chrono::steady_clock::now() + time;
        QEventLoop loop;
        QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        // Once the application's loop is told to end, every loop ends at once;
        // the caller, polling something, still expects the time to pass.
        const auto now = std::chrono::steady_clock::now();
        if (now < end)
            std::this_thread::sleep_for(end - now);
        return true;
    }

private:
    std::shared_ptr<LoopCore> mCore;
    bool mQuitRequested = false;
};

std::unique_ptr<CQtRunLoop> gInstalled;

} // namespace

void InstallQtRunLoop()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        ThrowError(kUnexpectedNullError, "the Qt run loop needs a QCoreApplication");
    if (app->thread() != QThread::currentThread())
        ThrowError(kWrongThreadError, "the Qt run loop must be installed on the application's thread");
    if (gInstalled)
        return;
    gInstalled = std::make_unique<CQtRunLoop>();
    SetMainRunLoop(gInstalled.get());
}

void UninstallQtRunLoop()
{
    if (!gInstalled)
        return;
    if (GetMainRunLoop() == gInstalled.get())
        SetMainRunLoop(nullptr);
    gInstalled.reset();
}
