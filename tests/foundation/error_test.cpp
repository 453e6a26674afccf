/*
 * Checks the error object, the text built from a caught exception, and the logging calls that
 * carry this text to a sink. Errors are thrown through the helpers, caught, handed to a logging
 * call, and the resulting lines are read back from a recording sink installed for the length of a
 * test. Two further sinks misbehave on purpose, one by throwing and one by logging from inside a
 * write, to fix the rule that logging neither throws nor nests. The last tests compare message
 * builders directly, without any sink.
 */
#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

class CRecordingSink : public ILogSink
{
public:
    // Stores the line as a std::string beside its type, so a whole log can be compared with an
    // expected vector in one check, covering order, type and count together.
    void Write(int type, const CCString& line) override { lines.emplace_back(type, line.GetStdString()); }
    std::vector<std::pair<int, std::string>> lines;
};

class ErrorLogging : public ::testing::Test
{
protected:
    CRecordingSink mSink;
    // Must stay declared after mSink: members are destroyed in reverse order, so the override ends
    // while the sink it points to still exists.
    StLogSinkOverride mOverride { &mSink };
};

// ---- the error object ---------------------------------------------------------------

TEST(ErrorObject, FieldsCopyAndDescription)
{
    CCError e(kHandlerError, "all command handlers are disabled", true);
    EXPECT_EQ(e.GetKind(), "HandlerError");
    EXPECT_EQ(e.GetMessage(), "all command handlers are disabled");
    EXPECT_TRUE(e.ShouldLog());
    EXPECT_EQ(e.GetDescription(), "HandlerError: all command handlers are disabled");
    // With an empty message the description is the kind alone, without the ": " separator.
    EXPECT_EQ(CCError(kSocketError, "", true).GetDescription(), "SocketError");

    CCError copy = e;
    CCError other(kNoError, "x", false);
    other = copy;
    // Self-assignment has to keep the fields; the checks below read them after it.
    other = other;
    EXPECT_EQ(other.GetKind(), kHandlerError);
    EXPECT_EQ(other.GetMessage(), e.GetMessage());
    EXPECT_TRUE(other.ShouldLog());
}

TEST(ErrorObject, ThrowHelpersSetTheLogFlag)
{
    try {
        ThrowError(kFileIOError, "cannot open");
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kFileIOError);
        EXPECT_EQ(e.GetMessage(), "cannot open");
        EXPECT_TRUE(e.ShouldLog());
    }
    try {
        // The message may be left out and is then empty. What sets this helper apart from
        // ThrowError is the log flag, which the logging calls consult later.
        ThrowSilentError(kFileParseError);
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kFileParseError);
        EXPECT_TRUE(e.GetMessage().IsEmpty());
        EXPECT_FALSE(e.ShouldLog());
    }
}

TEST(ErrorObject, IsNotCaughtAsStdException)
{
    bool asStd = false, asError = false;
    try {
        // The std::exception handler is listed first, so it would win if the error type derived
        // from it. Code that catches just std::exception therefore lets these errors through and
        // needs a handler of its own for them.
        ThrowError(kInternalError, "x");
    } catch (const std::exception&) {
        asStd = true;
    } catch (const CCError&) {
        asError = true;
    }
    EXPECT_FALSE(asStd);
    EXPECT_TRUE(asError);
}

TEST(ErrorObject, KindList)
{
    const std::vector<CCString>& kinds = AllErrorKinds();
    // Count and positions are both pinned. A kind inserted before index 21 shifts the entries
    // checked below, and one added elsewhere still changes the size.
    ASSERT_EQ(kinds.size(), 35u);
    EXPECT_EQ(kinds.front(), "InternalError");
    EXPECT_EQ(kinds[21], "ElementNotFoundError");
    EXPECT_EQ(kinds[31], "PacketTargetNotConnectedError");
    EXPECT_EQ(kinds.back(), "InvalidParameterError");
    // A kind that arrives from the server as text compares equal to its constant.
    EXPECT_EQ(CCError(CCString(std::string("PacketTargetNotConnectedError")), "", true).GetKind(),
        kPacketTargetNotConnectedError);
}

// ---- the caught-exception line ------------------------------------------------------------

