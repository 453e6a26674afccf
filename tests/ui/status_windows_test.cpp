// The connection-status window and the server-busy panel: their keys for
// every connection state, the reconnect after wake, the busy state from the
// server's broadcast, and the cancel request on the wire.

#include "client/ClientMgr.h"
#include "foundation/CCError.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/ServerBusyWindow.h"
#include "ui/shell/SleepWatcher.h"
#include "ui/kit/WindowPlacement.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

class StatusWindowsTest : public UiFixture
{
protected:
    // A launched client (so the string table is there) that was never told
    // a server: the first launch.
    void LaunchAlone()
    {
        StartServer();
        Launch();
        ASSERT_TRUE(RunUntil([&] { return StatusWindow() && StatusWindow()->GetWindow()->isVisible(); }));
    }

    static std::string Text(const char* key) { return CAppCore::GetString(key).GetStdString(); }
};

TEST_F(StatusWindowsTest, CancelGivesUpAConnectionTheServerNeverAnswers)
{
    // A server that takes the connection and never says a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    app_test::WriteRemoteSettings(ntohs(address.sin_port));
    Launch();

    ConnStatusWindowController& status = StatusWindow()->GetController();
    ASSERT_TRUE(RunUntil([&] { return status.waitingForConnResponse(); }));
    RunFor(300ms);
    ASSERT_EQ(status.lastConnState(), kConnStateConnecting);
    EXPECT_FALSE(status.cancelButton()->isHidden());
    EXPECT_FALSE(status.connectToRemoteButton()->isEnabled());

    status.cancelButton()->click();
    EXPECT_TRUE(RunUntil([&] { return status.lastConnState() == kConnStateClosed; }));
    EXPECT_FALSE(status.waitingForConnResponse());
    EXPECT_TRUE(status.cancelButton()->isHidden());
    EXPECT_TRUE(status.connectToRemoteButton()->isEnabled());
    EXPECT_FALSE(CAppCore::IsConnected());
    ::close(listener);
}

