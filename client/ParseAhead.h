#pragma once

// Parses whole packets of a run ahead of the connection's thread, on helper
// threads, so that a stream of small packets (a flood of broadcasts) is not
// bound to the one core that also hands every packet on. The connection's
// thread still takes the packets strictly in order: for each it either finds
// the helper's result, waits for it, or parses the packet itself when no
// helper has started on it.
//
// Helpers read without a reply-item sink: a reply they parse reaches its
// waiter whole. Only a window of packets past the one being taken is parsed
// ahead, so the trees waiting to be taken stay few.

#include "client/ServerPacket.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class CParseAhead
{
public:
    // Helper threads are started on the first run that can use them.
    explicit CParseAhead(unsigned helpers);
    // Ends and joins the helpers; no run may be open.
    ~CParseAhead();
    CParseAhead(const CParseAhead&) = delete;
    CParseAhead& operator=(const CParseAhead&) = delete;

    // What is worth a helper's while, from the cores the process may run on:
    // none on a single core.
    static unsigned DefaultHelpers();
    // Runs with fewer whole packets are parsed by the caller alone.
    static constexpr std::size_t kMinRun = 4;
    // How far past the packet being taken the helpers may read, and how much
    // room wakes a sleeping helper.
    static constexpr std::size_t kWindow = 128;
    static constexpr std::size_t kChunk = 32;

    // Opens a run over the texts, in order. The texts must stay valid until
    // End. Returns false (and opens nothing) when the run is too short or
    // there are no helpers.
    bool Begin(std::vector<std::pair<const std::uint8_t*, std::size_t>> texts);
    // The packet of the run's next text: true with `out` filled when a helper
    // read it (its failure is rethrown here); false when the caller is to
    // read it itself, which it has then claimed.
    bool Take(CReceivedPacket& out);
    // Closes the run: no helper starts another of its texts, and the ones
    // being read are waited for. Safe to call when no run is open.
    void End() noexcept;

private:
    struct SJob
    {
        const std::uint8_t* text = nullptr;
        std::size_t length = 0;
        CReceivedPacket packet;
        std::exception_ptr failure;
        enum EState { kWaiting, kClaimed, kDone } state = kWaiting;
    };

    static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
    static constexpr std::size_t kAnyone = static_cast<std::size_t>(-2);

    void _Start();
    void _Helper();
    bool _HasWork() const;
    bool _HasChunk() const;
    bool _DoneThrough(std::size_t first, std::size_t last) const;

    const unsigned mHelpers;
    std::vector<std::thread> mThreads;
    std::mutex mLock;
    std::condition_variable mWork; // helpers wait for jobs
    std::condition_variable mDone; // the taker waits for a helper's job
    std::vector<SJob> mJobs;
    bool mOpen = false;
    bool mStop = false;
    std::size_t mNext = 0; // the next job a helper may claim
    std::size_t mCursor = 0; // the next job to be taken
    std::size_t mBusy = 0; // helpers reading a job
    std::size_t mIdle = 0; // helpers waiting for a job
    std::size_t mWaitingFor = kNobody; // the first job the taker waits for
    std::size_t mWaitLast = 0; // and the last
};
