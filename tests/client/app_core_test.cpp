// The application core against the test server: launch, synchronisation,
// resynchronisation, loss of the connection, cached lists and shut-down.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/DatabaseClient.h"
#include "client/ProcessMgr.h"
#include "foundation/CCError.h"
#include "foundation/LogStream.h"
#include "foundation/MainThread.h"
#include "tests/client/support/AppFixture.h"
#include "tests/client/support/ServerStub.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>

namespace {

using namespace app_test;
using fakeserver::CFakeReply;
using fakeserver::CFakeServerConfig;

// GoogleTest takes ownership of the environment. Registering it from a static initialiser puts it
// in place before the tests run.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

class AppCoreTest : public AppFixture
{
};

// Uses no fixture, so no core has been launched. A request owes its caller an answer and therefore
// throws, while a command returns nothing and can be dropped quietly.
TEST(AppCoreWithoutManager, RequestsThrowAndCommandsAreDropped)
{
    try {
        CAppCore::SendRequest("GetThing", GetEmptyPayload(), 1);
        // Without this line the test would pass when nothing is thrown, as the checks sit in the
        // catch block.
        ADD_FAILURE() << "no error";
    } catch (const CCError& error) {
        EXPECT_EQ(error.GetKind(), "UnexpectedNullError");
        EXPECT_EQ(error.GetMessage(), "CClientMgr not created");
    }
    EXPECT_NO_THROW(CAppCore::SendCommand("DoThing", GetEmptyPayload(), false, 1));
    EXPECT_NO_THROW(CAppCore::SendCommand("DoThing", CCString("text"), true, 1));
    EXPECT_FALSE(CAppCore::IsAppEnabled());
    EXPECT_THROW(CAppCore::GetDatabaseClient(), CCError);
    EXPECT_THROW(CAppCore::GetString("VersionText"), CCError);
}

TEST_F(AppCoreTest, FirstLaunchShowsTheWaitingStateAndConnectsNowhere)
{
    // The server is started although the client should not use it, so that a connection made by
    // mistake would be counted.
    StartServer();
    Launch();
    // Something that must not happen can only be checked after giving it time to happen.
    RunFor(300ms);
    EXPECT_EQ(shell.journal.Lines(),
        (std::vector<std::string> { "CreateConnStatusWindow", "CreateServerBusyWindow", "ConnStatus 0" }));
    EXPECT_EQ(server->GetConnectionCount(), 0);
    EXPECT_FALSE(CAppCore::IsAppEnabled());
    // The core is up all the same: its managers and the twenty handlers.
    EXPECT_EQ(CAppCore::GetVersionString(false), "7.2.0");
    EXPECT_EQ(CAppCore::GetVersionString(true), "Version 7.2.0");
    // Twenty is also the number of names in the subscription list of the next test; a new handler
    // changes both places.
    EXPECT_EQ(Core().GetCommandManager().GetHandlerCount(), 20u);
}

TEST_F(AppCoreTest, RemoteSettingsConnectSubscribeAndSynchronise)
{
    WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    // The first synchronisation also refreshes the menus (interface status and plugins).
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("SetInterfaceName"); }));

    const std::vector<std::string> subscriptions = server->GetSubscriptions();
    for (const char* name : { "UpdatedTimeInfo", "InterfaceStatusChanged", "PluginStatusChanged",
             "PluginStatusListChanged", "PluginFirstLaunch", "ServerStatusChanged", "InsteonSyncStateChanged",
             "InsteonEnrollmentAddressReceived", "InsteonEnrollmentIdRequestReply",
             "InsteonDeviceInitialized", "InsteonRawReadState", "InsteonRawWriteState", "DisplayErrorDialog",
             "RestrictedToLocalClients", "AuthenState", "ConnectionState", "VersionUpdateAvailable",
             "ServerInitialized", "UploadComplete", "SwitchedDatabase" })
        EXPECT_NE(std::find(subscriptions.begin(), subscriptions.end(), name), subscriptions.end()) << name;
    EXPECT_TRUE(server->IsHandshakeComplete());

    // The whole sequence is compared, so an added, missing or reordered request fails.
    // GetPluginStatusList comes twice: once before ClientConnectComplete as part of the
    // synchronisation, and once after it for the menus.
    EXPECT_EQ(RequestNames(*server),
        (std::vector<std::string> { "GetActionGroupList", "GetDeviceList", "GetEventScheduleList",
            "GetEventTriggerList", "GetVariableList", "GetControlPageList", "GetFolderList", "GetFolderList",
            "GetFolderList", "GetFolderList", "GetFolderList", "GetFolderList", "GetDatabaseName",
            "GetDatabaseFilePath", "GetPluginStatusList", "ClientConnectComplete", "GetInterfaceStatusList",
            "GetPluginStatusList" }));
    // The six folder requests share one name and differ only in ElemType, which has to run from 0
    // to 5 in the order sent.
    const auto folders = server->GetPackets("GetFolderList");
    for (size_t type = 0; type < folders.size(); ++type)
        EXPECT_EQ(folders[type].data.GetDict().Get("ElemType").GetLong(), static_cast<int64_t>(type));
    const auto complete = server->WaitForPacket("ClientConnectComplete", 1s);
    ASSERT_TRUE(complete);
    // Compared as raw bytes, which also fixes the element order and the empty string sent as Data.
    EXPECT_EQ(complete->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">ClientConnectComplete</Name><Data type=\"string\"></Data></Packet>");
    // Subscribing and the handshake went out before the first request.
    EXPECT_LT(server->WaitForPacket("ClientHandshakeComplete", 1s)->index,
        server->WaitForPacket("GetActionGroupList", 1s)->index);

    const auto& journal = shell.journal;
    const std::vector<std::string> expectedOrder { "ConnStatus 2", "ConnStatus 3", "CreateVarWindow",
        "CreateMainWindow", "CreateLogWindow", "ResetLog clear", "SetDatabaseName Test Database",
        "SetDatabasePath", "ClearAppCaches", "ReloadListData 0", "ReloadListData 1", "ReloadListData 2",
        "ReloadListData 3", "ReloadListData 4", "ReloadListData 5", "ReloadTreeData", "ResetExtensionsMenu",
        "ProcessFileQueue", "ResetLog history", "InterfaceEnabledChanged",
        "SetInterfaceName All Interfaces Disabled[darkgrey]" };
    // Starting at -1 lets the first expected line stand at index 0. Other journal lines may lie
    // between the expected ones, since only their order is checked.
    int last = -1;
    for (const std::string& line : expectedOrder) {
        const int at = journal.IndexOf(line);
        EXPECT_GT(at, last) << line;
        // The maximum keeps one misplaced line from lowering the bar for those after it: with
        // positions 4, 2, 5 only the 2 fails, because last stays 4.
        last = std::max(last, at);
    }
}

