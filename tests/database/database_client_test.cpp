// The full database client in the synchronised core, against the test
// server: what a synchronisation loads, the look-ups and walks, the list
// commands as bytes at the server, a full load that fails, and a second
// client refused while one lives.

#include "database/client/DatabaseClient.h"
#include "tests/database/support/DbClientTestSupport.h"
#include "tests/database/support/ListTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/actions/VariableSceneEmailScriptActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dbtest;
using fakeserver::CFakeReply;

// Registered during static initialisation, so it is in place before the tests run. The test
// framework owns the object and deletes it, hence the plain new.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Gives a copy of the thrown CCError, or nothing if the call returned normally. An exception of
// another type is not caught and fails the test by itself.
template <typename F> std::optional<CCError> ErrorOf(F fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error;
    }
    return std::nullopt;
}

// "ID name" of every element a walk yields, in order.
template <typename T> std::vector<std::string> Walk(TCListEnumConst<T> elems)
{
    std::vector<std::string> rows;
    // The enumerator was passed by value and ends with this function, so a finished Walk leaves no
    // walk open that could hold up later changes or a reload.
    while (const T* elem = elems.Next())
        rows.push_back(std::to_string(elem->GID()) + " " + elem->GetName().GetStdString());
    return rows;
}

using Rows = std::vector<std::string>;

// Adds nothing to the fixture but gives the tests their own suite name. The server, the shell
// journal and db come from the base.
class DatabaseClientTest : public DbClientFixture
{
};

// ---- the synchronisation -----------------------------------------------------------------------

TEST_F(DatabaseClientTest, SynchronisationBuildsTheFullClientAndLoadsEveryList)
{
    // Planted before connecting, so that the last check can show the synchronisation dropping
    // names remembered from another server.
    CActionExecuteScene::RememberSceneName(3, "from an earlier server");
    ConnectAndSync();
    // The checks that follow go through this pointer, so the test stops here if the
    // synchronisation left no full client.
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(CDatabaseClient::GetCurrent(), CAppCore::GetDatabaseClient());

    EXPECT_EQ(Walk(db->GetActionGroupEnumerator()), (Rows { "3001 All Off" }));
    EXPECT_EQ(Walk(db->GetDeviceEnumerator()),
        (Rows { "1001 Hall Lamp", "1002 Lawn Sprinkler", "1003 PowerLinc Interface" }));
    EXPECT_EQ(Walk(db->GetScheduleEnumerator()), (Rows { "5001 Sunset Lights" }));
    EXPECT_EQ(Walk(db->GetTriggerEnumerator()), (Rows { "4001 Rain Started" }));
    EXPECT_EQ(Walk(db->GetVariableEnumerator()), (Rows { "2001 isDaytime", "2002 alarmCode" }));
    EXPECT_EQ(Walk(db->GetControlPageEnumerator()), (Rows { "6001 Main Page" }));
    // Folders are kept in a separate list for each element type. Types 1 and 2 have one folder
    // each here, and type 5 shows that a list without folders gives an empty walk, not an error.
    EXPECT_EQ(Walk(db->GetFolderEnumerator(1)), (Rows { "100 Downstairs" }));
    EXPECT_EQ(Walk(db->GetFolderEnumerator(2)), (Rows { "110 Evenings" }));
    EXPECT_EQ(Walk(db->GetFolderEnumerator(5)), Rows {});

    // The classes the dictionaries name.
    EXPECT_EQ(db->GetDeviceByID(1002).GetClass(), 5);
    EXPECT_EQ(db->GetTriggerByID(4001).GetClassID(), 598);
    // The names of the previous server's scenes are gone.
    EXPECT_EQ(CActionExecuteScene::KnownSceneName(3), "");
}

