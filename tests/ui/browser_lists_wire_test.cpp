// The variable, action-group, schedule, trigger and control-page models
// against the test server: the bytes of their command setters, and the list
// models over a real synchronisation of the generated database, following the
// server's broadcasts.

#include "controlpages/ControlPage.h"
#include "controlpages/ControlPageViewSink.h"
#include "database/FolderElem.h"
#include "database/ViewSinks.h"
#include "database/client/DatabaseClient.h"
#include "model/actions/ActionGroup.h"
#include "model/elements/VariableElem.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventWrapper.h"
#include "tests/client/support/AppFixture.h"
#include "tests/fakeserver/RawClient.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/support/testdb/TestDatabase.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;

// The first test sends the models' setters over a connection to the fake server and compares the
// packets with the expected bytes. The second synchronises a generated database, reloads the five
// lists from the client's cache and compares rows, counts and sort order with it. It then renames
// a variable and a trigger to follow the whole way from setter to command to broadcast to row. In
// between, the old value has to stay, because the models change with the server's replace and not
// with the setter.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Inserts the data as it stands, so callers pass finished XML with special characters already
// escaped, such as "Out &amp; about".
std::string Command(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}

// Every model in the setter test has the ID 42, so one fragment serves all cases. Bytes are
// compared, so its place matters: in the expected data the keys are in alphabetical order, with
// Description and EnableDisplay before ID, and NewName after it.
const std::string kId = "<ID type=\"integer\">42</ID>";
const std::string kDisplayOff = "<EnableDisplay type=\"bool\">false</EnableDisplay>";

// ---- the setters on the wire --------------------------------------------------------------

class BrowserSetterWireTest : public elemtest::ConnectedTest
{
protected:
    // The names of the packets sent from the mark on, once the marker arrived.
    std::vector<std::string> NamesUntilMarker(std::size_t mark)
    {
        // A rename of variable 1 serves as end marker. It is sent after the commands under test,
        // so once it has arrived they have arrived too, and an empty result really means that
        // nothing was sent. The calls under test must not rename a variable themselves, or the
        // walk would stop there.
        CVariableElem::SendSetName(CElemID(std::uint64_t(1)), CCString("marker"), false);
        EXPECT_TRUE(server->WaitForPacket("VariableSetName", 5s, mark));
        std::vector<std::string> names;
        const auto packets = server->GetPackets();
        // The mark is the packet count taken before the calls, which makes it the index of the
        // first packet that belongs to them.
        for (std::size_t i = mark; i < packets.size() && packets[i].name != "VariableSetName"; ++i)
            names.push_back(packets[i].name);
        return names;
    }
};