TEST_F(AppCoreTest, APortBeyondTheTcpRangeFailsTheConnectInsteadOfWrapping)
{
    const uint16_t port = StartServer();
    WriteRemoteSettings(port);
    {
        CClientSettings settings(false);
        // The sum is computed as int, so it does not wrap here. For port 50000 it is 115536, which
        // cut to 16 bits would be 50000 again: the test server's own port, where a wrapping client
        // would connect.
        settings.SetOverridePortNum(port + 65536);
        settings.SetModified(true);
    }
    Launch();
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("ConnStatus 6"); }));
    // Keeps the run loop going so that a late connection would still be counted below.
    RunFor(200ms);
    EXPECT_EQ(server->GetConnectionCount(), 0);
    EXPECT_FALSE(shell.journal.Has("ConnStatus 3"));
}

TEST_F(AppCoreTest, RepeatedConnectedReportDoesNotSynchroniseAgain)
{
    WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    CDatabaseClientBase* first = CAppCore::GetDatabaseClient();

    // Feeds the client a second report of state 3, the one it reached on connecting, without
    // involving the server.
    ExecuteCommandOnMainThread(
        CCString("ConnectionState"), CXmlContainer(kXmlInteger, CCString("Data"), CCString("3")), true);
    RunFor(300ms);
    EXPECT_EQ(server->CountPackets("GetDeviceList"), 1u);
    EXPECT_EQ(server->CountPackets("ClientConnectComplete"), 1u);
    // The same pointer shows that the database client was kept and not replaced by a new one.
    EXPECT_EQ(CAppCore::GetDatabaseClient(), first);
}