// The no-delay setting is held for the length of the full load. It is sampled at the start, at the
// end and at the folder lists, then once more when everything is done.
TEST_F(DatabaseClientTest, FullLoadsLeaveWithoutNaglesDelay)
{
    // Read on the server's thread while the client waits for each answer.
    auto noDelayCount = [] {
        CClientMgr* manager = CClientMgr::GetInstance();
        // The counter is read on the server's thread while the client runs on another, so it is
        // taken under the manager's own lock.
        StAcquireMutex hold(manager->mNoDelayLock);
        return manager->mNoDelayCount;
    };
    std::mutex lock;
    std::vector<int> seen;
    ConnectAndSync([&](fakeserver::CFakeServer& server) {
        // These handlers take over three of the list requests and answer with an empty vector,
        // which is a valid list without elements.
        for (const char* request : { "GetActionGroupList", "GetControlPageList", "GetFolderList" })
            server.SetHandler(request, [&](const fakeserver::CFakePacket&) {
                // Guards the vector that the server's thread fills and the test's thread reads at
                // the end.
                std::lock_guard<std::mutex> hold(lock);
                seen.push_back(noDelayCount());
                return CFakeReply::Data(CXmlContainer(kXmlVector, "Data"));
            });
    });
    // The first list, the last, and each of the six folder lists.
    std::lock_guard<std::mutex> hold(lock);
    // One action group list, one control page list and six folder lists make 1 + 1 + 6 = 8
    // samples. Each must be 1: the setting was held just once and was never let go between two
    // lists.
    EXPECT_EQ(seen, std::vector<int>(8, 1));
    // Back to zero, so the load released the setting it had taken.
    EXPECT_EQ(noDelayCount(), 0);
}

// Elements are reported together with the ID of their plug-in. Those without one, such as Hall
// Lamp and PowerLinc Interface, are passed over.
TEST_F(DatabaseClientTest, PluginElementsAndDevicesAreVisitedFromTheCaches)
{
    ConnectAndSync();
    Rows visited;
    db->VisitPluginDevices([&](const CCString& name, const CCString& plugin) {
        visited.push_back("device " + name.GetStdString() + " " + plugin.GetStdString());
    });
    db->VisitPluginTriggers([&](const CCString& name, const CCString& plugin) {
        visited.push_back("trigger " + name.GetStdString() + " " + plugin.GetStdString());
    });
    EXPECT_EQ(visited,
        (Rows { "device Lawn Sprinkler com.example.rain", "trigger Rain Started com.example.rain" }));

    // The model walks the devices through the source, and may stop early.
    Rows devices;
    VisitDatabaseDevices(*CAppCore::GetDatabaseClient(), [&](const CDeviceBase& device) {
        devices.push_back(device.GetName().GetStdString());
        // Returning false ends the visit after the current device. Lawn Sprinkler, ID 1002, is
        // therefore still in the result, and PowerLinc Interface, ID 1003, is not reached.
        return device.GID() != 1002;
    });
    EXPECT_EQ(devices, (Rows { "Hall Lamp", "Lawn Sprinkler" }));
}

