// The client from launch to quit against the test server, with the real
// (least) windows on the offscreen platform.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ProcessMgr.h"
#include "client/StringMgr.h"
#include "foundation/RunLoop.h"
#include "platform/QtRunLoop.h"
#include "plugins/PluginModels.h"
#include "tests/client/support/SettingsTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/FirstFrameStamp.h"
#include "ui/shell/SleepWatcher.h"
#include "ui/shell/WindowOpeners.h"

#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

using app_test::RequestNames;

class EndToEndTest : public UiFixture
{
};

// The connection dialogs as a user fills them in: a remote server.
class CTypedRemoteServer : public IConnectionDialogs
{
public:
    CTypedRemoteServer(const char* address, uint16_t port)
        : mAddress(address)
        , mPort(port)
    {
    }
    bool RunServerSettingsDialog(CClientSettings&, CServerSettings&) override { return false; }
    bool RunRemoteConnectDialog(CClientSettings& settings) override
    {
        ++runs;
        settings.ClearFirstLaunch();
        settings.SetConnectToRemoteServer(true);
        settings.SetRemoteServerAddress(CCString(mAddress));
        settings.SetOverridePortNum(mPort);
        settings.SetModified(true);
        return true;
    }
    int runs = 0;

private:
    const char* mAddress;
    uint16_t mPort;
};

TEST(CommandLine, VersionAndHelp)
{
    char arg0[] = "orvane";
    char version[] = "--version";
    char help[] = "--help";
    char other[] = "-platform";
    char* withVersion[] = { arg0, version, nullptr };
    char* withHelp[] = { arg0, help, nullptr };
    char* withOther[] = { arg0, other, nullptr };
    char buffer[1024] = {};
    std::FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
    EXPECT_EQ(HandleCommandLine(2, withVersion, out), 0);
    std::fflush(out);
    EXPECT_EQ(std::string(buffer), "Orvane 7.2.0\n");
    std::rewind(out);
    EXPECT_EQ(HandleCommandLine(2, withHelp, out), 0);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer).rfind("Usage: orvane [--version] [--help]\n", 0), 0u);
    EXPECT_EQ(HandleCommandLine(2, withOther, stdout), -1);
}

// Calls a function at each paint of a widget.
class CPaintWatch : public QObject
{
public:
    CPaintWatch(QWidget* widget, std::function<void()> painted)
        : mPainted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            mPainted();
        return false;
    }

private:
    std::function<void()> mPainted;
};