TEST_F(AppCoreTest, SwitchedDatabaseResynchronisesForcedWithoutTheMenus)
{
    WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    // Waits until the first menu refresh has asked for the interface list; otherwise that request
    // could arrive later and be taken for one caused by the switch.
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("GetInterfaceStatusList") == 1; }));
    const size_t pluginRequests = server->CountPackets("GetPluginStatusList");
    // Changed before the broadcast, so that the name requested during the resynchronisation is
    // already the new one.
    server->SetDatabaseName("Other", "/db/Other.orvaDb");

    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    // The count is 2 because the first synchronisation sent one ClientConnectComplete already.
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("ClientConnectComplete") == 2; }));
    EXPECT_EQ(server->CountPackets("GetDeviceList"), 2u);
    EXPECT_TRUE(shell.journal.Has("SetDatabaseName Other"));
    // The menus are not refreshed: no new interface list, one plugin list (the sync's own).
    RunFor(200ms);
    EXPECT_EQ(server->CountPackets("GetInterfaceStatusList"), 1u);
    EXPECT_EQ(server->CountPackets("GetPluginStatusList"), pluginRequests + 1);
    EXPECT_TRUE(CAppCore::IsAppEnabled());
}

TEST_F(AppCoreTest, LostServerDropsTheDatabaseClientAndResetsTheServerUI)
{
    WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    // Drops the lines of the launch, so that the exact comparison below sees only what losing the
    // server causes.
    shell.journal.Clear();

    server->CloseConnection();
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("ConnStatus 9"); }));
    EXPECT_FALSE(CAppCore::IsAppEnabled());
    // The order counts as well: the status is shown first, then the windows are taken down, the
    // busy window is put back to its blank state, and open dialogs are ended last.
    EXPECT_EQ(shell.journal.Lines(),
        (std::vector<std::string> { "ConnStatus 9", "DeleteLogWindow", "ResetBindings", "DeleteVarWindow",
            "DeleteMainWindow", "Busy message ", "Busy title ", "Busy cancel ProgressCancelHidden",
            "Busy urgent 0", "SetProgressText ", "AbortModal", "SendCancelToAll" }));

    // Waking from sleep asks the status window for its delayed reconnect.
    edge->SleepCallback(EPowerMessage::kSystemWillSleep);
    // The sleep and wake messages together must give exactly one request for a reconnect.
    edge->SleepCallback(EPowerMessage::kSystemHasPoweredOn);
    EXPECT_EQ(shell.journal.Count("ScheduleAutoReconnect"), 1u);
}

TEST_F(AppCoreTest, ConnectionReportsDuringShutDownAreIgnored)
{
    WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    // The launch has already written ConnStatus lines; they must go, or the checks for their
    // absence after quitting would fail.
    shell.journal.Clear();
    Quit();
    // The windows saved their places; nothing was reset or recreated afterwards.
    EXPECT_EQ(shell.journal.With("SaveWindowPrefs"),
        (std::vector<std::string> { "SaveWindowPrefs main", "SaveWindowPrefs log", "SaveWindowPrefs var" }));
    EXPECT_FALSE(shell.journal.Has("ConnStatus"));
    EXPECT_FALSE(shell.journal.Has("SendCancelToAll"));
    // Quitting also takes the global instance away, so later static calls find no core.
    EXPECT_EQ(CAppCore::GetInstance(), nullptr);
}

