// The event log window: how entries are laid out and coloured, trimming,
// the tick's time budget, clearing, the locks it shares with logging, and,
// against the test server, the history request and the "LogStream"
// subscription's place in the synchronisation.

#include "foundation/AppLogTypes.h"
#include "foundation/LogStream.h"
#include "foundation/LogWindowHook.h"
#include "foundation/Mutex.h"
#include "foundation/TimeMgr.h"
#include "platform/QtRunLoop.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/LogWindow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

CXmlDict Entry(std::uint16_t type, const std::string& message, bool timeStamp = false, std::uint64_t time = 0)
{
    CXmlDict entry("LogEntry");
    entry["ShowTimeStamp"].SetBool(timeStamp);
    entry["TimeCount"].SetULong(time);
    entry["Type"].SetLong(type);
    entry["TypeStr"].SetString(CLogStream::GetTypeName(type));
    entry["TypeColor"].SetRgbColor(0xD9, 0x00, 0x0D);
    entry["Message"].SetString(CCString(message));
    entry["MessageColor"].SetRgbColor(0x00, 0x80, 0x40);
    return entry;
}

std::string Spaces(int count)
{
    return std::string(static_cast<std::size_t>(count), ' ');
}

// A window of its own: the main loop, a main-thread queue for its handler,
// and the log stream with the application's types.
class LogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallQtRunLoop();
        main = std::make_unique<elemtest::CTestMain>();
        stream = std::make_unique<CLogStream>(kAppLogTypeNames, kAppLogTypeCount);
        window = std::make_unique<CQtLogWindow>();
        window->SetClock([] { return std::int64_t(0); });
    }
    void TearDown() override
    {
        window.reset();
        stream.reset();
        main.reset();
        UninstallQtRunLoop();
    }

    void Queue(const CXmlDict& entry) { window->QueueEntry(entry); }
    void DrainQueue()
    {
        while (window->GetPendingCount() > 0)
            window->RunTick();
    }
    std::string Text() const { return window->GetController().textView()->toPlainText().toStdString(); }
    QTextCharFormat FormatAt(int position) const
    {
        QTextCursor cursor(window->GetController().textView()->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }

    std::unique_ptr<elemtest::CTestMain> main;
    std::unique_ptr<CLogStream> stream;
    std::unique_ptr<CQtLogWindow> window;
};

