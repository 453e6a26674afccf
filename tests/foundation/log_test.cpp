/*
 * Drives the logging functions end to end and checks which lines reach the console, the log
 * window, a sink override or the server. The fixture installs a recording console and window, each
 * test opens its own stream, and the Log calls then find that stream through global state instead
 * of being handed it. Because of that shared state, streams must not overlap and a test has to
 * unregister what it registers. WriteLog takes a separate path: it goes to the registered sender
 * when connected, and otherwise falls back to the local log for error types.
 */
#include "foundation/AppLogTypes.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/LogStream.h"
#include "foundation/LogWindowHook.h"
#include "foundation/Xml.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps each console line as a plain string. Writes are locked, but tests read lines directly, so
// a threaded test must join its writers before looking.
class CRecordingConsole : public ILogConsole
{
public:
    void WriteConsoleLine(const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        lines.push_back(line.GetStdString());
    }
    std::vector<std::string> lines;

private:
    std::mutex mLock;
};

// Keeps each entry posted to the window. It has no lock of its own, so the exact count in
// ManyThreadsLog holds only when calls to QueueEntry arrive one at a time.
class CRecordingWindow : public ILogWindowHook
{
public:
    void QueueEntry(const CXmlDict& entry) override
    {
        // The callback runs before the entry is stored. If it throws, the entry is never recorded,
        // and a line logged from inside it would appear ahead of the outer one if it got through.
        if (onEntry)
            onEntry(entry);
        CXmlContainer copy(entry);
        // Entries are read long after the call that passed the dictionary has returned, so the
        // copy is detached before it is kept.
        copy.DetachDeep(true);
        entries.push_back(copy);
    }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const auto& entry : entries)
            messages.push_back(entry.GetDict().GetValue("Message").GetStdString());
        return messages;
    }
    std::vector<CXmlContainer> entries;
    std::function<void(const CXmlDict&)> onEntry;
};

// Real routing: a recording console and window, no sink override.
class LogStreamTest : public ::testing::Test
{
protected:
    LogStreamTest()
    {
        // The setter hands back the console it replaces, which the destructor puts back. The
        // window hook has no such return value in use here and is simply cleared.
        mPreviousConsole = SetLogConsole(&mConsole);
        SetLogWindowHook(&mWindow);
    }
    // Runs after the test body, so streams local to the test are already gone, and before mConsole
    // and mWindow are destroyed, so the globals never point at dead recorders.
    ~LogStreamTest() override
    {
        SetLogWindowHook(nullptr);
        SetLogConsole(mPreviousConsole);
    }

    // The caller owns the stream, and its lifetime decides when logging is on. A test must drop
    // one stream before making the next, since a second one throws.
    std::unique_ptr<CLogStream> MakeStream()
    {
        return std::make_unique<CLogStream>(kAppLogTypeNames, kAppLogTypeCount);
    }

    CRecordingConsole mConsole;
    CRecordingWindow mWindow;
    ILogConsole* mPreviousConsole = nullptr;
};

// Seven calls that are expected to give six window lines: two messages, two errors and the two
// halves of the hex dump. Four of these also reach the console; the debug calls add none.
void LogOneOfEach()
{
    LogMessage("message");
    LogMessageF("message %d", 2);
    LogError("error");
    LogErrorF("error %s", "2");
    LogHexDump("A", 1);
    LogDebug("debug");
    LogDebugF("debug %d", 2);
}

// ---- when lines are written ----------------------------------------------------------------