// What reaches the console while it lives: only lines written while a log
// stream exists get there.
class StRecordConsole : public ILogConsole
{
public:
    // Installs itself and remembers the console it replaces, which the destructor puts back.
    // Objects of this class must therefore end in the reverse order of their making.
    StRecordConsole()
        : mPrevious(SetLogConsole(this))
    {
    }
    ~StRecordConsole() override { SetLogConsole(mPrevious); }
    // The line break keeps neighbouring lines apart, so a search cannot match text running from
    // one into the next.
    void WriteConsoleLine(const CCString& line) override { text += line.GetStdString() + "\n"; }
    std::string text;

private:
    ILogConsole* mPrevious;
};

// A damaged file of the user's is told once, with its path and where the
// damaged copy went, however the client then connects; its lines reach the log.
TEST_F(AppCoreTest, DamagedFilesAreToldOnceWithWhereTheyWent)
{
    const std::string prefsPath = GetClientPrefsFile().GetPath().GetStdString();
    const std::string settingsPath = GetClientSettingsFile().GetPath().GetStdString();
    // Puts the mark before the nine characters of the extension: "/x/Client.orvaPref" has 18
    // characters, so the insertion is at 9 and gives "/x/Client (damaged).orvaPref". The path has
    // to end in that extension, as the position is counted from the end and not searched for.
    const auto damagedOf = [](std::string path) {
        return path.insert(path.size() - std::string(".orvaPref").size(), " (damaged)");
    };
    const struct
    {
        const char* what;
        // Whether sound remote settings are written, so that the client connects; without them it
        // has to come up as on a first launch.
        bool remote;
        std::string damaged;
        // The beginning of the expected alert, not always all of it: the second case gives just
        // the title's start, as the first has checked the full text.
        std::string alert;
    } cases[] = {
        { "preferences, then a remote server", true, prefsPath,
            "RunAlert The client preferences file \"" + prefsPath + "\" could not be read.|The default "
                "preferences are used, and a new file is written when the client quits. The damaged file is kept as \""
                + damagedOf(prefsPath) + "\"." },
        { "preferences, then a first launch", false, prefsPath, "RunAlert The client preferences file" },
        { "client settings", false, settingsPath,
            "RunAlert The client settings file \"" + settingsPath + "\" could not be read.|The client starts as "
                "on its first launch: choose the Orvane Server to connect to. The damaged file is kept as \""
                + damagedOf(settingsPath) + "\"." },
    };
    const uint16_t port = StartServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the settings and preferences that the one before it left
        // behind.
        ResetClientSettings();
        std::filesystem::remove(prefsPath);
        if (c.remote)
            WriteRemoteSettings(port);
        // The XML breaks off inside a tag, so it cannot be parsed. The temporary stream closes at
        // the end of this statement, so the text is in the file before the launch reads it.
        std::ofstream(c.damaged) << "<PrefList type=\"dict\"><Oops";
        shell.journal.Clear();
        // Has to exist before the launch, because the files are read then and their log lines
        // would otherwise be missed.
        StRecordConsole console;
        Launch();
        if (c.remote) {
            ASSERT_TRUE(WaitForSync());
        }
        ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("RunAlert"); }));
        // Leaves time for a second alert, which the count after quitting would reveal.
        RunFor(500ms);
        // Reading the settings again finds nothing to tell.
        EXPECT_TRUE(CClientSettings(true).IsFirstLaunch() != c.remote);
        // Gives an alert set off by the extra reading above time to appear before the client
        // quits.
        RunFor(300ms);
        Quit();

        EXPECT_EQ(shell.journal.Count("RunAlert"), 1u) << shell.journal.With("RunAlert")[0];
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(shell.journal.With("RunAlert")[0].rfind(c.alert, 0), 0u) << shell.journal.With("RunAlert")[0];
        EXPECT_NE(console.text.find("\"" + c.damaged + "\""), std::string::npos) << console.text;
        EXPECT_NE(console.text.find("\"" + damagedOf(c.damaged) + "\""), std::string::npos) << console.text;
        // The removal returns true only if the file was there, so it proves that the copy exists
        // under the announced name. It also clears the name for the next case, since the first two
        // damage the same file.
        EXPECT_TRUE(std::filesystem::remove(damagedOf(c.damaged)));
    }
}

