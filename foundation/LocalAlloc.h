#pragma once

#include "foundation/CCString.h"

#include <cstddef>
#include <cstdint>

// A scoped byte buffer for one call: up to kInlineSize bytes live inside the
// object (normally on the stack), larger sizes get a heap block of exactly that
// size. Common short conversions (a name, a path, a message) thus use no heap.
class StLocalAlloc
{
public:
    static constexpr std::size_t kInlineSize = 2048;

    // "UnexpectedNullError" when a heap block cannot be allocated.
    explicit StLocalAlloc(std::uint64_t size);

    // The text, zero-terminated: kEncodingUtf8 gives the bytes and a zero byte (the
    // size counts it), kEncodingUtf16 the text converted to UTF-16 (the size is the
    // bytes converted, the zero unit included; needs the text-encoding manager).
    // An empty text gives one zero byte whatever the encoding; other encodings give
    // "LowLevelBadParameterError".
    StLocalAlloc(const CCString& text, CCString::EEncoding encoding);

    virtual ~StLocalAlloc();

    StLocalAlloc(const StLocalAlloc&) = delete;
    StLocalAlloc& operator=(const StLocalAlloc&) = delete;

    void* GetBuffer() { return mData; }
    char* GetChars() { return static_cast<char*>(mData); }
    std::uint64_t GetSize() const { return mSize; }
    bool IsInline() const { return mData == mInline; }

private:
    void _Allocate(std::uint64_t size);

    alignas(std::max_align_t) unsigned char mInline[kInlineSize];
    std::uint64_t mSize;
    void* mData;
};