TEST(CaughtLine, AllShapes)
{
    // The rows cover the eight combinations of empty and filled context, kind and message. Kind
    // and message are joined by " -- " when both are present; a context adds "() caught
    // exception", followed by ": " if there is text to show. With all three empty a fixed fallback
    // line is used, so the result is never blank.
    struct
    {
        const char* context;
        const char* kind;
        const char* message;
        const char* line;
    } cases[] = {
        { "MainProcessCommands", "HandlerError", "all command handlers are disabled",
            "MainProcessCommands() caught exception: HandlerError -- all command handlers are disabled" },
        { "Ctx", "SocketError", "", "Ctx() caught exception: SocketError" },
        { "Ctx", "", "boom", "Ctx() caught exception: boom" },
        { "Ctx", "", "", "Ctx() caught exception" },
        { "", "SocketError", "lost", "SocketError -- lost" },
        { "", "SocketError", "", "SocketError" },
        { "", "", "boom", "boom" },
        { "", "", "", "unknown error CLS:LE" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaughtExceptionLine(c.context, c.kind, c.message), c.line);
}

TEST_F(ErrorLogging, EachFormLogsOneErrorLine)
{
    try {
        ThrowError(kHandlerError, "all command handlers are disabled");
    } catch (const CCError& e) {
        LogCaughtException("MainProcessCommands", e);
    }
    try {
        throw std::runtime_error("bad thing");
    } catch (const std::exception& e) {
        LogCaughtException("Worker", e);
    }
    try {
        // An int carries no kind or text, so the form without an exception argument is used and
        // the context is all that can be reported.
        throw 42;
    } catch (...) {
        LogCaughtException("Timer");
    }
    try {
        throw 42;
    } catch (...) {
        // With no context either, the line falls back to the fixed unknown-error text.
        LogCaughtException("");
    }
    const std::vector<std::pair<int, std::string>> expected {
        { kLogTypeErrorClient,
            "MainProcessCommands() caught exception: HandlerError -- all command handlers are disabled" },
        { kLogTypeErrorClient, "Worker() caught exception: bad thing" },
        { kLogTypeErrorClient, "Timer() caught exception" },
        { kLogTypeErrorClient, "unknown error CLS:LE" },
    };
    EXPECT_EQ(mSink.lines, expected);
}

TEST_F(ErrorLogging, SilentErrorsAreNotLogged)
{
    try {
        ThrowSilentError(kServerCommunicationError, "timed out");
    } catch (const CCError& e) {
        LogCaughtException("ClientMgrProcessThread", e);
    }
    // The form that takes kind and message separately receives the log flag as its last argument;
    // false suppresses the line just as a silent error does.
    LogCaughtException("Ctx", kSocketError, "x", false);
    EXPECT_TRUE(mSink.lines.empty());
}

TEST_F(ErrorLogging, CaughtTextIsNeverAFormat)
{
    try {
        // If this text were used as a printf format, the conversions would read arguments that
        // were never passed, and %n would write to memory. It has to come out character for
        // character.
        throw std::runtime_error("100% %s %n %d");
    } catch (const std::exception& e) {
        LogCaughtException("Ctx", e);
    }
    LogCaughtException("", kFileIOError, "%s%s%s%s", true);
    ASSERT_EQ(mSink.lines.size(), 2u);
    EXPECT_EQ(mSink.lines[0].second, "Ctx() caught exception: 100% %s %n %d");
    EXPECT_EQ(mSink.lines[1].second, "FileIOError -- %s%s%s%s");
}

TEST_F(ErrorLogging, CurrentExceptionDispatchesByType)
{
    // The logging call stands inside the catch block because it takes no exception argument and
    // works on the one being handled. The parameter is auto so that lambdas of different types can
    // be passed.
    const auto run = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            LogCurrentException("Site");
        }
    };
    run([] { ThrowError(kSocketError, "gone"); });
    run([] { ThrowSilentError(kSocketError, "quiet"); });
    run([] { throw std::logic_error("logic"); });
    run([] { throw 3.5; });
    // Four throws but three lines: the silent error in second place leaves none.
    ASSERT_EQ(mSink.lines.size(), 3u);
    EXPECT_EQ(mSink.lines[0].second, "Site() caught exception: SocketError -- gone");
    EXPECT_EQ(mSink.lines[1].second, "Site() caught exception: logic");
    EXPECT_EQ(mSink.lines[2].second, "Site() caught exception");
}

// A sink that fails on every write: logging must swallow it.
class CThrowingSink : public ILogSink
{
public:
    void Write(int, const CCString&) override
    {
        // Counted before the throw, so calls holds attempted writes.
        ++calls;
        ThrowError(kInternalError, "sink broken");
    }
    int calls = 0;
};

TEST(ErrorLoggingFailure, LoggingNeverThrows)
{
    CThrowingSink sink;
    StLogSinkOverride override(&sink);
    EXPECT_NO_THROW(LogCaughtException("Ctx", CCError(kSocketError, "x", true)));
    EXPECT_NO_THROW(LogErrorF("a %d", 1));
    EXPECT_NO_THROW(LogMessageF("b %d", 2));
    EXPECT_NO_THROW(LogHexDump("ab", 2));
    // One attempt for each of the four calls. The hex dump normally writes two lines, but the
    // failure of its first write ends it, which gives 4 and not 5.
    EXPECT_EQ(sink.calls, 4);
}

