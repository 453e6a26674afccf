// The five element lists against the test server over a real connection:
// full loads as bytes and as lossless copies of the server's lists, the
// server's broadcasts applied to the caches and passed on to the list
// models, the outline and the main window in order, refused broadcasts
// logged by the main-thread queue without a trace in the cache or the views,
// "ReplacedAllDevices", and failed full loads.

#include "database/ElementListClients.h"
#include "tests/database/support/ElemListTestSupport.h"
#include "tests/database/support/ListTestSupport.h"
#include "tests/database/support/ListWireTestSupport.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/platform/support/QtTestApp.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace elemlisttest;
using namespace std::chrono_literals;
using fakeserver::CFakeReply;
using listtest::ClientPacket;
using listtest::ErrorOf;
using listtest::Text;
using listtest::WireFixture;

namespace {

// Builds the bytes expected on the wire for one request, so a full load can be compared exactly
// and not just by its name.
std::string ClientRequest(const std::string& name, const std::string& data)
{
    return ClientPacket("Request", false, name, data);
}

// The device as a load gives it: loading derives some flags from the class,
// so the server's copy is kept in that settled form.
CDeviceWrapper Settled(const CDeviceWrapper& device)
{
    // One trip through the wire form applies the same derivation that a load applies. Without it
    // the server's text and the client's text could differ in those flags although nothing was
    // lost on the way.
    CDeviceWrapper settled = TCListElemTraits<CDeviceWrapper>::MakeEmpty();
    settled.SED(Wire(device, "Device"));
    return settled;
}

// Each test starts with a connected client and five loaded lists. Broadcasts then go through the
// real connection and the main-thread queue, and the recording views show what came out.
class ElemListWireTest : public WireFixture
{
protected:
    // The server is given its lists before the client connects and loads, so the first FetchAll of
    // each list finds them. IDs 32 and 31 differ in schedule type, which decides later whether the
    // outline is told.
    void SetUp() override
    {
        WireFixture::SetUp();
        server->SetList("ActionGroup",
            WireVector<CActionGroup>({ Group(11, "Morning"), Group(12, "Night") }, "ActionGroup"));
        server->SetList("Device",
            WireVector<CDeviceWrapper>(
                { Settled(Device(21, "Porch")), Settled(Device(22, "Hall", kDeviceClass_Dimmer)),
                    Settled(Device(23, "Thermostat", kDeviceClass_Thermostat)) },
                "Device"));
        server->SetList("TDTrigger",
            WireVector<CEventSchedule>({ Schedule(31, "Sunset"), Schedule(32, "Backup", 2) }, "TDTrigger"));
        server->SetList("Trigger", WireVector<CEventWrapper>({ Trigger(41, "Motion") }, "Trigger"));
        server->SetList("Variable",
            WireVector<CVariableElem>(
                { Variable(51, "Away", "false"), Variable(52, "Guests", "3") }, "Variable"));
        // Leaves SetUp at once if connecting fails, so no list is made or loaded without a
        // connection. The pointers are then still null, and resetting them in TearDown does no
        // harm.
        ASSERT_NO_FATAL_FAILURE(Connect());

        groups = std::make_unique<CActionGroupListClient>();
        devices = std::make_unique<CDeviceListClient>();
        schedules = std::make_unique<CEventScheduleListClient>();
        triggers = std::make_unique<CEventTriggerListClient>();
        variables = std::make_unique<CVariableListClient>();
        groups->FetchAll();
        devices->FetchAll();
        schedules->FetchAll();
        triggers->FetchAll();
        variables->FetchAll();
    }

    void TearDown() override
    {
        // The lists are destroyed in the reverse order of their making and before the base fixture
        // tears down. Left to the member destructors, they would live on until after TearDown had
        // returned.
        variables.reset();
        triggers.reset();
        schedules.reset();
        devices.reset();
        groups.reset();
        WireFixture::TearDown();
    }

