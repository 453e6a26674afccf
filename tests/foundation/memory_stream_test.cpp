/*
 * Checks a growing byte buffer whose copies share one block until one of them writes. The tests
 * watch three things together: the bytes, the allocated size, and the use count that tells how
 * many streams share the block. Writing, detaching and resetting must each leave the other
 * sharers' bytes alone. A refused write must leave the stream as it was and still usable.
 */
#include "foundation/CCError.h"
#include "foundation/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The kind of the CCError that f throws, or "" when it throws none.
template <typename F> CCString KindThrown(F&& f)
{
    // Anything other than a CCError passes through and fails the calling test, so an unexpected
    // exception is not mistaken for "no error".
    try {
        f();
    } catch (const CCError& e) {
        return e.GetKind();
    }
    return CCString();
}

// Takes the length from the stream, so bytes of value zero do not end the text early.
std::string Bytes(const CMemoryStream& s)
{
    return std::string(reinterpret_cast<const char*>(s.GetData()), s.GetSize());
}

void Put(CMemoryStream& s, const std::string& text)
{
    s.Write(text.data(), text.size());
}

TEST(MemoryStream, RefusesSizesOfZeroOrLess)
{
    const std::int64_t cases[][2] = { { 0, 1 }, { 1, 0 }, { -1, 1 }, { 1, -5 }, { 0, 0 } };
    for (const auto& c : cases) {
        EXPECT_EQ(KindThrown([&] { CMemoryStream s(c[0], c[1]); }), kLowLevelBadParameterError)
            << c[0] << ", " << c[1];
    }
}

TEST(MemoryStream, UnwrittenStreamIsEmptyButNeverNull)
{
    CMemoryStream s(65536, 32768);
    EXPECT_NE(s.GetData(), nullptr);
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(s.GetAllocatedSize(), 0u);
    // A null source is accepted when the length is zero.
    s.Write(nullptr, 0);
    EXPECT_EQ(s.GetSize(), 0u);
}

TEST(MemoryStream, GrowsByWholeSteps)
{
    // The allocation is the initial size plus the fewest whole steps that fit everything written.
    // With 10 and 3, a write of 30 needs seven steps: 10 + 21 = 31. Four writes of 3 make 12 bytes
    // and need one step: 13.
    struct Case
    {
        std::int64_t initial, step;
        std::vector<std::size_t> writes;
        std::uint64_t allocated;
    };
    const Case cases[] = {
        { 4, 4, { 9 }, 12 },
        { 4, 4, { 4 }, 4 },
        { 4, 4, { 5 }, 8 },
        { 4, 4, { 2, 2, 1 }, 8 },
        { 10, 3, { 3, 3, 3, 3 }, 13 },
        { 10, 3, { 30 }, 31 },
        { 1, 100, { 1, 1 }, 101 },
        { 65536, 32768, { 65537 }, 98304 },
        { 65536, 32768, { 65536, 32768, 1 }, 131072 },
    };
    for (const auto& c : cases) {
        CMemoryStream s(c.initial, c.step);
        std::string expected;
        for (std::size_t n : c.writes) {
            std::string chunk(n, '\0');
            // The alphabet runs on across chunks, so a chunk that is lost, repeated or put in the
            // wrong place changes the result.
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = char('a' + (expected.size() + i) % 26);
            Put(s, chunk);
            expected += chunk;
        }
        EXPECT_EQ(s.GetAllocatedSize(), c.allocated) << c.initial << "/" << c.step;
        EXPECT_EQ(Bytes(s), expected) << c.initial << "/" << c.step;
    }
}

TEST(MemoryStream, WritesThroughTheInterface)
{
    std::unique_ptr<IOutputStream> out = std::make_unique<CMemoryStream>(2, 2);
    out->Write("hello, ", 7);
    out->Write("world", 5);
    EXPECT_EQ(Bytes(static_cast<CMemoryStream&>(*out)), "hello, world");
}