// Runs one table of setters against the exact packets, then checks that the models are unchanged,
// that repeating a flag's present value is silent, and that the combined tag sends both of its
// commands.
TEST_F(BrowserSetterWireTest, EachModelSendsItsCommands)
{
    CVariableElem variable { CCString("Temp"), CCString("20"), false };
    variable.SetID(42);
    VarElem var(variable);
    CFolderElem folder { CCString("Weather") };
    folder.SetID(42);
    // A folder in a variable's model uses commands of its own, VariableFolderSetName in place of
    // VariableSetName, although the setter called is the same.
    VarElem varFolder(folder);
    CActionGroup group { CCString("Evening") };
    group.SetID(42);
    ActionGroup actions(group);
    CEventSchedule schedule;
    schedule.LoadXml(elemtest::Parse("<TDTrigger type=\"dict\">" + devtest::Int("Class", "100")
        + devtest::Str("Name", "Noon") + kId + "</TDTrigger>"));
    TimeDateAction timeDate(schedule);
    CEventWrapper wrapper(kEventClass_VarValChange, CCString("Changed"));
    wrapper.GetElem()->SetID(42);
    TriggerAction trigger(wrapper);
    CControlPage page { CCString("Main") };
    page.SetID(42);
    ControlPage controlPage(page);

    struct Case
    {
        const char* name;
        std::function<void()> send;
        std::string data;
    };
    const Case cases[] = {
        { "VariableSetName", [&] { var.setName(CCString("Out & about")); },
            kId + "<NewName type=\"string\">Out &amp; about</NewName>" },
        { "SetVariableValue", [&] { var.setValue(CCString("21")); },
            kId + "<SelectElem type=\"bool\">true</SelectElem><Value type=\"string\">21</Value>" },
        { "VariableSetDisplayInRemoteUI", [&] { var.setRemoteDisplay(false); }, kDisplayOff + kId },
        { "VariableFolderSetDisplayInRemoteUI", [&] { varFolder.setRemoteDisplay(false); }, kDisplayOff + kId },
        { "VariableFolderSetName", [&] { varFolder.setName(CCString("Sky")); },
            kId + "<NewName type=\"string\">Sky</NewName>" },
        { "ActionGroupSetName", [&] { actions.setName(CCString("Night")); },
            kId + "<NewName type=\"string\">Night</NewName>" },
        { "ActionGroupSetDesc", [&] { actions.setDescription(CCString("lights")); },
            "<Description type=\"string\">lights</Description>" + kId },
        { "ActionGroupSetDisplayInRemoteUI", [&] { actions.setRemoteDisplay(false); }, kDisplayOff + kId },
        { "TDTriggerSetName", [&] { timeDate.setName(CCString("Lunch")); },
            kId + "<NewName type=\"string\">Lunch</NewName>" },
        { "TDTriggerSetDesc", [&] { timeDate.setDescriptionVerbose(CCString("daily")); },
            "<Description type=\"string\">daily</Description>" + kId },
        { "EnableOrvaneTDTrigger", [&] { timeDate.setTriggerEnabled(true); }, kId },
        { "DisableUploadTDTrigger", [&] { timeDate.setUploadEnabled(false); }, kId },
        { "EnableStealthTDTrigger", [&] { timeDate.setSupressLogging(true); }, kId },
        { "TriggerSetName", [&] { trigger.setName(CCString("Changed twice")); },
            kId + "<NewName type=\"string\">Changed twice</NewName>" },
        { "TriggerSetDesc", [&] { trigger.setDescription(CCString("note")); },
            "<Description type=\"string\">note</Description>" + kId },
        { "DisableOrvaneTrigger", [&] { trigger.setTriggerEnabled(false); }, kId },
        { "DisableUploadTrigger", [&] { trigger.setUploadEnabled(false); }, kId },
        { "EnableStealthTrigger", [&] { trigger.setSupressLogging(true); }, kId },
        { "ControlPageSetName", [&] { controlPage.setName(CCString("Home")); },
            kId + "<NewName type=\"string\">Home</NewName>" },
        { "ControlPageSetDesc", [&] { controlPage.setDescription(CCString("first")); },
            "<Description type=\"string\">first</Description>" + kId },
        { "ControlPageSetDisplayInRemoteUI", [&] { controlPage.setRemoteDisplay(false); }, kDisplayOff + kId },
    };
    // Renames are answered: a refused name is shown to the user.
    for (const Case& c : cases) {
        // Goes by the command's name: "VariableFolderSetName" contains "SetName" and is expected
        // in the form that waits for a reply, "ActionGroupSetDesc" does not and is expected as a
        // plain command.
        const bool rename = std::string(c.name).find("SetName") != std::string::npos;
        EXPECT_EQ(Sent(c.name, c.send),
            rename ? rawtest::WaitingCommand(Command(c.name, c.data)) : Command(c.name, c.data))
            << c.name;
    }
    // Nothing changes before the server's broadcast.
    EXPECT_EQ(var.name().GetStdString(), "Temp");
    EXPECT_EQ(var.value().GetStdString(), "20");
    EXPECT_EQ(trigger.name().GetStdString(), "Changed");

    // Equal flags send nothing; the tag always sends both commands, in order.
    std::size_t mark = server->GetPacketCount();
    // The silent calls below repeat the present state, so that state is made certain first: the
    // schedule's XML has no Enabled key and it is off, while the trigger is on.
    ASSERT_FALSE(timeDate.triggerEnabled());
    ASSERT_TRUE(trigger.triggerEnabled());
    timeDate.setTriggerEnabled(false);
    trigger.setTriggerEnabled(true);
    trigger.setSupressLogging(false);
    trigger.setUploadEnabled(trigger.uploadEnabled());
    EXPECT_TRUE(NamesUntilMarker(mark).empty());

    // A fresh mark leaves out the packets of the previous step, its marker included.
    mark = server->GetPacketCount();
    // Tag 3 stands for disabled with upload on, so it becomes a disable command followed by an
    // upload command.
    trigger.setTriggerEnableUploadTag(3);
    // Uploading only (3) is the schedule's present state: sent all the same.
    ASSERT_EQ(timeDate.triggerEnableUploadTag(), 3);
    timeDate.setTriggerEnableUploadTag(3);
    // For each model the enabled flag goes first and the upload flag second. The trigger's pair
    // comes before the schedule's because its setter was called first.
    EXPECT_EQ(NamesUntilMarker(mark),
        (std::vector<std::string> {
            "DisableOrvaneTrigger", "EnableUploadTrigger", "DisableOrvaneTDTrigger", "EnableUploadTDTrigger" }));
}