    // Sends the broadcasts, lets the queue serve them, and answers what the
    // views heard.
    TViewLog Broadcast(const std::vector<std::pair<const char*, CXmlContainer>>& broadcasts)
    {
        // Drops what earlier steps left, so the answer holds just what this batch caused and one
        // test can call this several times.
        views.log.clear();
        for (const auto& [name, data] : broadcasts)
            server->SendBroadcast(name, data);
        // The whole batch is sent first and served afterwards, so the log also shows that the
        // broadcasts are applied in the order they were sent.
        Drain();
        return views.log;
    }

    template <typename T> std::string ServerText(const char* listWord)
    {
        // Joins the full encoded form of the server's elements in the server's order. Compared
        // with WireText of a cache, it shows a lost field or a changed order, which a text of IDs
        // and names could miss.
        std::string out;
        for (const CXmlContainer& item : server->GetList(listWord))
            out += Text(item);
        return out;
    }

    // Declared before the lists so that it is destroyed after them.
    CRecordingViews views;
    std::unique_ptr<CActionGroupListClient> groups;
    std::unique_ptr<CDeviceListClient> devices;
    std::unique_ptr<CEventScheduleListClient> schedules;
    std::unique_ptr<CEventTriggerListClient> triggers;
    std::unique_ptr<CVariableListClient> variables;
};

} // namespace

TEST_F(ElemListWireTest, FullLoadsAsBytesAndAsCopiesOfTheServersLists)
{
    const struct
    {
        // The request names do not follow the lists' own words: schedules are asked for as
        // "GetEventScheduleList" although their word is "TDTrigger".
        const char* request;
        std::function<void()> fetch;
    } loads[] = {
        { "GetActionGroupList", [&] { groups->FetchAll(); } },
        { "GetDeviceList", [&] { devices->FetchAll(); } },
        { "GetEventScheduleList", [&] { schedules->FetchAll(); } },
        { "GetEventTriggerList", [&] { triggers->FetchAll(); } },
        { "GetVariableList", [&] { variables->FetchAll(); } },
    };
    views.log.clear();
    for (const auto& load : loads) {
        // SetUp has already sent the same five requests. The mark makes the search start behind
        // them, so an old packet cannot be taken for the one sent by this fetch.
        const std::size_t mark = server->GetPacketCount();
        load.fetch();
        auto packet = server->WaitForPacket(load.request, 1s, mark);
        // Must stop the test when no packet came within the second, as the next line reads its
        // bytes.
        ASSERT_TRUE(packet) << load.request;
        EXPECT_EQ(packet->bytes, ClientRequest(load.request, "<Data type=\"string\"></Data>"));
    }
    // The second load of the five lists has replaced full caches, and still no view may have been
    // told.
    EXPECT_TRUE(views.log.empty());

    // The caches hold the result of the second load here, so this also shows that loading twice
    // does not double the elements.
    EXPECT_EQ(WireText(*groups), ServerText<CActionGroup>("ActionGroup"));
    EXPECT_EQ(WireText(*devices), ServerText<CDeviceWrapper>("Device"));
    EXPECT_EQ(WireText(*schedules), ServerText<CEventSchedule>("TDTrigger"));
    EXPECT_EQ(WireText(*triggers), ServerText<CEventWrapper>("Trigger"));
    EXPECT_EQ(WireText(*variables), ServerText<CVariableElem>("Variable"));
    // Reads the class through the cached wrapper, to show that the thermostat was loaded as one
    // and did not come back as a plain device.
    EXPECT_EQ(devices->FindByID(23)->GetClass(), kDeviceClass_Thermostat);
}

