// The application delegate: the queue of opened files (plugin bundles and
// database files) against the test server, the pre-flight alerts of a plugin
// install, the value transformers and the files named on the command line.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "foundation/FileRef.h"
#include "platform/QtRunLoop.h"
#include "tests/client/support/AppFixture.h"
#include "tests/platform/support/QtTestApp.h"
#include "ui/shell/ApplicationController.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/KitApplication.h"
#include "ui/kit/Transformers.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace app_test;
using fakeserver::CFakeReply;
namespace fs = std::filesystem;

// GoogleTest sets this environment up once before the first test and tears it down after the last,
// so one application object and one run loop serve every test in the binary.
class WidgetsRunLoopEnvironment : public ::testing::Environment
{
public:
    // The platform variable has to be set before the application object is built, since Qt chooses
    // its platform plugin at that point. The final 0 keeps a value already in the environment, so
    // the tests can still be run on another platform plugin.
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt refers to argc and argv for as long as the application object lives, so they are
        // static rather than locals of SetUp. The closing nullptr is not counted in argc.
        static int argc = 1;
        static char arg0[] = "orvane-ui-test";
        static char* argv[] = { arg0, nullptr };
        mApp = new CKitApplication(argc, argv);
        InstallQtRunLoop();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the run loop goes while the application it was installed on still
        // exists.
        UninstallQtRunLoop();
        delete mApp;
    }

private:
    CKitApplication* mApp = nullptr;
};

// The variable is there only so that the call runs during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it, so it must not be deleted here.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new WidgetsRunLoopEnvironment);

// The delegate with the connection's locality under the test's control.
class TestController : public ApplicationController
{
public:
    // While false, the real answer stands; while true, the connection counts as remote although
    // the test server is on this machine. It can only turn local into remote: a connection the
    // base class calls remote stays so.
    bool remote = false;

protected:
    bool IsLocalConnection() const override { return !remote && ApplicationController::IsLocalConnection(); }
};

std::string Str(const CCString& text)
{
    return text.GetStdString();
}

// The packets carry a file as alias data, not as a plain path, so the expected text is made by the
// same CFileRef call instead of being spelled out.
std::string Alias(const fs::path& path)
{
    return Str(CFileRef(CCString(path.string())).GetAliasData());
}

// The whole packet is compared as text, so the order of the elements and their type attributes
// count too. With preflight true it is the question that leads to an alert; with false it is the
// request that follows the user's consent.
std::string InstallPluginBytes(const fs::path& path, bool preflight)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">InstallPlugin</Name><Data type=\"dict\"><FilePath type=\"string\">"
        + Alias(path) + "</FilePath><PreFlight type=\"bool\">" + (preflight ? "true" : "false")
        + "</PreFlight></Data></Packet>";
}

// Unlike the plugin request this is a Command, and the alias is the Data element itself rather
// than an entry of a dictionary.
std::string SwitchDatabaseBytes(const fs::path& path)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">SwitchDatabase</Name><Data type=\"string\">"
        + Alias(path) + "</Data></Packet>";
}

// The result word decides which alert the controller shows. A null oldVersion leaves the key out
// altogether, which the "exists" case uses to get "version unknown" into the text. The ampersand
// in the name shows that it reaches the alert unescaped.
CFakeReply PreflightReply(const char* result, const char* oldVersion = nullptr)
{
    CXmlContainer data(kXmlDict, CCString("Data"));
    data.GetDict()["InstallResult"].SetString(CCString(result));
    data.GetDict()["PluginName"].SetString(CCString("Pool & Spa"));
    data.GetDict()["PluginVersStr"].SetString(CCString("2.1"));
    if (oldVersion)
        data.GetDict()["OldPluginVersStr"].SetString(CCString(oldVersion));
    return CFakeReply::Data(data);
}