TEST_F(LogStreamTest, LinesBeforeTheFirstStreamWaitForItAndLinesAfterAStreamAreDropped)
{
    // What launch logs before the stream (a damaged settings file) is written when it opens.
    EXPECT_FALSE(CLogStream::Exists());
    // No stream exists yet, so these lines have to be held back rather than written or lost.
    LogOneOfEach();
    EXPECT_TRUE(mConsole.lines.empty());
    {
        auto stream = MakeStream();
        EXPECT_TRUE(CLogStream::Exists());
        // Of the six lines that waited, the console gets the two errors and the two dump lines.
        // The two messages show up in the window count alone, so waiting lines follow the normal
        // routing.
        EXPECT_EQ(mConsole.lines,
            (std::vector<std::string> { "error", "error 2", "  hex dump: 41 ", "ascii dump: A" }));
        EXPECT_EQ(mWindow.Messages().size(), 6u);
    }
    mConsole.lines.clear();
    mWindow.entries.clear();
    // The first stream ended with the block above, so these calls fall into the gap after a
    // stream. Opening another one must not replay them.
    LogOneOfEach();
    auto next = MakeStream();
    EXPECT_TRUE(mConsole.lines.empty());
    EXPECT_TRUE(mWindow.entries.empty());
}

TEST_F(LogStreamTest, ErrorsGoToConsoleAndWindowMessagesToTheWindowOnly)
{
    auto stream = MakeStream();
    LogOneOfEach();
    const std::vector<std::string> console { "error", "error 2", "  hex dump: 41 ", "ascii dump: A" };
    const std::vector<std::string> window { "message", "message 2", "error", "error 2", "  hex dump: 41 ",
        "ascii dump: A" };
    EXPECT_EQ(mConsole.lines, console);
    EXPECT_EQ(mWindow.Messages(), window);
}

TEST_F(LogStreamTest, FormattedLinesAreCutAndTextsAreNeverFormats)
{
    auto stream = MakeStream();
    // The 5000 characters exceed the format buffer, so the line is cut to one less than the buffer
    // size, which leaves room for the terminating null.
    LogErrorF("%s", std::string(5000, 'x').c_str());
    // There are no arguments behind %s and %n, so treating this text as a format would read values
    // that were never passed. It must arrive unchanged.
    LogError("100%s done %n");
    LogMessage("%d%%");
    // The third call was a message, which bypasses the console. An assertion is used because the
    // next lines index into the vector.
    ASSERT_EQ(mConsole.lines.size(), 2u);
    EXPECT_EQ(mConsole.lines[0].size(), kLogFormatBufferSize - 1);
    EXPECT_EQ(mConsole.lines[1], "100%s done %n");
    EXPECT_EQ(mWindow.Messages().back(), "%d%%");
}

TEST_F(LogStreamTest, ConsoleOnlySendsEverythingToTheConsole)
{
    auto stream = MakeStream();
    // Switches the message from the window to the console, and the error from both to the console
    // alone.
    stream->SetConsoleOnly(true);
    LogMessage("message");
    LogError("error");
    LogMessage(""); // an empty text writes nothing
    EXPECT_EQ(mConsole.lines, (std::vector<std::string> { "message", "error" }));
    EXPECT_TRUE(mWindow.entries.empty());
}

TEST_F(LogStreamTest, SecondStreamThrowsAndTheFirstStaysCurrent)
{
    auto stream = MakeStream();
    try {
        // The count of 2 differs from the first stream's table on purpose of the checks below: had
        // the failed constructor replaced the table, the type count would no longer be 23.
        CLogStream second(kAppLogTypeNames, 2);
        ADD_FAILURE() << "no throw";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kSingletonError);
        EXPECT_EQ(e.GetMessage(), "");
    }
    // Six built-in types, 0 to 5, plus the 17 application names make 23, so the last valid type is
    // 22.
    EXPECT_EQ(CLogStream::GetTypeCount(), 23);
    EXPECT_EQ(CLogStream::GetTypeName(22), "Ignored");
    LogMessage("still on");
    EXPECT_EQ(mWindow.Messages(), (std::vector<std::string> { "still on" }));
    // Ending the stream turns logging off, so the next message is dropped and the window still
    // holds its single entry.
    stream.reset();
    LogMessage("off");
    EXPECT_EQ(mWindow.entries.size(), 1u);
}