// A setting that cannot be read as its type is told once, with the file and
// the value, and its default is used: the client still connects, here on the
// default port.
TEST_F(AppCoreTest, AnUnreadableSettingIsToldOnceAndItsDefaultIsUsed)
{
    const uint16_t port = StartServer();
    const std::string path = GetClientSettingsFile().GetPath().GetStdString();
    // The file is written as text because the value has to be one that is not a number. The good
    // port stands in DefaultPortNum, so synchronising succeeds only if the unreadable override is
    // passed over.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientSettings type=\"dict\">"
                           "<IsFirstLaunch type=\"bool\">false</IsFirstLaunch>"
                           "<ConnectToRemoteServer type=\"bool\">true</ConnectToRemoteServer>"
                           "<RemoteServerAddress type=\"string\">127.0.0.1</RemoteServerAddress>"
                           "<DefaultPortNum type=\"integer\">"
                        << port
                        << "</DefaultPortNum><OverridePortNum type=\"integer\">not-a-number</OverridePortNum>"
                           "</ClientSettings>\n";
    Launch();
    ASSERT_TRUE(WaitForSync());
    {
        // Read again on a reconnect: nothing more to tell.
        CClientSettings clientSettings(true);
        // New objects made with the same file read the bad value a second time, which is what
        // could raise a second alert.
        CServerSettings serverSettings(true);
        CAppCore::Reconnect(clientSettings, serverSettings);
    }
    RunFor(500ms);
    Quit();
    // Comparing the complete list checks the text and the count at once: a repeated alert would
    // add an element.
    EXPECT_EQ(shell.journal.With("RunAlert"),
        (std::vector<std::string> { "RunAlert The settings file \"" + path
            + "\" holds a value that cannot be read.|The setting \"OverridePortNum\" holds \"not-a-number\", "
              "which is not a number; its default value is used instead." }));
}

// The alert names the file the value is in: the preferences are not the settings.
TEST_F(AppCoreTest, AnUnreadablePreferenceIsToldAsOneOfThePreferencesFile)
{
    WriteRemoteSettings(StartServer());
    const std::string path = GetClientPrefsFile().GetPath().GetStdString();
    // Opening a file for writing does not create its folder, and the stream would fail without a
    // word if the folder were absent.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The document itself is well formed, so this is not the damaged-file case: only the one value
    // cannot be read as a truth value.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrefList type=\"dict\">"
                           "<VarWindowVis type=\"bool\">maybe</VarWindowVis></PrefList>\n";
    Launch();
    ASSERT_TRUE(WaitForSync());
    RunFor(300ms);
    Quit();
    EXPECT_EQ(shell.journal.With("RunAlert"),
        (std::vector<std::string> { "RunAlert The client preferences file \"" + path
            + "\" holds a value that cannot be read.|The preference \"VarWindowVis\" holds \"maybe\", which is not a "
              "truth value; its default value is used instead." }));
}

TEST_F(AppCoreTest, InterfaceStatusListIsCachedUnlessForcedAndMayBeEmpty)
{
    WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("GetInterfaceStatusList") == 1; }));

    // An empty list is a valid answer: nothing is thrown and the cache is empty.
    EXPECT_TRUE(Core().GetInterfaceStatusList(false).IsEmpty());
    EXPECT_EQ(server->CountPackets("GetInterfaceStatusList"), 2u); // an empty cache asks again

    CXmlVector list(CCString("Data"));
    CXmlDict status(CCString("InterfaceStatus"));
    status["InterfaceType"].SetShort(0);
    status["DisplayName"].SetString(CCString("PowerLinc"));
    list.Append(status);
    server->ScriptReply("GetInterfaceStatusList", CFakeReply::Data(CXmlContainer(list)));
    // This forced call sends the third request, after those of the menu refresh and the empty
    // cache. The unforced call below is answered from the cache, so the count stays at 3.
    EXPECT_EQ(Core().GetInterfaceStatusList(true).GetSize(), 1u);
    EXPECT_EQ(Core().GetInterfaceStatusList(false).GetSize(), 1u);
    EXPECT_EQ(server->CountPackets("GetInterfaceStatusList"), 3u);

    // An empty value (not a list) also counts as an empty list.
    server->ScriptReply("GetInterfaceStatusList", CFakeReply::Empty());
    // Forced, because the cache holds one entry by now and would otherwise be returned without
    // asking the server.
    EXPECT_TRUE(Core().GetInterfaceStatusList(true).IsEmpty());
    // Anything else is refused and leaves the cache as it was.
    server->ScriptReply("GetInterfaceStatusList", CFakeReply::String("garbage"));
    EXPECT_THROW(Core().GetInterfaceStatusList(true), CCError);
}

