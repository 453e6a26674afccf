#pragma once

// How much one producer may have in flight toward a slower consumer, in bytes
// and in items. The producer charges each item as it takes it up; the charge
// travels with the item and is given back when the item is done with, on
// whatever thread that is. Once either limit is passed the budget reads full
// until use has fallen to half of both limits, so the producer (a socket
// reader) pauses and resumes in large steps rather than at every item.
//
// A single item larger than the byte limit is still admitted: the limit
// bounds what piles up behind it, not the item itself.

#include <atomic>
#include <cstdint>
#include <memory>

class CFlowBudget
{
public:
    CFlowBudget(std::uint64_t maxBytes, std::uint64_t maxItems);
    CFlowBudget(const CFlowBudget&) = delete;
    CFlowBudget& operator=(const CFlowBudget&) = delete;

    // Any thread.
    bool IsFull() const;
    std::uint64_t GetBytes() const { return mBytes.load(); }
    std::uint64_t GetItems() const { return mItems.load(); }

private:
    friend class CFlowCharge;
    void _Add(std::uint64_t bytes);
    void _Release(std::uint64_t bytes);

    const std::uint64_t mMaxBytes;
    const std::uint64_t mMaxItems;
    std::atomic<std::uint64_t> mBytes { 0 };
    std::atomic<std::uint64_t> mItems { 0 };
    mutable std::atomic<bool> mFull { false };
};

// One item's share of a budget; moves with the item, gives the share back
// when destroyed. The empty charge belongs to no budget.
class CFlowCharge
{
public:
    CFlowCharge() = default;
    CFlowCharge(std::shared_ptr<CFlowBudget> budget, std::uint64_t bytes);
    CFlowCharge(CFlowCharge&& other) noexcept;
    CFlowCharge& operator=(CFlowCharge&& other) noexcept;
    CFlowCharge(const CFlowCharge&) = delete;
    CFlowCharge& operator=(const CFlowCharge&) = delete;
    ~CFlowCharge();

    void Release() noexcept;

private:
    std::shared_ptr<CFlowBudget> mBudget;
    std::uint64_t mBytes = 0;
};
