/*
 * Checks the Base64 encoder and decoder against known vectors, round trips and malformed text.
 * Callers first ask a length function for the room they need, then pass a buffer of that size to
 * the encoder or decoder, which returns the count it wrote. The encoded length is exact, whereas
 * the decoded length is an upper bound. Two helpers keep to that order and watch the end of the
 * buffer, and most cases run through them.
 */
#include "foundation/Base64.h"
#include "foundation/CCString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes)
{
    // One sentinel byte beyond the encoded length: nothing may be written there.
    std::string out(Base64EncodeLen(bytes.size()) + 1, '#');
    const std::size_t n = Base64Encode(out.data(), bytes.data(), bytes.size());
    EXPECT_EQ(n, Base64EncodeLen(bytes.size()));
    EXPECT_EQ(out.back(), '#');
    // Drops the sentinel, so callers see the encoded text alone.
    out.pop_back();
    return out;
}

// Decodes the zero-terminated text into a heap block of exactly the announced
// size, so that the sanitizer catches any write beyond it.
std::string Decode(const char* text)
{
    const std::size_t room = Base64DecodeLen(text);
    // An empty result still gets a block of one byte, so the decoder receives a real address.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room ? room : 1]);
    const std::size_t n = Base64Decode(out.get(), text);
    // The announced size may exceed the result: "Zg==" announces 3 bytes and decodes to 1.
    EXPECT_LE(n, room);
    return std::string(reinterpret_cast<const char*>(out.get()), n);
}

TEST(Base64, Rfc4648Vectors)
{
    // The lengths 0 to 6 cover each remainder of a three-byte group twice: one byte left over
    // gives two pads, two give one, and none gives no pad.
    const struct
    {
        const char* bytes;
        const char* text;
    } cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    for (int i = 255; i >= 0; --i)
        bytes.push_back(char(i));
    const std::string text = Encode(bytes);
    // The 256 values up and then down make 512 bytes, which is 170 full groups and 2 bytes over.
    // That rounds up to 171 groups of 4 characters, or 684.
    EXPECT_EQ(text.size(), 684u);
    // Both characters beyond letters and digits must occur, or the round trip would not exercise
    // them.
    EXPECT_NE(text.find('+'), std::string::npos);
    EXPECT_NE(text.find('/'), std::string::npos);
    EXPECT_EQ(Decode(text.c_str()), bytes);
    // Lengths 0 to 9 run through every remainder, including the empty string.
    for (std::size_t n = 0; n < 10; ++n)
        EXPECT_EQ(Decode(Encode(bytes.substr(100, n)).c_str()), bytes.substr(100, n)) << n;
}

TEST(Base64, Lengths)
{
    const std::size_t encoded[][2]
        = { { 0, 0 }, { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 8 }, { 20, 28 }, { 21, 28 } };
    for (const auto& c : encoded)
        EXPECT_EQ(Base64EncodeLen(c[0]), c[1]) << c[0];

    // 27 alphabet characters before the pad.
    const std::string text = Encode(std::string(20, '\x7E'));
    ASSERT_EQ(text.size(), 28u);
    ASSERT_EQ(text.back(), '=');
    // The 27 characters before the pad round up to 7 groups of 4, and 7 times 3 is 21, one more
    // than the 20 bytes that really come out.
    EXPECT_EQ(Base64DecodeLen(text.c_str()), 21u);
    EXPECT_EQ(Decode(text.c_str()).size(), 20u);

    EXPECT_EQ(Base64DecodeLen(""), 0u);
    // A started group counts as a whole one, so a single character announces 3 bytes although it
    // decodes to none.
    EXPECT_EQ(Base64DecodeLen("Q"), 3u);
    EXPECT_EQ(Base64DecodeLen("QUJD"), 3u);
    EXPECT_EQ(Base64DecodeLen("QUJDR"), 6u);
}

TEST(Base64, DecodingStopsAtTheFirstByteOutsideTheAlphabet)
{
    const struct
    {
        const char* text;
        const char* bytes;
    } cases[] = {
        { "QUJD\nREVG", "ABC" }, // a line break ends the text
        { "QQ==", "A" },
        { "QUI=QUJD", "AB" }, // nothing after a pad is read
        { "QUJDR", "ABC" }, // a single leftover character gives nothing
        { "QUJDRA", "ABCD" },
        { "QUJDREU", "ABCDE" },
        { "Zm9v!Zm9v", "foo" },
        { "Zm9v Zm9v", "foo" },
        { "Zm9v-_", "foo" }, // the URL-safe alphabet is not ours
        { "\xC3\xA9Zm9v", "" },
        { "=", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, NullTextDecodesToNothing)
{
    EXPECT_EQ(Base64DecodeLen(nullptr), 0u);
    // A marker value: the null calls must leave the buffer untouched, which the last check
    // confirms.
    std::uint8_t out[1] = { 0x11 };
    EXPECT_EQ(Base64Decode(out, nullptr), 0u);
    EXPECT_EQ(Base64DecodeLen(nullptr, 10), 0u);
    EXPECT_EQ(Base64Decode(out, nullptr, 10), 0u);
    EXPECT_EQ(out[0], 0x11);
}

TEST(Base64, BoundedFormsReadNoFurtherThanTheLength)
{
    // An unterminated heap copy: reading one byte past it is a sanitizer error.
    const std::string text = "Zm9vYmFy";
    for (std::size_t length = 0; length <= text.size(); ++length) {
        std::unique_ptr<char[]> exact(new char[length ? length : 1]);
        std::memcpy(exact.get(), text.data(), length);
        const std::size_t room = Base64DecodeLen(exact.get(), length);
        // Characters round up to whole groups: length 5 gives 8 / 4 * 3 = 6.
        EXPECT_EQ(room, (length + 3) / 4 * 3);
        std::vector<std::uint8_t> out(room + 1);
        const std::size_t n = Base64Decode(out.data(), exact.get(), length);
        // Each character carries 6 bits and incomplete bytes are dropped, so 5 characters give 15
        // / 4 = 3 bytes, "foo", and 6 give "foob".
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n),
            std::string("foobar").substr(0, length * 3 / 4))
            << length;
    }
}

TEST(Base64, StringConveniences)
{
    EXPECT_EQ(Base64EncodeToString("foobar", 6), CCString("Zm9vYmFy"));
    EXPECT_EQ(Base64EncodeToString(nullptr, 0), CCString());
    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would end after "a".
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(Base64EncodeToString(withZero.data(), 3), CCString("YQBi"));

    const std::vector<std::uint8_t> bytes = Base64DecodeToBytes(CCString("YQBi"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), withZero);
    EXPECT_TRUE(Base64DecodeToBytes(CCString()).empty());
    // A zero byte inside the text ends the alphabet run as any other byte does.
    const auto cut = Base64DecodeToBytes(CCString(std::string("Zm9v\0Zm9v", 9)));
    EXPECT_EQ(std::string(cut.begin(), cut.end()), "foo");
}

} // namespace
