// The event log window: how entries are laid out and coloured, trimming,
// the tick's time budget, clearing, the locks it shares with logging, and,
// against the test server, the history request and the "LogStream"
// subscription's place in the synchronisation, and the context menu that goes
// with the window.

#include "foundation/AppLogTypes.h"
#include "foundation/LogStream.h"
#include "foundation/LogWindowHook.h"
#include "foundation/Mutex.h"
#include "foundation/TimeMgr.h"
#include "platform/QtRunLoop.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/LogView.h"
#include "ui/shell/LogWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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
    CLogView& View() const { return *window->GetController().logView(); }
    std::string Text() const { return View().PlainText().toStdString(); }
    // The colour and weight of a character; black and regular where no run is.
    struct SFormat
    {
        QColor color;
        bool bold = false;
    };
    SFormat FormatAt(std::size_t line, std::size_t column) const
    {
        const CLogView::SRun* run = View().RunAt(line, static_cast<int>(column));
        EXPECT_NE(run, nullptr) << "line " << line << ", column " << column;
        return run ? SFormat { QColor(run->color), run->bold } : SFormat {};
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
    // An empty line, the time, then the entry's own line.
    ASSERT_EQ(View().LineCount(), 3u);
    const std::size_t timeLine = 1, line = 2;
    const std::string text = View().LineText(line).toStdString();
    const std::size_t type = text.find("Trigger");
    const std::size_t message = text.find("Porch");
    EXPECT_TRUE(FormatAt(timeLine, 0).bold);
    EXPECT_EQ(FormatAt(timeLine, 0).color, QColor(0, 0, 0));
    EXPECT_EQ(FormatAt(line, type).color, QColor(0xD9, 0x00, 0x0D));
    EXPECT_FALSE(FormatAt(line, type).bold);
    EXPECT_EQ(FormatAt(line, message).color, QColor(0x00, 0x80, 0x40));
    EXPECT_EQ(FormatAt(line, type - 1).color, QColor(0, 0, 0)); // the indent
}

TEST_F(LogWindowTest, AnEntryWithoutColoursIsBlackOnAWhitePageWhateverTheTheme)
{
    // A dark desktop theme: light text on a dark page.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    EXPECT_EQ(View().palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(View().viewport()->palette().color(QPalette::Base), QColor(Qt::white));
    QApplication::setPalette(saved);

    CXmlDict entry("LogEntry");
    entry["Type"].SetLong(17);
    entry["TypeStr"].SetString(CLogStream::GetTypeName(17));
    entry["Message"].SetString(CCString("Porch fired"));
    Queue(entry);
    DrainQueue();
    const std::string text = View().LineText(0).toStdString();
    EXPECT_EQ(FormatAt(0, text.find("Trigger")).color, QColor(0, 0, 0));
    EXPECT_EQ(FormatAt(0, text.find("Porch")).color, QColor(0, 0, 0));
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
    EXPECT_EQ(View().LineCount(), 7500u);
    EXPECT_EQ(View().LineText(7499).toStdString(), "   line 7500");
    // One more: still 7,500, and the oldest has gone.
    Queue(Entry(0, "line 7501"));
    DrainQueue();
    EXPECT_EQ(window->GetShownEntryCount(), CQtLogWindow::kMaxShownEntries);
    EXPECT_EQ(Text().rfind("   line 2\n", 0), 0u);
    EXPECT_EQ(View().LineText(7499).toStdString(), "   line 7501");
}

