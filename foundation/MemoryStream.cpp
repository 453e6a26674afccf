/*
 * Implements a growable byte buffer that copies share until one of them changes it. Copying a
 * stream only raises a shared use count; Write and Reset first separate the stream from its
 * sharers, and _Release frees the block with the last one. The count is a plain integer without a
 * lock, so streams sharing a buffer must not be used on different threads at once; Detach gives a
 * stream a block of its own.
 */
#include "foundation/MemoryStream.h"

#include "foundation/CCError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

IOutputStream::~IOutputStream() = default;

namespace {

// Gives GetData a valid address to return while no buffer exists, so callers never receive null.
const std::uint8_t kEmptyArea[1] = { 0 };

// No object can be larger than this; asking malloc for more is pointless.
const std::uint64_t kMaxBlock = PTRDIFF_MAX;

std::uint8_t* AllocBytes(std::uint64_t size)
{
    // Zero and oversized requests return null just like a failed malloc, so the caller needs a
    // single check.
    if (size == 0 || size > kMaxBlock)
        return nullptr;
    return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
}

std::uint64_t* NewUseCount()
{
    // Starts at 1, for the stream that is creating it.
    auto* count = new (std::nothrow) std::uint64_t(1);
    if (!count)
        ThrowError(kUnexpectedNullError, CCString());
    return count;
}

} // namespace

CMemoryStream::CMemoryStream(std::int64_t initialSize, std::int64_t growStep)
    : mUseCount(nullptr)
    , mBuffer(nullptr)
    , mInitialSize(initialSize)
    , mGrowStep(growStep)
    , mAllocSize(0)
    , mWritePos(0)
{
    // Both must be positive because Write converts them to unsigned and divides by the step. The
    // check precedes the count's allocation, so nothing leaks on a throw.
    if (initialSize <= 0 || growStep <= 0)
        ThrowError(kLowLevelBadParameterError, CCString());
    mUseCount = NewUseCount();
}

CMemoryStream::CMemoryStream(const CMemoryStream& other)
    : IOutputStream(other)
    , mUseCount(other.mUseCount)
    , mBuffer(other.mBuffer)
    , mInitialSize(other.mInitialSize)
    , mGrowStep(other.mGrowStep)
    , mAllocSize(other.mAllocSize)
    , mWritePos(other.mWritePos)
{
    ++*mUseCount;
}

CMemoryStream& CMemoryStream::operator=(const CMemoryStream& other)
{
    if (mUseCount == other.mUseCount) {
        // Already sharing (or self): only the fields may differ.
        mBuffer = other.mBuffer;
    } else {
        ++*other.mUseCount;
        _Release();
        mUseCount = other.mUseCount;
        mBuffer = other.mBuffer;
    }
    mInitialSize = other.mInitialSize;
    mGrowStep = other.mGrowStep;
    mAllocSize = other.mAllocSize;
    mWritePos = other.mWritePos;
    return *this;
}

CMemoryStream::~CMemoryStream()
{
    _Release();
}

void CMemoryStream::_Release()
{
    // Leaves both pointers null, and the count is dereferenced without a check elsewhere, so a
    // caller other than the destructor must install a new count straight away.
    if (--*mUseCount == 0) {
        std::free(mBuffer);
        delete mUseCount;
    }
    mUseCount = nullptr;
    mBuffer = nullptr;
}

void CMemoryStream::_Detach(bool keepBytes)
{
    if (*mUseCount <= 1)
        return;
    // Both allocations are made before any member changes, so a failure leaves the stream still
    // sharing its old buffer.
    std::uint8_t* buffer = nullptr;
    if (mBuffer) {
        buffer = AllocBytes(mAllocSize);
        if (!buffer)
            ThrowError(kUnexpectedNullError, CCString());
        // Only the written part is copied; the rest of the new block stays uninitialised.
        if (keepBytes && mWritePos)
            std::memcpy(buffer, mBuffer, static_cast<std::size_t>(mWritePos));
    }
    std::uint64_t* count = nullptr;
    try {
        count = NewUseCount();
    } catch (...) {
        std::free(buffer);
        throw;
    }
    --*mUseCount; // the other sharers keep the old buffer
    mUseCount = count;
    mBuffer = buffer;
}