TEST(MemoryStream, AppendsFromItsOwnBufferWhileGrowing)
{
    // The source lies in the block that the write replaces.
    CMemoryStream s(4, 4);
    Put(s, "abcd");
    // The full block of 4 grows to 8 here, and the next write needs 11 bytes and grows it to 12.
    // Freeing the old block before copying from it would read released memory both times.
    s.Write(s.GetData(), s.GetSize());
    s.Write(s.GetData() + 1, 3);
    EXPECT_EQ(Bytes(s), "abcdabcdbcd");
    EXPECT_EQ(s.GetAllocatedSize(), 12u);
}

TEST(MemoryStream, RefusesSizesNoBlockCanHoldAndKeepsItsBytes)
{
    CMemoryStream s(4, 4);
    Put(s, "abc");
    // With 3 bytes already held, the first two lengths wrap around to totals of 2 and 0, which
    // would seem to fit. The third does not wrap but is larger than a block can be. The source has
    // far fewer bytes, so the refusal must come before any copying.
    const std::uint64_t huge[] = { UINT64_MAX, UINT64_MAX - 2, std::uint64_t(PTRDIFF_MAX) };
    for (std::uint64_t n : huge)
        EXPECT_EQ(KindThrown([&] { s.Write("x", n); }), kUnexpectedNullError) << n;
    EXPECT_EQ(Bytes(s), "abc");
    EXPECT_EQ(s.GetAllocatedSize(), 4u);
    Put(s, "d");
    EXPECT_EQ(Bytes(s), "abcd");
}

TEST(MemoryStream, CopiesShareUntilOneWrites)
{
    CMemoryStream a(4, 4);
    Put(a, "abc");
    CMemoryStream b(a);
    EXPECT_EQ(a.GetUseCount(), 2u);
    EXPECT_EQ(a.GetData(), b.GetData());

    // Writing to a shared block first gives b its own, so a keeps both its bytes and its address,
    // and each count falls to 1.
    Put(b, "d");
    EXPECT_EQ(Bytes(a), "abc");
    EXPECT_EQ(Bytes(b), "abcd");
    EXPECT_NE(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetUseCount(), 1u);
    EXPECT_EQ(b.GetUseCount(), 1u);

    Put(a, "X");
    EXPECT_EQ(Bytes(a), "abcX");
    EXPECT_EQ(Bytes(b), "abcd");
}

TEST(MemoryStream, CopiesOfAnUnwrittenStreamWriteIndependently)
{
    CMemoryStream a(8, 8);
    CMemoryStream b(a);
    CMemoryStream c(b);
    // Sharing is counted even before there is anything to share. After a and b have each written,
    // c is left as the sole user of the empty state.
    EXPECT_EQ(a.GetUseCount(), 3u);
    Put(a, "one");
    Put(b, "two");
    EXPECT_EQ(Bytes(a), "one");
    EXPECT_EQ(Bytes(b), "two");
    EXPECT_EQ(c.GetSize(), 0u);
    EXPECT_EQ(c.GetUseCount(), 1u);
}

TEST(MemoryStream, LastSharerFreesTheBuffer)
{
    // Leaks and double frees are caught by the sanitizer.
    auto a = std::make_unique<CMemoryStream>(4, 4);
    Put(*a, "abcdef");
    auto b = std::make_unique<CMemoryStream>(*a);
    auto c = std::make_unique<CMemoryStream>(*b);
    a.reset();
    EXPECT_EQ(b->GetUseCount(), 2u);
    EXPECT_EQ(Bytes(*c), "abcdef");
    b.reset();
    EXPECT_EQ(c->GetUseCount(), 1u);
    EXPECT_EQ(Bytes(*c), "abcdef");
}