TEST_F(AppCoreTest, VersionReportedWithTheLoginIsOffered)
{
    CFakeServerConfig config;
    // The "b" form of the version is what brings "(beta)" into the title; the plain 7.3 in the
    // next test has none.
    config.versionUpdateAvailable = "7.3b1";
    WriteRemoteSettings(StartServer(config));
    Launch();
    ASSERT_TRUE(WaitForSync());
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("RunAlertPanel"); }));
    EXPECT_EQ(shell.journal.With("RunAlertPanel"),
        (std::vector<std::string> {
            "RunAlertPanel Orvane 7.3b1 (beta) is available.|A new version of the Orvane "
            "Server and client can be downloaded now.|Download|Not Now" }));
    // The version is cleared once it has been offered, so it does not stay behind to be offered
    // again.
    EXPECT_TRUE(edge->GetVersionUpdateAvailable().IsEmpty());
}

TEST_F(AppCoreTest, ServerInitializedOffersAReleaseWithTheBetaNote)
{
    WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    CXmlContainer pref(kXmlBool, CCString("AutoCheckIncludesBetas"), CCString("true"));
    // This preference is what adds the sentence about beta versions to the expected text.
    server->SetPref(pref);
    // Stands for the user choosing Download, without which no address would be opened.
    shell.alertPanelAnswer = true;

    // An empty version is sent first and must open no panel. As it goes out ahead of the real one,
    // the single panel counted below shows that it was ignored.
    CXmlDict empty(CCString("Data"));
    empty["VersionUpdateAvailable"].SetString(CCString());
    server->SendBroadcast("ServerInitialized", CXmlContainer(empty));
    CXmlDict info(CCString("Data"));
    info["VersionUpdateAvailable"].SetString(CCString("7.3"));
    server->SendBroadcast("ServerInitialized", CXmlContainer(info));
    // Opening the address is the last step of the offer, so the panel is in the journal by the
    // time this is seen.
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("OpenURL"); }));
    const auto panels = shell.journal.With("RunAlertPanel");
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0],
        "RunAlertPanel Orvane 7.3 is available.|A new version of the Orvane Server and client can be "
        "downloaded "
        "now.\n\nYou have also asked to be told about beta versions.|Download|Not Now");
    EXPECT_EQ(shell.journal.With("OpenURL"),
        (std::vector<std::string> { "OpenURL https://www.halvernsystems.example/orvane/download" }));
}

// ---- shut-down -------------------------------------------------------------------------

// Reading the process table can fail while a process ends; ask again then.
bool ServerRuns()
{
    // Asks up to five times without a pause. If each attempt throws, the answer is false: callers
    // inside RunUntil then simply ask again, while the tests that skip on a running server go
    // ahead.
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            return CServerControl::IsServerRunning();
        } catch (...) {
        }
    }
    return false;
}

