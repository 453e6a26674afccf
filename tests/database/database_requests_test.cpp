// The database client's typed requests against the test server: each payload
// as bytes with its packet kind, the reply converted, the refusals, the
// sprinkler zone names from the device cache, the upload-settings diff, and
// the scene names the interface's group requests leave behind.

#include "database/client/DatabaseClient.h"
#include "tests/database/support/DbClientTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/X10Codes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dbtest;
using fakeserver::CFakeReply;

// The initializer does the work here: it runs before main, so GoogleTest knows the environment
// before RUN_ALL_TESTS and sets it up ahead of the first test. GoogleTest takes ownership of the
// registered object, so nothing may delete it through this pointer.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Turns a thrown CCError into a value, so a test can check its kind and message after the call. A
// call that returns normally gives an empty optional, and an exception of another type passes
// through and fails the test.
template <typename F> std::optional<CCError> ErrorOf(F fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error;
    }
    return std::nullopt;
}

CXmlContainer Parsed(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

// Joins the item values with commas in vector order, so a whole list compares as one string: 1001
// and 1003 become "1001,1003", and an empty vector gives an empty string.
std::string Items(const CXmlVector& vector)
{
    std::string text;
    for (const CXmlContainer& item : vector)
        text += (text.empty() ? "" : ",") + item.GetValue().GetStdString();
    return text;
}

class DatabaseRequestsTest : public DbClientFixture
{
protected:
    // The base set-up goes first and ConnectAndSync second, so a test body starts with a client
    // that has already connected and synchronised with the fake server.
    void SetUp() override
    {
        DbClientFixture::SetUp();
        ConnectAndSync();
    }
};

// ---- payloads, kinds and replies -------------------------------------------------------------------

TEST_F(DatabaseRequestsTest, EachRequestSendsItsPayloadAndConvertsTheReply)
{
    struct Case
    {
        const char* name;
        // Empty for the two commands, which get no scripted answer; the loop then leaves the
        // server's script alone.
        std::optional<CFakeReply> reply;
        // Makes the typed call and flattens what it returns into text, so bools, vectors and
        // dictionaries share one result column. The lambdas capture by reference and must run
        // while the test's locals are alive.
        std::function<std::string()> call;
        const char* kind;
        // The exact expected bytes of the Data element. An empty string means the payload is not
        // compared, not that it has to be empty.
        std::string data;
        std::string result;
    };
    // Starts at a value that no reply contains, so the 55 in the result shows that the call wrote
    // the output argument.
    std::uint64_t groupID = 99;
    // Dictionary keys stand in alphabetical order in the expected bytes, whatever the order of the
    // call's arguments. In the first row 0x12 is sent as the decimal 18, and the ID to ignore
    // comes before the bool in the call but after it in the payload.
    const Case cases[] = {
        { "IsX10AddressUsed", CFakeReply::Data(Parsed("<Data type=\"bool\">true</Data>")),
            [&] { return std::string(db->IsX10AddressUsed(0x12, 1001, true) ? "used" : "free"); }, "Request",
            "<Data type=\"dict\"><Address type=\"integer\">18</Address><CompareHouseCodeOnly "
            "type=\"bool\">true</CompareHouseCodeOnly><IgnoreDeviceId "
            "type=\"integer\">1001</IgnoreDeviceId></Data>",
            "used" },
        { "GetDeviceGroupIds",
            CFakeReply::Data(Parsed("<Data type=\"dict\"><GroupId type=\"integer\">55</GroupId><IdList "
                                    "type=\"vector\"><Item type=\"integer\">1001</Item><Item "
                                    "type=\"integer\">1003</Item></IdList></Data>")),
            [&] {
                // The call must finish before groupID is read, so it has its own statement. The
                // result also includes the vector's name, which shows that the IdList entry itself
                // is handed back.
                const CXmlVector ids = db->GetDeviceGroupIds(CElemID(1001), true, &groupID);
                return ids.GetName().GetStdString() + " " + Items(ids) + " group " + std::to_string(groupID);
            },
            "Request",
            "<Data type=\"dict\"><ID type=\"integer\">1001</ID><IgnorePlaceholders "
            "type=\"bool\">true</IgnorePlaceholders></Data>",
            "IdList 1001,1003 group 55" },
        { "GetControllerGroupNameForDeviceGroupNum", CFakeReply::String("Porch Scene"),
            [&] {
                // A device reference made from a name travels as Name instead of ID.
                return db->GetControllerGroupNameForDeviceGroupNum(CElemID(CCString("Hall Lamp")), 4)
                    .GetStdString();
            },
            "Request",
            "<Data type=\"dict\"><GroupNum type=\"integer\">4</GroupNum><Name type=\"string\">Hall "
            "Lamp</Name></Data>",
            "Porch Scene" },
        { "GetLinksForDevice",
            CFakeReply::Data(Parsed("<Data type=\"dict\"><SyncState type=\"integer\">2</SyncState></Data>")),
            [&] {
                // Group number 0 stands for no restriction: OnlyForControllerGroupNum is left out
                // of the payload rather than sent as 0.
                return db->GetLinksForDevice(CElemID(1001), 0).GetValue(CCString("SyncState")).GetStdString();
            },
            "Request", "<Data type=\"dict\"><ID type=\"integer\">1001</ID></Data>", "2" },
        { "GetLinksForDevice",
            CFakeReply::Data(Parsed("<Data type=\"dict\"><SyncState type=\"integer\">3</SyncState></Data>")),
            [&] {
                // The same request with a nonzero group adds the filter key. This reply carries 3
                // where the previous row had 2, so the two rows can't pass on each other's answer.
                return db->GetLinksForDevice(CElemID(1001), 7).GetValue(CCString("SyncState")).GetStdString();
            },
            "Request",
            "<Data type=\"dict\"><ID type=\"integer\">1001</ID><OnlyForControllerGroupNum "
            "type=\"integer\">7</OnlyForControllerGroupNum></Data>",
            "3" },
        { "SaveChangedDeviceLinks", std::nullopt,
            [&] {
                db->SaveChangedDeviceLinks(CElemID(1001),
                    Parsed("<Links type=\"vector\"><Item type=\"integer\">5</Item></Links>").GetVector());
                return std::string();
            },
            "Command",
            "<Data type=\"dict\"><ChangedLinks type=\"vector\"><Item "
            "type=\"integer\">5</Item></ChangedLinks><ID type=\"integer\">1001</ID></Data>",
            "" },
        { "SaveControllerGroupName", std::nullopt,
            [&] {
                // The group number goes out under the key GroupNumber here, while the name lookup
                // above sends it as GroupNum. The two keys are not interchangeable.
                db->SaveControllerGroupName(CElemID(1001), 2, CCString("Evening"));
                return std::string();
            },
            "Command",
            "<Data type=\"dict\"><GroupName type=\"string\">Evening</GroupName><GroupNumber "
            "type=\"integer\">2</GroupNumber><ID type=\"integer\">1001</ID></Data>",
            "" },
        { "GetInterfaceUploadSettings",
            CFakeReply::Data(Parsed("<Data type=\"dict\"><Rows type=\"vector\"/></Data>")),
            [&] { return std::to_string(db->GetInterfaceUploadSettings().GetSize()); }, "Request", "", "1" },
        { "UploadActionsToInterface", CFakeReply::Data(Parsed("<Data type=\"bool\">true</Data>")),
            [&] {
                // The two flags differ on purpose: first true becomes SuppressErrorDialogs, second
                // false becomes OnlyIfDirty. Swapped arguments would change the expected bytes.
                return std::string(db->UploadActionsToInterface(true, false) ? "started" : "not started");
            },
            "Request",
            "<Data type=\"dict\"><OnlyIfDirty type=\"bool\">false</OnlyIfDirty><SuppressErrorDialogs "
            "type=\"bool\">true</SuppressErrorDialogs></Data>",
            "started" },
        { "VariableEnumList",
            CFakeReply::Data(Parsed("<Data type=\"vector\"><Item type=\"string\">alarmCode</Item></Data>")),
            [&] { return Items(db->GetVariableEnumList(CCString(), CCString())); }, "Request",
            "<Data type=\"dict\"><FilterList type=\"string\"></FilterList><SortByName "
            "type=\"bool\">true</SortByName></Data>",
            "alarmCode" },
        { "DeviceEnumList",
            CFakeReply::Data(Parsed("<Data type=\"vector\"><Item type=\"string\">Hall Lamp</Item></Data>")),
            [&] {
                // The second argument travels as SelfId. The variable list above passes two empty
                // strings and sends an empty FilterList but no SelfId, so only the filter is sent
                // when blank.
                return Items(db->GetDeviceEnumList(CCString("com.example.rain.sprinkler"), CCString("1002")));
            },
            "Request",
            "<Data type=\"dict\"><FilterList type=\"string\">com.example.rain.sprinkler</FilterList><SelfId "
            "type=\"string\">1002</SelfId><SortByName type=\"bool\">true</SortByName></Data>",
            "Hall Lamp" },
    };
    for (const Case& c : cases) {
        // The reply has to be scripted before the call, since the call below consumes it. It is
        // good for one request, which lets the two GetLinksForDevice rows have different answers.
        if (c.reply)
            server->ScriptReplyOnce(c.name, *c.reply);
        std::string result;
        const auto packet = SentBy(c.name, [&] { result = c.call(); });
        // Stops the test when no packet was captured, because the checks below dereference it.
        ASSERT_TRUE(packet) << c.name;
        EXPECT_EQ(packet->type, c.kind) << c.name;
        if (!c.data.empty()) {
            EXPECT_EQ(DataBytes(packet->bytes), c.data) << c.name;
        }
        EXPECT_EQ(result, c.result) << c.name;
    }

    // The other pop-up lists ask their own list words.
    for (const auto& [name, call] : std::vector<std::pair<std::string, std::function<void()>>> {
             { "TriggerEnumList", [&] { db->GetTriggerEnumList(CCString(), CCString()); } },
             { "TDTriggerEnumList", [&] { db->GetScheduleEnumList(CCString(), CCString()); } },
             { "ActionGroupEnumList", [&] { db->GetActionGroupEnumList(CCString(), CCString()); } },
             { "ControlPageEnumList", [&] { db->GetControlPageEnumList(CCString(), CCString()); } },
         }) {
        // An empty vector is enough for the conversion to succeed; what is checked is that each
        // method sends its own request name.
        server->ScriptReplyOnce(name, CFakeReply::Data(Parsed("<Data type=\"vector\"/>")));
        EXPECT_TRUE(SentBy(name, call)) << name;
    }
}

TEST_F(DatabaseRequestsTest, UnusedX10AddressIsSplitIntoHouseAndUnitCode)
{
    // Both outputs start at 0, which is neither expected value, so 2 and 9 must come from the
    // reply.
    std::uint8_t house = 0;
    std::uint8_t unit = 0;
    // The server answers with the packed address as decimal text. Packing it with X10PackAddress
    // keeps the test independent of the bit layout and checks that the client's split is its
    // inverse.
    server->ScriptReplyOnce("FindUnusedX10Address", CFakeReply::String(std::to_string(X10PackAddress(2, 9))));
    const auto packet = SentBy("FindUnusedX10Address", [&] { db->FindUnusedX10Address(house, unit); });
    ASSERT_TRUE(packet);
    // The request has no arguments, yet it still sends an empty string element as Data.
    EXPECT_EQ(DataBytes(packet->bytes), "<Data type=\"string\"></Data>");
    EXPECT_EQ(house, 2);
    EXPECT_EQ(unit, 9);

    struct Case
    {
        const char* reply;
        // Null when only the error kind is fixed and the wording is left open.
        const char* message;
    };
    // 65535 is a readable number, the largest that fits in 16 bits, and is refused with its own
    // message. "A7" is not a decimal number and 70000 is beyond 16 bits. The three end in the same
    // error kind.
    for (const Case& c : { Case { "65535", "house/device code uninitialized" }, Case { "A7", nullptr },
             Case { "70000", nullptr } }) {
        server->ScriptReplyOnce("FindUnusedX10Address", CFakeReply::String(c.reply));
        const auto error = ErrorOf([&] { db->FindUnusedX10Address(house, unit); });
        ASSERT_TRUE(error) << c.reply;
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError) << c.reply;
        if (c.message) {
            EXPECT_EQ(error->GetMessage(), c.message) << c.reply;
        }
    }
}

