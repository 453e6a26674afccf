/*
 * Provides a scratch buffer that is either the object's own array or a malloc block, and can fill
 * it with text. Both constructors start on the inline array and size it through _Allocate, except
 * that empty text needs just its one zero byte. A heap block is recognised solely by mData
 * differing from mInline, so nothing else may be stored in mData.
 */
#include "foundation/LocalAlloc.h"

#include "foundation/CCError.h"
#include "foundation/CCString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// No object can be larger than this; asking malloc for more is pointless.
const std::uint64_t kMaxBlock = PTRDIFF_MAX;

} // namespace

void StLocalAlloc::_Allocate(std::uint64_t size)
{
    if (size <= kInlineSize) {
        mData = mInline;
    } else {
        void* block = size <= kMaxBlock ? std::malloc(static_cast<std::size_t>(size)) : nullptr;
        if (!block)
            ThrowError(kUnexpectedNullError, CCString());
        mData = block;
    }
    mSize = size;
}

StLocalAlloc::StLocalAlloc(std::uint64_t size)
    : mSize(0)
    , mData(mInline)
{
    _Allocate(size);
}

StLocalAlloc::StLocalAlloc(const CCString& text, CCString::EEncoding encoding)
    : mSize(0)
    , mData(mInline)
{
    const std::uint64_t length = text.GetLength();
    if (length == 0) {
        mInline[0] = 0;
        mSize = 1;
        return;
    }
    switch (encoding) {
    case CCString::kEncodingUtf8:
        _Allocate(length + 1);
        std::memcpy(mData, text.GetBytes(), static_cast<std::size_t>(length));
        static_cast<char*>(mData)[length] = 0;
        break;
    case CCString::kEncodingUtf16: {
        // Ample: no UTF-8 byte turns into more than one 16-bit unit.
        if (length > (kMaxBlock - 4) / 4)
            ThrowError(kUnexpectedNullError, CCString());
        // 511 bytes ask for 2048 and stay inline; 512 ask for 2052 and go to the heap.
        _Allocate(4 * length + 4);
        try {
            // mSize goes in as the capacity and comes back as the size used.
            mSize = text.CopyToBufferUtf16(mData, static_cast<std::size_t>(mSize));
        } catch (...) {
            // The destructor does not run when a constructor throws, so the block is freed here.
            if (mData != mInline)
                std::free(mData);
            throw;
        }
        break;
    }
    default:
        ThrowError(kLowLevelBadParameterError, CCString());
    }
}

StLocalAlloc::~StLocalAlloc()
{
    if (mData != mInline)
        std::free(mData);
}