// A process whose recorded name is "OrvaneServer": a copy of sleep.
class FakeLocalServerProcess
{
public:
    explicit FakeLocalServerProcess(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        const auto path = folder / "OrvaneServer";
        // An earlier run may have left its copy in the folder, and without the overwrite option
        // that would be an error.
        std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
        // The argument makes the process end by itself after 60 seconds, so an aborted test run
        // leaves nothing behind for long. It also limits how long a test may rely on the process.
        mPid = CProcessMgr::LaunchProcess(CCString(path.string()), { CCString("60") });
    }
    ~FakeLocalServerProcess()
    {
        // The check matters: kill with a pid of -1 would send the signal to every process this
        // user may signal.
        if (mPid > 0)
            ::kill(mPid, SIGKILL);
    }
    // Signal 0 delivers nothing and only reports whether the process can be signalled.
    bool IsRunning() const { return mPid > 0 && ::kill(mPid, 0) == 0; }

private:
    pid_t mPid = -1;
};

class AppCoreShutdownTest : public AppFixture
{
protected:
    // A local connection: the settings name the test server's port as the
    // local server's, which runs on its own (mode 1) unless told otherwise.
    void LaunchLocal(int16_t mode = 1)
    {
        const uint16_t port = StartServer();
        {
            CClientSettings settings(false);
            // Without this the client would wait as on its first launch and connect nowhere.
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
        // For mode 0 the file is written anew as a whole, replacing what the block above saved, so
        // the port now stands under the default and no override remains.
        if (mode == 0) {
            // Running with the client, the server listens on its default port.
            std::ofstream(GetServerSettingsFile().GetPath().GetStdString())
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ServerSettings type=\"dict\">"
                   "<ServerConnectionMode type=\"integer\">0</ServerConnectionMode><DefaultPortNum "
                   "type=\"integer\">"
                << port << "</DefaultPortNum></ServerSettings>\n";
        }
        Launch();
    }
};

// Whatever the mode, a local server that this client found running (it did
// not start it) keeps running, and nothing is logged about it.
TEST_F(AppCoreShutdownTest, QuittingALocalConnectionWaitsForTheUpload)
{
    // Made outside the loop, so the same process has to survive quitting in both modes.
    FakeLocalServerProcess localServer(std::filesystem::temp_directory_path() / "orvane-app-core-upload");
    // The launch can return before the process table shows the new name, and the client must find
    // the server there.
    ASSERT_TRUE(RunUntil([] { return ServerRuns(); }, 5s));
    for (const int16_t mode : { 1, 0 }) {
        SCOPED_TRACE(mode);
        LaunchLocal(mode);
        ASSERT_TRUE(WaitForSync());

        // The reply comes at once, but the broadcast that ends the upload follows 300 ms later
        // from another thread. Quitting must therefore wait for the broadcast and not just for the
        // reply.
        server->SetHandler("UploadActionsToInterface", [&](const fakeserver::CFakePacket&) {
            // The thread holds a plain pointer and is detached, so the server object has to
            // outlive the delay. The wait during quitting covers that time.
            std::thread([srv = server.get()] {
                std::this_thread::sleep_for(300ms);
                srv->SendBroadcast("UploadComplete", CXmlContainer(kXmlString, CCString("Data")));
            }).detach();
            return CFakeReply::Data(CXmlContainer(kXmlInteger, CCString("Data"), CCString("1")));
        });
        const auto start = std::chrono::steady_clock::now();
        CRecordingLogSink lines;
        {
            // In place only while quitting, so lines logged during the launch are not searched.
            // The recorder is declared outside the block because it is read after the override has
            // gone.
            StLogSinkOverride sink(&lines);
            Quit();
        }
        const auto took = std::chrono::steady_clock::now() - start;

        // Finds the request although it was sent before this call.
        const auto upload = server->WaitForPacket("UploadActionsToInterface", 1s);
        ASSERT_TRUE(upload);
        EXPECT_EQ(upload->bytes,
            "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
            "<Name type=\"string\">UploadActionsToInterface</Name><Data type=\"dict\"><OnlyIfDirty "
            "type=\"bool\">true</OnlyIfDirty><SuppressErrorDialogs "
            "type=\"bool\">true</SuppressErrorDialogs></Data>"
            "</Packet>");
        // The wait ended with "UploadComplete", well before its 3 s limit here.
        EXPECT_LT(took, 2500ms);
        EXPECT_TRUE(localServer.IsRunning());
        for (const std::string& line : lines.Lines())
            EXPECT_EQ(line.find("server process"), std::string::npos) << line;
    }
}

// A process named like the server that this client did not start is left
// alone at quit, whatever the local server's mode, and nothing is logged
// about it: the client works with a remote server.
TEST_F(AppCoreShutdownTest, QuittingARemoteConnectionUploadsNothingAndLeavesLocalProcessesAlone)
{
    FakeLocalServerProcess localServer(std::filesystem::temp_directory_path() / "orvane-app-core-remote");
    ASSERT_TRUE(RunUntil([] { return ServerRuns(); }, 5s));
    // One server serves both passes, so the count of uploads below covers the current pass and the
    // one before it.
    const uint16_t port = StartServer();
    for (const int16_t mode : { 1, 0 }) {
        SCOPED_TRACE(mode);
        WriteServerConnectionMode(mode);
        WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
        CRecordingLogSink lines;
        {
            StLogSinkOverride sink(&lines);
            Quit();
        }
        // A request sent late while quitting would still reach the server in this time and be
        // counted.
        RunFor(200ms);
        EXPECT_EQ(server->CountPackets("UploadActionsToInterface"), 0u);
        EXPECT_TRUE(localServer.IsRunning());
        for (const std::string& line : lines.Lines())
            EXPECT_EQ(line.find("server process"), std::string::npos) << line;
    }
}

// The local server that this client started, to run with it (mode 0), is
// stopped at quit and waited for.
TEST_F(AppCoreShutdownTest, QuittingStopsTheLocalServerThisClientStarted)
{
    // A server that already runs would be used as it is, and then this client would have started
    // none to stop.
    if (ServerRuns())
        GTEST_SKIP() << "another OrvaneServer process runs";
    // The environment variable must be set by now, since a path cannot be made from a null
    // pointer.
    const std::filesystem::path product
        = std::filesystem::path(std::getenv("ORVANE_SYSTEM_ROOT")) / "Halvern Systems" / "Orvane 7.2";
    const std::filesystem::path installed = stub::Install(product, "OrvaneServer");
    {
        CClientSettings settings(false);
        settings.ClearFirstLaunch();
        settings.SetConnectToRemoteServer(false);
        settings.SetModified(true);
    }
    WriteServerConnectionMode(0);
    CAppCoreOptions options = Options();
    options.clientMgr.localConnectRetryMs = 300; // the stand-in does not listen
    Launch(options);
    pid_t pid = -1;
    // The condition also stores the pid, which the log checks below need; a value of zero or less
    // means not running yet.
    ASSERT_TRUE(RunUntil([&] { return (pid = stub::FindRunning(installed)) > 0; }));
    // Until it logs its start it may not handle the signal yet.
    ASSERT_TRUE(RunUntil([&] { return stub::LogHas(product, "start " + std::to_string(pid)); }));
    Quit();
    // The entry with this pid shows that the process received TERM and had time to log it.
    EXPECT_TRUE(stub::LogHas(product, "TERM " + std::to_string(pid)));
    // Checked right after quitting, with no further waiting, so it holds only if the client waited
    // for the process to end.
    EXPECT_LT(stub::FindRunning(installed), 0);
    // Cleans up when the expectations above have failed; they do not end the test, so this line is
    // still reached.
    stub::KillAll(installed);
    // Later tests find no server to start.
    std::filesystem::remove(installed);
}

TEST_F(AppCoreShutdownTest, QuittingWithoutALocalServerUploadsNothing)
{
    // With a server process running this would be the case of the upload test, not the one without
    // a server.
    if (ServerRuns())
        GTEST_SKIP() << "another OrvaneServer process runs";
    LaunchLocal(); // nothing to connect to: no local server runs
    RunFor(200ms);
    Quit();
    // LaunchLocal has started the test server, so an upload request would have had somewhere to
    // arrive.
    EXPECT_EQ(server->CountPackets("UploadActionsToInterface"), 0u);
}

} // namespace