TEST_F(DatabaseRequestsTest, RefusedAndMalformedRepliesReachTheCaller)
{
    // A reference without an ID asks nothing.
    std::uint64_t groupID = 99;
    // Counted before the call, so that a packet sent by it would show up as a difference.
    const std::size_t before = server->GetPacketCount();
    const CXmlVector ids = db->GetDeviceGroupIds(CElemID(CCString("Hall Lamp")), false, &groupID);
    // The caller still gets a usable vector: named IdList, with no items. The group ID is
    // overwritten with 0 rather than left at 99.
    EXPECT_EQ(ids.GetName(), "IdList");
    EXPECT_EQ(ids.GetSize(), 0u);
    EXPECT_EQ(groupID, 0u);
    // Gives a request sent by mistake time to reach the server. Without this wait the count could
    // match simply because the packet was still under way.
    app_test::RunFor(100ms);
    EXPECT_EQ(server->GetPacketCount(), before);

    struct Case
    {
        const char* what;
        const char* request;
        CFakeReply reply;
        std::function<void()> call;
        const char* kind;
    };
    // The first four replies arrive as successes but have the wrong shape, and the client itself
    // raises the bad parameter error: a missing IdList, an IdList that is a string, and two
    // replies that are not dictionaries. In the last row the server refuses, and its own error
    // kind reaches the caller unchanged.
    const Case cases[] = {
        { "no IdList", "GetDeviceGroupIds",
            CFakeReply::Data(Parsed("<Data type=\"dict\"><GroupId type=\"integer\">1</GroupId></Data>")),
            [&] { db->GetDeviceGroupIds(CElemID(1001), false); }, kLowLevelBadParameterError },
        { "IdList no vector", "GetDeviceGroupIds",
            CFakeReply::Data(Parsed("<Data type=\"dict\"><IdList type=\"string\">1</IdList></Data>")),
            [&] { db->GetDeviceGroupIds(CElemID(1001), false); }, kLowLevelBadParameterError },
        { "links no dictionary", "GetLinksForDevice", CFakeReply::String("none"),
            [&] { db->GetLinksForDevice(CElemID(1001), 0); }, kLowLevelBadParameterError },
        { "upload settings no dictionary", "GetInterfaceUploadSettings", CFakeReply::Empty(),
            [&] { db->GetInterfaceUploadSettings(); }, kLowLevelBadParameterError },
        { "error reply", "IsX10AddressUsed", CFakeReply::Error("InterfaceError", "no interface"),
            [&] { db->IsX10AddressUsed(1, 0, false); }, "InterfaceError" },
    };
    for (const Case& c : cases) {
        server->ScriptReplyOnce(c.request, c.reply);
        const auto error = ErrorOf(c.call);
        // A call that returns normally leaves the optional empty; the test stops here instead of
        // dereferencing it.
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->GetKind(), c.kind) << c.what;
    }
}

