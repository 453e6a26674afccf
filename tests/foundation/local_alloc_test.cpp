/*
 * Checks the size, placement and contents of StLocalAlloc buffers, and the range and spread of
 * GetRandomNumber. Buffer cases sit on both sides of the 2048-byte limit between inline and heap
 * storage, first for raw sizes and then for text, where the terminator counts towards the size.
 * Refused input is checked through the kind carried by the thrown CCError. The UTF-16 test depends
 * on order: it needs a state with no text manager before it creates one.
 */
#include "foundation/CCError.h"
#include "foundation/CTextMgr.h"
#include "foundation/LocalAlloc.h"
#include "foundation/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives a default-constructed CCString when f returns normally. Only CCError is caught, so another
// exception type escapes to GoogleTest and fails the test.
template <typename F> CCString KindThrown(F&& f)
{
    try {
        f();
    } catch (const CCError& e) {
        return e.GetKind();
    }
    return CCString();
}

TEST(LocalAlloc, InlineUpTo2048BytesHeapAbove)
{
    const struct
    {
        std::uint64_t size;
        bool isInline;
    } cases[] = { { 0, true }, { 1, true }, { 2048, true }, { 2049, false }, { 100000, false } };
    for (const auto& c : cases) {
        StLocalAlloc buf(c.size);
        EXPECT_EQ(buf.GetSize(), c.size);
        EXPECT_EQ(buf.IsInline(), c.isInline) << c.size;
        EXPECT_NE(buf.GetBuffer(), nullptr);
        EXPECT_EQ(static_cast<void*>(buf.GetChars()), buf.GetBuffer());
        // The whole size is usable (the sanitizer checks the bounds).
        std::memset(buf.GetBuffer(), 0x5A, static_cast<std::size_t>(c.size));
    }
}

TEST(LocalAlloc, RefusesASizeNoBlockCanHold)
{
    EXPECT_EQ(KindThrown([] { StLocalAlloc buf(UINT64_MAX); }), kUnexpectedNullError);
}

TEST(LocalAlloc, Utf8TextIsZeroTerminated)
{
    const struct
    {
        // Length excludes the terminator: 2047 + 1 = 2048 still fits inline, while 2048 + 1 = 2049
        // goes to the heap.
        std::size_t length;
        bool isInline;
    } cases[] = { { 1, true }, { 2047, true }, { 2048, false }, { 5000, false } };
    for (const auto& c : cases) {
        std::string bytes(c.length, 'x');
        // Distinct end markers expose a lost or shifted first or last byte. At length 1 the second
        // write wins, so the text is just "Z".
        bytes.front() = 'A';
        bytes.back() = 'Z';
        StLocalAlloc buf(CCString(bytes), CCString::kEncodingUtf8);
        EXPECT_EQ(buf.GetSize(), c.length + 1);
        EXPECT_EQ(buf.IsInline(), c.isInline) << c.length;
        EXPECT_EQ(std::string(buf.GetChars()), bytes);
    }
}

TEST(LocalAlloc, Utf8KeepsEmbeddedZeroBytes)
{
    const char raw[] = { 'a', 0, 'b' };
    // The explicit length carries the text past its inner zero; 3 bytes plus the terminator give
    // 4.
    StLocalAlloc buf(CCString(raw, sizeof raw), CCString::kEncodingUtf8);
    ASSERT_EQ(buf.GetSize(), 4u);
    EXPECT_EQ(std::memcmp(buf.GetBuffer(), "a\0b\0", 4), 0);
}

TEST(LocalAlloc, EmptyTextIsOneZeroByteWhateverTheEncoding)
{
    // No text manager is needed for an empty text, and the encoding is not checked.
    for (int code : { 0, 1, 2, 9 }) {
        StLocalAlloc buf(CCString(), static_cast<CCString::EEncoding>(code));
        EXPECT_EQ(buf.GetSize(), 1u);
        EXPECT_TRUE(buf.IsInline());
        EXPECT_EQ(buf.GetChars()[0], 0);
    }
}

TEST(LocalAlloc, RefusesOtherEncodingsForText)
{
    // Code 2 passes with empty text in the test above, so the non-empty "abc" is what brings the
    // encoding check into play.
    for (int code : { 2, 3, -1 }) {
        EXPECT_EQ(
            KindThrown([&] { StLocalAlloc buf(CCString("abc"), static_cast<CCString::EEncoding>(code)); }),
            kLowLevelBadParameterError)
            << code;
    }
}

TEST(LocalAlloc, Utf16ConvertsWithTheTerminatingUnit)
{
    // Must precede the local CTextMgr, or the missing-manager failure below could not be provoked.
    ASSERT_EQ(CTextMgr::GetInstanceOrNull(), nullptr);
    EXPECT_EQ(KindThrown([] { StLocalAlloc buf(CCString("abc"), CCString::kEncodingUtf16); }),
        kUnexpectedNullError);

    CTextMgr textMgr;
    {
        StLocalAlloc buf(CCString("A\xC3\xA9\xE2\x82\xAC"), CCString::kEncodingUtf16); // A, é, €
        // Three characters and the terminator make 4 units of 2 bytes, although the UTF-8 input
        // has 6 bytes.
        ASSERT_EQ(buf.GetSize(), 8u);
        EXPECT_TRUE(buf.IsInline());
        const char16_t expected[] = { u'A', u'\u00E9', u'\u20AC', 0 };
        EXPECT_EQ(std::memcmp(buf.GetBuffer(), expected, sizeof expected), 0);
    }
    {
        // 4 x 600 + 4 bytes of room no longer fit inline.
        StLocalAlloc buf(CCString(std::string(600, 'q')), CCString::kEncodingUtf16);
        // The size reports converted bytes, 600 x 2 + 2 = 1202, yet placement follows the 2404
        // bytes reserved beforehand.
        EXPECT_EQ(buf.GetSize(), 1202u);
        EXPECT_FALSE(buf.IsInline());
        EXPECT_EQ(static_cast<const char16_t*>(buf.GetBuffer())[599], u'q');
        EXPECT_EQ(static_cast<const char16_t*>(buf.GetBuffer())[600], 0);
    }
    // Invalid UTF-8 fails in the conversion; the heap block is not leaked.
    EXPECT_EQ(
        KindThrown([] { StLocalAlloc buf(CCString(std::string(600, '\xFF')), CCString::kEncodingUtf16); }),
        kStringEncodingError);
}

TEST(RandomNumber, StaysInRangeAndVaries)
{
    std::set<std::int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const std::int32_t n = GetRandomNumber();
        EXPECT_GE(n, 0);
        seen.insert(n);
    }
    // Tolerates up to 9 repeats in 200 draws, since random values may collide.
    EXPECT_GT(seen.size(), 190u);
}

TEST(RandomNumber, MayBeCalledFromSeveralThreads)
{
    std::vector<std::thread> threads;
    // Sized before any thread starts, so the captured references stay valid, and each thread fills
    // its own set without locking.
    std::vector<std::set<std::int32_t>> results(4);
    for (auto& r : results) {
        threads.emplace_back([&r] {
            for (int i = 0; i < 1000; ++i)
                r.insert(GetRandomNumber());
        });
    }
    // Joining first makes the sets safe to read and keeps the vector from destroying a joinable
    // thread, which would terminate the program.
    for (auto& t : threads)
        t.join();
    std::set<std::int32_t> all;
    for (const auto& r : results)
        all.insert(r.begin(), r.end());
    // Of 4 x 1000 draws at least 3901 must differ; threads repeating one shared sequence would
    // leave at most 1000.
    EXPECT_GT(all.size(), 3900u);
}

} // namespace
