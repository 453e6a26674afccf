/*
 * Turns bytes that arrive in pieces into an MD5 or SHA-1 digest. The two classes run the same
 * course and differ in state size, step functions and byte order. Update counts the bits and
 * passes the bytes to FeedBlocks, which gathers them in mBlock, with mFill telling how many are
 * pending, and hands each full 64-byte block to _Transform to be mixed into mState. The digest
 * getters call _Finish, which pads through Update itself, writes mState out to mDigest and then
 * bars further input.
 */
#include "foundation/Digest.h"

#include "foundation/Base64.h"
#include "foundation/CCError.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// n must lie between 1 and 31, since a shift of a 32-bit value by 32 is undefined. The amounts
// used here run from 1 to 30.
inline std::uint32_t RotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The high four bits come first, so the byte 0x0a gives "0a" and the text is always twice as long
// as the input.
CCString HexText(const std::uint8_t* bytes, std::size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return CCString(std::move(text));
}

void ThrowFinished()
{
    ThrowError(kInternalError, CCString("digest already finished"));
}

// Feeds bytes through a 64-byte block buffer, compressing each full block at once.
template <typename Hash>
void FeedBlocks(Hash hash, std::uint8_t* block, std::size_t& fill, const std::uint8_t* src, std::size_t count)
{
    // With 60 bytes pending and 10 to add, the first pass takes 4, compresses the block and
    // empties the buffer; the second stores the other 6. On return fill is below 64, which the
    // padding in _Finish relies on.
    while (count) {
        const std::size_t take = std::min<std::size_t>(64 - fill, count);
        std::memcpy(block + fill, src, take);
        fill += take;
        src += take;
        count -= take;
        if (fill == 64) {
            hash(block);
            fill = 0;
        }
    }
}

} // namespace

// ---- MD5 -------------------------------------------------------------------

namespace {

// Added in step i of CMd5Hash::_Transform, so the order matters.
const std::uint32_t kMd5Sines[64] = {
    0xd76aa478,
    0xe8c7b756,
    0x242070db,
    0xc1bdceee,
    0xf57c0faf,
    0x4787c62a,
    0xa8304613,
    0xfd469501,
    0x698098d8,
    0x8b44f7af,
    0xffff5bb1,
    0x895cd7be,
    0x6b901122,
    0xfd987193,
    0xa679438e,
    0x49b40821,
    0xf61e2562,
    0xc040b340,
    0x265e5a51,
    0xe9b6c7aa,
    0xd62f105d,
    0x02441453,
    0xd8a1e681,
    0xe7d3fbc8,
    0x21e1cde6,
    0xc33707d6,
    0xf4d50d87,
    0x455a14ed,
    0xa9e3e905,
    0xfcefa3f8,
    0x676f02d9,
    0x8d2a4c8a,
    0xfffa3942,
    0x8771f681,
    0x6d9d6122,
    0xfde5380c,
    0xa4beea44,
    0x4bdecfa9,
    0xf6bb4b60,
    0xbebfbc70,
    0x289b7ec6,
    0xeaa127fa,
    0xd4ef3085,
    0x04881d05,
    0xd9d4d039,
    0xe6db99e5,
    0x1fa27cf8,
    0xc4ac5665,
    0xf4292244,
    0x432aff97,
    0xab9423a7,
    0xfc93a039,
    0x655b59c3,
    0x8f0ccc92,
    0xffeff47d,
    0x85845dd1,
    0x6fa87e4f,
    0xfe2ce6e0,
    0xa3014314,
    0x4e0811a1,
    0xf7537e82,
    0xbd3af235,
    0x2ad7d2bb,
    0xeb86d391,
};

// Rotation of step i; four amounts repeat within each run of 16 steps.
const int kMd5Shifts[64] = {
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
};

} // namespace

CMd5Hash::CMd5Hash()
    : mState { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 }
    , mBitCount(0)
    , mFill(0)
    , mBlock {}
    , mFinished(false)
    , mDigest {}
{
}

CMd5Hash::~CMd5Hash() = default;