// ---- from the device cache -----------------------------------------------------------------------

TEST_F(DatabaseRequestsTest, SprinklerZoneNamesComeFromTheCachedSprinkler)
{
    struct Case
    {
        std::uint64_t device;
        std::uint16_t zone;
        const char* name;
    };
    // A zone without a name of its own becomes "zone" plus its number. That covers a sprinkler's
    // unnamed zone, a device that is no sprinkler, ID 0 and an unknown ID, so the lookup gives a
    // name in each case instead of failing.
    const Case cases[] = {
        { 1002, 1, "Front" }, { 1002, 2, "Back" }, { 1002, 3, "zone3" }, // the sprinkler's own default
        { 1001, 3, "zone3" }, // a relay
        { 0, 3, "zone3" }, { 99, 12, "zone12" }, // not cached
    };
    for (const Case& c : cases)
        EXPECT_EQ(db->GetSprinklerZoneName(c.device, c.zone), c.name) << c.device << " " << c.zone;

    // The sprinkler action's description says the same.
    CActionControlSprinkler action { CActionBase(CActionBase::kClass_None) };
    action.SetDeviceID(1002, false);
    action.SetSprinklerAction(CActionControlSprinkler::kSprinkler_ZoneOn);
    // The index counts like the zone numbers in the table above: 2 is "Back", not the entry after
    // it.
    action.SetZoneIndex(2);
    EXPECT_EQ(action.Describe(true), "\"Lawn Sprinkler - Back\" on");
}

