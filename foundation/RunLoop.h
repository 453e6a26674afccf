#pragma once

// The main run loop as the core sees it: sources that any thread may signal,
// timers, waking, running the loop for a while, and the depth of modal loops.
//
// The foundation only declares it; the platform layer implements it on its
// event loop and installs it at start-up (SetMainRunLoop). Until then
// GetMainRunLoop answers null.
//
// Sources and timers belong to the main loop: they are created and destroyed
// on the loop's thread, and their callbacks run there, also inside nested
// (modal) loops. Every handle must be destroyed before the loop itself.

#include <cstdint>
#include <functional>
#include <memory>

// A signal that any thread may raise. Signals coalesce like a run-loop
// source's: several before the loop turns cause one perform. Destroying the
// handle (on the loop's thread) guarantees no perform starts afterwards.
class IRunLoopSource
{
public:
    virtual ~IRunLoopSource();
    // Any thread; wakes the loop. Never throws.
    virtual void Signal() noexcept = 0;
};

// A timer on the main loop. Destroying the handle invalidates it, also from
// inside its own callback.
class IRunLoopTimer
{
public:
    virtual ~IRunLoopTimer();
};

class IRunLoop
{
public:
    virtual ~IRunLoop();

    // The perform callback runs on the loop's thread. Loop thread only.
    virtual std::unique_ptr<IRunLoopSource> CreateSource(std::function<void()> perform) = 0;
    // Fires first one interval from now, then every interval when repeating.
    // Loop thread only ("WrongThreadError" otherwise). The callback should not
    // throw; anything it throws is logged and dropped.
    virtual std::unique_ptr<IRunLoopTimer> CreateTimer(
        uint64_t intervalMs, bool repeats, std::function<void()> fire)
        = 0;
    // Any thread: makes a waiting loop turn once.
    virtual void Wake() noexcept = 0;
    // True on the loop's thread.
    virtual bool IsLoopThread() const noexcept = 0;
    // On the loop's thread, runs the loop (nested when called from a callback)
    // for ms milliseconds and returns true. Elsewhere returns false at once.
    virtual bool RunFor(uint64_t ms) = 0;
    // On the loop's thread, while the caller waits for another thread or
    // does long work: serves the window system (painting, closing, a quit)
    // for at most ms milliseconds, or until Wake. The loop's own sources and
    // timers and the user's input are held back meanwhile, so no work of the
    // program starts inside the wait. Elsewhere returns false at once.
    virtual bool ServeWhileWaiting(uint64_t ms) { return false; }
    // True once the application was asked to quit (also from inside a wait).
    virtual bool IsQuitRequested() const noexcept { return false; }
};

// Long work on the main loop's thread calls this often: every 20 ms or so it
// lets the loop serve the window system for a moment (ServeWhileWaiting), so
// the window never freezes. Elsewhere nothing happens.
void ServeWindowSystemIfDue();

// The installed main loop, or null. Installing replaces the previous one (the
// caller keeps ownership); null uninstalls.
IRunLoop* GetMainRunLoop() noexcept;
void SetMainRunLoop(IRunLoop* loop) noexcept;

// Modal loops: the user interface wraps each modal session (a modal dialog's
// exec) in one StModalLoop, so the core can ask whether one is running.
// Main thread only.
class StModalLoop
{
public:
    StModalLoop();
    virtual ~StModalLoop();
    StModalLoop(const StModalLoop&) = delete;
    StModalLoop& operator=(const StModalLoop&) = delete;
};

int GetModalLoopDepth() noexcept;
inline bool IsModalLoopRunning() noexcept
{
    return GetModalLoopDepth() > 0;
}