TEST_F(LogStreamTest, SinkOverrideCapturesInsteadOfConsoleAndWindow)
{
    struct CSink : ILogSink
    {
        void Write(int type, const CCString& line) override { lines.push_back(line.GetStdString()); }
        std::vector<std::string> lines;
    } sink;
    auto stream = MakeStream();
    {
        // The override lasts for this block. While it is in force the line goes to the sink alone;
        // once it ends, the same kind of call reaches the console again.
        StLogSinkOverride capture(&sink);
        LogError("captured");
    }
    LogError("routed");
    EXPECT_EQ(sink.lines, (std::vector<std::string> { "captured" }));
    EXPECT_EQ(mConsole.lines, (std::vector<std::string> { "routed" }));
}

// ---- the entry and the type table ----------------------------------------------------------

TEST_F(LogStreamTest, EntryDictionary)
{
    auto stream = MakeStream();
    LogError("broken");
    ASSERT_EQ(mWindow.entries.size(), 1u);
    const CXmlContainer& container = mWindow.entries[0];
    EXPECT_EQ(container.GetName(), "LogEntry");
    const CXmlDict& entry = container.GetDict();
    // Together with the eight rows below, the size proves that the entry has no further keys.
    EXPECT_EQ(entry.GetSize(), 8u);
    const struct
    {
        const char* key;
        TXmlValueType type;
        const char* value;
    } expected[] = {
        { "ShowTimeStamp", kXmlBool, "false" },
        { "TimeCount", kXmlInteger, "0" },
        { "TimeMillisecs", kXmlInteger, "0" },
        { "Type", kXmlInteger, "2" },
        { "TypeStr", kXmlString, "Error (client)" },
        { "TypeColor", kXmlString, "D9 00 0D" },
        { "Message", kXmlString, "broken" },
        { "MessageColor", kXmlString, "D9 00 0D" },
    };
    // Type and text are compared separately, because GetValue returns text for both and could not
    // tell an integer 0 from a string "0".
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(entry.Get(e.key).GetType(), e.type);
        EXPECT_EQ(entry.GetValue(e.key), e.value);
    }
    // The subtype records that this boolean is spelled true/false rather than in another form such
    // as on/off.
    EXPECT_EQ(entry.Get("ShowTimeStamp").GetSubtype(), kXmlBoolTrueFalse);
}

