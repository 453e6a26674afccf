#include "client/ParseAhead.h"

#include "foundation/Xml.h"

#include <algorithm>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

CParseAhead::CParseAhead(unsigned helpers)
    : mHelpers(helpers)
{
}

CParseAhead::~CParseAhead()
{
    {
        std::lock_guard<std::mutex> hold(mLock);
        mStop = true;
    }
    mWork.notify_all();
    for (std::thread& thread : mThreads)
        thread.join();
}

namespace {

// The cores this process may run on: fewer than the machine has when it is
// confined to some of them (taskset, a container's cpuset).
unsigned UsableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
#endif
    return std::thread::hardware_concurrency();
}

} // namespace

unsigned CParseAhead::DefaultHelpers()
{
    // Even on two cores helpers pay: a stream of broadcasts keeps the
    // connection's and the main thread waiting on each other, and a helper
    // fills a core that would idle. Past two, one core each for the
    // connection's, the receiving and the main thread and a local server;
    // four keep ahead of one main thread.
    const unsigned cores = UsableCores();
    if (cores < 2)
        return 0;
    return cores <= 6 ? 2u : std::min(4u, cores - 4);
}

void CParseAhead::_Start()
{
    if (!mThreads.empty() || mHelpers == 0)
        return;
    try {
        for (unsigned i = 0; i < mHelpers; ++i)
            mThreads.emplace_back([this] { _Helper(); });
    } catch (...) {
        // Fewer helpers (or none) only make the caller read more itself.
    }
}

bool CParseAhead::Begin(std::vector<std::pair<const std::uint8_t*, std::size_t>> texts)
{
    if (mHelpers == 0 || texts.size() < kMinRun)
        return false;
    _Start();
    if (mThreads.empty())
        return false;
    {
        std::lock_guard<std::mutex> hold(mLock);
        mJobs.clear();
        mJobs.resize(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            mJobs[i].text = texts[i].first;
            mJobs[i].length = texts[i].second;
        }
        mNext = 0;
        mCursor = 0;
        mOpen = true;
    }
    mWork.notify_all();
    return true;
}

bool CParseAhead::_HasWork() const
{
    return mOpen && mNext < mJobs.size() && mNext < mCursor + kWindow;
}

// Sleeping helpers are woken for a chunk of work at a time, not for every
// packet the window moves on: a wake costs more than reading a small packet.
bool CParseAhead::_HasChunk() const
{
    return _HasWork() && (mNext + kChunk <= mCursor + kWindow || mNext + kChunk >= mJobs.size());
}

// Jobs ahead of the taker are only ever claimed by helpers, so each of these
// is done or will be.
bool CParseAhead::_DoneThrough(std::size_t first, std::size_t last) const
{
    for (std::size_t i = first; i <= last; ++i)
        if (mJobs[i].state != SJob::kDone)
            return false;
    return true;
}

bool CParseAhead::Take(CReceivedPacket& out)
{
    std::unique_lock<std::mutex> hold(mLock);
    const std::size_t index = mCursor++;
    SJob& job = mJobs.at(index);
    // The caller, which hands every packet on, reads one itself only when
    // every helper is busy.
    if (job.state == SJob::kWaiting && mBusy >= mThreads.size()) {
        job.state = SJob::kClaimed;
        return false;
    }
    if (mIdle > 0 && (_HasChunk() || job.state == SJob::kWaiting))
        mWork.notify_all();
    if (job.state != SJob::kDone) {
        // Caught up with the helpers: wait for a chunk, not for one packet,
        // so that the helpers keep ahead and this thread sleeps once a chunk.
        mWaitingFor = index;
        mWaitLast = std::min(index + kChunk, mJobs.size()) - 1;
        mDone.wait(hold, [&] { return _DoneThrough(index, mWaitLast); });
        mWaitingFor = kNobody;
    }
    const std::exception_ptr failure = std::move(job.failure);
    // A packet that failed still names what was read of it.
    out = std::move(job.packet);
    job.packet = CReceivedPacket();
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

void CParseAhead::End() noexcept
{
    std::unique_lock<std::mutex> hold(mLock);
    if (!mOpen)
        return;
    mOpen = false;
    mWaitingFor = kAnyone;
    mDone.wait(hold, [&] { return mBusy == 0; });
    mWaitingFor = kNobody;
    // What a helper read and nobody took is freed here, by the taker.
    mJobs.clear();
}

void CParseAhead::_Helper()
{
    CXmlDict scratch("Scratch");
    std::unique_lock<std::mutex> hold(mLock);
    for (;;) {
        if (!mStop && !_HasWork()) {
            ++mIdle;
            mWork.wait(hold, [&] { return mStop || _HasChunk(); });
            --mIdle;
        }
        if (mStop)
            return;
        const std::size_t index = mNext++;
        SJob& job = mJobs[index];
        if (job.state != SJob::kWaiting)
            continue;
        job.state = SJob::kClaimed;
        ++mBusy;
        hold.unlock();
        CReceivedPacket packet;
        std::exception_ptr failure;
        try {
            ReadServerPacket(job.text, job.length, scratch, packet, nullptr);
        } catch (...) {
            failure = std::current_exception();
        }
        hold.lock();
        job.packet = std::move(packet);
        job.failure = failure;
        job.state = SJob::kDone;
        --mBusy;
        if (mWaitingFor == kAnyone ? mBusy == 0
                                   : mWaitingFor != kNobody && _DoneThrough(mWaitingFor, mWaitLast))
            mDone.notify_all();
    }
}
