#pragma once

#include <cstdint>

// A sink of bytes: the XML writer writes through it into memory or a file.
class IOutputStream
{
public:
    virtual void Write(const void* bytes, std::uint64_t count) = 0;
    virtual ~IOutputStream();

protected:
    IOutputStream() = default;
    IOutputStream(const IOutputStream&) = default;
    IOutputStream& operator=(const IOutputStream&) = default;
};

// A growable in-memory byte buffer.
//
// Copies share one buffer until one of them writes (copy on write). The use
// count is plain, not locked: call Detach() before a stream's bytes pass to
// another thread, and never let two threads touch sharers of one buffer.
//
// The buffer grows by whole grow steps rather than by doubling, and Reset()
// keeps only a buffer of the initial size, so a long-lived stream does not hold
// on to its peak allocation.
class CMemoryStream : public IOutputStream
{
public:
    // Both sizes must be greater than 0 ("LowLevelBadParameterError").
    // Nothing is allocated until the first write.
    CMemoryStream(std::int64_t initialSize, std::int64_t growStep);
    CMemoryStream(const CMemoryStream& other);
    CMemoryStream& operator=(const CMemoryStream& other);
    ~CMemoryStream() override;

    // Appends the bytes; "UnexpectedNullError" when memory cannot be had, in which
    // case the stream keeps what it held. The bytes may come from this stream's
    // own buffer.
    void Write(const void* bytes, std::uint64_t count) override;

    // The bytes held; before the first write a static empty area, never null.
    const std::uint8_t* GetData() const;
    std::uint64_t GetSize() const { return mWritePos; }

    // Gives this stream a private copy of its bytes when the buffer is shared.
    void Detach();
    // Detaches and empties the stream; a buffer that has grown beyond the initial
    // size is freed.
    void Reset();
    // Holds the size bytes of a block from malloc as its own, without a copy,
    // in place of what it held; the stream frees the block. Should that
    // fail ("UnexpectedNullError") the block is still the caller's.
    void AdoptBuffer(void* block, std::uint64_t size);
    // Exchanges the two streams' buffers and settings (no bytes copied, no
    // use count touched).
    void Swap(CMemoryStream& other) noexcept;

    std::uint64_t GetAllocatedSize() const { return mAllocSize; }
    std::uint64_t GetUseCount() const { return *mUseCount; }

private:
    void _Release();
    void _Detach(bool keepBytes);

    std::uint64_t* mUseCount;
    std::uint8_t* mBuffer;
    std::int64_t mInitialSize;
    std::int64_t mGrowStep;
    std::uint64_t mAllocSize;
    std::uint64_t mWritePos;
};