TEST_F(StatusWindowsTest, EachConnectionStateSetsTheKeysAndShowsTheWindowOrNot)
{
    LaunchAlone();
    const std::string lost = Text("ConnState_LostConnection");
    struct Case
    {
        int code;
        const char* textKey; // null: the text stays
        bool good;
        bool waitingForAny;
        bool waitingForConn;
        bool broughtForward;
    };
    // Each case starts from a lost connection whose window was put away.
    const std::vector<Case> cases {
        { 0, "ConnState_WaitingForUser", false, false, false, true },
        { 2, "ConnState_Connecting", false, true, true, true },
        { 3, nullptr, true, false, false, false },
        { 4, "ConnState_ConnectionClosed", false, false, false, true },
        { 5, nullptr, false, false, false, false },
        { 6, "ConnState_FailedToConnect", false, false, false, true },
        { 7, "ConnState_LostHeartbeat", false, true, false, true },
        { 8, nullptr, true, false, false, false },
        { 9, "ConnState_LostConnection", false, false, false, true },
        { 12, nullptr, false, false, false, false },
        { -1, nullptr, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CQtConnStatusWindow owner([] {}, [] {});
        ConnStatusWindowController& w = owner.GetController();
        owner.HandleConnStatusChange(kConnStateConnectionLost);
        ASSERT_TRUE(w.window()->isVisible());
        w.window()->hide();

        owner.HandleConnStatusChange(c.code);
        EXPECT_EQ(w.ValueForKey("lastConnState").toInt(), c.code);
        EXPECT_EQ(owner.GetLastState(), c.code);
        EXPECT_EQ(owner.GetStatusText().GetStdString(), c.textKey ? Text(c.textKey) : lost);
        EXPECT_EQ(w.statusLabel()->text().toStdString(), c.textKey ? Text(c.textKey) : lost);
        EXPECT_EQ(w.ValueForKey("connectionGood").toBool(), c.good);
        EXPECT_EQ(w.ValueForKey("waitingForAnyResponse").toBool(), c.waitingForAny);
        EXPECT_EQ(w.ValueForKey("waitingForConnResponse").toBool(), c.waitingForConn);
        EXPECT_EQ(w.window()->isVisible(), c.broughtForward);
        // The widgets follow the keys.
        EXPECT_EQ(w.progressIndicator()->isHidden(), !c.waitingForAny);
        EXPECT_EQ(w.serverSettingsButton()->isEnabled(), !c.waitingForConn);
        EXPECT_EQ(w.connectToRemoteButton()->isEnabled(), !c.waitingForConn);
    }

    // A good connection puts a shown window away; its last text stays.
    CQtConnStatusWindow owner([] {}, [] {});
    owner.HandleConnStatusChange(kConnStateConnecting);
    ASSERT_TRUE(owner.GetWindow()->isVisible());
    owner.HandleConnStatusChange(kConnStateConnected);
    EXPECT_FALSE(owner.GetWindow()->isVisible());
    EXPECT_EQ(owner.GetStatusText().GetStdString(), Text("ConnState_Connecting"));
    EXPECT_EQ(kit_test::InaccessibleControls(owner.GetWindow()), std::vector<std::string>());
}

// The window opens in one steady place, the middle of the screen, and where the
// user puts it, it stays for the next state it shows.
TEST_F(StatusWindowsTest, TheWindowOpensInTheMiddleOfTheScreenAndStaysWhereMoved)
{
    LaunchAlone();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (int code : { kConnStateConnecting, kConnStateConnectionLost }) {
        SCOPED_TRACE(code);
        CQtConnStatusWindow owner([] {}, [] {});
        owner.HandleConnStatusChange(code);
        QWidget* window = owner.GetWindow();
        ASSERT_TRUE(window->isVisible());
        const QPoint centre = window->frameGeometry().center();
        EXPECT_LE(std::abs(centre.x() - area.center().x()), 2);
        EXPECT_LE(std::abs(centre.y() - area.center().y()), kAssumedTitleBarHeight);

        window->move(area.topLeft() + QPoint(30, 60));
        const QPoint moved = window->pos();
        owner.HandleConnStatusChange(kConnStateConnected);
        ASSERT_FALSE(window->isVisible());
        owner.HandleConnStatusChange(kConnStateHeartbeatLost);
        ASSERT_TRUE(window->isVisible());
        EXPECT_EQ(window->pos(), moved);
    }
}

TEST_F(StatusWindowsTest, WakeReconnectsAfterThreeAndAHalfSecondsOnlyWhenTheConnectionWasLost)
{
    LaunchAlone();
    struct Case
    {
        std::vector<int> codes; // the states before sleep, in order
        int reconnects;
    };
    const std::vector<Case> cases {
        { { 3, 7 }, 1 }, // heartbeat lost
        { { 3, 9 }, 1 }, // connection lost
        { { 3, 4 }, 0 }, // closed on purpose
        { { 2, 6 }, 0 }, // never connected
        { { 3 }, 0 }, // still good
        { { 3, 7, 8 }, 0 }, // the heartbeat came back
        { { 3, 7, 5 }, 0 }, // a timed-out command replaced the state
        { { 3, 9, 12 }, 0 }, // as did a code of a later server
    };
    std::vector<int> counts(cases.size(), 0);
    std::vector<std::unique_ptr<CQtConnStatusWindow>> owners;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        owners.push_back(std::make_unique<CQtConnStatusWindow>([] {}, [&counts, i] { ++counts[i]; }));
        for (int code : cases[i].codes)
            owners.back()->HandleConnStatusChange(code);
    }
    // One more that throws, and one that is gone before the time comes.
    auto throwing = std::make_unique<CQtConnStatusWindow>(
        [] {}, [] { ThrowError(CCString(kLowLevelBadParameterError)); });
    throwing->HandleConnStatusChange(kConnStateConnectionLost);
    int goneCount = 0;
    auto gone = std::make_unique<CQtConnStatusWindow>([] {}, [&goneCount] { ++goneCount; });
    gone->HandleConnStatusChange(kConnStateHeartbeatLost);

    const auto wokeAt = std::chrono::steady_clock::now();
    for (auto& owner : owners)
        owner->ScheduleAutoReconnect();
    throwing->ScheduleAutoReconnect();
    gone->ScheduleAutoReconnect();
    gone.reset();

    RunUntil([&] { return std::chrono::steady_clock::now() - wokeAt >= 3300ms; });
    EXPECT_EQ(counts, std::vector<int>(cases.size(), 0)) << "too early";
    RunUntil([&] { return std::chrono::steady_clock::now() - wokeAt >= 4000ms; });
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(counts[i], cases[i].reconnects) << "case " << i;
    EXPECT_EQ(goneCount, 0);
    // The failure was logged; the window still shows the lost connection.
    EXPECT_EQ(throwing->GetLastState(), kConnStateConnectionLost);
    EXPECT_TRUE(throwing->GetWindow()->isVisible());
}

// The whole road: the heartbeat stops, the system sleeps and wakes, and the
// client connects again once the network had its time.
TEST_F(StatusWindowsTest, WakeAfterALostHeartbeatConnectsAgain)
{
    LaunchWithQuickHeartbeats();
    server->StopHeartbeats();
    ASSERT_TRUE(RunUntil([&] { return StatusWindow()->GetLastState() == kConnStateHeartbeatLost; }));
    EXPECT_TRUE(StatusWindow()->GetWindow()->isVisible());
    ASSERT_EQ(server->GetConnectionCount(), 1);

    ASSERT_NE(app->GetSleepWatcher(), nullptr);
    app->GetSleepWatcher()->prepareForSleep(true);
    // Taken before the wake: the wake's own handling may take a while on a busy machine.
    const auto wokeAt = std::chrono::steady_clock::now();
    app->GetSleepWatcher()->prepareForSleep(false);
    ASSERT_TRUE(RunUntil([&] { return server->GetConnectionCount() == 2; }, 8s));
    EXPECT_GE(std::chrono::steady_clock::now() - wokeAt, 3400ms);
    server->StartHeartbeats();
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("ClientConnectComplete") == 2; }));
    EXPECT_FALSE(StatusWindow()->GetWindow()->isVisible());
}