// ---- the upload settings -----------------------------------------------------------------------------

CXmlVector Settings(const std::vector<std::string>& rows)
{
    // Each row's fields are wrapped in an Item dictionary and the whole in one list, the shape
    // that both the old and the new settings are passed in.
    std::string items;
    for (const std::string& row : rows)
        items += Dict("Item", row);
    return List(items);
}

std::string Row(const char* type, long long id, bool upload, bool subElem = false)
{
    // IsSubElem is written only when set, so ordinary rows also cover a missing key. The
    // description is the same text in each row, which leaves type, ID and flags as the differences
    // between them.
    return Int("ElemID", id) + (subElem ? Bool("IsSubElem", true) : std::string()) + Str("NameDesc", "row")
        + Str("Type", type) + Bool("UserWantsToUpload", upload);
}

TEST_F(DatabaseRequestsTest, UploadSettingsSendOnlyTheChangedFlags)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> oldRows;
        std::vector<std::string> newRows;
        // Expected packets in sending order, each as the packet name, a space and the ID, such as
        // "EnableUploadTDTrigger 5001".
        std::vector<std::string> sent;
        // One entry per expected log line, matched as a part of that line.
        std::vector<std::string> errors;
    };
    // Three rows against four send nothing, although three flags differ. In the second case 5001
    // goes from false to true and is sent, then 4001 meets 4009 and the comparison ends, so the
    // change to 4002 is not sent and the first command stands. In the third the sub element's
    // change is ignored, GroupElem is logged and passed over, 4002 is switched off, and 5001 is
    // unchanged and sends nothing.
    const Case cases[] = {
        { "lengths differ",
            { Row("TimeDateElem", 5001, false), Row("TriggerElem", 4001, false),
                Row("TriggerElem", 4002, false) },
            { Row("TimeDateElem", 5001, true), Row("TriggerElem", 4001, true), Row("TriggerElem", 4002, true),
                Row("TriggerElem", 4003, true) },
            {}, { "new upload settings list size not equal to old" } },
        { "changes up to a mismatch",
            { Row("TimeDateElem", 5001, false), Row("TriggerElem", 4001, false),
                Row("TriggerElem", 4002, false) },
            { Row("TimeDateElem", 5001, true), Row("TriggerElem", 4009, true),
                Row("TriggerElem", 4002, true) },
            { "EnableUploadTDTrigger 5001" }, { "new upload settings not equal to old" } },
        { "sub elements skipped, unknown types logged",
            { Row("TriggerElem", 4001, true, true), Row("GroupElem", 3001, false),
                Row("TriggerElem", 4002, true), Row("TimeDateElem", 5001, true) },
            { Row("TriggerElem", 4001, false, true), Row("GroupElem", 3001, true),
                Row("TriggerElem", 4002, false), Row("TimeDateElem", 5001, true) },
            { "DisableUploadTrigger 4002" }, { "update upload settings: unknown elem type" } },
    };
    for (const Case& c : cases) {
        // Declared outside the inner block, so the sink outlives the override that points to it
        // and its lines can be read afterwards.
        CRecordingLogSink log;
        std::vector<std::string> errors;
        // Packets from earlier cases and from connecting have lower indexes, so this mark keeps
        // them out of the comparison.
        const std::size_t mark = server->GetPacketCount();
        {
            // The override covers the update alone; log output from the marker exchange below
            // stays out of the recorded lines.
            StLogSinkOverride logOverride(&log);
            db->UpdateInterfaceUploadSettings(Settings(c.oldRows), Settings(c.newRows));
        }
        for (const std::string& line : log.Lines())
            errors.push_back(line);
        // Everything sent arrives before the marker command.
        CAppCore::SendCommand("Marker", CCString(), false, 10);
        ASSERT_TRUE(server->WaitForPacket("Marker", 5s, mark)) << c.what;
        std::vector<std::string> sent;
        // The marker and WriteLog packets are dropped, which leaves the commands of the update
        // itself. Comparing the whole list then catches extra or reordered commands as well as
        // absent ones.
        for (const auto& packet : server->GetPackets())
            if (packet.index >= mark && packet.name != "Marker" && packet.name != "WriteLog")
                sent.push_back(
                    packet.name + " " + packet.data.GetDict().GetValue(CCString("ID")).GetStdString());
        EXPECT_EQ(sent, c.sent) << c.what;
        // The sizes must agree before the loop indexes the expected errors by position.
        ASSERT_EQ(errors.size(), c.errors.size()) << c.what;
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(errors[i].find(c.errors[i]), std::string::npos) << c.what << ": " << errors[i];
    }
}

