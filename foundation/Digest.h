#pragma once

#include "foundation/CCString.h"

#include <cstddef>
#include <cstdint>

// MD5 (RFC 1321) and SHA-1 (FIPS 180-1) over the UTF-8 bytes of texts, computed
// block by block as bytes arrive. Made on the stack for one digest.
//
// Finishing is done once: the first Get...Digest call completes the computation
// and later calls answer the same digest. Update after that throws
// "InternalError", since the text would silently be left out.

class CMd5Hash
{
public:
    CMd5Hash();
    virtual ~CMd5Hash();

    // Adds the text's bytes, without a terminating zero.
    void Update(const CCString& text);
    void Update(const void* bytes, std::size_t count);

    // 32 lower-case hexadecimal characters.
    CCString GetHexDigest();

private:
    void _Finish();
    void _Transform(const std::uint8_t* block);

    std::uint32_t mState[4];
    std::uint64_t mBitCount;
    std::size_t mFill;
    std::uint8_t mBlock[64];
    bool mFinished;
    std::uint8_t mDigest[16];
};

class CSha1Hash
{
public:
    CSha1Hash();
    virtual ~CSha1Hash();

    void Update(const CCString& text);
    void Update(const void* bytes, std::size_t count);

    // 40 lower-case hexadecimal characters.
    CCString GetHexDigest();
    // 28 base64 characters, the last one the pad character.
    CCString GetBase64Digest();

private:
    void _Finish();
    void _Transform(const std::uint8_t* block);

    std::uint32_t mState[5];
    std::uint64_t mBitCount;
    std::size_t mFill;
    std::uint8_t mBlock[64];
    bool mFinished;
    std::uint8_t mDigest[20];
};