TEST_F(StatusWindowsTest, ServerBusyPanelFollowsTheBroadcastAndCancelsOncePerClick)
{
    app_test::WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    CQtServerBusyWindow* busy = Shell().GetServerBusyWindow();
    ASSERT_NE(busy, nullptr);
    ServerBusyWindowController& c = busy->GetController();
    EXPECT_FALSE(busy->GetWindow()->isVisible());

    const auto broadcast = [&](const char* text, const char* title, const char* key, bool urgent) {
        CXmlDict status(CCString("Data"));
        status["FloatingDescStr"].SetString(CCString(text));
        status["FloatingWindowTitle"].SetString(CCString(title));
        status["FloatingCancelButtonKey"].SetString(CCString(key));
        status["FloatingIsUrgent"].SetBool(urgent);
        server->SendBroadcast("ServerStatusChanged", CXmlContainer(status));
    };
    const QColor ownColor = c.messageLabel()->palette().color(QPalette::WindowText);

    // Texts from the server stay plain; the cancel button shows the text of
    // the key the server names.
    struct Case
    {
        const char* key;
        bool buttonShown;
        const char* title; // the string-table key of the button's title
    };
    const std::vector<Case> cases {
        { "ProgressCancelHidden", false, nullptr }, { "", false, nullptr },
        { "UpdateCheckCancelButtonText", true, "UpdateCheckCancelButtonText" },
        { "NoSuchKeyInTheTable", true, "ProgressCancelHidden" }, // never a button without a title
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        const std::string text = std::string("Converting <b>Cabin</b> & co ") + k.key;
        broadcast(text.c_str(), "Busy", k.key, false);
        ASSERT_TRUE(RunUntil([&] { return c.messageLabel()->text().toStdString() == text; }));
        EXPECT_TRUE(busy->GetWindow()->isVisible());
        EXPECT_EQ(busy->GetWindow()->windowTitle(), QStringLiteral("Busy"));
        EXPECT_EQ(c.messageLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(c.messageLabel()->palette().color(QPalette::WindowText), ownColor);
        EXPECT_EQ(c.cancelButton()->isHidden(), !k.buttonShown);
        if (k.title) {
            EXPECT_EQ(c.cancelButton()->text().toStdString(), Text(k.title));
        }
        EXPECT_EQ(kit_test::InaccessibleControls(busy->GetWindow()), std::vector<std::string>());
    }

    // Urgent alone turns the text red at once, through the dependent key.
    int colorChanges = 0;
    CObservation watch = c.Observe("statusMessageColor", [&](const std::string&) { ++colorChanges; });
    busy->SetUrgent(true);
    EXPECT_EQ(colorChanges, 1);
    EXPECT_EQ(c.ValueForKey("statusMessageColor").value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(c.messageLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    broadcast("Converting", "Busy", "UpdateCheckCancelButtonText", false);
    ASSERT_TRUE(RunUntil([&] { return c.messageLabel()->text() == QStringLiteral("Converting"); }));
    EXPECT_EQ(c.messageLabel()->palette().color(QPalette::WindowText), ownColor);
    broadcast("Converting", "Busy", "UpdateCheckCancelButtonText", true);
    ASSERT_TRUE(RunUntil([&] { return c.ValueForKey("urgentMessage").toBool(); }));
    EXPECT_EQ(c.messageLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));

    // One click, one command, and no waiting for an answer the server never sends.
    server->ScriptReply("CancelBusyActivity", CFakeReply::None());
    const std::size_t mark = server->GetPacketCount();
    const auto clickedAt = std::chrono::steady_clock::now();
    c.cancelButton()->click();
    EXPECT_LT(std::chrono::steady_clock::now() - clickedAt, 2s);
    auto request = server->WaitForPacket("CancelBusyActivity", 5s, mark);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">CancelBusyActivity</Name><Data type=\"string\"></Data></Packet>");
    c.cancelButton()->click();
    ASSERT_TRUE(server->WaitForPacketCount("CancelBusyActivity", 2, 5s));
    RunFor(300ms);
    EXPECT_EQ(server->CountPackets("CancelBusyActivity"), 2u);

    // The connection goes: the panel is cleared and put away.
    server->Stop();
    ASSERT_TRUE(RunUntil([&] { return !busy->GetWindow()->isVisible(); }));
    EXPECT_TRUE(c.ValueForKey("statusMessage").toString().isEmpty());
    EXPECT_FALSE(c.ValueForKey("cancelButtonVisible").toBool());
    EXPECT_FALSE(c.ValueForKey("urgentMessage").toBool());
    EXPECT_EQ(c.messageLabel()->palette().color(QPalette::WindowText), ownColor);
}

} // namespace