// As main launches against a remote server: the connection window is shown
// connecting at once and has painted before the core exists, so before the
// client says a word to the server; the edge then takes that same window.
// The launch benchmark's stamp watches every event until the first frame;
// what other threads post to plain objects meanwhile is none of its business
// (under ThreadSanitizer, reading one is a race report).
TEST(FirstFrameStamp, ReadsNoEventThatAnotherThreadPostsToAPlainObject)
{
    ::setenv("ORVANE_FIRST_FRAME_STAMP", "go on", 1);
    CFirstFrameStamp::InstallIfAsked();
    ::unsetenv("ORVANE_FIRST_FRAME_STAMP");
    InstallQtRunLoop();
    std::atomic<int> performed { 0 };
    // The run loop's sources are signalled from the connection's threads.
    auto source = GetMainRunLoop()->CreateSource([&] { ++performed; });
    std::atomic<bool> done { false };
    std::thread signaller([&] {
        for (int i = 0; i < 50; ++i) {
            source->Signal();
            GetMainRunLoop()->Wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    // Served while the other thread posts, as the client's loop does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done && performed > 0; }, 5000));
    signaller.join();
    source.reset();
    UninstallQtRunLoop();
    // The first frame ends the stamp's watch.
    QWidget window;
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
}

TEST_F(EndToEndTest, LaunchPaintsTheConnectingWindowBeforeTheCoreStarts)
{
    app_test::WriteRemoteSettings(StartServer());
    app = std::make_unique<COrvaneApp>(Options());
    int launched = 0;
    app->FinishLaunchingAfterFirstFrame([&](bool ok) { launched += ok ? 1 : 100; });

    ASSERT_NE(StatusWindow(), nullptr);
    QWidget* window = StatusWindow()->GetWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(StatusWindow()->GetStatusText(), CStringMgr().GetString(CCString("ConnState_Connecting")));
    EXPECT_FALSE(StatusWindow()->GetController().progressIndicator()->isHidden());
    EXPECT_FALSE(StatusWindow()->GetController().cancelButton()->isHidden());
    EXPECT_EQ(CAppCore::GetInstance(), nullptr);

    bool coreAtFirstPaint = true;
    bool painted = false;
    CPaintWatch watch(window, [&] {
        if (!painted)
            coreAtFirstPaint = CAppCore::GetInstance() != nullptr;
        painted = true;
    });
    ASSERT_TRUE(WaitForSync());
    EXPECT_TRUE(painted);
    EXPECT_FALSE(coreAtFirstPaint);
    EXPECT_EQ(launched, 1);
    EXPECT_EQ(StatusWindow()->GetWindow(), window);
    EXPECT_FALSE(window->isVisible());
    ASSERT_NE(Shell().GetMainWidget(), nullptr);
    EXPECT_TRUE(Shell().GetMainWidget()->isVisible());
    EXPECT_TRUE(alerts.Alerts().empty());
}

// A first launch waits for the user and shows its own text: nothing is shown
// ahead of the core, which starts on the next turn of the loop.
TEST_F(EndToEndTest, FirstLaunchStartsTheCoreOnTheNextTurnWithNothingShownAhead)
{
    StartServer();
    app = std::make_unique<COrvaneApp>(Options());
    int launched = 0;
    app->FinishLaunchingAfterFirstFrame([&](bool ok) { launched += ok ? 1 : 100; });
    EXPECT_EQ(StatusWindow(), nullptr);
    EXPECT_EQ(CAppCore::GetInstance(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return launched != 0; }));
    EXPECT_EQ(launched, 1);
    ASSERT_NE(StatusWindow(), nullptr);
    EXPECT_EQ(StatusWindow()->GetStatusText(), "Choose an Orvane Server to connect to.");
    EXPECT_EQ(server->GetConnectionCount(), 0);
}

// Quitting before the first frame: the launch never finishes, and the shown
// window goes with the application.
TEST_F(EndToEndTest, QuitBeforeTheFirstFrameNeverStartsTheCore)
{
    app_test::WriteRemoteSettings(StartServer());
    app = std::make_unique<COrvaneApp>(Options());
    int launched = 0;
    app->FinishLaunchingAfterFirstFrame([&](bool) { ++launched; });
    ASSERT_NE(StatusWindow(), nullptr);
    Quit();
    QTest::qWait(300); // the run loop went with the application
    EXPECT_EQ(launched, 0);
    EXPECT_EQ(server->GetConnectionCount(), 0);
}

TEST_F(EndToEndTest, FirstLaunchShowsTheStatusWindowAndConnectsNowhere)
{
    const uint16_t port = StartServer();
    Launch();
    RunFor(500ms);
    ASSERT_NE(StatusWindow(), nullptr);
    EXPECT_TRUE(StatusWindow()->GetWindow()->isVisible());
    EXPECT_EQ(StatusWindow()->GetStatusText(), "Choose an Orvane Server to connect to.");
    EXPECT_EQ(server->GetConnectionCount(), 0);
    EXPECT_EQ(Shell().GetMainWidget(), nullptr);

    // The way to connect: the remote connect dialog, where the user types
    // the address and port.
    CTypedRemoteServer typed("127.0.0.1", port);
    IConnectionDialogs* previous = SetConnectionDialogs(&typed);
    StatusWindow()->GetController().connectToRemoteButton()->click();
    SetConnectionDialogs(previous);
    EXPECT_EQ(typed.runs, 1);
    ASSERT_TRUE(WaitForSync());
    EXPECT_FALSE(StatusWindow()->GetWindow()->isVisible());
    ASSERT_NE(Shell().GetMainWidget(), nullptr);
    EXPECT_TRUE(Shell().GetMainWidget()->isVisible());
    EXPECT_EQ(Shell().GetDatabaseName(), "Test Database");

    CClientSettings saved(true);
    EXPECT_FALSE(saved.IsFirstLaunch());
    EXPECT_TRUE(saved.GetConnectToRemoteServer());
    EXPECT_EQ(saved.GetRemoteServerAddress(), "127.0.0.1");
    EXPECT_EQ(saved.GetServerPort(), port);
}

TEST_F(EndToEndTest, QuitButtonEndsTheApplication)
{
    StartServer();
    Launch();
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    // The button asks the event loop to end; without a running exec the
    // request shows as a posted quit, so run a loop to see it.
    QTimer::singleShot(0, [&] { StatusWindow()->GetQuitButton()->click(); });
    const int result = QApplication::exec();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(quit);
}

// SIGTERM (logout, systemd) always ends the loop, so the shut-down runs: also
// while the status window shows over the main window, which only hides when
// asked to close.
TEST_F(EndToEndTest, QuitSignalEndsTheApplicationWhileTheStatusWindowShows)
{
    LaunchWithQuickHeartbeats();
    server->StopHeartbeats();
    ASSERT_TRUE(RunUntil([&] { return StatusWindow()->GetLastState() == kConnStateHeartbeatLost; }));
    ASSERT_TRUE(StatusWindow()->GetWindow()->isVisible());
    ASSERT_TRUE(Shell().GetMainWidget()->isVisible());

    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    EXPECT_EQ(RunApplication(), 0);
    Quit();
    EXPECT_TRUE(std::filesystem::exists(GetClientPrefsFile().GetPath().GetStdString()));
}

// A request the server never answers does not hold the quit up: it gives up,
// and so do the synchronisation's next ones.
TEST_F(EndToEndTest, QuitSignalGivesUpTheWaitingRequest)
{
    app_test::WriteRemoteSettings(StartServer());
    std::atomic<std::int64_t> signalledAt { 0 };
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    server->SetHandler("GetDatabaseName", [&](const fakeserver::CFakePacket&) {
        signalledAt = now();
        ::kill(::getpid(), SIGTERM);
        return CFakeReply::None();
    });
    Launch();
    EXPECT_EQ(RunApplication(), 0);
    ASSERT_NE(signalledAt.load(), 0);
    // Without the quit the request would wait its 10 s.
    EXPECT_LT(now() - signalledAt.load(), 5000);
    EXPECT_EQ(server->CountPackets("GetDatabaseFilePath"), 0u);
}

TEST_F(EndToEndTest, RemoteServerWithoutPasswordSynchronisesInOrder)
{
    app_test::WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("GetInterfaceStatusList") == 1; }));

    EXPECT_TRUE(server->IsLoggedIn());
    EXPECT_TRUE(server->IsHandshakeComplete());
    const auto subscriptions = server->GetSubscriptions();
    // "_ServerInfoUpdated", the core's twenty and the log window's "LogStream"
    EXPECT_EQ(subscriptions.size(), 22u);
    EXPECT_LT(server->WaitForPacket("ClientHandshakeComplete", 1s)->index,
        server->WaitForPacket("GetActionGroupList", 1s)->index);

    EXPECT_EQ(RequestNames(*server),
        (std::vector<std::string> { "GetActionGroupList", "GetDeviceList", "GetEventScheduleList",
            "GetEventTriggerList", "GetVariableList", "GetControlPageList", "GetFolderList", "GetFolderList",
            "GetFolderList", "GetFolderList", "GetFolderList", "GetFolderList", "GetDatabaseName",
            "GetDatabaseFilePath", "GetPluginStatusList", "GetLogHistory", "ClientConnectComplete",
            "GetInterfaceStatusList", "GetPluginStatusList" }));
    EXPECT_EQ(server->WaitForPacket("GetLogHistory", 1s)->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">GetLogHistory</Name><Data type=\"dict\"><LineCount "
        "type=\"integer\">500</LineCount>"
        "<ReturnList type=\"bool\">true</ReturnList><ShowTimeStamp type=\"bool\">true</ShowTimeStamp></Data>"
        "</Packet>");
    EXPECT_EQ(Shell().GetInterfaceName().GetText(), "All Interfaces Disabled");
    EXPECT_TRUE(alerts.Alerts().empty());
}