// GoogleTest builds a new fixture for each test, so every test starts with empty queues and its
// own controller. Only one controller may exist at a time, so a test that makes its own cannot use
// this fixture.
class ApplicationControllerTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Each test gets a folder of its own name, so equal file names in different tests do not
        // meet. HOME must be set, as the path is built from it directly.
        mFolder = fs::path(std::getenv("HOME")) / "opened"
            / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(mFolder);
    }

    // A plugin bundle is a folder; anything else a file.
    fs::path MakeFile(const std::string& name)
    {
        const fs::path path = mFolder / name;
        // The comparison is case-sensitive, so the upper-case spelling that one test opens has to
        // be listed as well.
        if (path.extension() == ".orvanePlugin" || path.extension() == ".ORVANEPLUGIN")
            fs::create_directories(path / "Contents");
        else
            std::ofstream(path) << "<Database/>";
        return path;
    }

    // The settings must name the server before Launch, or the client starts without connecting, as
    // the first test does on purpose. The last check makes sure that a test begins on a local
    // connection, the only kind that lets files through.
    void LaunchSynchronised()
    {
        WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
        ASSERT_TRUE(CAppCore::IsLocalConnection());
    }

    // Takes the packets in the order the server lists them, so comparing the result checks order
    // and number as well as content. A server must have been started.
    std::vector<std::string> SentBytes(const std::string& name) const
    {
        std::vector<std::string> bytes;
        for (const auto& packet : server->GetPackets(name))
            bytes.push_back(packet.bytes);
        return bytes;
    }

    // Only the first plugin's pre-flight went out; the files after it were
    // dropped, each named in the log, and nothing waits in the queues.
    void ExpectOnlyThePreflightOfAndTheRestDropped(
        const fs::path& first, const std::vector<fs::path>& rest, const CRecordingLogSink& lines)
    {
        // One entry exactly: a second plugin's pre-flight or a real install of the first would
        // lengthen the list.
        EXPECT_EQ(SentBytes("InstallPlugin"), std::vector<std::string> { InstallPluginBytes(first, true) });
        EXPECT_EQ(server->CountPackets("SwitchDatabase"), 0u);
        EXPECT_TRUE(controller.queuedPlugins().empty());
        EXPECT_TRUE(controller.queuedDatabases().empty());
        std::vector<std::string> dropped;
        for (const fs::path& file : rest)
            dropped.push_back("\"" + file.string() + "\" dropped: the connection moved on before it was opened");
        // Whole lines are compared, in the order of the rest argument, so callers list plugins
        // before databases, as the queues are worked through. Any further line with the word
        // "dropped" fails the check.
        EXPECT_EQ(lines.Containing("dropped"), dropped);
    }

    // Declared before the controller, so it is built first and destroyed after it, and is there
    // for the controller's whole life.
    CScriptedAlertService alerts;
    TestController controller;
    fs::path mFolder;
};

TEST_F(ApplicationControllerTest, FilesOpenedBeforeTheConnectionWaitAndGoInOrder)
{
    const fs::path first = MakeFile("Sprinklers.orvanePlugin");
    const fs::path second = MakeFile("Pool.ORVANEPLUGIN");
    const fs::path notes = MakeFile("notes.txt");
    const fs::path gone = mFolder / "Deleted.orvaDb";
    const fs::path home = MakeFile("Home.orvaDb");
    controller.openFiles({ CCString(first.string()), CCString(notes.string()), CCString(second.string()),
        CCString(gone.string()), CCString(home.string()) });
    // The extension alone sorts the files: the two plugins go to one queue, and notes.txt, the
    // missing file and Home.orvaDb to the other. Whether a file exists is not asked at this stage.
    EXPECT_EQ(controller.queuedPlugins().size(), 2u);
    EXPECT_EQ(controller.queuedDatabases().size(), 3u);

    // Launched but not connected yet: nothing is taken.
    StartServer();
    Launch();
    controller.processFileQueue();
    EXPECT_EQ(controller.queuedPlugins().size(), 2u);
    EXPECT_EQ(controller.queuedDatabases().size(), 3u);
    // Ends the unconnected run. The queues belong to the controller, not to the launched client,
    // so all five files are still waiting when the next launch synchronises.
    Quit();

    LaunchSynchronised();
    // An "error" result gives an alert with nothing but Cancel, so each plugin sends its
    // pre-flight and no install request after it.
    server->ScriptReply("InstallPlugin", PreflightReply("error"));
    controller.processFileQueue();
    EXPECT_TRUE(controller.queuedPlugins().empty());
    EXPECT_TRUE(controller.queuedDatabases().empty());
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("SwitchDatabase") == 2; }));
    // The two commands have arrived by now; the extra time lets a wrongly sent third one show up
    // before the lists are compared.
    RunFor(100ms);
    EXPECT_EQ(SentBytes("InstallPlugin"),
        (std::vector<std::string> { InstallPluginBytes(first, true), InstallPluginBytes(second, true) }));
    // The missing file sends nothing.
    EXPECT_EQ(SentBytes("SwitchDatabase"),
        (std::vector<std::string> { SwitchDatabaseBytes(notes), SwitchDatabaseBytes(home) }));
}

