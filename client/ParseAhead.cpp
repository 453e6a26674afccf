#include "client/ParseAhead.h"

#include "foundation/Xml.h"

#include <algorithm>
#include <utility>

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

unsigned CParseAhead::DefaultHelpers()
{
    // The connection's, the receiving and the main thread are busy already
    // during a flood; helpers pay only on cores beyond those.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 4 ? std::min(2u, cores - 4) : 0u;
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

bool CParseAhead::Take(CReceivedPacket& out)
{
    std::unique_lock<std::mutex> hold(mLock);
    SJob& job = mJobs.at(mCursor);
    ++mCursor;
    // The caller, which hands every packet on, reads one itself only when
    // every helper is busy.
    if (job.state == SJob::kWaiting && mBusy >= mThreads.size()) {
        job.state = SJob::kClaimed;
        return false;
    }
    // The window moved on, or this job waits for a helper.
    if (mIdle > 0)
        mWork.notify_one();
    if (job.state != SJob::kDone) {
        mTakerWaiting = true;
        mDone.wait(hold, [&] { return job.state == SJob::kDone; });
        mTakerWaiting = false;
    }
    const std::exception_ptr failure = std::move(job.failure);
    if (failure)
        std::rethrow_exception(failure);
    out = std::move(job.packet);
    job.packet = CReceivedPacket();
    return true;
}

void CParseAhead::End() noexcept
{
    std::unique_lock<std::mutex> hold(mLock);
    if (!mOpen)
        return;
    mOpen = false;
    mTakerWaiting = true;
    mDone.wait(hold, [&] { return mBusy == 0; });
    mTakerWaiting = false;
    // What a helper read and nobody took is freed here, by the taker.
    mJobs.clear();
}

void CParseAhead::_Helper()
{
    CXmlDict scratch("Scratch");
    std::unique_lock<std::mutex> hold(mLock);
    for (;;) {
        if (!mStop && !(mOpen && mNext < mJobs.size() && mNext < mCursor + kWindow)) {
            ++mIdle;
            mWork.wait(hold, [&] {
                return mStop || (mOpen && mNext < mJobs.size() && mNext < mCursor + kWindow);
            });
            --mIdle;
        }
        if (mStop)
            return;
        SJob& job = mJobs[mNext++];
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
        if (mTakerWaiting)
            mDone.notify_all();
    }
}