TEST_F(EndToEndTest, SynchronisingWithTheSampleHouseLeavesNoRequestUnanswered)
{
    fakeserver::CFakeServerConfig config;
    config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
    app_test::WriteRemoteSettings(StartServer(config));
    Launch();
    ASSERT_TRUE(WaitForSync());
    // The menus' refresh after the first synchronisation ends with the second plugin list.
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("GetPluginStatusList") == 2; }));
    RunFor(200ms);

    EXPECT_EQ(server->GetUnhandledRequests(), std::vector<std::string> {});
    EXPECT_EQ(Shell().GetInterfaceName().GetText(), "PowerLinc USB Modem");
    const PluginList& plugins = app->GetPluginModels().GetPluginList();
    const auto weather = plugins.pluginForId("com.example.orvane.weather");
    ASSERT_TRUE(weather);
    EXPECT_TRUE(weather->providesDevices());
    EXPECT_TRUE(weather->pluginDevTypeForTypeId("station"));
    // Its host gave no capabilities: they come from the "PluginInfo" preference.
    const auto actions = plugins.pluginForId("com.halvernsystems.orvaneplugin.ActionCollection");
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->providesActions());
    EXPECT_TRUE(alerts.Alerts().empty());
}

// A refused request after the full loads costs only its own step: the rest of
// the synchronisation still runs and the refusal is logged.
TEST_F(EndToEndTest, ARefusedLaterRequestCostsOnlyItsStep)
{
    for (const char* refused : { "GetDatabaseName", "GetPluginStatusList", "GetLogHistory" }) {
        SCOPED_TRACE(refused);
        app_test::WriteRemoteSettings(StartServer());
        server->ScriptReply(refused, CFakeReply::Error("HandlerError", "refused by the test"));
        settings_test::StRecordLog log;
        Launch();
        ASSERT_TRUE(WaitForSync());
        ASSERT_TRUE(RunUntil([&] { return server->CountPackets("GetPluginStatusList") == 2; }));
        EXPECT_EQ(RequestNames(*server),
            (std::vector<std::string> { "GetActionGroupList", "GetDeviceList", "GetEventScheduleList",
                "GetEventTriggerList", "GetVariableList", "GetControlPageList", "GetFolderList", "GetFolderList",
                "GetFolderList", "GetFolderList", "GetFolderList", "GetFolderList", "GetDatabaseName",
                "GetDatabaseFilePath", "GetPluginStatusList", "GetLogHistory", "ClientConnectComplete",
                "GetInterfaceStatusList", "GetPluginStatusList" }));
        EXPECT_TRUE(log.Contains("refused by the test")) << log.All();
        EXPECT_NE(Shell().GetMainWidget(), nullptr);
        Quit();
    }
}

