/*
 * Converts bytes to Base64 text and back. Decoding first measures the leading run of alphabet
 * characters, and both the length functions and the decoders work from that run, so they agree on
 * where the text ends. Callers size a buffer with the length function and then fill it, as the two
 * convenience functions at the end do.
 */
#include "foundation/Base64.h"

#include "foundation/CCString.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Six-bit value of each byte, or -1 for bytes outside the alphabet (the pad
// character and the zero byte included).
constexpr std::array<std::int8_t, 256> MakeDecodeTable()
{
    std::array<std::int8_t, 256> table {};
    // The fill is needed because 0 is a real value, that of "A", and cannot mark a byte as
    // invalid.
    for (auto& v : table)
        v = -1;
    // Stops at 64 so that the literal's terminating zero, its 65th character, stays at -1 and ends
    // a run.
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

inline int SextetOf(char c)
{
    // Without the cast, a byte above 127 could be a negative char and index before the table.
    return kDecode[static_cast<unsigned char>(c)];
}

// Length of the leading alphabet run, never looking at or past text[limit].
std::size_t AlphabetRun(const char* text, std::size_t limit)
{
    if (!text)
        return 0;
    std::size_t n = 0;
    while (n < limit && SextetOf(text[n]) >= 0)
        ++n;
    return n;
}

// The first run characters must all be in the alphabet, since a -1 would set every higher bit of
// the group. "TWFu" gives 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
std::size_t DecodeRun(void* out, const char* text, std::size_t run)
{
    auto* dst = static_cast<std::uint8_t*>(out);
    std::size_t written = 0;
    std::size_t i = 0;
    for (; i + 4 <= run; i += 4) {
        const std::uint32_t v = (std::uint32_t(SextetOf(text[i])) << 18)
            | (std::uint32_t(SextetOf(text[i + 1])) << 12) | (std::uint32_t(SextetOf(text[i + 2])) << 6)
            | std::uint32_t(SextetOf(text[i + 3]));
        dst[written++] = std::uint8_t(v >> 16);
        dst[written++] = std::uint8_t(v >> 8);
        dst[written++] = std::uint8_t(v);
    }
    const std::size_t rest = run - i;
    if (rest >= 2) {
        // Two characters carry 12 bits and yield one byte; three carry 18 and yield two. The
        // leftover low bits are dropped.
        std::uint32_t v
            = (std::uint32_t(SextetOf(text[i])) << 18) | (std::uint32_t(SextetOf(text[i + 1])) << 12);
        if (rest == 3)
            v |= std::uint32_t(SextetOf(text[i + 2])) << 6;
        dst[written++] = std::uint8_t(v >> 16);
        if (rest == 3)
            dst[written++] = std::uint8_t(v >> 8);
    }
    // A single leftover character carries fewer than eight bits: nothing to write.
    return written;
}

std::size_t DecodeLenForRun(std::size_t run)
{
    // Rounds up to whole groups, so it is an upper bound: a run of 6 reserves 6 bytes, though
    // DecodeRun writes 4.
    return run / 4 * 3 + (run % 4 ? 3 : 0);
}

} // namespace

std::size_t Base64EncodeLen(std::size_t n)
{
    // Dividing first avoids the overflow that adding 2 to a huge n would cause.
    return n / 3 * 4 + (n % 3 ? 4 : 0);
}

std::size_t Base64Encode(char* out, const void* bytes, std::size_t n)
{
    const auto* src = static_cast<const std::uint8_t*>(bytes);
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(src[i]) << 16) | (std::uint32_t(src[i + 1]) << 8) | src[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    const std::size_t rest = n - i;
    if (rest) {
        // The missing bytes count as zero bits: a lone "M" (0x4D) gives "TQ==".
        std::uint32_t v = std::uint32_t(src[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(src[i + 1]) << 8;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : kPad;
        out[o++] = kPad;
    }
    return o;
}

std::size_t Base64DecodeLen(const char* text)
{
    // With no length limit, the terminating zero ends the run, as it is outside the alphabet.
    return DecodeLenForRun(AlphabetRun(text, SIZE_MAX));
}

std::size_t Base64Decode(void* out, const char* text)
{
    return DecodeRun(out, text, AlphabetRun(text, SIZE_MAX));
}

std::size_t Base64DecodeLen(const char* text, std::size_t length)
{
    return DecodeLenForRun(AlphabetRun(text, length));
}

std::size_t Base64Decode(void* out, const char* text, std::size_t length)
{
    return DecodeRun(out, text, AlphabetRun(text, length));
}

CCString Base64EncodeToString(const void* bytes, std::size_t n)
{
    std::string text(Base64EncodeLen(n), '\0');
    if (n)
        Base64Encode(text.data(), bytes, n);
    return CCString(std::move(text));
}

std::vector<std::uint8_t> Base64DecodeToBytes(const CCString& text)
{
    // The bounded form: a CCString may hold zero bytes and need not be terminated.
    const char* chars = text.GetBytes();
    const std::size_t length = text.GetLength();
    std::vector<std::uint8_t> bytes(Base64DecodeLen(chars, length));
    // Shrinks the vector from the reserved upper bound to the bytes really written.
    bytes.resize(Base64Decode(bytes.data(), chars, length));
    return bytes;
}
