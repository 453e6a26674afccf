/*
 * Counts bytes and items in flight in two atomics, with a flag that remembers when a limit was
 * passed. Constructing a charge adds its share through _Add, which raises the flag; releasing,
 * destroying or assigning over a charge subtracts it. Neither step lowers the flag: IsFull does
 * that, so a paused producer must ask again.
 */
#include "foundation/FlowBudget.h"

#include <utility>

CFlowBudget::CFlowBudget(std::uint64_t maxBytes, std::uint64_t maxItems)
    : mMaxBytes(maxBytes ? maxBytes : 1)
    , mMaxItems(maxItems ? maxItems : 1)
{
}

bool CFlowBudget::IsFull() const
{
    if (!mFull.load())
        return false;
    // Both halves round down: with an item limit of 1, a second item raises the flag, and it
    // clears only at 0 items.
    if (mBytes.load() <= mMaxBytes / 2 && mItems.load() <= mMaxItems / 2)
        mFull.store(false);
    return mFull.load();
}

void CFlowBudget::_Add(std::uint64_t bytes)
{
    const std::uint64_t totalBytes = mBytes.fetch_add(bytes) + bytes;
    const std::uint64_t totalItems = mItems.fetch_add(1) + 1;
    if (totalBytes > mMaxBytes || totalItems > mMaxItems)
        mFull.store(true);
}

void CFlowBudget::_Release(std::uint64_t bytes)
{
    mBytes.fetch_sub(bytes);
    mItems.fetch_sub(1);
}

CFlowCharge::CFlowCharge(std::shared_ptr<CFlowBudget> budget, std::uint64_t bytes)
    : mBudget(std::move(budget))
    , mBytes(bytes)
{
    if (mBudget)
        mBudget->_Add(mBytes);
}

CFlowCharge::CFlowCharge(CFlowCharge&& other) noexcept
    : mBudget(std::move(other.mBudget))
    , mBytes(other.mBytes)
{
    other.mBudget.reset();
    other.mBytes = 0;
}

CFlowCharge& CFlowCharge::operator=(CFlowCharge&& other) noexcept
{
    if (this != &other) {
        // Give back the share held so far before its budget pointer is overwritten.
        Release();
        mBudget = std::move(other.mBudget);
        mBytes = other.mBytes;
        other.mBudget.reset();
        other.mBytes = 0;
    }
    return *this;
}

CFlowCharge::~CFlowCharge()
{
    Release();
}

void CFlowCharge::Release() noexcept
{
    if (mBudget) {
        mBudget->_Release(mBytes);
        mBudget.reset();
        mBytes = 0;
    }
}