TEST_F(EndToEndTest, SwitchedDatabaseResynchronisesForced)
{
    app_test::WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    server->SetDatabaseName("Cabin", "/db/Cabin.orvaDb");
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("ClientConnectComplete") == 2; }));
    EXPECT_EQ(server->CountPackets("GetActionGroupList"), 2u);
    EXPECT_EQ(Shell().GetDatabaseName(), "Cabin");
    EXPECT_EQ(Shell().GetDatabasePath(), "/db/Cabin.orvaDb");
}

TEST_F(EndToEndTest, LostServerIsReportedAndTheClientReconnectsAfterWake)
{
    fakeserver::CFakeServerConfig config;
    const uint16_t port = StartServer(config);
    app_test::WriteRemoteSettings(port);
    Launch();
    ASSERT_TRUE(WaitForSync());

    server->Stop();
    ASSERT_TRUE(RunUntil([&] { return StatusWindow()->GetLastState() == 9; }));
    EXPECT_FALSE(CAppCore::IsAppEnabled());
    EXPECT_EQ(Shell().GetMainWidget(), nullptr);
    EXPECT_TRUE(StatusWindow()->GetWindow()->isVisible());
    EXPECT_EQ(StatusWindow()->GetStatusText(), "The connection to the Orvane Server was lost.");
    EXPECT_THROW(CAppCore::GetDatabaseClient(), CCError);

    // The server is back; the system wakes; 3.5 s later the client reconnects.
    config.port = port;
    StartServer(config);
    ASSERT_NE(app->GetSleepWatcher(), nullptr);
    app->GetSleepWatcher()->prepareForSleep(true);
    app->GetSleepWatcher()->prepareForSleep(false);
    ASSERT_TRUE(WaitForSync(10s));
    EXPECT_FALSE(StatusWindow()->GetWindow()->isVisible());
}

// A process whose recorded name is "OrvaneServer": a copy of sleep.
class FakeLocalServerProcess
{
public:
    explicit FakeLocalServerProcess(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        const auto path = folder / "OrvaneServer";
        std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
        mPid = CProcessMgr::LaunchProcess(CCString(path.string()), { CCString("60") });
    }
    ~FakeLocalServerProcess()
    {
        if (mPid > 0)
            ::kill(mPid, SIGKILL);
    }

private:
    pid_t mPid = -1;
};

TEST_F(EndToEndTest, QuittingALocalConnectionUploadsAndWaitsForCompletion)
{
    FakeLocalServerProcess localServer(std::filesystem::temp_directory_path() / "orvane-e2e-upload");
    const uint16_t port = StartServer();
    {
        CClientSettings settings(false);
        settings.ClearFirstLaunch();
        settings.SetConnectToRemoteServer(false);
        settings.SetModified(true);
    }
    {
        CServerSettings settings(false);
        settings.SetServerConnectionMode(1);
        settings.SetOverridePortNum(port);
        settings.SetModified(true);
    }
    Launch();
    ASSERT_TRUE(WaitForSync());
    server->SetHandler("UploadActionsToInterface", [&](const fakeserver::CFakePacket&) {
        std::thread([srv = server.get()] {
            std::this_thread::sleep_for(500ms);
            srv->SendBroadcast("UploadComplete", CXmlContainer(kXmlString, CCString("Data")));
        }).detach();
        return CFakeReply::Data(CXmlContainer(kXmlInteger, CCString("Data"), CCString("1")));
    });

    const auto start = std::chrono::steady_clock::now();
    Quit();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(server->CountPackets("UploadActionsToInterface"), 1u);
    EXPECT_GE(took, 400ms); // it waited for "UploadComplete" ...
    EXPECT_LT(took, 4500ms); // ... not for the end of its patience (5 s here)
}

TEST_F(EndToEndTest, QuittingARemoteConnectionUploadsNothing)
{
    FakeLocalServerProcess localServer(std::filesystem::temp_directory_path() / "orvane-e2e-remote");
    app_test::WriteServerConnectionMode(1);
    app_test::WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    Quit();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server->CountPackets("UploadActionsToInterface"), 0u);
}

} // namespace