// ---- the lists over a synchronised database -------------------------------------------------

class BrowserListsSyncTest : public app_test::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        RegisterDatabaseClientFactory();
    }
    void TearDown() override
    {
        // The base fixture is taken down while the factory is still set; it is then emptied so
        // that it does not reach into other tests.
        AppFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    // The order of these members matters: a sink refers to its list and an override to its sink,
    // so lists come first and overrides last. Destruction runs in reverse and withdraws the
    // overrides before the sinks and lists go. Members outlive TearDown, so the application is
    // taken down while all of them still exist.
    VarList variables;
    ActionGroupList groups;
    TimeDateActionsList schedules;
    TriggerActionList triggers;
    ControlPageList pages;
    CVariableViewSink variableSink { variables };
    CActionGroupViewSink groupSink { groups };
    CScheduleViewSink scheduleSink { schedules };
    CTriggerViewSink triggerSink { triggers };
    CControlPageListSink pageSink { pages };
    StListModelSinkOverride<CVariableElem> variableOverride { &variableSink };
    StListModelSinkOverride<CActionGroup> groupOverride { &groupSink };
    StListModelSinkOverride<CEventSchedule> scheduleOverride { &scheduleSink };
    StListModelSinkOverride<CEventWrapper> triggerOverride { &triggerSink };
    StControlPageViewSinkOverride pageOverride { &pageSink };
};

// The IDs of a cached list, leaving out what the list model does not show.
template <typename T>
std::vector<std::uint64_t> CachedIds(TCListEnumConst<T> walk, const std::function<bool(const T&)>& hidden)
{
    // Keeps the cache's order and asks the predicate exactly once for each element, which one
    // caller relies on to count.
    std::vector<std::uint64_t> ids;
    while (const T* elem = walk.Next())
        if (!hidden(*elem))
            ids.push_back(elem->GID());
    return ids;
}

// Gives the IDs in row order. Compared with CachedIds, this checks order and repeats as well as
// which elements are present.
template <typename TList> std::vector<std::uint64_t> RowIds(const TList& list)
{
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < list.countOfElemArray(); ++i)
        ids.push_back(list.objectInElemArrayAtIndex(i)->elemId());
    return ids;
}