TEST_F(ElemListWireTest, AddedBroadcastsReachTheListModelThenTheOutline)
{
    // The last argument of Payload decides what follows the new leaf. With 1 the outline also
    // selects the element, or edits it if it is a variable; with 0, or with none given, it just
    // gets the leaf.
    const TViewLog heard = Broadcast({
        { "AddedActionGroup", Payload(Group(13, "Evening"), "ActionGroup", 1) },
        { "AddedDevice", Payload(Device(24, "Yard"), "Device") },
        // The server's own schedules are not shown: no leaf, no selection.
        { "AddedTDTrigger", Payload(Schedule(33, "Cleanup", 2), "TDTrigger", 1) },
        { "AddedTDTrigger", Payload(Schedule(34, "Dawn", 1), "TDTrigger", 1) },
        { "AddedTrigger", Payload(Trigger(42, "Door"), "Trigger", 0) },
        // A variable just added is opened for editing.
        { "AddedVariable", Payload(Variable(53, "Late"), "Variable", 1) },
    });
    // The comparison is exact, so it also fixes what must be absent: schedule 33 is of type 2 and
    // gets no outline line even though it was sent with a 1, while 34, of type 1, gets both.
    EXPECT_EQ(heard,
        (TViewLog {
            "groups add 13 Evening",
            "outline add leaf type 0 13",
            "outline select type 0 13",
            "devices add 24 Yard",
            "outline add leaf type 1 24",
            "schedules add 33 Cleanup",
            "schedules add 34 Dawn",
            "outline add leaf type 2 34",
            "outline select type 2 34",
            "triggers add 42 Door",
            "outline add leaf type 3 42",
            "variables add 53 Late",
            "outline add leaf type 4 53",
            "outline edit type 4 53",
        }));
    // The schedule that the outline does not show is cached all the same. Hiding is a matter of
    // the views, not of the list.
    EXPECT_EQ(Contents(*schedules), "31 Sunset; 32 Backup; 33 Cleanup; 34 Dawn; ");
    EXPECT_EQ(Contents(*variables), "51 Away; 52 Guests; 53 Late; ");
}

TEST_F(ElemListWireTest, ReplacedBroadcastsReachTheListModelTheMainWindowAndTheOutline)
{
    // In general the list model comes first, then the main window, then a selection if the payload
    // carries a 1. The trigger is sent with 0 and so ends at the main window.
    const TViewLog heard = Broadcast({
        { "ReplacedActionGroup", Payload(Group(11, "Early"), "NewActionGroup", 1) },
        { "ReplacedDevice", Payload(Device(22, "Landing", kDeviceClass_Dimmer), "NewDevice", 1) },
        // Turned into one of the server's own: dropped by the model, the
        // main window still refreshed, nothing selected.
        { "ReplacedTDTrigger", Payload(Schedule(31, "Sunset", 3), "NewTDTrigger", 1) },
        { "ReplacedTrigger", Payload(Trigger(41, "Movement"), "NewTrigger", 0) },
        // A variable: selected, never edited, and the main window is not told.
        { "ReplacedVariable", Payload(Variable(52, "Guests", "4"), "NewVariable", 1) },
    });
    // The device list alone wraps its model's notice in a will-change and did-change pair; the
    // main window and the outline are told after the pair is closed.
    EXPECT_EQ(heard,
        (TViewLog {
            "groups replace 11 by 11 Early",
            "main window update 0",
            "outline select type 0 11",
            "will change elemArray",
            "devices replace 22 by 22 Landing",
            "did change elemArray",
            "main window update 1",
            "outline select type 1 22",
            "schedules replace 31 by 31 Sunset",
            "main window update 2",
            "triggers replace 41 by 41 Movement",
            "main window update 3",
            "variables replace 52 by 52 Guests",
            "outline select type 4 52",
        }));
    // The rename must reach the name lookup too: the new name leads to the object found by ID 11,
    // and the old one to nothing.
    EXPECT_EQ(groups->FindByName("Early"), groups->FindByID(11));
    EXPECT_EQ(groups->FindByName("Morning"), nullptr);
    // Schedule 31 now has a type that is not shown, but it stays in the cache under its ID with
    // the new type.
    EXPECT_EQ(schedules->FindByID(31)->GetType(), 3);
    // The name is unchanged and the views' log does not show values, so this is the check that the
    // new value arrived.
    EXPECT_EQ(variables->FindByID(52)->GetValue(), "4");
}

TEST_F(ElemListWireTest, ADeviceReplacedWithoutAMainWindowStillReachesTheListModel)
{
    // Takes away the main window alone; the list model and the outline go on recording.
    views.mainWindowSink.reset();
    // The same sequence as with a main window, less its "main window update 1" line. A missing
    // view must not cut off those told after it.
    EXPECT_EQ(Broadcast({ { "ReplacedDevice", Payload(Device(21, "Door"), "NewDevice", 1) } }),
        (TViewLog {
            "will change elemArray",
            "devices replace 21 by 21 Door",
            "did change elemArray",
            "outline select type 1 21",
        }));
    EXPECT_EQ(devices->FindByID(21)->GetName(), "Door");
}