TEST_F(ApplicationControllerTest, PreflightAlertsAndTheSecondRequest)
{
    // One pre-flight result, the alert it must produce and whether the install request follows.
    struct Case
    {
        const char* result;
        const char* oldVersion;
        // An index into the buttons below: 0 is the consenting button where there are two, but
        // Cancel where Cancel stands alone.
        int answer; // button chosen
        std::string message;
        std::string information;
        std::vector<std::string> buttons;
        bool installs;
    };
    // For results that offer nothing to agree to. Answer 0 then picks Cancel, which is why those
    // rows have installs false in spite of the same answer as the installing rows.
    const std::vector<std::string> cancelOnly { "Cancel" };
    const std::vector<Case> cases {
        { "install", nullptr, 0, "Install plugin \"Pool & Spa\" v2.1?",
            "The plugin will be installed and enabled.", { "Install and Enable", "Cancel" }, true },
        { "install", nullptr, 1, "Install plugin \"Pool & Spa\" v2.1?",
            "The plugin will be installed and enabled.", { "Install and Enable", "Cancel" }, false },
        { "upgrade", "1.0", 0, "Upgrade plugin \"Pool & Spa\"?",
            "The plugin will be upgraded to version 2.1 and enabled.", { "Upgrade and Enable", "Cancel" },
            true },
        { "downgrade", "3.0", 0, "Downgrade plugin \"Pool & Spa\"?",
            "You already have a newer version of this plugin installed. The plugin will be downgraded to "
            "version 2.1 and enabled.",
            { "Downgrade and Enable", "Cancel" }, true },
        { "identical", "2.1", 0, "Plugin \"Pool & Spa\" v2.1 is already installed.",
            "You already have the same version of this plugin installed. The plugin will be enabled if it's "
            "currently disabled.",
            { "Enable if Necessary", "Cancel" }, true },
        { "exists", "1.9", 0, "Install plugin \"Pool & Spa\" v2.1?",
            "You currently have version 1.9 of this plugin installed. The plugin will be replaced with "
            "version "
            "2.1 and enabled.",
            { "Install and Enable", "Cancel" }, true },
        { "exists", nullptr, 0, "Install plugin \"Pool & Spa\" v2.1?",
            "You currently have version unknown of this plugin installed. The plugin will be replaced with "
            "version 2.1 and enabled.",
            { "Install and Enable", "Cancel" }, true },
        { "deprecated", nullptr, 0, "Plugin \"Pool & Spa\" v2.1 is no longer compatible with Orvane.",
            "This plugin version is no longer compatible with Orvane. A newer compatible version might be "
            "available in the plugin store.",
            cancelOnly, false },
        { "error", nullptr, 0, "Plugin install error",
            "There is a problem with this plugin. If this error persists, contact the plugin developer.",
            cancelOnly, false },
        { "Install", nullptr, 0, "", "", {}, false }, // no row matches: no alert
    };
    const fs::path bundle = MakeFile("Pool.orvanePlugin");
    LaunchSynchronised();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.result) + " answered " + std::to_string(c.answer));
        // The reply stays in force for the row, so it answers the install request as well. The
        // single alert expected below shows that only the pre-flight's answer is put to the user.
        server->ScriptReply("InstallPlugin",
            c.oldVersion ? PreflightReply(c.result, c.oldVersion) : PreflightReply(c.result));
        alerts.Clear();
        alerts.ScriptAnswers({ c.answer });
        // All rows share one connection, and the server keeps the packets of earlier rows. Only
        // those with an index from this mark on belong to the row: the first row leaves two
        // InstallPlugin packets behind, which the second must not count.
        const std::size_t mark = server->GetPacketCount();
        controller.openFiles({ CCString(bundle.string()) });
        RunFor(100ms);

        if (c.message.empty()) {
            EXPECT_TRUE(alerts.Alerts().empty());
        } else {
            ASSERT_EQ(alerts.Alerts().size(), 1u);
            EXPECT_EQ(alerts.Alerts()[0].message, c.message);
            EXPECT_EQ(alerts.Alerts()[0].information, c.information);
            EXPECT_EQ(alerts.Alerts()[0].buttons, c.buttons);
        }
        std::vector<std::string> sent;
        for (const auto& packet : server->GetPackets("InstallPlugin"))
            if (packet.index >= mark)
                sent.push_back(packet.bytes);
        // The pre-flight goes out in every row. Row one, answered 0, adds the same packet with
        // PreFlight false; row two, answered 1, stops at the first.
        std::vector<std::string> expected { InstallPluginBytes(bundle, true) };
        if (c.installs)
            expected.push_back(InstallPluginBytes(bundle, false));
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(ApplicationControllerTest, AFailedRunKeepsTheFilesItHadNotComeTo)
{
    const fs::path broken = MakeFile("Broken.orvanePlugin");
    const fs::path later = MakeFile("Later.orvanePlugin");
    const fs::path home = MakeFile("Home.orvaDb");
    LaunchSynchronised();
    // The one-time error meets the first plugin, and the lasting reply is left for the second,
    // whose Cancel-only alert lets the run go on to the database.
    server->ScriptReplyOnce("InstallPlugin", CFakeReply::Error("PluginError", "bad bundle"));
    server->ScriptReply("InstallPlugin", PreflightReply("deprecated"));
    controller.openFiles({ CCString(broken.string()), CCString(later.string()), CCString(home.string()) });
    // Opening files on a synchronised connection runs the queue at once. The broken plugin was
    // taken off before its request failed, so it is not tried again; the plugin after it and the
    // database stay.
    EXPECT_EQ(controller.queuedPlugins(), std::vector<CCString> { CCString(later.string()) });
    EXPECT_EQ(controller.queuedDatabases(), std::vector<CCString> { CCString(home.string()) });
    EXPECT_EQ(server->CountPackets("SwitchDatabase"), 0u);

    // The next run (after the next synchronisation) takes them.
    controller.processFileQueue();
    EXPECT_TRUE(controller.queuedPlugins().empty());
    EXPECT_TRUE(controller.queuedDatabases().empty());
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("SwitchDatabase") == 1; }));
    // The broken plugin appears once although the queue ran twice.
    EXPECT_EQ(SentBytes("InstallPlugin"),
        (std::vector<std::string> { InstallPluginBytes(broken, true), InstallPluginBytes(later, true) }));
}

