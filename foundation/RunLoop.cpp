/*
 * Keeps the main loop pointer and the modal depth in atomics, and lets long work serve the window
 * system at intervals.
 */
#include "foundation/RunLoop.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<IRunLoop*> gMainRunLoop { nullptr };
std::atomic<int> gModalDepth { 0 };

} // namespace

IRunLoopSource::~IRunLoopSource() = default;
IRunLoopTimer::~IRunLoopTimer() = default;
IRunLoop::~IRunLoop() = default;

IRunLoop* GetMainRunLoop() noexcept
{
    return gMainRunLoop.load();
}

void SetMainRunLoop(IRunLoop* loop) noexcept
{
    gMainRunLoop.store(loop);
}

void ServeWindowSystemIfDue()
{
    // Read on the loop's thread only.
    static std::chrono::steady_clock::time_point last;
    IRunLoop* loop = gMainRunLoop.load();
    if (!loop || !loop->IsLoopThread())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(20))
        return;
    loop->ServeWhileWaiting(0);
    // Read again after serving, so the pause counts from its end: served from 100 to 130 ms, next
    // due at 150.
    last = std::chrono::steady_clock::now();
}

StModalLoop::StModalLoop()
{
    // A count rather than a flag, so ending a nested modal loop leaves the outer one running.
    ++gModalDepth;
}

StModalLoop::~StModalLoop()
{
    --gModalDepth;
}

int GetModalLoopDepth() noexcept
{
    return gModalDepth.load();
}