TEST_F(ElemListWireTest, RemovedBroadcastsTellTheListModelAndTheOutline)
{
    // The payload carries the whole element, but the log names it by ID alone. The main window is
    // not told of a removal, and the device model gets no will-change pair here.
    EXPECT_EQ(Broadcast({
                  { "RemovedDevice", Payload(Device(21, "Porch"), "Device") },
                  // Not shown by the model, still told.
                  { "RemovedTDTrigger", Payload(Schedule(32, "Backup", 2), "TDTrigger") },
                  { "RemovedVariable", Payload(Variable(51, "Away"), "Variable") },
              }),
        (TViewLog {
            "devices remove 21",
            "outline remove leaf type 1 21",
            "schedules remove 32",
            "outline remove leaf type 2 32",
            "variables remove 51",
            "outline remove leaf type 4 51",
        }));
    // Removal must clear the list and the name lookup together; a name left behind would block a
    // later device called Porch.
    EXPECT_EQ(Contents(*devices), "22 Hall; 23 Thermostat; ");
    EXPECT_EQ(devices->FindByName("Porch"), nullptr);
    EXPECT_EQ(Contents(*schedules), "31 Sunset; ");
    EXPECT_EQ(Contents(*variables), "52 Guests; ");
}

TEST_F(ElemListWireTest, RefusedBroadcastsAreLoggedAndNoViewIsTold)
{
    // The clashes rest on the fixture: trigger ID 41 is taken, Night belongs to group 12 and Hall
    // to device 22. In the repeated-ID vector A and B are fine and C fails on ID 1, so the message
    // names C.
    const struct
    {
        const char* broadcast;
        CXmlContainer payload;
        // The whole log line expected. A lookup that fails names the kind and the missing ID,
        // while a plain clash gives the kind alone.
        const char* line;
    } cases[] = {
        { "RemovedDevice", Payload(Device(123, "Nowhere"), "Device"),
            "ElementNotFoundError -- could not find device with element ID 123" },
        { "ReplacedVariable", Payload(Variable(123, "Nowhere"), "NewVariable", 1),
            "ElementNotFoundError -- could not find variable with element ID 123" },
        { "AddedTrigger", Payload(Trigger(41, "Again"), "Trigger", 1), "IDNotUniqueError" },
        { "AddedActionGroup", Payload(Group(19, "Night"), "ActionGroup", 1), "NameNotUniqueError" },
        { "ReplacedDevice", Payload(Device(21, "Hall"), "NewDevice", 1), "NameNotUniqueError" },
        { "ReplacedAllDevices",
            CXmlContainer(
                WireVector<CDeviceWrapper>({ Device(1, "A"), Device(2, "B"), Device(1, "C") }, "Device")),
            "IDNotUniqueError -- could not load device \"C\": IDNotUniqueError" },
        { "ReplacedAllDevices", CXmlContainer(kXmlString, "Data", ""),
            "LowLevelBadParameterError -- element \"Data\" is string, not a vector" },
    };
    // The schedules are left out because no case touches them.
    const std::string before
        = Contents(*groups) + Contents(*devices) + Contents(*triggers) + Contents(*variables);
    // Declared outside the block, so its lines can still be read after the override has ended.
    CRecordingLogSink log;
    {
        StLogSinkOverride logSink(&log);
        std::vector<std::pair<const char*, CXmlContainer>> broadcasts;
        // The refused broadcasts go out as one batch. A line for each shows that a refusal does
        // not keep the queue from serving the next one.
        for (const auto& c : cases)
            broadcasts.emplace_back(c.broadcast, c.payload);
        EXPECT_EQ(Broadcast(broadcasts), TViewLog {});
    }
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.line);
    // Equal in number, order and text: nothing else may be logged, and no refusal may be reported
    // twice.
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(Contents(*groups) + Contents(*devices) + Contents(*triggers) + Contents(*variables), before);
    // The refused rename to Hall must leave the name lookup as it was, so Porch still leads to
    // device 21.
    EXPECT_EQ(devices->FindByName("Porch"), devices->FindByID(21));
    // Devices 1 and 2 of the refused vector were good in themselves, yet none of it may reach the
    // cache.
    EXPECT_EQ(devices->FindByID(1), nullptr);
}