// An entry's lines (three with a time stamp) go together.
TEST_F(LogWindowTest, TrimmingTakesWholeEntries)
{
    for (int i = 0; i < 7502; ++i)
        Queue(Entry(0, "entry " + std::to_string(i), i % 2 == 0, 756864000));
    DrainQueue();
    EXPECT_EQ(window->GetShownEntryCount(), CQtLogWindow::kMaxShownEntries);
    // Entries 2 to 7,501: half of them with a time stamp, entry 2 first.
    EXPECT_EQ(View().LineCount(), 3750u * 3 + 3750u);
    EXPECT_EQ(View().LineText(0).toStdString(), "");
    EXPECT_EQ(View().LineText(2).toStdString(), "   entry 2");
    EXPECT_EQ(View().LineText(View().LineCount() - 1).toStdString(), "   entry 7501");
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

// A reader at the end, or within 15 points of it, follows new lines; one
// who scrolled further up stays put.
TEST_F(LogWindowTest, OnlyAReaderAtTheEndFollowsNewLines)
{
    window->ShowWindow();
    for (int i = 0; i < 300; ++i)
        Queue(Entry(0, "line " + std::to_string(i)));
    DrainQueue();
    QScrollBar* bar = View().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int row = View().RowHeight();
    ASSERT_GT(3 * row, CLogView::kFollowSlack);
    struct Case
    {
        const char* name;
        int fromEnd; // where the reader is, in points above the end
        bool follows;
    } cases[] = { { "at the end", 0, true }, { "within the slack", CLogView::kFollowSlack, true },
        { "a few lines up", 3 * row, false }, { "at the top", -1, false } };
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

// Text the fixed-pitch font has no glyphs for is drawn in another font;
// tabs line up at every eighth column.
TEST_F(LogWindowTest, AnyTextIsShown)
{
    window->ShowWindow();
    const std::string utf8 = "K\xC3\xBC"
                             "che \xE2\x86\x92 \xE6\x97\xA5\xE6\x9C\xAC"; // "Küche → 日本"
    Queue(Entry(0, utf8 + "\tend\r"));
    DrainQueue();
    EXPECT_FALSE(View().grab().isNull());
    // The tab at column 13 reaches 16.
    EXPECT_EQ(View().LineText(0), QString::fromStdString("   " + utf8 + "   end"));
}

// Lines do not wrap: the sideways range follows the widest line shown.
TEST_F(LogWindowTest, TheSidewaysRangeFollowsTheWidestLine)
{
    window->ShowWindow();
    QScrollBar* bar = View().horizontalScrollBar();
    Queue(Entry(0, std::string(400, 'x')));
    Queue(Entry(0, std::string(300, 'x')));
    DrainQueue();
    const int widest = bar->maximum();
    EXPECT_GT(widest, 0);
    EXPECT_EQ(View().LineCount(), 2u);
    // The widest goes: the range shrinks to the next one, then to none.
    for (int i = 0; i < 7499; ++i)
        Queue(Entry(0, "short"));
    DrainQueue();
    EXPECT_EQ(View().LineText(0).size(), 3 + 300);
    EXPECT_LT(bar->maximum(), widest);
    EXPECT_GT(bar->maximum(), 0);
    Queue(Entry(0, "short"));
    DrainQueue();
    EXPECT_EQ(bar->maximum(), 0);
}

// When the oldest lines go, a reader who scrolled up keeps the same lines in
// sight and their selection; a reader at the end still follows.
TEST_F(LogWindowTest, TrimmingKeepsTheReadersPlace)
{
    window->ShowWindow();
    for (int i = 0; i < 7500; ++i)
        Queue(Entry(0, "line " + std::to_string(i)));
    DrainQueue();
    QScrollBar* bar = View().verticalScrollBar();
    const int row = View().RowHeight();
    bar->setValue(5000 * row);
    const std::string inSight = View().LineText(static_cast<std::size_t>(bar->value() / row)).toStdString();
    View().SelectLines(5001, 5002);
    for (int i = 0; i < 40; ++i)
        Queue(Entry(0, "more"));
    DrainQueue();
    EXPECT_EQ(View().LineText(static_cast<std::size_t>(bar->value() / row)).toStdString(), inSight);
    EXPECT_EQ(View().SelectedText().toStdString(), "   line 5001\n   line 5002");

    View().ScrollToEnd();
    for (int i = 0; i < 40; ++i)
        Queue(Entry(0, "more"));
    DrainQueue();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Text is selected by mouse and by Shift with the keys, and copied as plain
// text.
TEST_F(LogWindowTest, SelectedTextIsCopiedAsPlainText)
{
    window->ShowWindow();
    Queue(Entry(17, "Porch fired", true, 756864000));
    for (int i = 0; i < 3; ++i)
        Queue(Entry(0, "line " + std::to_string(i)));
    DrainQueue();
    CLogView& view = View();
    view.setFocus();
    const std::string stamp = CTimeMgr().DateTimeText(756864000).GetStdString();
    const std::string typed
        = "   Trigger" + Spaces(CLogStream::GetTypeColumnPadding(CCString("Trigger"))) + "Porch fired";
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A quarter into a character of a row of regular text (the text starts a
    // few points in), or the row's right edge.
    const qreal advance = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('M'));
    const auto at = [&](int row, int column) {
        return QPoint(column < 0 ? view.viewport()->width() - 1 : qRound(4 + (column + 0.25) * advance),
            row * view.RowHeight() + view.RowHeight() / 2);
    };
    const auto key = [&](Qt::Key k) { QTest::keyClick(&view, k, Qt::ShiftModifier); };
    struct Case
    {
        const char* name;
        std::function<void()> select;
        std::string copied;
    } cases[] = {
        { "Ctrl+A", [&] { QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier); },
            "\n" + stamp + "\n" + typed + "\n   line 0\n   line 1\n   line 2" },
        { "a click at a line's start, then Shift with Down",
            [&] {
                QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(1, 0));
                key(Qt::Key_Down);
            },
            stamp + "\n" },
        { "then Shift with End", [&] { key(Qt::Key_End); },
            stamp + "\n" + typed + "\n   line 0\n   line 1\n   line 2" },
        { "then Shift with Left", [&] { key(Qt::Key_Left); },
            stamp + "\n" + typed + "\n   line 0\n   line 1\n   line " },
        { "a drag from a column to the end of the next line",
            [&] {
                QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at(3, 3));
                QMouseEvent move(QEvent::MouseMove, at(4, -1), view.viewport()->mapToGlobal(at(4, -1)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(view.viewport(), &move);
                QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at(4, -1));
            },
            "line 0\n   line 1" },
        { "then Shift with a click",
            [&] { QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(5, 4)); },
            "line 0\n   line 1\n   l" },
        { "a double click takes the line",
            [&] { QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at(5, 5)); }, "   line 2" },
        { "Shift with Right, without a click, starts at the top",
            [&] {
                view.ClearSelection();
                window->ResetLog(false);
                Queue(Entry(0, "again"));
                DrainQueue();
                key(Qt::Key_Right);
                key(Qt::Key_Right);
            },
            "  " },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->clear();
        c.select();
        EXPECT_FALSE(view.grab().isNull()); // the selection drawn
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text().toStdString(), c.copied);
    }
    // Reached by Tab, and named for assistive tools.
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(view.accessibleName().isEmpty());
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