TEST_F(LogStreamTest, TypeNamesAndColours)
{
    auto stream = MakeStream();
    // Types 0 to 5 carry built-in names and 6 to 22 the application's, so type 22 is index 16 of
    // kAppLogTypeNames. Types 1, 2, 15 and 16 share one error colour for name and message, 3 and 4
    // share the debug colour, and the rest, including numbers past the table, use the default
    // pair.
    const struct
    {
        uint16_t type;
        const char* name;
        const char* typeColor;
        const char* messageColor;
    } cases[] = {
        { 0, "Application", "6B 6B 6B", "00 00 00" },
        { 1, "Error", "D9 00 0D", "D9 00 0D" },
        { 2, "Error (client)", "D9 00 0D", "D9 00 0D" },
        { 3, "Debug", "8F AD 70", "8F AD 70" },
        { 4, "Debug (client)", "8F AD 70", "8F AD 70" },
        { 5, "???", "6B 6B 6B", "00 00 00" },
        { 6, "Received X10", "6B 6B 6B", "00 00 00" },
        { 14, "Email Sent", "6B 6B 6B", "00 00 00" },
        { 15, "Power Failure", "D9 00 0D", "D9 00 0D" },
        { 16, "Interface Failure", "D9 00 0D", "D9 00 0D" },
        { 17, "Trigger", "6B 6B 6B", "00 00 00" },
        { 22, "Ignored", "6B 6B 6B", "00 00 00" },
        { 23, "", "6B 6B 6B", "00 00 00" }, // no name
        { 999, "", "6B 6B 6B", "00 00 00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const CXmlDict entry = CLogStream::MakeLogEntry(c.type, "m");
        EXPECT_EQ(entry.GetValue("TypeStr"), c.name);
        EXPECT_EQ(entry.GetValue("TypeColor"), c.typeColor);
        EXPECT_EQ(entry.GetValue("MessageColor"), c.messageColor);
    }
    // Index 3 here is log type 9, since the application names start at type 6.
    ASSERT_EQ(kAppLogTypeCount, 17u);
    EXPECT_EQ(kAppLogTypeNames[3], "Sent (offline)");
}

TEST_F(LogStreamTest, TypeColumnPadding)
{
    {
        // The inner block ends this stream before builtInOnly is constructed below; two at once
        // would throw.
        auto stream = MakeStream();
        // The widest name is "Interface Failure" (17): width 29.
        const struct
        {
            const char* name;
            int padding;
        } cases[] = {
            { "Error", 27 },
            { "Interface Failure", 15 },
            { "", 32 },
            { "\xC3\x84rger", 27 }, // five characters in six bytes
            { "a name far longer than the widest type name", 1 },
        };
        // The padding is the widest name plus 12 plus 3, less the name's length in characters, and
        // at least 1. With 17 as the widest, "Error" gives 32 - 5 = 27 and the empty name 32,
        // while the overlong name would go negative and gets 1.
        for (const auto& c : cases)
            EXPECT_EQ(CLogStream::GetTypeColumnPadding(c.name), c.padding) << c.name;
    }
    // A stream with no application names: the widest is "Error (client)" (14).
    CLogStream builtInOnly(nullptr, 0);
    EXPECT_EQ(CLogStream::GetTypeColumnPadding("Error"), 14 + 12 + 3 - 5);
}

// ---- guards ---------------------------------------------------------------------------------

TEST_F(LogStreamTest, AnErrorWhilePostingAnErrorLineIsDropped)
{
    auto stream = MakeStream();
    int nested = 0;
    // Logs from inside the posting of an error line. The counter limits this to one attempt, so
    // the test would still end if the nested line were let through.
    mWindow.onEntry = [&](const CXmlDict& entry) {
        if (entry.GetValue("Type") == "2" && nested++ == 0)
            LogErrorF("nested %d", nested);
    };
    LogError("outer");
    EXPECT_EQ(mConsole.lines, (std::vector<std::string> { "outer" }));
    EXPECT_EQ(mWindow.Messages(), (std::vector<std::string> { "outer" }));

    // A window that throws: the call returns normally and the guard is clear again.
    mWindow.onEntry = [](const CXmlDict&) { ThrowError(kInternalError, "window gone"); };
    // The callback throws before the entry is stored, so neither "lost" nor "lost too" appears in
    // the final list. "after" does appear, which shows that the guard was released on the way out.
    EXPECT_NO_THROW(LogError("lost"));
    EXPECT_NO_THROW(LogMessage("lost too"));
    EXPECT_NO_THROW(LogHexDump("x", 1));
    mWindow.onEntry = nullptr;
    LogError("after");
    EXPECT_EQ(mWindow.Messages(), (std::vector<std::string> { "outer", "after" }));
}

TEST_F(LogStreamTest, ManyThreadsLog)
{
    auto stream = MakeStream();
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                LogErrorF("thread %d line %d", t, i);
                LogMessage("m");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Four threads with 300 rounds give 1200 error lines on the console. The window also gets the
    // messages, so it holds 2400.
    EXPECT_EQ(mConsole.lines.size(), size_t(kThreads * kLines));
    EXPECT_EQ(mWindow.entries.size(), size_t(2 * kThreads * kLines));
}

// ---- the server's event log -----------------------------------------------------------------

class CRecordingSender : public IServerLogSender
{
public:
    bool IsConnectedToServer() override { return connected; }
    void SendServerCommand(const CCString& command, const CXmlDict& data, uint32_t timeoutMs) override
    {
        // Throws before anything is recorded, so a failed send leaves the three vectors untouched.
        if (fail)
            ThrowError(kSocketError, "gone");
        commands.push_back(command.GetStdString());
        CXmlContainer copy(data);
        copy.DetachDeep(true);
        payloads.push_back(copy);
        timeouts.push_back(timeoutMs);
    }
    bool connected = false;
    bool fail = false;
    std::vector<std::string> commands;
    std::vector<CXmlContainer> payloads;
    std::vector<uint32_t> timeouts;
};

TEST_F(LogStreamTest, WriteLogWhileNotConnectedKeepsOnlyErrorsLocally)
{
    auto stream = MakeStream();
    CRecordingSender sender; // registered but not connected
    // No sender at all and a sender that is not connected must lead to the same local result.
    IServerLogSender* const senders[] = { nullptr, &sender };
    for (IServerLogSender* registered : senders) {
        mConsole.lines.clear();
        SetServerLogSender(registered);
        WriteLog(kLogTypeDebug, "Debug", "dropped");
        WriteLog(kLogTypeApplication, "Application", "dropped too");
        // Error types survive as "type name - message", and the percent signs in the message must
        // come through as plain text. The debug and application lines before them are dropped.
        WriteLog(kLogTypeError, "Error", "disk full %s%n");
        WriteLog(kLogTypeErrorClient, "Error (client)", "bad");
        const std::vector<std::string> expected { "Error - disk full %s%n", "Error (client) - bad" };
        EXPECT_EQ(mConsole.lines, expected);
    }
    EXPECT_TRUE(sender.commands.empty());
    // The sender is a local object and the fixture does not unregister it, so the global pointer
    // must be cleared before the test returns.
    SetServerLogSender(nullptr);
}

TEST_F(LogStreamTest, WriteLogWhileConnectedSendsTheCommand)
{
    CRecordingSender sender;
    sender.connected = true;
    SetServerLogSender(&sender);
    // An element number of 0 leaves its key out, and the others keep their position: 12, 0, 34, 0
    // yields ElemId1 and ElemId3.
    WriteLog(16, "Interface Failure", "no PLM", 12, 0, 34, 0);
    WriteLog(kLogTypeDebug, "Debug", "plain");
    ASSERT_EQ(sender.commands, (std::vector<std::string> { "WriteLog", "WriteLog" }));
    EXPECT_EQ(sender.timeouts, (std::vector<uint32_t> { 10000, 10000 }));

    const CXmlDict& data = sender.payloads[0].GetDict();
    EXPECT_EQ(sender.payloads[0].GetName(), "Data");
    EXPECT_EQ(data.Get("Type").GetType(), kXmlInteger);
    EXPECT_EQ(data.GetValue("Type"), "16");
    EXPECT_EQ(data.GetValue("TypeStr"), "Interface Failure");
    EXPECT_EQ(data.GetValue("Message"), "no PLM");
    EXPECT_EQ(data.GetValue("ElemId1"), "12");
    EXPECT_EQ(data.GetValue("ElemId3"), "34");
    EXPECT_FALSE(data.HasKey("ElemId2"));
    EXPECT_FALSE(data.HasKey("ElemId4"));
    // Without element numbers just Type, TypeStr and Message remain.
    EXPECT_EQ(sender.payloads[1].GetDict().GetSize(), 3u);

    // From here the sender throws a CCError, which WriteLog must swallow, since a caller that is
    // merely logging is not prepared for it.
    sender.fail = true;
    EXPECT_NO_THROW(WriteLog(kLogTypeError, "Error", "x"));
    SetServerLogSender(nullptr);
    EXPECT_TRUE(mConsole.lines.empty()); // sent, or failed to send: never local
}

} // namespace