// Goes through the states in turn: no core, a core without a client, and a core with a client of
// the plain list type. All three give the same error, so callers need to handle a single kind.
TEST(DatabaseClientCurrent, OnlyTheCoresFullClientIsCurrent)
{
    EXPECT_EQ(ErrorOf([] { CDatabaseClient::GetCurrent(); })->GetKind(), kUnexpectedNullError);
    CAppCoreOptions options;
    options.useSpeechEngine = false;
    CAppCore core(options);
    EXPECT_EQ(ErrorOf([] { CDatabaseClient::GetCurrent(); })->GetKind(), kUnexpectedNullError);
    // A CListDatabaseClient is a database client but not the full one, so GetCurrent must refuse
    // it and not hand it out as a CDatabaseClient.
    core._InstallDatabaseClient(std::make_unique<CListDatabaseClient>());
    const auto error = ErrorOf([] { CDatabaseClient::GetCurrent(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(error->GetMessage(), "");
}

// ---- a full load that fails ----------------------------------------------------------------------

TEST_F(DatabaseClientTest, FailedFullLoadFailsTheSynchronisation)
{
    // Declared before the override that points at it, so the sink is still alive when the override
    // is undone.
    CRecordingLogSink log;
    StLogSinkOverride logOverride(&log);
    const std::uint16_t port = StartServer();
    FillDatabase(*server);
    // Scripted before the launch, so the first connection already runs into the error. The
    // variable list is the fifth one asked for, which leaves four good lists loaded by then.
    server->ScriptReply("GetVariableList", CFakeReply::Error("ServerRequestError", "database locked"));
    app_test::WriteRemoteSettings(port);
    Launch();

    ASSERT_TRUE(RunUntil(
        [&] { return shell.journal.Has("RunAlert The Orvane Server's database could not be loaded."); }));
    EXPECT_FALSE(CAppCore::IsAppEnabled());
    // A half-loaded client is not kept: after the failure the core has none to give out.
    EXPECT_EQ(ErrorOf([] { CAppCore::GetDatabaseClient(); })->GetKind(), kUnexpectedNullError);
    // The load stopped at the failing list; the sync went no further.
    const Rows requests = app_test::RequestNames(*server);
    // The exact list shows both the order of loading and the stop: the control page and folder
    // lists, which would come after the variables, are not requested.
    EXPECT_EQ(requests,
        (Rows { "GetActionGroupList", "GetDeviceList", "GetEventScheduleList", "GetEventTriggerList",
            "GetVariableList" }));
    EXPECT_EQ(server->CountPackets("ClientConnectComplete"), 0u);
    EXPECT_FALSE(shell.journal.Has("CreateMainWindow"));
    bool logged = false;
    // Looks for the text inside each line and not for an equal line, so whatever the log puts
    // around it does not matter.
    for (const std::string& line : log.Lines())
        logged = logged
            || line.find("SyncWithServer() caught exception: ServerRequestError -- database locked")
                != std::string::npos;
    EXPECT_TRUE(logged);

    // The client closed the connection; the next one (a few seconds later)
    // synchronises afresh.
    server->ClearScript("GetVariableList");
    // Connections are numbered from 1. Waiting for the first to close makes sure that the
    // synchronisation awaited next belongs to a new connection.
    ASSERT_TRUE(RunUntil([&] { return !server->IsOpen(1); }));
    ASSERT_TRUE(WaitForSync());
    EXPECT_EQ(server->GetConnectionCount(), 2);
    // The variables are the list that failed before, so finding them shows that the second load
    // ran in full.
    EXPECT_EQ(Walk(CDatabaseClient::GetCurrent()->GetVariableEnumerator()),
        (Rows { "2001 isDaytime", "2002 alarmCode" }));
}

// Here the failure strikes a client that is already in use, so the windows that depend on its data
// have to go as well.
TEST_F(DatabaseClientTest, FailedResynchronisationDropsTheClientAndItsWindows)
{
    ConnectAndSync();
    ASSERT_TRUE(shell.journal.Has("CreateMainWindow"));
    // The error is set after the first synchronisation has succeeded. The broadcast that follows
    // makes the client load everything again, and this time it meets the error.
    server->ScriptReply("GetFolderList", CFakeReply::Error("ServerRequestError", "folders unreadable"));
    server->SendBroadcast("SwitchedDatabase", CXmlContainer::GetEmptyContainer());

    ASSERT_TRUE(RunUntil(
        [&] { return shell.journal.Has("RunAlert The Orvane Server's database could not be loaded."); }));
    EXPECT_FALSE(CAppCore::IsAppEnabled());
    for (const char* window : { "DeleteMainWindow", "DeleteVarWindow", "DeleteLogWindow" })
        EXPECT_TRUE(shell.journal.Has(window)) << window;
    // The one packet is from the first synchronisation; the failed second one must not report
    // itself complete.
    EXPECT_EQ(server->CountPackets("ClientConnectComplete"), 1u);
}

// A full load whose reply cannot be read (a device name that is not UTF-8)
// fails the synchronisation at once instead of at the load's time-out. The
// user is told once, with what failed; the client closes the connection and
// connects again after a delay that doubles with each failure in a row, and
// synchronises once the server answers properly again.
TEST_F(DatabaseClientTest, UnreadableFullLoadIsToldOnceAndRetriedLaterEachTime)
{
    using Clock = std::chrono::steady_clock;
    const std::uint16_t port = StartServer();
    FillDatabase(*server);
    // The name holds two bytes that cannot occur in UTF-8. The closing zero byte has to be added
    // as a char, since the literal's own terminator is not copied into the string.
    const std::string badReply = std::string("<Packet type=\"dict\"><Type type=\"string\">Response</Type>"
                                             "<Name type=\"string\">GetDeviceList</Name><Data type=\"vector\">"
                                             "<Device type=\"dict\"><ID type=\"integer\">1001</ID><Name "
                                             "type=\"string\">Hall \xff\xfe Lamp</Name></Device></Data></Packet>")
        + '\0';
    // Written by the test and read by the handler on the server's thread, hence atomic.
    std::atomic<bool> unreadable { true };
    // The regular answer is built before the handler replaces it, so the same device list can be
    // served once the server is to behave again.
    const fakeserver::CFakeReply goodReply = CFakeReply::Data(CXmlContainer(server->GetList("Device")));
    // While the flag is set, the broken bytes are sent raw to the connection that asked, and None
    // keeps the server from adding a reply of its own.
    server->SetHandler("GetDeviceList", [&, srv = server.get()](const fakeserver::CFakePacket& packet) {
        if (!unreadable)
            return goodReply;
        srv->SendRaw(badReply, packet.connection);
        return CFakeReply::None();
    });
    app_test::WriteRemoteSettings(port);
    CAppCoreOptions options = Options();
    // Shortens the first retry delay to 400 ms. With doubling, the waits are 400 ms after the
    // first failure and 800 ms after the second.
    options.syncRetryDelayMs = 400;
    Launch(options);

    // Each connection asks for the devices once and is closed by the client.
    std::vector<Clock::time_point> opened, closed;
    for (int connection = 1; connection <= 3; ++connection) {
        ASSERT_TRUE(RunUntil([&] { return server->GetConnectionCount() >= connection; })) << connection;
        // The times are those at which the test notices the change, not those of the change
        // itself, so the comparisons below need some slack.
        opened.push_back(Clock::now());
        ASSERT_TRUE(RunUntil([&] { return !server->IsOpen(connection); })) << connection;
        closed.push_back(Clock::now());
    }
    EXPECT_LT(closed[0] - opened[0], 5s); // the load's time-out is a minute
    // The waits should be 400 and 800 ms. The limits lie 100 ms lower to allow for late noticing
    // of the close, and still tell a doubled delay from a constant one.
    EXPECT_GE(opened[1] - closed[0], 300ms);
    EXPECT_GE(opened[2] - closed[1], 700ms);
    EXPECT_EQ(server->CountPackets("GetDeviceList"), 3u);
    EXPECT_EQ(server->CountPackets("ClientConnectComplete"), 0u);
    EXPECT_FALSE(CAppCore::IsAppEnabled());
    // Three failed connections but one alert: the retries in between fail silently. The size is
    // asserted because the first entry is read next.
    const auto alerts = shell.journal.With("RunAlert");
    ASSERT_EQ(alerts.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the alert and leaves open what the parser adds after it.
    EXPECT_EQ(alerts[0].rfind("RunAlert The Orvane Server's database could not be loaded.|What failed: reply to "
                              "\"GetDeviceList\" could not be read: XML Parse Error",
                  0),
        0u)
        << alerts[0];
    EXPECT_NE(alerts[0].find("connects again in a moment"), std::string::npos) << alerts[0];

    unreadable = false;
    // The third failure in a row has doubled the delay again, to 1600 ms, so the next successful
    // connection takes longer to come than the earlier ones.
    ASSERT_TRUE(WaitForSync(15s));
    EXPECT_EQ(Walk(CDatabaseClient::GetCurrent()->GetDeviceEnumerator()),
        (Rows { "1001 Hall Lamp", "1002 Lawn Sprinkler", "1003 PowerLinc Interface" }));
    EXPECT_EQ(shell.journal.Count("RunAlert"), 1u);
    // The first synchronisation that succeeded is the first after launch: it fills the interface menus.
    EXPECT_TRUE(RunUntil([&] { return server->CountPackets("GetInterfaceStatusList") == 1u; }));
}

// ---- one client at a time ------------------------------------------------------------------------

TEST_F(DatabaseClientTest, SecondClientIsRefusedAndTheLiveOneKeepsFollowingTheServer)
{
    ConnectAndSync();
    // Counted with just the live client present, to compare with the count after the failed
    // construction.
    const std::size_t handlers = Core().GetCommandManager().GetHandlerCount();

    // The constructor throws, so no second object comes into being; the parts already built are
    // destroyed on the way out.
    const auto error = ErrorOf([] { CDatabaseClient second; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kSingletonError);
    // The refusal comes from one of the lists inside the client, which is why the message names
    // CVariableListClient and not the client itself.
    EXPECT_EQ(error->GetMessage(), "CVariableListClient already exists");
    // The lists the second one had built are gone with their handlers, and
    // the live lists answer the broadcasts again.
    EXPECT_EQ(Core().GetCommandManager().GetHandlerCount(), handlers);
    // Additions to two different lists. They show up in the cache only if the live client's
    // handlers receive the server's broadcasts, which is what the failed construction could have
    // upset.
    db->AddActionGroup(CActionGroup(CCString("Night")), CElemID::GetEmpty(), false, false);
    db->AddDevice(CDeviceWrapper(kDeviceClass_Relay, kDeviceProtocol_Insteon, CCString("Den Lamp")),
        CElemID::GetEmpty(), false);
    ASSERT_TRUE(
        RunUntil([&] { return db->ActionGroupNameExists("Night") && db->DeviceNameExists("Den Lamp"); }));

    // Once the live one is gone a new one can be built.
    Core()._InstallDatabaseClient(nullptr);
    EXPECT_NO_THROW(CDatabaseClient());
}

// ---- look-ups ------------------------------------------------------------------------------------

TEST_F(DatabaseClientTest, LookupsAnswerFromTheCachesByTheirRules)
{
    ConnectAndSync();
    // The first argument is the element type: 1 for devices, 3 for triggers, 4 for variables and 5
    // for control pages. The last one says whether a miss throws.
    EXPECT_EQ(db->LookupIDByName(1, "Hall Lamp", true), 1001u);
    EXPECT_EQ(db->LookupNameByID(4, 2002, true), "alarmCode");
    EXPECT_EQ(db->LookupIDByName(5, "Main Page", false), 6001u);
    // An unknown type counts as a miss: with false it gives 0 or an empty name, and with true, in
    // the table below, it is an element not found.
    EXPECT_EQ(db->LookupIDByName(7, "Hall Lamp", false), 0u);
    EXPECT_EQ(db->LookupNameByID(7, 1001, false), "");
    EXPECT_EQ(db->LookupIDByName(0, "", false), 0u);
    EXPECT_EQ(db->LookupNameByID(1, 0, false), "");
    EXPECT_EQ(CAppCore::LookupElemByName(3, "Rain Started", true), 4001u);

    struct Refusal
    {
        const char* what;
        std::function<void()> call;
        const char* kind;
        // A null message means that only the kind is checked. An empty string is a real
        // expectation: the error must carry no text.
        const char* message;
    };
    // Type 200 is refused even though the calls ask for no error on a miss, so it is a bad
    // parameter and not a failed search. Folder types are good from 0 to 5, and the table tries
    // one step outside on either side.
    const Refusal refusals[] = {
        { "device groups by name", [&] { db->LookupIDByName(200, "Group", false); },
            kLowLevelBadParameterError, "" },
        { "device groups by ID", [&] { db->LookupNameByID(200, 1, false); }, kLowLevelBadParameterError, "" },
        { "unknown name", [&] { db->LookupIDByName(1, "Attic Fan", true); }, kElementNotFoundError,
            "could not find device \"Attic Fan\"" },
        { "unknown type", [&] { db->LookupIDByName(7, "Hall Lamp", true); }, kElementNotFoundError, nullptr },
        { "missing device", [&] { db->GetDeviceByID(99); }, kElementNotFoundError,
            "could not find device with element ID 99" },
        { "missing page by name", [&] { db->GetControlPageByName("Side Page"); }, kElementNotFoundError,
            nullptr },
        { "missing variable", [&] { db->IsVariableReadOnly(1001); }, kElementNotFoundError, nullptr },
        { "folder type 6", [&] { db->GetFolderEnumerator(6); }, kLowLevelBadParameterError, "" },
        { "folder type -1", [&] { db->GetFolderEnumerator(-1); }, kLowLevelBadParameterError, "" },
    };
    for (const Refusal& r : refusals) {
        const auto error = ErrorOf(r.call);
        ASSERT_TRUE(error) << r.what;
        EXPECT_EQ(error->GetKind(), r.kind) << r.what;
        // Guards the comparison, since a null pointer cannot be compared as text.
        if (r.message) {
            EXPECT_EQ(error->GetMessage(), r.message) << r.what;
        }
    }
    // The refused folder walks left no walk open: every list reloads.
    EXPECT_NO_THROW(db->FetchAllLists());

    // The existence tests answer false where the getters throw. An ID counts only within its own
    // list: 1001 is a device, so no variable has it.
    EXPECT_TRUE(db->DeviceIDExists(1003));
    EXPECT_FALSE(db->DeviceIDExists(0));
    EXPECT_FALSE(db->VariableIDExists(1001));
    EXPECT_TRUE(db->IsVariableReadOnly(2002));
    EXPECT_FALSE(db->IsVariableReadOnly(2001));
    // Name tests are byte-exact.
    EXPECT_TRUE(db->DeviceNameExists("Hall Lamp"));
    EXPECT_FALSE(db->DeviceNameExists("hall lamp"));
    EXPECT_FALSE(db->DeviceNameExists(""));
    EXPECT_TRUE(db->TriggerNameExists("Rain Started"));
    EXPECT_TRUE(db->ScheduleNameExists("Sunset Lights"));
    EXPECT_TRUE(db->ActionGroupNameExists("All Off"));
    EXPECT_TRUE(db->VariableNameExists("isDaytime"));
    EXPECT_TRUE(db->ControlPageNameExists("Main Page"));
    EXPECT_EQ(db->GetDeviceByName("PowerLinc Interface").GID(), 1003u);
}

// ---- changes as bytes at the server ---------------------------------------------------------------

TEST_F(DatabaseClientTest, ChangesSendTheListCommands)
{
    ConnectAndSync();
    // The packet name, the call that should cause it, and the exact data expected at the server.
    // Keys come out in alphabetical order.
    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::string data;
    };
    // Folder commands take their name from the list of the given type, so type 2 gives
    // "AddTDTriggerFolder" and type 3 "RemoveTriggerFolder". The variable is added with
    // CElemID(0), which counts as no folder: its data has no "FolderID".
    const Case cases[] = {
        { "AddTDTriggerFolder", [&] { db->AddFolder(2, CFolderElem("Mornings"), true, false); },
            "<Data type=\"dict\"><ElemType type=\"integer\">2</ElemType><Folder type=\"dict\"><Name "
            "type=\"string\">Mornings</Name><ObjVers type=\"integer\">1</ObjVers></Folder><SelectElem "
            "type=\"bool\">true</SelectElem></Data>" },
        { "AddVariable",
            [&] {
                db->AddVariable(
                    CVariableElem(CCString("fresh"), CCString("1"), false), CElemID(0), false, false);
            },
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><SelectElem "
            "type=\"bool\">false</SelectElem><Variable type=\"dict\"><Name "
            "type=\"string\">fresh</Name><ObjVers "
            "type=\"integer\">3</ObjVers><ReadOnly type=\"bool\">false</ReadOnly><Value "
            "type=\"string\">1</Value></Variable></Data>" },
        { "RemoveTriggerFolder", [&] { db->DeleteFolder(3, 130, true, false); },
            "<Data type=\"dict\"><DeleteAllChildren type=\"bool\">true</DeleteAllChildren><ElemType "
            "type=\"integer\">3</ElemType><ID type=\"integer\">130</ID></Data>" },
        { "RemoveControlPage", [&] { db->DeleteControlPageByName("Main Page"); },
            "<Data type=\"dict\"><ElemType type=\"integer\">5</ElemType><Name type=\"string\">Main "
            "Page</Name></Data>" },
        { "RemoveVariable", [&] { db->DeleteVariable(2001, false); },
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID "
            "type=\"integer\">2001</ID></Data>" },
        { "MoveToFolder", [&] { db->MoveToFolder(1, 1002, 100); },
            "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType><FolderID "
            "type=\"integer\">100</FolderID><ID "
            "type=\"integer\">1002</ID></Data>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataSentBy(c.name, c.call), c.data) << c.name;

    // A folder list outside 0 to 5 sends nothing.
    const std::size_t before = server->GetPacketCount();
    EXPECT_EQ(ErrorOf([&] { db->AddFolder(6, CFolderElem("x"), false, false); })->GetKind(),
        kLowLevelBadParameterError);
    EXPECT_EQ(
        ErrorOf([&] { db->DeleteFolder(-1, 100, false, false); })->GetKind(), kLowLevelBadParameterError);
    // Sending is not immediate, so the loop runs on for a moment. Comparing the counts at once
    // would miss a packet still on its way.
    app_test::RunFor(100ms);
    EXPECT_EQ(server->GetPacketCount(), before);
}

// These calls wait for the reply and return the element as the server stored it, with the ID the
// server gave it.
TEST_F(DatabaseClientTest, RequestsAnswerWhatTheServerMade)
{
    ConnectAndSync();
    const CDeviceWrapper added
        = db->AddDevice(CDeviceWrapper(kDeviceClass_Relay, kDeviceProtocol_Insteon, CCString("Den Lamp")),
            CElemID(100), true);
    EXPECT_NE(added.GID(), 0u);
    EXPECT_EQ(added.GetName(), "Den Lamp");
    const CVariableElem copy = db->DuplicateVariable(CElemID(2001), false, CCString("isDaytime2"));
    EXPECT_EQ(copy.GetName(), "isDaytime2");
    EXPECT_NE(copy.GID(), 2001u);
    EXPECT_EQ(db->FetchDevice(1002).GetName(), "Lawn Sprinkler");
    // A refused request reaches the caller; nothing in the cache changes.
    EXPECT_EQ(ErrorOf([&] { db->DuplicateActionGroup(CElemID(77), false, CCString()); })->GetKind(),
        kElementNotFoundError);
    // The added device arrives with the server's broadcast.
    ASSERT_TRUE(RunUntil([&] { return db->DeviceIDExists(added.GID()); }));
}

// The copies the server names itself, twice of each kind (the second named
// apart), are taken by the client: the reply, the broadcast into the cache,
// and the full loads of the next synchronisation.
TEST_F(DatabaseClientTest, TheServersOwnCopiesOfEveryKindAreTakenAndLoadAgain)
{
    ConnectAndSync();
    // Each kind supplies a call that makes a copy and one that counts the cached elements, so one
    // loop covers all six.
    struct Case
    {
        const char* kind;
        std::function<CCString()> duplicate;
        std::function<std::size_t()> cached;
    };
    // The empty name leaves the naming to the server. The name in the reply is returned so that
    // the two copies can be compared.
    const Case cases[] = {
        { "action group",
            [&] { return db->DuplicateActionGroup(CElemID(3001), false, CCString()).GetName(); },
            [&] { return Walk(db->GetActionGroupEnumerator()).size(); } },
        { "device", [&] { return db->DuplicateDevice(CElemID(1001), false, CCString()).GetName(); },
            [&] { return Walk(db->GetDeviceEnumerator()).size(); } },
        { "schedule", [&] { return db->DuplicateSchedule(CElemID(5001), false, CCString()).GetName(); },
            [&] { return Walk(db->GetScheduleEnumerator()).size(); } },
        { "trigger", [&] { return db->DuplicateTrigger(CElemID(4001), false, CCString()).GetName(); },
            [&] { return Walk(db->GetTriggerEnumerator()).size(); } },
        { "variable", [&] { return db->DuplicateVariable(CElemID(2001), false, CCString()).GetName(); },
            [&] { return Walk(db->GetVariableEnumerator()).size(); } },
        { "control page",
            [&] { return db->DuplicateControlPage(CElemID(6001), false, CCString()).GetName(); },
            [&] { return Walk(db->GetControlPageEnumerator()).size(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::size_t before = c.cached();
        CCString first, second;
        ASSERT_NO_THROW(first = c.duplicate());
        ASSERT_NO_THROW(second = c.duplicate());
        // Both copies come from the same original, so the server has to find a different name the
        // second time; equal names would break the rule that names in a list are unique.
        EXPECT_NE(first, second);
        EXPECT_TRUE(RunUntil([&] { return c.cached() == before + 2; })) << c.cached();
    }
    server->SendBroadcast("SwitchedDatabase", CXmlContainer::GetEmptyContainer());
    // The first of the two packets belongs to ConnectAndSync, so reaching two means that the
    // reload with all the copies in it has completed.
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("ClientConnectComplete") == 2; }));
    EXPECT_TRUE(CAppCore::IsAppEnabled());
    // Two variables from the start and two copies make 4. The client is fetched afresh, as the
    // reload may have put another object in place of the one db points to.
    EXPECT_EQ(Walk(CDatabaseClient::GetCurrent()->GetVariableEnumerator()).size(), 4u);
}

// The server moved the element whether or not this client caches it: the
// outline hears of every move, a cached element follows it too.
TEST_F(DatabaseClientTest, EveryMoveReachesTheOutlineAndTheCachedElementFollows)
{
    ConnectAndSync();
    // Declared before its override, as is the log, so that each sink outlives the object that
    // redirects calls to it.
    listtest::CRecordingDataTree outline;
    StDataTreeSinkOverride sink(&outline);
    CRecordingLogSink log;
    StLogSinkOverride logOverride(&log);
    // Sends the broadcast as the server would after a move. Folder 0 stands for no folder and goes
    // with an empty folder name.
    const auto move = [&](std::int64_t elemType, std::int64_t elemID, std::int64_t folderID) {
        server->SendBroadcast("MovedToFolder",
            CXmlReader::ReadContainer(CCString(Dict("Data",
                Int("ElemID", elemID) + Int("ElemType", elemType) + Int("FolderID", folderID)
                    + Str("FolderName", folderID ? "Downstairs" : "")))));
    };
    // The unknown device goes first, so the second move also shows that an error on one broadcast
    // does not stop the next.
    move(1, 9999, 100); // no such device here
    move(1, 1001, 0);
    ASSERT_TRUE(RunUntil([&] { return outline.calls.size() == 2; }));
    EXPECT_EQ(outline.calls,
        (Rows { "move type 1 elem 9999 to 100 \"Downstairs\"", "move type 1 elem 1001 to 0 \"\"" }));
    EXPECT_EQ(db->GetDeviceByID(1001).GetFolderID(), 0u);
    const Rows lines = log.Lines();
    // Exactly one line: the unknown device is logged, while the move of the cached one passes
    // without a message.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("could not find device with element ID 9999"), std::string::npos) << lines[0];
}

TEST_F(DatabaseClientTest, ReplaceDeviceClearsTheStructureFlagAndTheCacheWaitsForTheBroadcast)
{
    ConnectAndSync();
    // A copy, so renaming it leaves the cached device alone. The check inside the call below
    // depends on that.
    CDeviceWrapper device = db->GetDeviceByID(1001);
    device.SetName("Hall Lamp 2");
    // The flag is set by hand and confirmed on the next line, otherwise finding it cleared later
    // would prove nothing.
    device.GetDevice().MarkStatesStructChanged();
    ASSERT_TRUE(device.GetDevice().GetStatesStructChanged());

    const auto packet = SentBy("ReplaceDevice", [&] {
        // The call hands back a reference to the caller's own object, on which the flag has been
        // cleared, and not to the cached device.
        CDeviceWrapper& answer = db->ReplaceDevice(1001, device, false, false);
        EXPECT_EQ(&answer, &device);
        EXPECT_FALSE(device.GetDevice().GetStatesStructChanged());
        // Checked directly after sending: the cache still has the old name, because the new one is
        // taken over from the server's broadcast.
        EXPECT_EQ(db->GetDeviceByID(1001).GetName(), "Hall Lamp");
    });
    // The packet is optional and is dereferenced below, so the test stops here if nothing was
    // sent.
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->data.GetDict().Get("ID").GetULong(), 1001u);
    EXPECT_EQ(packet->data.GetDict().Get("Device").GetDict().GetValue(CCString("Name")), "Hall Lamp 2");
    // Waits for the broadcast that brings the change back, which completes the round from the
    // caller through the server into the cache.
    ASSERT_TRUE(RunUntil([&] { return db->GetDeviceByID(1001).GetName() == "Hall Lamp 2"; }));
}

} // namespace
