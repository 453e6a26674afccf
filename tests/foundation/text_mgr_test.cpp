/*
 * Checks the conversions between UTF-8, UTF-16 and the system encoding, both directly on CTextMgr
 * and through CCString, which relies on the registered manager. The fixture puts a recording log
 * sink in place, so tests can check the logged lines along with the thrown error. Failed
 * conversions log details and throw kStringEncodingError, while empty arguments throw
 * kUnexpectedNullError and log nothing. Just one manager can exist at a time, so tests that build
 * their own do not use the fixture.
 */
#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "foundation/CTextMgr.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps the text of each log line and drops its type. Write takes no lock of its own.
class CRecordingSink : public ILogSink
{
public:
    void Write(int type, const CCString& line) override { lines.push_back(line.GetStdString()); }
    std::vector<std::string> lines;
};

// Hands back the thrown CCError, or a placeholder whose kind matches none of the expected ones.
template <typename F> CCError Caught(F&& f)
{
    try {
        f();
    } catch (const CCError& e) {
        return e;
    }
    return CCError("none", "nothing thrown", false);
}

// Native-order UTF-16 bytes of a text.
std::string Utf16Bytes(const std::u16string& text)
{
    // The size is doubled because each unit takes two bytes; the terminating zero unit is not
    // included.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

const char kSample[] = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"; // é, €, an emoji (a surrogate pair)
// Ten units, so 20 bytes, against 15 bytes for the same text in UTF-8.
const char16_t kSample16[] = u"h\u00E9llo \u20AC \U0001F600";

class TextMgrTest : public ::testing::Test
{
protected:
    // Member order matters: the override needs the sink's address, and the manager comes last so
    // that the sink is in place from its construction to its destruction.
    CRecordingSink mSink;
    StLogSinkOverride mOverride { &mSink };
    // A fixed encoding keeps the byte-level expectations independent of the machine's settings.
    CTextMgr mMgr { "MACINTOSH" };
};

TEST(TextMgrInstance, RegistrationFollowsLifetime)
{
    ASSERT_EQ(CTextMgr::GetInstanceOrNull(), nullptr);
    const CCError none = Caught([] { CTextMgr::GetInstance(); });
    EXPECT_EQ(none.GetKind(), kUnexpectedNullError);
    EXPECT_TRUE(none.GetMessage().IsEmpty());
    {
        CTextMgr mgr;
        EXPECT_EQ(&CTextMgr::GetInstance(), &mgr);
        EXPECT_FALSE(mgr.GetSystemEncodingName().IsEmpty());
        // The second constructor throws, so its destructor never runs and cannot unregister the
        // first manager.
        EXPECT_EQ(Caught([] { CTextMgr second; }).GetKind(), kSingletonError);
        EXPECT_EQ(&CTextMgr::GetInstance(), &mgr); // the first stays registered
    }
    EXPECT_EQ(CTextMgr::GetInstanceOrNull(), nullptr);
}

TEST(TextMgrInstance, UnusableSystemEncodingFallsBackToMacRoman)
{
    CTextMgr mgr("NO-SUCH-ENCODING-XYZ");
    EXPECT_EQ(mgr.GetSystemEncodingName(), "MACINTOSH");
}

TEST_F(TextMgrTest, Utf16RoundTripThroughTheString)
{
    // UTF-16 in, UTF-8 out.
    EXPECT_EQ(CCString(kSample16), kSample);
    const std::string units = Utf16Bytes(kSample16);
    // The length is given in bytes, not in 16-bit units.
    EXPECT_EQ(CCString(units.data(), units.size(), CCString::kEncodingUtf16), kSample);

    // UTF-8 out as UTF-16 with its terminating zero unit.
    char buffer[64];
    const CCString text(kSample);
    const size_t written = text.CopyToBufferUtf16(buffer, sizeof buffer);
    // 20 bytes of text and 2 for the terminator: 22.
    EXPECT_EQ(written, units.size() + 2);
    EXPECT_EQ(std::string(buffer, written), units + std::string(2, '\0'));
    EXPECT_TRUE(mSink.lines.empty());
}

TEST_F(TextMgrTest, SystemEncodingConverts)
{
    const char macRoman[] = "caf\x8E \xA5"; // é and the bullet in Mac Roman
    // Six bytes grow to nine, as the accented letter takes two bytes in UTF-8 and the bullet
    // three.
    EXPECT_EQ(CCString(macRoman, CCString::kEncodingSystem), "caf\xC3\xA9 \xE2\x80\xA2");
}

TEST(TextMgrFallback, UnmappableSystemBytesBecomeReplacementCharacters)
{
    CRecordingSink sink;
    StLogSinkOverride override(&sink);
    CTextMgr mgr("ASCII");
    // Bytes above 0x7F do not exist in ASCII. Each becomes U+FFFD (EF BF BD) and the conversion
    // goes on, whereas invalid UTF-8 input is refused.
    EXPECT_EQ(CCString("a\xC3z\xFF", CCString::kEncodingSystem), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(TextMgrTest, InvalidUtf8IsRefusedAfterLogging)
{
    char buffer[64];
    const CCError e = Caught([&] {
        CCString("ab\xFF"
                 "cd")
            .CopyToBufferUtf16(buffer, sizeof buffer);
    });
    EXPECT_EQ(e.GetKind(), kStringEncodingError);
    EXPECT_EQ(e.GetMessage(), "text conversion error");
    ASSERT_EQ(mSink.lines.size(), 3u);
    // rfind with position 0 tests for a prefix; the rest of the line is left open.
    EXPECT_EQ(mSink.lines[0].rfind("text conversion error: ", 0), 0u) << mSink.lines[0];
    // The final 00 shows that CopyToBufferUtf16 converts the terminator along with the text.
    EXPECT_EQ(mSink.lines[1], "  hex dump: 61 62 FF 63 64 00 ");
    EXPECT_EQ(mSink.lines[2].rfind("ascii dump: ", 0), 0u);
}

TEST_F(TextMgrTest, DestinationTooSmall)
{
    // The text needs 18 bytes with its terminator. Unlike CopyToBufferUtf8, a short buffer is
    // reported here as a conversion error.
    char buffer[8];
    const CCError e = Caught([&] { CCString("abcdefgh").CopyToBufferUtf16(buffer, sizeof buffer); });
    EXPECT_EQ(e.GetKind(), kStringEncodingError);
    EXPECT_EQ(e.GetMessage(), "text conversion error");
    ASSERT_FALSE(mSink.lines.empty());
    EXPECT_EQ(mSink.lines[0].rfind("text conversion error: ", 0), 0u);
}

TEST_F(TextMgrTest, TruncatedInputIsReported)
{
    char buffer[64];
    const char cut[] = "ab\xE2\x82"; // a three-byte character missing its last byte
    // Calls the manager directly with length 4, so the input really ends after E2 82. Through
    // CCString a zero byte would follow, making the sequence invalid instead of cut short.
    const CCError e = Caught([&] { mMgr.Utf8ToUtf16(cut, 4, buffer, sizeof buffer); });
    EXPECT_EQ(e.GetKind(), kStringEncodingError);
    ASSERT_FALSE(mSink.lines.empty());
    EXPECT_EQ(mSink.lines[0], "text conversion error: source len returned not equal to original source len");

    // The bytes 00 D8 are the unit D800 in little-endian order; the length 2 keeps the zero byte.
    const std::string lone = Utf16Bytes(u"a") + std::string("\x00\xD8", 2); // a lone high surrogate
    EXPECT_EQ(Caught([&] { CCString s(lone.data(), lone.size(), CCString::kEncodingUtf16); }).GetKind(),
        kStringEncodingError);
}

TEST_F(TextMgrTest, EmptyArgumentsAreUnexpectedNull)
{
    char buffer[8];
    // Covers a zero source length, a zero buffer size, a null source and a null buffer in turn.
    for (const CCError& e : { Caught([&] { mMgr.Utf8ToUtf16("a", 0, buffer, 8); }),
             Caught([&] { mMgr.Utf16ToUtf8("a\0", 2, buffer, 0); }),
             Caught([&] { mMgr.SystemTextToUtf8(nullptr, 3, buffer, 8); }),
             Caught([&] { mMgr.Utf8ToUtf16("a", 1, nullptr, 8); }) }) {
        EXPECT_EQ(e.GetKind(), kUnexpectedNullError);
        EXPECT_TRUE(e.GetMessage().IsEmpty());
    }
    EXPECT_TRUE(mSink.lines.empty());
}

TEST_F(TextMgrTest, ConverterStateDoesNotLeakBetweenCalls)
{
    // A failed conversion leaves nothing behind for the next one.
    char buffer[64];
    EXPECT_THROW(mMgr.Utf8ToUtf16("x\xE2\x82", 3, buffer, sizeof buffer), CCError);
    const size_t n = mMgr.Utf8ToUtf16("ok", 2, buffer, sizeof buffer);
    // Called directly, the manager adds no terminator: "ok" gives exactly four bytes.
    EXPECT_EQ(std::string(buffer, n), Utf16Bytes(u"ok"));
}

TEST_F(TextMgrTest, ConcurrentConversions)
{
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The threads share the fixture's one manager, but each pass has its own buffer. An
        // exception leaving a thread would end the process and not just raise the count.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                char buffer[64];
                const size_t n = CCString(kSample).CopyToBufferUtf16(buffer, sizeof buffer);
                // Leaves out the two terminator bytes, so just the text is converted back.
                if (CCString(buffer, n - 2, CCString::kEncodingUtf16) != kSample)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