TEST_F(BrowserListsSyncTest, TheGeneratedDatabaseFollowsTheServer)
{
    testdb::CTestDatabase generator;
    fakeserver::CFakeServerConfig config;
    config.maxPacketSize = 1u << 30;
    app_test::WriteRemoteSettings(StartServer(config));
    // The server must be running before data can be put into it, and the data must be there before
    // Launch, or the client would synchronise with something else.
    generator.InstallInto(*server);
    CAppCoreOptions options = Options();
    // 120000 ms are two minutes, longer than the 90 seconds allowed for the synchronisation, so a
    // slow first load does not end as a heartbeat timeout.
    options.clientMgr.heartbeatTimeoutMs = 120000;
    Launch(options);
    ASSERT_TRUE(WaitForSync(90s));

    // What the application does after every synchronisation.
    triggers.reloadListData();
    schedules.reloadListData();
    groups.reloadListData();
    pages.reloadListData();
    variables.reloadListData();

    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    std::size_t internal = 0;
    EXPECT_EQ(RowIds(schedules),
        CachedIds<CEventSchedule>(client->GetScheduleEnumerator(), [&](const CEventSchedule& s) {
            // The count is a side effect of the comparison, and the check against the generator's
            // number of schedules further down uses it.
            internal += s.IsInternalType();
            return s.IsInternalType();
        }));
    EXPECT_EQ(RowIds(pages),
        CachedIds<CControlPage>(client->GetControlPageEnumerator(), [](const CControlPage& p) {
            return p.IsHiddenInUI();
        }));
    const auto none = [](const auto&) { return false; };
    EXPECT_EQ(RowIds(variables), CachedIds<CVariableElem>(client->GetVariableEnumerator(), none));
    EXPECT_EQ(RowIds(groups), CachedIds<CActionGroup>(client->GetActionGroupEnumerator(), none));
    EXPECT_EQ(RowIds(triggers), CachedIds<CEventWrapper>(client->GetTriggerEnumerator(), none));
    const auto& spec = generator.GetSpec();
    EXPECT_EQ(variables.countOfElemArray(), spec.variables);
    EXPECT_EQ(groups.countOfElemArray(), spec.actionGroups);
    EXPECT_EQ(triggers.countOfElemArray(), spec.triggers);
    // Internal schedules have no row, so rows and internal ones together must make up the
    // generated number.
    EXPECT_EQ(schedules.countOfElemArray() + internal, spec.schedules);
    // Entries are found by name, so equal sizes mean that no two generated variables share one and
    // overwrite each other.
    EXPECT_EQ(variables.elemMap().size(), spec.variables);

    using Tester = QAbstractItemModelTester;
    const auto fatal = Tester::FailureReportingMode::Fatal;
    // The testers are attached once the lists are filled, so from here they check the models as
    // they stand and the changes that follow.
    Tester variableTester(&variables, fatal);
    Tester groupTester(&groups, fatal);
    Tester scheduleTester(&schedules, fatal);
    Tester triggerTester(&triggers, fatal);
    Tester pageTester(&pages, fatal);
    TimeDateSortProxy proxy(schedules);
    Tester proxyTester(&proxy, fatal);

    // The rule column sorts by sort weight, then by name.
    proxy.sort(TimeDateActionsList::kColRule);
    for (int row = 1; row < proxy.rowCount(); ++row) {
        // The proxy's rows are in sorted order and have to be mapped back before the list can say
        // which schedule one shows.
        const TimeDateAction* a = schedules.modelAt(proxy.mapToSource(proxy.index(row - 1, 0)));
        const TimeDateAction* b = schedules.modelAt(proxy.mapToSource(proxy.index(row, 0)));
        // Checking neighbours is enough for the whole order. Equal neighbours are allowed, and the
        // row number in the message tells where the order breaks.
        ASSERT_LE(a->description()->caseInsensitiveCompare(b->description()), 0) << row;
    }
    // Steps of the generated groups are there, numbered.
    std::size_t steps = 0;
    for (std::size_t i = 0; i < groups.countOfElemArray(); ++i) {
        const auto& list = groups.objectInElemArrayAtIndex(i)->stepsArray();
        for (std::size_t s = 0; s < list.size(); ++s)
            ASSERT_EQ(list[s]->stepIndex(), static_cast<std::int32_t>(s));
        steps += list.size();
    }
    // More steps than groups means that some group has at least two, so the numbering loop did not
    // just pass over empty lists.
    EXPECT_GT(steps, groups.countOfElemArray());

    // A variable's new name: sent, shown only once the broadcast came back,
    // in place, with one dataChanged of its row.
    const std::size_t index = variables.countOfElemArray() / 3;
    // A row from inside the list and not the first, so that a notice that wrongly names row 0
    // would be caught.
    VarElem* var = variables.objectInElemArrayAtIndex(index);
    const CCString oldVarName = var->name();
    QSignalSpy changed(&variables, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&variables, &QAbstractItemModel::modelReset);
    const std::size_t mark = server->GetPacketCount();
    var->setName(CCString("renamedVariable"));
    ASSERT_TRUE(server->WaitForPacket("VariableSetName", 5s, mark));
    // The command has reached the server by now, but the model still has its old name because the
    // broadcast has not been handled yet.
    EXPECT_EQ(var->name(), oldVarName);
    ASSERT_TRUE(app_test::RunUntil([&] { return var->name() == CCString("renamedVariable"); }, 10s));
    EXPECT_EQ(variables.modelForName(CCString("renamedVariable")), var);
    EXPECT_EQ(variables.objectInElemArrayAtIndex(index), var);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), static_cast<int>(index));
    // A full reset would show the new name as well, but views would lose their selection and
    // scroll position; the rename has to get by without one.
    EXPECT_EQ(reset.count(), 0);

    // A renamed trigger keeps its row object; the map follows the name.
    TriggerAction* trigger = triggers.objectInElemArrayAtIndex(triggers.countOfElemArray() / 2);
    const CCString oldName = trigger->name();
    QSignalSpy triggerChanged(&triggers, &QAbstractItemModel::dataChanged);
    trigger->setName(CCString("Renamed trigger"));
    ASSERT_TRUE(app_test::RunUntil([&] { return trigger->name() == CCString("Renamed trigger"); }, 10s));
    EXPECT_EQ(triggerChanged.count(), 1);
    EXPECT_EQ(triggers.modelForName(CCString("Renamed trigger")), trigger);
    // The old name must be gone from the map, or a lookup would still find the trigger under a
    // name it no longer has.
    EXPECT_EQ(triggers.modelForName(oldName), nullptr);
    // The rename replaced the trigger and did not add a second row beside it.
    EXPECT_EQ(triggers.countOfElemArray(), spec.triggers);
}

} // namespace