TEST(MemoryStream, AssignmentSharesAndReleasesTheOldBuffer)
{
    CMemoryStream a(4, 4);
    Put(a, "first");
    CMemoryStream b(16, 16);
    Put(b, "second");
    CMemoryStream keep(b);

    b = a;
    EXPECT_EQ(Bytes(b), "first");
    EXPECT_EQ(a.GetUseCount(), 2u);
    EXPECT_EQ(keep.GetUseCount(), 1u);
    EXPECT_EQ(Bytes(keep), "second");

    // Neither self-assignment nor assignment from a stream that already shares the block may
    // change the count. Releasing before sharing could free the block in use.
    auto& self = b;
    b = self;
    b = a;
    EXPECT_EQ(a.GetUseCount(), 2u);
    // Six bytes fit the 8 that a step of 4 gives; with b's former sizes the private copy would
    // have had 16.
    Put(b, "!");
    EXPECT_EQ(Bytes(a), "first");
    EXPECT_EQ(Bytes(b), "first!");
    // The grow step travels with the assignment.
    EXPECT_EQ(b.GetAllocatedSize(), 8u);
}

TEST(MemoryStream, DetachGivesAPrivateCopyOfTheAllocation)
{
    CMemoryStream a(4, 4);
    Put(a, "abcdef");
    CMemoryStream b(a);
    b.Detach();
    EXPECT_NE(a.GetData(), b.GetData());
    EXPECT_EQ(Bytes(b), "abcdef");
    // The copy keeps the allocated 8 bytes, not just the 6 in use.
    EXPECT_EQ(b.GetAllocatedSize(), 8u);
    EXPECT_EQ(a.GetUseCount(), 1u);
    EXPECT_EQ(b.GetUseCount(), 1u);

    // Detaching an unshared stream keeps its buffer.
    const std::uint8_t* before = b.GetData();
    b.Detach();
    EXPECT_EQ(b.GetData(), before);
}

TEST(MemoryStream, ResetKeepsOnlyABufferOfTheInitialSize)
{
    CMemoryStream small(8, 8);
    Put(small, "abc");
    // The block still has its initial size, so Reset empties it in place and the next write lands
    // at the same address.
    const std::uint8_t* buffer = small.GetData();
    small.Reset();
    EXPECT_EQ(small.GetSize(), 0u);
    EXPECT_EQ(small.GetAllocatedSize(), 8u);
    Put(small, "xy");
    EXPECT_EQ(small.GetData(), buffer);
    EXPECT_EQ(Bytes(small), "xy");

    CMemoryStream grown(4, 4);
    // Nine bytes grow the block to 12. Reset gives up such a grown block, and the next write
    // starts again from the initial 4.
    Put(grown, "abcdefgh!");
    grown.Reset();
    EXPECT_EQ(grown.GetSize(), 0u);
    EXPECT_EQ(grown.GetAllocatedSize(), 0u);
    EXPECT_NE(grown.GetData(), nullptr);
    Put(grown, "z");
    EXPECT_EQ(grown.GetAllocatedSize(), 4u);
    EXPECT_EQ(Bytes(grown), "z");
}

TEST(MemoryStream, ResetLeavesOtherSharersAlone)
{
    // The short text stays within the initial 4 bytes and the long one grows to 12, so both
    // outcomes of Reset are tried while the block is shared.
    for (const std::string text : { "abc", "abcdefghij" }) {
        CMemoryStream a(4, 4);
        Put(a, text);
        CMemoryStream b(a);
        b.Reset();
        EXPECT_EQ(Bytes(a), text);
        EXPECT_EQ(a.GetUseCount(), 1u);
        EXPECT_EQ(b.GetUseCount(), 1u);
        EXPECT_EQ(b.GetSize(), 0u);
        EXPECT_EQ(b.GetAllocatedSize(), text.size() <= 4 ? 4u : 0u);
        Put(b, "new");
        EXPECT_EQ(Bytes(a), text);
        EXPECT_EQ(Bytes(b), "new");
    }
}

} // namespace