void CMemoryStream::AdoptBuffer(void* block, std::uint64_t size)
{
    // Allocated before the old buffer is released, so a throw leaves the stream unchanged and the
    // block still with the caller. The block must come from malloc, since it is later passed to
    // realloc or free.
    std::uint64_t* count = NewUseCount();
    _Release();
    mUseCount = count;
    mBuffer = static_cast<std::uint8_t*>(block);
    mAllocSize = block ? size : 0;
    // The whole block counts as written, so the next non-empty Write appends after it and has to
    // grow.
    mWritePos = block ? size : 0;
}

void CMemoryStream::Detach()
{
    _Detach(true);
}

void CMemoryStream::Write(const void* bytes, std::uint64_t count)
{
    if (count == 0)
        return;
    // If the source lies in the formerly shared buffer it stays readable, because the other
    // sharers still hold that block.
    _Detach(true);

    // Written as a subtraction because adding first could wrap around.
    if (count > kMaxBlock - mWritePos)
        ThrowError(kUnexpectedNullError, CCString());
    const std::uint64_t needed = mWritePos + count;

    std::uint64_t newSize = mBuffer ? mAllocSize : static_cast<std::uint64_t>(mInitialSize);
    if (needed > newSize) {
        const auto step = static_cast<std::uint64_t>(mGrowStep);
        const std::uint64_t missing = needed - newSize;
        // Rounds up to whole steps. With an initial size of 100, a step of 50 and 230 bytes for an
        // empty stream, 130 are missing, so 3 steps give 250.
        const std::uint64_t steps = missing / step + (missing % step ? 1 : 0);
        if (steps > (kMaxBlock - newSize) / step)
            ThrowError(kUnexpectedNullError, CCString());
        newSize += steps * step;
    }

    if (!mBuffer || newSize != mAllocSize) {
        // realloc keeps growth cheap for large payloads (glibc can move big
        // blocks without copying); a source inside the old buffer is found
        // again by its offset, and a failed realloc leaves the old bytes alone.
        const auto* src = static_cast<const std::uint8_t*>(bytes);
        const bool fromSelf = mBuffer && src >= mBuffer && src < mBuffer + mAllocSize;
        const std::size_t srcOffset = fromSelf ? static_cast<std::size_t>(src - mBuffer) : 0;
        // With no buffer yet, realloc of null acts as malloc, so the first write takes this path
        // too.
        void* grown = std::realloc(mBuffer, static_cast<std::size_t>(newSize));
        if (!grown)
            ThrowError(kUnexpectedNullError, CCString());
        mBuffer = static_cast<std::uint8_t*>(grown);
        mAllocSize = newSize;
        if (fromSelf)
            src = mBuffer + srcOffset;
        std::memmove(mBuffer + mWritePos, src, static_cast<std::size_t>(count));
    } else {
        // The source may overlap the destination inside this buffer, which memcpy does not allow.
        std::memmove(mBuffer + mWritePos, bytes, static_cast<std::size_t>(count));
    }
    mWritePos = needed;
}

const std::uint8_t* CMemoryStream::GetData() const
{
    return mBuffer ? mBuffer : kEmptyArea;
}

void CMemoryStream::Reset()
{
    // Only a block of exactly the initial size is kept for reuse. With an initial size of 100, a
    // buffer grown to 250 is given up and the next Write starts again from 100.
    const bool keepBuffer = mBuffer && mAllocSize == static_cast<std::uint64_t>(mInitialSize);
    if (keepBuffer) {
        // The bytes are about to be dropped, so a shared buffer is not copied.
        _Detach(false);
    } else if (*mUseCount > 1) {
        // A grown (or absent) buffer would be freed anyway: leave it to the others.
        auto* count = NewUseCount();
        --*mUseCount;
        mUseCount = count;
        mBuffer = nullptr;
        mAllocSize = 0;
    } else {
        std::free(mBuffer);
        mBuffer = nullptr;
        mAllocSize = 0;
    }
    mWritePos = 0;
}

void CMemoryStream::Swap(CMemoryStream& other) noexcept
{
    // The use count travels with its buffer, so the number of sharers stays the same and nothing
    // is allocated or freed.
    std::swap(mUseCount, other.mUseCount);
    std::swap(mBuffer, other.mBuffer);
    std::swap(mInitialSize, other.mInitialSize);
    std::swap(mGrowStep, other.mGrowStep);
    std::swap(mAllocSize, other.mAllocSize);
    std::swap(mWritePos, other.mWritePos);
}