// Assistive tools read the lines and the selection as one text.
TEST_F(LogWindowTest, AssistiveToolsReadTheText)
{
    for (int i = 0; i < 3; ++i)
        Queue(Entry(0, "line " + std::to_string(i)));
    DrainQueue();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&View());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "Event log");
    EXPECT_TRUE(accessible->state().readOnly);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), View().PlainText().size());
    EXPECT_EQ(text->text(0, text->characterCount()), View().PlainText());
    View().SelectLines(1, 1);
    int start = 0, end = 0;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end).toStdString(), "   line 1");
    text->setSelection(0, 3, 10);
    EXPECT_EQ(View().SelectedText().toStdString(), "line 0\n");
}

TEST_F(LogWindowTest, KeysScrollTheView)
{
    window->ShowWindow();
    for (int i = 0; i < 300; ++i)
        Queue(Entry(0, "line " + std::to_string(i)));
    DrainQueue();
    CLogView& view = View();
    QScrollBar* bar = view.verticalScrollBar();
    const int row = view.RowHeight();
    struct Case
    {
        Qt::Key key;
        int from;
        int to; // a value below 0 counts from the end
    } cases[] = {
        { Qt::Key_Home, -1, 0 },
        { Qt::Key_End, 0, -1 },
        { Qt::Key_Down, 0, row },
        { Qt::Key_Up, 2 * row, row },
        { Qt::Key_PageDown, 0, bar->pageStep() },
        { Qt::Key_PageUp, 3 * bar->pageStep(), 2 * bar->pageStep() },
    };
    const auto value = [&](int v) { return v < 0 ? bar->maximum() : v; };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        bar->setValue(value(c.from));
        QTest::keyClick(&view, c.key);
        EXPECT_EQ(bar->value(), value(c.to));
    }
    EXPECT_FALSE(view.HasSelection());
}

// ---- against the test server ----------------------------------------------------------------

class LogWindowWireTest : public ui_test::UiFixture
{
protected:
    CQtLogWindow* Window() { return dynamic_cast<CQtLogWindow*>(app->GetEdge()->GetLogWindow()); }
    std::string ShownText() { return Window()->GetController().logView()->PlainText().toStdString(); }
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

// The connection ends while the view's context menu is open: the window goes,
// and the menu with it, freed once.
TEST_F(LogWindowWireTest, TheContextMenuGoesWithTheWindowWhenTheConnectionEnds)
{
    app_test::WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    ASSERT_NE(Window(), nullptr);
    CLogView* view = Window()->GetController().logView();
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        shown = true;
        server->CloseConnection();
        EXPECT_TRUE(ui_test::RunUntil([&] { return Window() == nullptr; }, 5s));
        if (menu)
            menu->close();
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &event);
    EXPECT_TRUE(ui_test::RunUntil([&] { return shown; }, 5s));
    EXPECT_EQ(Window(), nullptr);
}

} // namespace