void CMd5Hash::_Transform(const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Joined byte by byte, lowest first, so the machine's own byte order does not matter: 01
        // 02 00 00 gives 0x00000201.
        x[i] = std::uint32_t(block[i * 4]) | (std::uint32_t(block[i * 4 + 1]) << 8)
            | (std::uint32_t(block[i * 4 + 2]) << 16) | (std::uint32_t(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        // Each run of 16 steps has its own mixing function and its own order of message words. In
        // step 16, for example, g is 81 % 16 = 1, and in step 17 it is 86 % 16 = 6.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + RotateLeft(a + f + kMd5Sines[i] + x[g], kMd5Shifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The result is added to the old state instead of replacing it, which makes each block depend
    // on those before it. Sums wrap at 32 bits by design.
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

void CMd5Hash::Update(const void* bytes, std::size_t count)
{
    // Tested before the count, so even an empty Update throws once a digest was taken.
    if (mFinished)
        ThrowFinished();
    if (!count)
        return;
    mBitCount += std::uint64_t(count) * 8;
    FeedBlocks([this](const std::uint8_t* block) { _Transform(block); }, mBlock, mFill,
        static_cast<const std::uint8_t*>(bytes), count);
}

void CMd5Hash::Update(const CCString& text)
{
    Update(text.GetBytes(), text.GetLength());
}

void CMd5Hash::_Finish()
{
    if (mFinished)
        return;
    // Taken before the padding, because the Update below adds the padding's own bits to mBitCount.
    const std::uint64_t bits = mBitCount;
    // 72 bytes is the longest tail: with 56 bytes pending, padLen is 64 and the count takes 8
    // more. With 3 pending, padLen is 53 and 3 + 53 + 8 fills one block.
    std::uint8_t tail[72] = { 0x80 };
    // Pad to 56 mod 64, then the bit count little-endian.
    const std::size_t padLen = (mFill < 56 ? 56 - mFill : 120 - mFill);
    for (int i = 0; i < 8; ++i)
        tail[padLen + i] = std::uint8_t(bits >> (8 * i));
    // Ends exactly on a block boundary, so the last block is compressed here. mFinished is set
    // afterwards, since Update would throw otherwise.
    Update(tail, padLen + 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            mDigest[i * 4 + j] = std::uint8_t(mState[i] >> (8 * j));
    }
    mFinished = true;
}

CCString CMd5Hash::GetHexDigest()
{
    _Finish();
    return HexText(mDigest, sizeof mDigest);
}

// ---- SHA-1 -----------------------------------------------------------------

CSha1Hash::CSha1Hash()
    : mState { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 }
    , mBitCount(0)
    , mFill(0)
    , mBlock {}
    , mFinished(false)
    , mDigest {}
{
}

CSha1Hash::~CSha1Hash() = default;

void CSha1Hash::_Transform(const std::uint8_t* block)
{
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        // Highest byte first, unlike MD5: 01 02 00 00 gives 0x01020000.
        w[i] = (std::uint32_t(block[i * 4]) << 24) | (std::uint32_t(block[i * 4 + 1]) << 16)
            | (std::uint32_t(block[i * 4 + 2]) << 8) | std::uint32_t(block[i * 4 + 3]);
    }
    // Each word builds on earlier ones, so the loop must run upwards.
    for (int i = 16; i < 80; ++i)
        w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3], e = mState[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Needs the values of the previous step, so it is computed before they move along.
        const std::uint32_t temp = RotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
    mState[4] += e;
}

void CSha1Hash::Update(const void* bytes, std::size_t count)
{
    if (mFinished)
        ThrowFinished();
    if (!count)
        return;
    mBitCount += std::uint64_t(count) * 8;
    FeedBlocks([this](const std::uint8_t* block) { _Transform(block); }, mBlock, mFill,
        static_cast<const std::uint8_t*>(bytes), count);
}

void CSha1Hash::Update(const CCString& text)
{
    Update(text.GetBytes(), text.GetLength());
}

void CSha1Hash::_Finish()
{
    if (mFinished)
        return;
    // Saved before padding for the same reason as in CMd5Hash::_Finish.
    const std::uint64_t bits = mBitCount;
    std::uint8_t tail[72] = { 0x80 };
    // Pad to 56 mod 64, then the bit count big-endian.
    const std::size_t padLen = (mFill < 56 ? 56 - mFill : 120 - mFill);
    // Shifts by 56 first and by 0 last, which puts the highest byte in front.
    for (int i = 0; i < 8; ++i)
        tail[padLen + i] = std::uint8_t(bits >> (56 - 8 * i));
    Update(tail, padLen + 8);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j)
            mDigest[i * 4 + j] = std::uint8_t(mState[i] >> (24 - 8 * j));
    }
    mFinished = true;
}

CCString CSha1Hash::GetHexDigest()
{
    _Finish();
    return HexText(mDigest, sizeof mDigest);
}

// Encodes the 20 raw bytes, not their hexadecimal text.
CCString CSha1Hash::GetBase64Digest()
{
    _Finish();
    return Base64EncodeToString(mDigest, sizeof mDigest);
}