// ---- scene names of the interface ------------------------------------------------------------------

TEST_F(DatabaseRequestsTest, InterfaceGroupNamesAreRememberedForTheSceneAction)
{
    struct Case
    {
        const char* what;
        CElemID device;
        std::uint16_t group;
        const char* reply;
        // What the scene action knows afterwards; empty when the reply must not be remembered.
        const char* remembered;
    };
    // The interface is recognised both by its name and by its ID 1003. A lookup for device 1001
    // still returns its reply to the caller, but group 5 stays unknown, since group numbers of
    // other devices would otherwise be mistaken for scenes.
    const Case cases[] = {
        { "interface by name", CElemID(CCString("PowerLinc Interface")), 3, "Porch", "Porch" },
        { "interface by ID", CElemID(1003), 4, "Garden", "Garden" },
        { "another device", CElemID(1001), 5, "Hall", "" },
    };
    for (const Case& c : cases) {
        server->ScriptReplyOnce("GetControllerGroupNameForDeviceGroupNum", CFakeReply::String(c.reply));
        EXPECT_EQ(db->GetControllerGroupNameForDeviceGroupNum(c.device, c.group), c.reply) << c.what;
        EXPECT_EQ(CActionExecuteScene::KnownSceneName(c.group), c.remembered) << c.what;
    }

    // Saving updates the remembered names too, under the same rule: group 3 changes from "Porch"
    // to "Front Porch", while the name saved for device 1001 leaves group 6 unknown.
    db->SaveControllerGroupName(CElemID(1003), 3, CCString("Front Porch"));
    db->SaveControllerGroupName(CElemID(1001), 6, CCString("Hall Only"));
    EXPECT_EQ(CActionExecuteScene::KnownSceneName(3), "Front Porch");
    EXPECT_EQ(CActionExecuteScene::KnownSceneName(6), "");

    CActionExecuteScene scene { CActionBase(CActionBase::kClass_None) };
    // Group 4 was learned in the loop above. The action is created afterwards and finds the name
    // by group number alone.
    scene.SetSendGroupNum(4);
    EXPECT_NE(scene.Describe(true).GetStdString().find("(Garden)"), std::string::npos);
}