TEST_F(ApplicationControllerTest, ARemoteServerGetsNothingAndOneAlert)
{
    const fs::path bundle = MakeFile("Pool.orvanePlugin");
    const fs::path home = MakeFile("Home.orvaDb");
    LaunchSynchronised();
    controller.remote = true;
    // Clears what launching may have queued, so that the list below holds only what opening the
    // files adds.
    edge->ClearAlerts();
    controller.openFiles({ CCString(bundle.string()), CCString(home.string()) });
    // Two files, one alert: the refusal covers the whole run, and the queues are emptied rather
    // than kept for a later local connection.
    EXPECT_EQ(edge->GetQueuedAlerts(), std::list<CCString> { CCString("ErrRestrictedToLocal") });
    EXPECT_TRUE(controller.queuedPlugins().empty());
    EXPECT_TRUE(controller.queuedDatabases().empty());
    RunFor(200ms);
    EXPECT_EQ(server->CountPackets("InstallPlugin"), 0u);
    EXPECT_EQ(server->CountPackets("SwitchDatabase"), 0u);
}

// The connection ends while the user reads the first plugin's alert, and a
// remote server is reached before the user reads on: the files not yet come
// to are meant for the server they were checked against, so none goes to the
// next, and each is named in the log.
TEST_F(ApplicationControllerTest, FilesNotYetComeToWhenTheConnectionEndsAreDropped)
{
    const fs::path first = MakeFile("Sprinklers.orvanePlugin");
    const fs::path second = MakeFile("Pool.orvanePlugin");
    const fs::path home = MakeFile("Home.orvaDb");
    LaunchSynchronised();
    server->ScriptReply("InstallPlugin", PreflightReply("error"));
    const uint16_t port = server->GetPort();
    bool reconnected = false;
    // Runs inside the alert, while openFiles is still on the stack, so the connection changes in
    // the middle of a run.
    alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
        if (reconnected)
            return;
        // Set before the waiting starts, so that a further alert would not close the connection a
        // second time.
        reconnected = true;
        const std::uint64_t epoch = CurrentConnectionEpoch();
        server->CloseConnection();
        // Waits for both the new epoch and the lost connection, so that Connect does not meet the
        // old one still closing.
        ASSERT_TRUE(RunUntil([&] { return CurrentConnectionEpoch() != epoch && !CAppCore::IsConnected(); }));
        // Counted before Connect, so the wait below ends on the new connection's synchronisation
        // and not on the first one's.
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        // The same server is reached again; only the controller's view of it changes to remote.
        controller.remote = true;
        CAppCore::Connect(CCString("127.0.0.1"), port);
        ASSERT_TRUE(RunUntil([&] { return server->CountPackets("ClientConnectComplete") > synced; }));
    };
    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        controller.openFiles(
            { CCString(first.string()), CCString(second.string()), CCString(home.string()) });
    }
    RunFor(300ms);
    EXPECT_TRUE(reconnected);
    EXPECT_EQ(alerts.Messages(), std::vector<std::string> { "Plugin install error" });
    ExpectOnlyThePreflightOfAndTheRestDropped(first, { second, home }, lines);
}