// An error raised while an error line is being written does not produce a second line.
class CReentrantSink : public ILogSink
{
public:
    void Write(int type, const CCString& line) override
    {
        lines.push_back(line.GetStdString());
        // The line is stored first, so the size is 1 just during the first write. Limiting the
        // nested call to that write keeps the test from recursing without end should the nested
        // line get through.
        if (lines.size() == 1)
            LogErrorF("nested %s", "error");
    }
    std::vector<std::string> lines;
};

TEST(ErrorLoggingFailure, NestedErrorLineIsDropped)
{
    CReentrantSink sink;
    StLogSinkOverride override(&sink);
    LogError("outer");
    EXPECT_EQ(sink.lines, (std::vector<std::string> { "outer" }));
    LogError("again"); // the guard is clear afterwards
    EXPECT_EQ(sink.lines.size(), 2u);
}

// ---- logging entry points ---------------------------------------------------------------------

TEST_F(ErrorLogging, FormattedLinesAndTypes)
{
    LogMessageF("count %d of %s", 3, "five");
    LogErrorF("text conversion error: %d", -50);
    LogDebugF("Replacing existing command handler (%s)", "X");
    LogDebug("nothing");
    // The two debug calls leave no entry, and the negative number keeps its sign.
    const std::vector<std::pair<int, std::string>> expected {
        { kLogTypeApplication, "count 3 of five" },
        { kLogTypeErrorClient, "text conversion error: -50" },
    };
    EXPECT_EQ(mSink.lines, expected);
}

TEST_F(ErrorLogging, LongFormattedLineIsCut)
{
    const std::string longText(5000, 'x');
    LogErrorF("%s", longText.c_str());
    ASSERT_EQ(mSink.lines.size(), 1u);
    // One character of the buffer is kept for the terminating zero, so a text of 5000 characters
    // is cut and not refused.
    EXPECT_EQ(mSink.lines[0].second.size(), kLogFormatBufferSize - 1);
}

TEST_F(ErrorLogging, HexDumpWritesTwoLines)
{
    LogHexDump("A\t", 2);
    ASSERT_EQ(mSink.lines.size(), 2u);
    // Each byte is followed by a space, the last one included. The leading blanks make this label
    // as wide as "ascii dump: ", 12 characters.
    EXPECT_EQ(mSink.lines[0], (std::pair<int, std::string>(kLogTypeErrorClient, "  hex dump: 41 09 ")));
    EXPECT_EQ(mSink.lines[1], (std::pair<int, std::string>(kLogTypeErrorClient, "ascii dump: A <TAB> ")));
}

// ---- message builders ------------------------------------------------------------------------

TEST(ErrorTexts, FormatOSErrorText)
{
    // Zero means there is no OS error, so nothing is appended. A code without known wording is
    // shown as a number, as with -12345 below.
    EXPECT_EQ(FormatOSErrorText("cannot find folder", 0), "cannot find folder");
    EXPECT_EQ(
        FormatOSErrorText("cannot find folder", -43), "cannot find folder (file or directory not found)");
    EXPECT_EQ(FormatOSErrorText("x", -12345), "x (err -12345)");
    EXPECT_EQ(FormatOSErrorText("x", 7), "x (err 7)");
    EXPECT_EQ(FormatOSErrorText("x", -1718), "x (AppleEvent no reply yet)");
    EXPECT_EQ(FormatOSErrorText("x", -108), "x (out-of-memory)");
    EXPECT_EQ(FormatOSErrorText("x", -61), "x (file permission doesn't allow writing)");
}

TEST(ErrorTexts, ElementNotFoundText)
{
    const std::pair<int32_t, const char*> words[]
        = { { 0, "action group" }, { 1, "device" }, { 2, "schedule" }, { 3, "trigger" }, { 4, "variable" },
              { 5, "control page" }, { 200, "device group" } };
    for (const auto& w : words)
        EXPECT_EQ(ElementNotFoundText(w.first), std::string("could not find ") + w.second);
    // An unknown type has no word, and this form keeps the blank before it. The forms with an ID
    // or a name drop that blank too, giving "could not find with element ID 12".
    EXPECT_EQ(ElementNotFoundText(7), "could not find ");
    // The cast selects the overload that takes an ID. The largest 64-bit value must print
    // unsigned, not as -1.
    EXPECT_EQ(ElementNotFoundText(static_cast<uint64_t>(18446744073709551615ull), 1),
        "could not find device with element ID 18446744073709551615");
    // Quotes inside a name are left as they are, not escaped.
    EXPECT_EQ(ElementNotFoundText(CCString("Hall \"Main\""), 3), "could not find trigger \"Hall \"Main\"\"");
    // Values below, just above and between the known types; 6 and 7 border on 5, and 100 lies in
    // the gap before 200.
    for (int32_t type : { -1, 6, 7, 100 }) {
        EXPECT_EQ(ElementNotFoundText(static_cast<uint64_t>(12), type), "could not find with element ID 12") << type;
        EXPECT_EQ(ElementNotFoundText(CCString("Hall"), type), "could not find \"Hall\"") << type;
    }
}

} // namespace