TEST_F(LogWindowTest, EntriesAreLaidOutByTypeAndTimeStamp)
{
    const std::string longType(80, 'T');
    CXmlDict unknownType = Entry(30, "odd");
    unknownType["TypeStr"].SetString(CCString(longType));
    const std::string stamp = CTimeMgr().DateTimeText(756864000).GetStdString();
    const std::string trigger = "Trigger";
    struct Case
    {
        const char* name;
        CXmlDict entry;
        std::string text;
    } cases[] = {
        { "application type: indent, then the message", Entry(0, "hello"), "   hello\n" },
        { "a type column padded to line up", Entry(17, "Porch fired"),
            "   Trigger" + Spaces(CLogStream::GetTypeColumnPadding(CCString(trigger))) + "Porch fired\n" },
        { "a time stamp: an empty line, the time, the indented line",
            Entry(0, "from history", true, 756864000), "\n" + stamp + "\n   from history\n" },
        { "a name longer than every registered one gets one space", unknownType,
            "   " + longType + " odd\n" },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->ResetLog(false);
        Queue(c.entry);
        DrainQueue();
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(LogWindowTest, ColoursComeFromTheEntryAndTheTimeIsBold)
{
    Queue(Entry(17, "Porch fired", true, 756864000));
    DrainQueue();
    const std::string text = Text();
    const int time = 1;
    const int type = static_cast<int>(text.find("Trigger"));
    const int message = static_cast<int>(text.find("Porch"));
    EXPECT_TRUE(FormatAt(time).font().bold());
    EXPECT_EQ(FormatAt(time).foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(FormatAt(type).foreground().color(), QColor(0xD9, 0x00, 0x0D));
    EXPECT_FALSE(FormatAt(type).font().bold());
    EXPECT_EQ(FormatAt(message).foreground().color(), QColor(0x00, 0x80, 0x40));
    EXPECT_EQ(FormatAt(type - 1).foreground().color(), QColor(0, 0, 0)); // the indent
}

TEST_F(LogWindowTest, TheViewKeepsTheNewest7500Entries)
{
    for (int i = 0; i < 7501; ++i)
        Queue(Entry(0, "line " + std::to_string(i)));
    DrainQueue();
    EXPECT_EQ(window->GetShownEntryCount(), CQtLogWindow::kMaxShownEntries);
    const std::string text = Text();
    EXPECT_EQ(text.rfind("   line 1\n", 0), 0u) << text.substr(0, 40);
    EXPECT_EQ(text.find("line 0\n"), std::string::npos);
    EXPECT_EQ(window->GetController().textView()->document()->blockCount(), 7501); // and the empty last line
    // One more: still 7,500, and the oldest has gone.
    Queue(Entry(0, "line 7501"));
    DrainQueue();
    EXPECT_EQ(window->GetShownEntryCount(), CQtLogWindow::kMaxShownEntries);
    EXPECT_EQ(Text().rfind("   line 2\n", 0), 0u);
}

// A tick writes until its 150 ms are spent, but always one entry.
TEST_F(LogWindowTest, ATickStopsAtItsTimeBudget)
{
    struct Case
    {
        std::int64_t stepMs; // how far the clock moves each time it is read
        std::size_t shownAfterOneTick;
    } cases[] = { { 0, 40 }, { 10, 16 }, { 200, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepMs);
        window->ResetLog(false);
        DrainQueue();
        window->RunTick();
        auto now = std::make_shared<std::int64_t>(0);
        window->SetClock([now, step = c.stepMs] { return *now += step; });
        for (int i = 0; i < 40; ++i)
            Queue(Entry(0, "entry"));
        window->RunTick();
        EXPECT_EQ(window->GetShownEntryCount(), c.shownAfterOneTick);
        window->SetClock([] { return std::int64_t(0); });
        DrainQueue();
        EXPECT_EQ(window->GetShownEntryCount(), 40u);
    }
}

TEST_F(LogWindowTest, ClearEmptiesTheViewButKeepsPendingEntries)
{
    for (int i = 0; i < 5; ++i)
        Queue(Entry(0, "old"));
    DrainQueue();
    for (int i = 0; i < 10; ++i)
        Queue(Entry(0, "new " + std::to_string(i)));
    window->GetController().clearLog();
    DrainQueue();
    window->RunTick();
    EXPECT_EQ(window->GetShownEntryCount(), 10u);
    EXPECT_EQ(Text().find("old"), std::string::npos);
    EXPECT_EQ(Text().rfind("   new 0\n", 0), 0u);
}

// A reader at the end follows new lines; one who scrolled up stays put.
TEST_F(LogWindowTest, OnlyAReaderAtTheEndFollowsNewLines)
{
    window->ShowWindow();
    for (int i = 0; i < 300; ++i)
        Queue(Entry(0, "line " + std::to_string(i)));
    DrainQueue();
    QScrollBar* bar = window->GetController().textView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    struct Case
    {
        const char* name;
        int fromEnd; // where the reader is, below the end
        bool follows;
    } cases[] = { { "at the end", 0, true }, { "a few lines up", 3, false }, { "at the top", -1, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.fromEnd < 0 ? 0 : bar->maximum() - c.fromEnd);
        const int before = bar->value();
        for (int i = 0; i < 30; ++i)
            Queue(Entry(0, "more"));
        DrainQueue();
        if (c.follows)
            EXPECT_EQ(bar->value(), bar->maximum());
        else
            EXPECT_EQ(bar->value(), before);
    }
}

TEST_F(LogWindowTest, LocalLogLinesReachTheWindowUntilItGoes)
{
    LogMessage(CCString("a local line"));
    DrainQueue();
    EXPECT_NE(Text().find("   a local line\n"), std::string::npos);
    EXPECT_EQ(CQtLogWindow::GetInstance(), window.get());
    EXPECT_THROW(CQtLogWindow(), CCError);

    window.reset();
    EXPECT_EQ(CQtLogWindow::GetInstance(), nullptr);
    LogMessage(CCString("nobody hears this")); // no window: dropped, no crash
}

// A thread that logs holds the log lock while it queues into the window; the
// tick needs the log lock too (the type column's padding). The tick must not
// hold the window's lock meanwhile, or the two wait for each other.
TEST_F(LogWindowTest, AThreadLoggingDuringATickIsNotBlockedByIt)
{
    Queue(Entry(17, "needs the padding"));
    std::atomic<bool> holding { false };
    std::atomic<bool> queuedInTime { false };
    const CXmlDict fromThread = Entry(0, "from the thread");
    std::thread logger([&] {
        StAcquireMutex hold(GetLogLock());
        holding = true;
        std::this_thread::sleep_for(100ms); // the tick is now waiting for the log lock
        auto queued = std::async(std::launch::async, [&] { window->QueueEntry(fromThread); });
        queuedInTime = queued.wait_for(2s) == std::future_status::ready;
        hold.Release();
        queued.wait();
    });
    while (!holding)
        std::this_thread::yield();
    window->RunTick();
    logger.join();
    EXPECT_TRUE(queuedInTime);
    DrainQueue();
    EXPECT_NE(Text().find("from the thread"), std::string::npos);
}

// Lines logged on other threads while windows come and go: none is queued
// into a window being destroyed (the sanitizer tells).
TEST_F(LogWindowTest, WindowsComeAndGoWhileOtherThreadsLog)
{
    std::atomic<bool> stop { false };
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t)
        loggers.emplace_back([&] {
            while (!stop)
                LogMessage(CCString("busy thread"));
        });
    for (int round = 0; round < 20; ++round) {
        window.reset();
        window = std::make_unique<CQtLogWindow>();
        GetMainRunLoop()->RunFor(5);
    }
    stop = true;
    for (std::thread& t : loggers)
        t.join();
    window->SetClock([] { return std::int64_t(0); });
    DrainQueue();
    EXPECT_NE(Text().find("busy thread"), std::string::npos);
}

// ---- against the test server ----------------------------------------------------------------

class LogWindowWireTest : public ui_test::UiFixture
{
protected:
    CQtLogWindow* Window() { return dynamic_cast<CQtLogWindow*>(app->GetEdge()->GetLogWindow()); }
    std::string ShownText() { return Window()->GetController().textView()->toPlainText().toStdString(); }
};

TEST_F(LogWindowWireTest, SynchronisingSubscribesAndLoadsTheHistory)
{
    CXmlVector history("Data");
    for (const char* line : { "first from history", "second from history" }) {
        CXmlDict entry = Entry(0, line, true, 756864000);
        entry.SetName(CCString("Entry"));
        history.Append(CXmlContainer(entry));
    }
    app_test::WriteRemoteSettings(StartServer());
    server->ScriptReply("GetLogHistory", fakeserver::CFakeReply::Data(CXmlContainer(history)));
    Launch();
    ASSERT_TRUE(WaitForSync());
    ASSERT_NE(Window(), nullptr);

    const auto packets = server->GetPackets();
    std::size_t lastFullLoad = 0, subscription = 0, databaseName = 0;
    for (const auto& packet : packets) {
        if (packet.name == "GetFolderList")
            lastFullLoad = packet.index;
        if (packet.name == "SubscribeToServerBroadcasts"
            && packet.bytes.find(">LogStream<") != std::string::npos)
            subscription = packet.index;
        if (packet.name == "GetDatabaseName" && databaseName == 0)
            databaseName = packet.index;
    }
    ASSERT_NE(subscription, 0u);
    EXPECT_LT(lastFullLoad, subscription);
    EXPECT_LT(subscription, databaseName);
    EXPECT_EQ(packets[subscription].bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">SubscribeToServerBroadcasts</Name><Data type=\"vector\"><Item "
        "type=\"string\">LogStream</Item></Data></Packet>");

    EXPECT_EQ(server->WaitForPacket("GetLogHistory", 1s)->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">GetLogHistory</Name><Data type=\"dict\"><LineCount "
        "type=\"integer\">500</LineCount><ReturnList type=\"bool\">true</ReturnList><ShowTimeStamp "
        "type=\"bool\">true</ShowTimeStamp></Data></Packet>");
    ASSERT_TRUE(
        app_test::RunUntil([&] { return ShownText().find("second from history") != std::string::npos; }));
    EXPECT_LT(ShownText().find("first from history"), ShownText().find("second from history"));

    // A new synchronisation's reset drops what was still waiting and starts
    // the view afresh with the history.
    for (int i = 0; i < 3; ++i)
        Window()->QueueEntry(Entry(0, "stale"));
    Window()->ResetLog(true);
    ASSERT_TRUE(app_test::RunUntil([&] { return Window()->GetPendingCount() == 0; }));
    app_test::RunFor(100ms);
    EXPECT_EQ(ShownText().find("stale"), std::string::npos);
    EXPECT_EQ(ShownText().find("first from history"), 1 + CTimeMgr().DateTimeText(756864000).GetLength() + 4);
    EXPECT_EQ(Window()->GetShownEntryCount(), 2u);

    // The server's live lines follow.
    server->SendBroadcast("LogStream", CXmlContainer(Entry(17, "Porch light fired")));
    ASSERT_TRUE(
        app_test::RunUntil([&] { return ShownText().find("Porch light fired") != std::string::npos; }));
}

// The test server listens on loopback: the server's own computer.
TEST_F(LogWindowWireTest, ShowFolderAsksTheLocalServer)
{
    app_test::WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    ASSERT_NE(Window(), nullptr);
    Window()->GetController().folderButton()->click();
    const auto sent = server->WaitForPacket("ShowLogFolder", 5s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">ShowLogFolder</Name><Data type=\"string\"></Data></Packet>");
    EXPECT_TRUE(alerts.Alerts().empty());
}

} // namespace