// The connection ends while the first plugin's pre-flight waits for its
// answer. The files the run had not come to were checked against that
// connection: the next one's synchronisation opens none of them, and each
// is named in the log.
TEST_F(ApplicationControllerTest, FilesLeftByARunTheConnectionsEndCutOffAreDropped)
{
    const fs::path first = MakeFile("Sprinklers.orvanePlugin");
    const fs::path second = MakeFile("Pool.orvanePlugin");
    const fs::path home = MakeFile("Home.orvaDb");
    LaunchSynchronised();
    const uint16_t port = server->GetPort();
    // The first request is never answered, so openFiles waits on this thread until the connection
    // ends.
    server->ScriptReplyOnce("InstallPlugin", CFakeReply::None());
    // Any later pre-flight would get this reply and raise an alert, so the empty alert list at the
    // end shows that none was sent.
    server->ScriptReply("InstallPlugin", PreflightReply("install"));
    // The connection has to be closed from another thread, as the test's own is held inside
    // openFiles. The time limit lets the thread end even if no request comes.
    std::thread closer([&] {
        if (server->WaitForPacket("InstallPlugin", 5s))
            server->CloseConnection();
    });
    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        controller.openFiles(
            { CCString(first.string()), CCString(second.string()), CCString(home.string()) });
        closer.join();
        ASSERT_TRUE(RunUntil([&] { return !CAppCore::IsAppEnabled(); }));
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        CAppCore::Connect(CCString("127.0.0.1"), port);
        ASSERT_TRUE(RunUntil([&] {
            return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
        }));
        controller.processFileQueue(); // as the synchronisation's end runs it
        RunFor(300ms);
    }
    EXPECT_TRUE(alerts.Messages().empty());
    ExpectOnlyThePreflightOfAndTheRestDropped(first, { second, home }, lines);
}

// A plain TEST, because the fixture already holds a controller and the one made here would throw.
TEST(ApplicationControllerSingleton, OneInstanceAndItsTransformers)
{
    ApplicationController controller;
    EXPECT_EQ(ApplicationController::sharedController(), &controller);
    try {
        ApplicationController second;
        FAIL() << "a second controller was made";
    } catch (const CCError& error) {
        EXPECT_EQ(error.GetKind(), kSingletonError);
        EXPECT_EQ(error.GetMessage(), "ApplicationController already exists");
    }
    // The failed construction must leave the first instance registered.
    EXPECT_EQ(ApplicationController::sharedController(), &controller);
    for (const char* name : { "GreaterThan0", "LessThan100", "EqualTo42", "NotEqualTo100" })
        EXPECT_NE(GetValueTransformer(name), nullptr) << name;
    // Names are looked up as a whole; a transformer is not made from the number in an unknown
    // name.
    EXPECT_EQ(GetValueTransformer("NotEqualTo101"), nullptr);
}

TEST(CommandLineFiles, OptionsAreSkippedAndPathsMadeAbsolute)
{
    const std::string cwd = fs::current_path().string();
    // The program's name and --version are left out, and the absolute path passes unchanged. After
    // "--" a leading dash no longer marks an option, so "-odd name" is taken as a file and joined
    // to the working directory.
    const std::vector<CCString> arguments { "orvane", "--version", "Home.orvaDb", "/abs/Pool.orvanePlugin",
        "--", "-odd name", "" };
    EXPECT_EQ(FilesFromArguments(arguments),
        (std::vector<CCString> { CCString(cwd + "/Home.orvaDb"), CCString("/abs/Pool.orvanePlugin"),
            CCString(cwd + "/-odd name") }));
}

} // namespace