// A description never waits: a scene without a known name is asked once (one
// request per group at a time) and the description follows the answer.
TEST_F(DatabaseRequestsTest, SceneDescriptionsAskForMissingNamesWithoutWaiting)
{
    const char* const kRequest = "GetControllerGroupNameForDeviceGroupNum";
    // Declared before the observation, so it is destroyed after it and the callback has a valid
    // list to write to.
    std::vector<std::string> told;
    const CObservation observation = CActionExecuteScene::SceneNameChanges().Observe(
        CObservable::kAnyKey, [&](const std::string& key) { told.push_back(key); });
    server->SetSceneName(5, "Porch");
    // The scripted error goes to the first request of this name, so group 7 has to be described
    // first below. Group 5 then gets its name from the server, and group 6 has none.
    server->ScriptReplyOnce(kRequest, CFakeReply::Error("ElementNotFoundError", "no interface"));
    // Builds a new action on each call, so a name or a pending request seen by two descriptions
    // can't come from the action object itself.
    const auto scene = [](std::uint16_t group) {
        auto action = std::make_shared<CActionExecuteScene>(CActionBase(CActionBase::kClass_None));
        action->SetSendGroupNum(group);
        action->SetSendGroupAction(2);
        return action;
    };
    const auto requests = [&](std::size_t mark) {
        // Everything sent before the marker has arrived with it.
        CAppCore::SendCommand("Marker", CCString(), false, 10);
        // Starting from the mark keeps a marker of an earlier call from ending the wait too soon.
        // EXPECT is used because ASSERT can't stand in a lambda that returns a value.
        EXPECT_TRUE(server->WaitForPacket("Marker", 5s, mark));
        std::vector<std::string> groups;
        for (const auto& packet : server->GetPackets(kRequest))
            if (packet.index >= mark)
                groups.push_back(packet.data.GetDict().GetValue(CCString("GroupNum")).GetStdString());
        return groups;
    };

    std::size_t mark = server->GetPacketCount();
    // Nothing can be answered before the loop turns: the second description
    // of a group finds its request in flight.
    EXPECT_EQ(scene(7)->Describe(true), "send scene 7 off");
    // The text is complete without the name, and the name is added in parentheses once it is
    // known. Describing group 5 twice, with either argument, leads to one request.
    EXPECT_EQ(scene(5)->Describe(true), "send scene 5 off");
    EXPECT_EQ(scene(5)->Describe(false), "send scene 5 off");
    EXPECT_EQ(scene(6)->Describe(true), "send scene 6 off");
    // One request per group in the order of the descriptions; a second "5" would mean that the
    // pending request was not noticed.
    EXPECT_EQ(requests(mark), (std::vector<std::string> { "7", "5", "6" }));
    const auto asked = server->GetPackets(kRequest);
    // Guards the access to the second packet below, the one for group 5. Its bytes show that the
    // interface is addressed by name, not by ID.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">GetControllerGroupNameForDeviceGroupNum</Name><Data type=\"dict\"><GroupNum "
        "type=\"integer\">5</GroupNum><Name type=\"string\">PowerLinc Interface</Name></Data></Packet>");

    // A name or a failure changes the description; a group without a name does not.
    ASSERT_TRUE(RunUntil([&] { return told.size() == 2; }));
    // The keys are "sceneName" plus the group number. The failure of group 7 is announced like the
    // name of group 5, because both alter the text; group 6 keeps its text and announces nothing.
    EXPECT_EQ(told, (std::vector<std::string> { "sceneName7", "sceneName5" }));
    EXPECT_EQ(scene(5)->Describe(true), "send scene 5 (Porch) off");
    EXPECT_EQ(scene(6)->Describe(true), "send scene 6 off");
    // The failure is remembered as an outcome of its own, distinct from group 6, which was
    // answered without a name and keeps the plain text.
    EXPECT_EQ(scene(7)->Describe(true), "error calculating");
    // Answered groups are not asked again until the names are forgotten.
    mark = server->GetPacketCount();
    EXPECT_EQ(requests(mark), std::vector<std::string> {});
    // Forgetting drops remembered failures as well as names: group 7 goes from "error calculating"
    // back to the plain text, and describing it sends a new request.
    CActionExecuteScene::ForgetSceneNames();
    // Taken again after the check above, so only the request caused by the next description is
    // counted.
    mark = server->GetPacketCount();
    EXPECT_EQ(scene(7)->Describe(true), "send scene 7 off");
    EXPECT_EQ(requests(mark), (std::vector<std::string> { "7" }));
}

} // namespace