TEST_F(ElemListWireTest, ReplacedAllDevicesSwapsTheCacheAndReloadsTheListModelAndTheOutline)
{
    // The vector mixes the possible changes: 23 stays, 25 is new, 21 gets a new name and 22 is
    // missing. The views get one reload instead of a notice per device.
    EXPECT_EQ(
        Broadcast({ { "ReplacedAllDevices",
            CXmlContainer(WireVector<CDeviceWrapper>(
                { Device(23, "Thermostat", kDeviceClass_Thermostat), Device(25, "Fan"), Device(21, "Door") },
                "Device")) } }),
        (TViewLog { "devices reload", "outline reload type 1" }));
    // The order is that of the broadcast. Device 21, first before, is now last.
    EXPECT_EQ(Contents(*devices), "23 Thermostat; 25 Fan; 21 Door; ");
    EXPECT_EQ(devices->FindByName("Hall"), nullptr);
    EXPECT_EQ(devices->FindByID(22), nullptr);
    // The lookups must be swapped along with the list, or Door would not be found and Hall would
    // still lead to a device that is gone.
    EXPECT_EQ(devices->FindByName("Door"), devices->FindByID(21));

    // Later broadcasts work on the new cache.
    EXPECT_EQ(Broadcast({ { "RemovedDevice", Payload(Device(25, "Fan"), "Device") } }),
        (TViewLog { "devices remove 25", "outline remove leaf type 1 25" }));

    // An empty vector empties the cache; both views reload (empty).
    EXPECT_EQ(Broadcast({ { "ReplacedAllDevices", CXmlContainer(CXmlVector("Data")) } }),
        (TViewLog { "devices reload", "outline reload type 1" }));
    EXPECT_EQ(Contents(*devices), "");
    EXPECT_EQ(devices->FindByID(21), nullptr);
}

TEST_F(ElemListWireTest, AFailedFullLoadReachesTheCaller)
{
    // The two scripts answer with the same error, so the different outcomes below come from the
    // lists and not from the server.
    server->ScriptReply("GetVariableList", CFakeReply::Error("ServerBusyError", "try later"));
    server->ScriptReply("GetDeviceList", CFakeReply::Error("ServerBusyError", "try later"));
    views.log.clear();

    auto variablesError = ErrorOf([&] { variables->FetchAll(); });
    ASSERT_TRUE(variablesError);
    // The kind sent by the server comes through as it is, even though it is not one of the
    // client's own constants.
    EXPECT_EQ(variablesError->GetKind(), "ServerBusyError");
    // The variable list has given up its old contents by the time the request fails, and its name
    // lookup must be empty as well.
    EXPECT_EQ(Contents(*variables), "");
    EXPECT_EQ(variables->FindByName("Away"), nullptr);

    // The device list keeps what it had until a whole new list has arrived.
    auto devicesError = ErrorOf([&] { devices->FetchAll(); });
    ASSERT_TRUE(devicesError);
    EXPECT_EQ(devicesError->GetKind(), "ServerBusyError");
    EXPECT_EQ(Contents(*devices), "21 Porch; 22 Hall; 23 Thermostat; ");
    EXPECT_TRUE(views.log.empty());

    // A reply holding a repeated ID is no list either.
    server->ClearScript("GetVariableList");
    // The names differ, so the repeated ID 51 is the one reason to refuse. The script has to be
    // cleared first, so that the request is answered from this list and not with the scripted
    // error.
    server->SetList(
        "Variable", WireVector<CVariableElem>({ Variable(51, "Away"), Variable(51, "Again") }, "Variable"));
    auto repeated = ErrorOf([&] { variables->FetchAll(); });
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->GetKind(), kIDNotUniqueError);
    // Away was read without fault before the repeat turned up, but it must not stay behind as a
    // list of one.
    EXPECT_EQ(Contents(*variables), "");
}
