#include "foundation/RunLoop.h"

#include <atomic>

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

StModalLoop::StModalLoop()
{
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
