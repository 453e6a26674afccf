// The list models of variables, action groups, schedules, triggers and
// control pages over core elements: what each element model shows, the
// change notices of a replace, the rows a replace hides or shows, the name
// map through a swap of names, and the comparison transformers.

#include "model/actions/ActionBase.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/ActionWrapper.h"
#include "model/elements/VariableElem.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventTrigger.h"
#include "model/events/EventWrapper.h"
#include "platform/DateFormat.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/platform/support/QtTestApp.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/kit/Transformers.h"
#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"
#include "database/FolderElem.h"
#include "controlpages/ControlPage.h"
#include "database/ViewSinks.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// These tests build core elements by hand or from XML and feed them to the list models as server
// adds and replaces, with no server behind them. An add or replace returns the row's model, or
// null when the element is not shown, and the list keeps its rows, its name map and its Qt signals
// in step. Single element models are also built directly to check derived texts, colours, flags
// and the keys told to observers. The schedule tests depend on a process-wide time zone, locale
// and date formatter, which their fixture sets and takes down again.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

CVariableElem Variable(std::uint64_t id, const char* name, const char* value = "v")
{
    CVariableElem variable { CCString(name), CCString(value), false };
    variable.SetID(id);
    return variable;
}

using devtest::Bool;
using devtest::Int;
using devtest::Str;

// A schedule as the server sends it, with further keys.
CEventSchedule Schedule(std::uint64_t id, const char* name, int type = 0, const std::string& keys = "")
{
    CEventSchedule schedule;
    schedule.LoadXml(elemtest::Parse("<TDTrigger type=\"dict\">" + Int("Class", "100") + Str("Name", name)
        + Int("ID", std::to_string(id)) + Int("Type", std::to_string(type)) + keys + "</TDTrigger>"));
    return schedule;
}

// Tests for membership alone: order and repeats of the told keys do not matter to the callers.
bool Has(const std::vector<std::string>& keys, const char* key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// ---- the list protocol ------------------------------------------------------------------------

TEST(BrowserListProtocol, NamesThatSwapStayFindable)
{
    VarList list;
    // The tester checks the model's signals and indexes on every change and aborts on a breach, so
    // a wrong insert or remove notice fails here even without an explicit expectation.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    VarElem* a = list.handleServerAdd(Variable(1, "alpha"));
    VarElem* b = list.handleServerAdd(Variable(2, "beta"));
    ASSERT_TRUE(a && b);

    // The server swaps the names through a third: each replace is told on its own.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    // After this replace both rows are called "beta". The map entry for "beta" must now lead to a,
    // although b still carries the name.
    EXPECT_EQ(list.handleServerReplace(1, Variable(1, "beta")), a);
    // Row b gives up "beta" for "alpha". Dropping the old name blindly would delete the entry that
    // already belongs to a, so an entry may go only if it still points to the row being renamed.
    EXPECT_EQ(list.handleServerReplace(2, Variable(2, "alpha")), b);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(list.modelForName(CCString("alpha")), b);
    EXPECT_EQ(list.modelForName(CCString("beta")), a);
    // Two names for two rows: the swap neither lost an entry nor left a stale one behind.
    EXPECT_EQ(list.elemMap().size(), 2u);
    EXPECT_EQ(list.objectInElemArrayAtIndex(0), a);
}

TEST(BrowserListProtocol, AReplaceThatHidesOrShowsAScheduleRemovesOrAddsItsRow)
{
    TimeDateActionsList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Type 2 here, like type 3 below, marks a schedule as internal, while the default 0 is listed.
    // Null tells the caller that no row was made.
    EXPECT_EQ(list.handleServerAdd(Schedule(7, "internal", 2)), nullptr);
    EXPECT_EQ(list.countOfElemArray(), 0u);
    ASSERT_NE(list.handleServerAdd(Schedule(8, "Morning")), nullptr);

    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    // The replace turns a listed schedule into an internal one. That is a row removal and not a
    // data change, and the name has to leave the map with the row.
    EXPECT_EQ(list.handleServerReplace(8, Schedule(8, "Morning", 3)), nullptr);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(list.countOfElemArray(), 0u);
    EXPECT_EQ(list.modelForName(CCString("Morning")), nullptr);

    // The way back is an insert. The earlier pointer is not compared, because the row's object may
    // be a new one after the removal.
    TimeDateAction* back = list.handleServerReplace(8, Schedule(8, "Morning"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(list.modelForName(CCString("Morning")), back);
    // A replace of an internal schedule that was never listed adds nothing.
    EXPECT_EQ(list.handleServerReplace(7, Schedule(7, "internal", 2)), nullptr);
    EXPECT_EQ(list.countOfElemArray(), 1u);
}

// ---- variables --------------------------------------------------------------------------------

TEST(VarElemModel, ValuesOfVariablesAndFolders)
{
    VarElem empty(Variable(3, "empty", ""));
    EXPECT_TRUE(empty.value().IsEmpty());
    // An element outside any folder still gives a text for the folder column.
    EXPECT_EQ(empty.folderName().GetStdString(), "(None)");
    EXPECT_TRUE(empty.leaf());

    CVariableElem locked { CCString("locked"), CCString("42"), true };
    VarElem model(locked);
    EXPECT_EQ(model.value().GetStdString(), "42");
    EXPECT_TRUE(model.valueReadOnly());
    EXPECT_EQ(model.theType(), 4);

    CFolderElem folder { CCString("Weather") };
    folder.SetID(900);
    // The same model class also wraps a folder. It takes name and ID from the folder and shows a
    // single blank as value, which differs from the empty text of a variable without a value.
    VarElem node(folder);
    EXPECT_TRUE(node.isFolder());
    EXPECT_EQ(node.value().GetStdString(), " ");
    EXPECT_FALSE(node.valueReadOnly());
    EXPECT_EQ(node.name().GetStdString(), "Weather");
    EXPECT_EQ(node.elemId(), 900u);
}

// Only name and value differ between the two elements, yet the read-only flag, the remote display
// and the folder name are expected among the told keys too. An observer must therefore reread a
// key it is told and not take the notice as proof of a change.
TEST(VarElemModel, AReplaceTellsItsKeysAndRenamesInPlace)
{
    VarElem model(Variable(5, "old", "1"));
    std::vector<std::string> told;
    CObservation watch = model.Observe(std::string(CObservable::kAnyKey), [&](const std::string& key) {
        told.push_back(key);
    });
    model.replaceFromElem(Variable(5, "new", "2"));
    EXPECT_EQ(model.name().GetStdString(), "new");
    EXPECT_EQ(model.value().GetStdString(), "2");
    for (const char* key : { "name", "value", "valueReadOnly", "remoteDisplay", "folderName" })
        EXPECT_TRUE(Has(told, key)) << key;
}

// ---- action groups ----------------------------------------------------------------------------

CActionWrapper Step(const char* speak, bool delayed, std::uint64_t delay)
{
    CActionWrapper step;
    step.GetAction()->SetSpeakText(CCString(speak));
    // Flag and amount are set apart, so a step can carry an amount while its delay is switched
    // off, as one of the cases below needs.
    step.SetDelayAction(delayed);
    step.SetDelayAmount(delay);
    return step;
}

TEST(ActionGroupModel, StepTextsWithTheirDelays)
{
    // The core's own text for the undelayed step is the base of each expectation, so the cases pin
    // down the suffix and not the wording of the action.
    const CCString said = Step("hello", false, 0).Describe(true);
    ASSERT_FALSE(said.IsEmpty());
    struct Case
    {
        bool delayed;
        std::uint64_t amount;
        std::string suffix;
    };
    // Whole days are split off and the rest is shown as hours, minutes and seconds. 86400 + 3600 +
    // 61 gives 1 day and 3661 seconds, so "1 day 01:01:01"; 86399 is one second short of a day and
    // stays "23:59:59". The day word turns plural at 3 days. The last two rows have no suffix, one
    // because the flag is off, the other because the amount is zero.
    const Case cases[] = {
        { true, 65, "; delay 00:01:05" },
        { true, 86400 + 3600 + 61, "; delay 1 day 01:01:01" },
        { true, 3 * 86400 + 59, "; delay 3 days 00:00:59" },
        { true, 86399, "; delay 23:59:59" },
        { false, 65, "" },
        { true, 0, "" },
    };
    for (const Case& c : cases) {
        ActionStep step(Step("hello", c.delayed, c.amount), 0);
        EXPECT_EQ(step.description().GetStdString(), said.GetStdString() + c.suffix) << c.amount;
        EXPECT_EQ(step.name(), step.description());
    }
}

TEST(ActionGroupModel, StepsAreNumberedAndRebuiltOnReplace)
{
    CActionGroup group { CCString("Evening") };
    group.SetID(12);
    ActionGroup empty(group);
    EXPECT_TRUE(empty.stepsArray().empty());

    for (const char* text : { "one", "two", "three" })
        group.AddLast(Step(text, false, 0));
    // Built after the three steps were added, since the step list is made from the element handed
    // to the constructor.
    ActionGroup model(group);
    ASSERT_EQ(model.stepsArray().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model.stepsArray()[static_cast<std::size_t>(i)]->stepIndex(), i);

    CActionGroup shorter { CCString("Evening") };
    shorter.SetID(12);
    shorter.AddLast(Step("three", false, 0));
    // Kept as an address for comparison only. The replace rebuilds the step list, so this pointer
    // must not be followed afterwards.
    const ActionStep* before = model.stepsArray()[0].get();
    model.replaceFromElem(shorter);
    ASSERT_EQ(model.stepsArray().size(), 1u);
    EXPECT_NE(model.stepsArray()[0].get(), before);
    // The step "three" had index 2 in the longer group and has 0 here: the number comes from the
    // position in the new list and is not carried over.
    EXPECT_EQ(model.stepsArray()[0]->stepIndex(), 0);
    EXPECT_EQ(model.stepsArray()[0]->description(), Step("three", false, 0).Describe(true));
    EXPECT_EQ(model.controlViewIdentifier().GetStdString(), "basic");
}

// ---- schedules --------------------------------------------------------------------------------

class ScheduleModelTest : public ::testing::Test
{
protected:
    // Far from UTC: a stored wall-clock time must show unchanged.
    void SetUp() override
    {
        ::setenv("TZ", "CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45", 1);
        ::tzset();
        // The expected texts "6:05 PM" and "3/4/12" are in United States form, so the default
        // locale is fixed and does not depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Setting null first is how the formatter in place is obtained, so that TearDown can put
        // it back after the Qt one has been used.
        mPrevious = SetDateFormatter(nullptr);
        InstallQtDateFormatter();
    }
    // Formatter, default locale and zone belong to the whole process; left in place they would
    // change the results of tests that run later.
    void TearDown() override
    {
        SetDateFormatter(mPrevious);
        QLocale::setDefault(QLocale::c());
        ::unsetenv("TZ");
        ::tzset();
    }
    // Locale data may put a narrow no-break space before AM or PM, in UTF-8 the three bytes E2 80
    // AF. Each is turned into an ordinary space so that one expected text fits either form. The
    // loop has no step expression: each pass removes one occurrence and the search ends when none
    // is left.
    static std::string Plain(const CCString& text)
    {
        std::string s = text.GetStdString();
        for (std::size_t at; (at = s.find("\xE2\x80\xAF")) != std::string::npos;)
            s.replace(at, 3, " ");
        return s;
    }
    IDateFormatter* mPrevious = nullptr;
};

TEST_F(ScheduleModelTest, RuleColumnsAndNextTriggerInUtc)
{
    CEventSchedule sunrise = Schedule(20, "Dawn", 0, Int("TimeType", "1"));
    TimeDateAction plain(sunrise);
    // The rule column is a pair of texts with its own sort data. For a plain sunrise rule the
    // first text is the time and a second text exists; the schedule's name is the sub key that
    // breaks ties between equal sort values.
    ASSERT_NE(plain.description(), nullptr);
    EXPECT_EQ(plain.description()->firstStr().GetStdString(), "sunrise");
    EXPECT_TRUE(plain.description()->hasSecondStr());
    EXPECT_EQ(plain.description()->firstColWidth(), 65);
    EXPECT_EQ(plain.description()->subSortKey().GetStdString(), "Dawn");
    // The model's sort value is the element's weight plus one, and the next-trigger column below
    // has the same shift.
    EXPECT_EQ(plain.description()->sortValue(), sunrise.GetSortWeight() + 1);

    // With an offset from sunrise the rule changes form: time and date are joined by a blank into
    // the first text, and there is no second one.
    sunrise.SetSunDelta(-1800);
    TimeDateAction offset(sunrise);
    EXPECT_FALSE(offset.description()->hasSecondStr());
    EXPECT_EQ(offset.description()->firstStr(), sunrise.DescribeTime() + CCString(" ") + sunrise.DescribeDate(false));

    // 2012-03-04 18:05 as the server stores it: shown as that, whatever the zone.
    CTimeMgr timeMgr;
    // DateToSeconds gives the seconds at midnight, to which 18 * 3600 + 5 * 60 = 65100 are added
    // for 18:05. If the value were taken as UTC and converted to the fixture's zone, 13:45 ahead
    // in March, it would show as 7:50 AM on 3/5/12, so a stray conversion cannot pass unnoticed.
    const std::uint64_t evening = static_cast<std::uint64_t>(timeMgr.DateToSeconds(2012, 3, 4) + 18 * 3600 + 5 * 60);
    const CEventSchedule firing = Schedule(21, "Dusk", 0,
        Bool("Enabled", true) + Int("NextTriggerActual", std::to_string(evening)));
    TimeDateAction pending(firing);
    ASSERT_NE(pending.nextTrigger(), nullptr);
    ASSERT_TRUE(pending.nextTrigger()->hasSecondStr());
    EXPECT_EQ(Plain(pending.nextTrigger()->firstStr()), "6:05 PM");
    EXPECT_EQ(Plain(pending.nextTrigger()->secondStr()), "3/4/12");
    EXPECT_EQ(pending.nextTrigger()->sortValue(), firing.GetNextTriggerSortValue() + 1);

    // A schedule without a next trigger time still has a column object, but with one text only, so
    // a view must ask hasSecondStr() first.
    TimeDateAction idle(Schedule(22, "Idle"));
    EXPECT_FALSE(idle.nextTrigger()->hasSecondStr());
}

TEST_F(ScheduleModelTest, FlagsAndTheKeysAReplaceTells)
{
    CEventSchedule schedule = Schedule(30, "Noon", 0, Bool("Enabled", true) + Bool("UploadToInterface", true));
    TimeDateAction model(schedule);
    EXPECT_TRUE(model.triggerEnabled());
    EXPECT_EQ(model.triggerEnableUploadTag(), 1);

    // Both stored flags are still true, but an unconfigured schedule reports neither as on, and so
    // its combined tag drops from 1 to 0.
    schedule.SetConfigured(false);
    TimeDateAction unconfigured(schedule);
    EXPECT_FALSE(unconfigured.triggerEnabled());
    EXPECT_FALSE(unconfigured.uploadEnabled());
    EXPECT_EQ(unconfigured.triggerEnableUploadTag(), 0);

    std::vector<std::string> told;
    CObservation watch = model.Observe(std::string(CObservable::kAnyKey), [&](const std::string& key) {
        told.push_back(key);
    });
    // Description and Stealth in the XML surface as notes and supressLogging in the model.
    // Observers are told the model's names, not the XML ones.
    CEventSchedule edited = Schedule(30, "Noon", 0, Str("Description", "lunch") + Bool("Stealth", true));
    model.replaceFromElem(edited);
    EXPECT_EQ(model.notes().GetStdString(), "lunch");
    EXPECT_TRUE(model.supressLogging());
    EXPECT_TRUE(Has(told, "notes"));
    EXPECT_TRUE(Has(told, "supressLogging"));
}

// Three things decide the state: a future time makes a schedule pending, a missing Enabled key
// makes it disabled, and an enabled one is "none pending" with the time 0 but "unknown" with no
// time key at all. Pending ones sort by time, so day 2 comes before day 9.
TEST_F(ScheduleModelTest, TheNextTriggerColumnSortsPendingThenDisabledThenNonePendingThenUnknown)
{
    CTimeMgr timeMgr;
    const auto at = [&](int day) {
        return std::to_string(timeMgr.DateToSeconds(2012, 3, static_cast<std::uint16_t>(day)));
    };
    const std::string on = Bool("Enabled", true);
    TimeDateActionsList list;
    // Added in the wrong order on purpose; equal states tie by name.
    list.handleServerAdd(Schedule(1, "unknown", 0, on));
    list.handleServerAdd(Schedule(2, "none pending", 0, on + Int("NextTriggerActual", "0")));
    list.handleServerAdd(Schedule(3, "disabled", 0, Int("NextTriggerActual", "0")));
    list.handleServerAdd(Schedule(4, "later", 0, on + Int("NextTriggerActual", at(9))));
    list.handleServerAdd(Schedule(5, "B earlier", 0, on + Int("NextTriggerActual", at(2))));
    // Shares its time with "B earlier", so the name decides. It is expected first, which needs a
    // comparison that ignores case: by character code a capital B would come before a small a.
    list.handleServerAdd(Schedule(6, "a earlier", 0, on + Int("NextTriggerActual", at(2))));
    TimeDateSortProxy proxy(list);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.sort(TimeDateActionsList::kColNextTrigger);
    // The names are read back through the proxy, row by row, because the list itself keeps the
    // order in which the schedules were added.
    std::vector<std::string> order;
    for (int row = 0; row < proxy.rowCount(); ++row)
        order.push_back(proxy.index(row, TimeDateActionsList::kColName).data().toString().toStdString());
    EXPECT_EQ(order,
        (std::vector<std::string> { "a earlier", "B earlier", "later", "disabled", "none pending", "unknown" }));
}

// The first argument is the enabled flag, the second the upload flag. The tag is a code for the
// pair and not a bit mask: both on gives 1, enabled alone 2, upload alone 3 and neither 0.
TEST(TriggerEnableUploadTagTest, FromTheTwoFlags)
{
    EXPECT_EQ(TriggerEnableUploadTag(true, true), 1);
    EXPECT_EQ(TriggerEnableUploadTag(true, false), 2);
    EXPECT_EQ(TriggerEnableUploadTag(false, true), 3);
    EXPECT_EQ(TriggerEnableUploadTag(false, false), 0);
}

// ---- triggers ---------------------------------------------------------------------------------

TEST(TriggerModel, SampleMarkRedInsteonTriggersAndPluginStates)
{
    CEventWrapper insteon(kEventClass_InstnCmdRcvd, CCString("Button"));
    // The wrapper holds the trigger proper, and the ID is set on that inner element.
    insteon.GetElem()->SetID(40);
    TriggerAction red(insteon);
    ASSERT_EQ(red.triggerType().GetStdString(), "insteon command");
    // No interface list: the interface is missing.
    EXPECT_EQ(red.itemFontColor(), EItemColor::kRed);

    // The marker text inside the description is enough to make this a sample trigger. Its
    // interface is just as missing as before, but a sample is not shown in red for it.
    insteon.SetDescription(CCString("Porch - SAMPLE TRIGGER - do not delete"));
    TriggerAction sample(insteon);
    EXPECT_TRUE(sample.sampleHouseTrigger());
    EXPECT_EQ(sample.itemFontColor(), EItemColor::kNormal);

    CEventWrapper plugin(kEventClass_PluginTrigger, CCString("Plugin event"));
    plugin.GetElem()->SetID(41);
    TriggerAction fromPlugin(plugin);
    // Until a plugin's state has been reported to the model, both flags read false.
    EXPECT_FALSE(fromPlugin.pluginAvailable());
    EXPECT_FALSE(fromPlugin.pluginEnabled());

    std::vector<std::string> told;
    CObservation watch = red.Observe(std::string(CObservable::kAnyKey), [&](const std::string& key) {
        told.push_back(key);
    });
    CEventWrapper quiet(kEventClass_InstnCmdRcvd, CCString("Button"));
    quiet.GetElem()->SetID(40);
    quiet.SetStealth(true);
    red.replaceFromElem(quiet);
    EXPECT_TRUE(red.supressLogging());
    EXPECT_TRUE(Has(told, "supressLogging"));
    // The colour is computed from the element, so a replace has to tell it as well; otherwise a
    // view would keep painting the old one.
    EXPECT_TRUE(Has(told, "itemFontColor"));

    TriggerActionList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TriggerAction* row = list.handleServerAdd(plugin);
    ASSERT_NE(row, nullptr);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    // The list finds the trigger by its name. An unknown name is ignored and causes no notice.
    list.pluginRunningAndEnabledChangedForItem(CCString("nobody"), true, true, false);
    EXPECT_EQ(changed.count(), 0);
    // One call carries three flags, yet the row is announced once and not per flag.
    list.pluginRunningAndEnabledChangedForItem(CCString("Plugin event"), true, true, true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(row->pluginAvailable());
    EXPECT_TRUE(row->pluginIsInterface());
}

TEST(TriggerModel, ATriggerWhoseModelFailsKeepsARowWithItsNameAndId)
{
    // A schedule in the trigger list: the trigger model refuses it.
    CEventWrapper odd(kEventClass_Schedule, CCString("Misfiled"));
    odd.GetElem()->SetID(77);
    TriggerActionList list;
    // Has to exist before the add, since the refusal is logged while the row is being made.
    elemtest::CLogRecorder log;
    // A failed model must not cost the user the entry: the list falls back to a plain row that
    // takes name and ID from the element, and enters it in the name map like any other.
    TriggerAction* row = list.handleServerAdd(odd);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name().GetStdString(), "Misfiled");
    EXPECT_EQ(row->elemId(), 77u);
    EXPECT_EQ(list.modelForName(CCString("Misfiled")), row);
    EXPECT_EQ(log.lines.size(), 1u);
    // Its replace falls back the same way, in place.
    EXPECT_EQ(list.handleServerReplace(77, odd), row);
    EXPECT_EQ(row->name().GetStdString(), "Misfiled");
}

// ---- control pages ----------------------------------------------------------------------------

CControlPage Page(std::uint64_t id, const char* name, bool hidden)
{
    CControlPage page;
    // The page is read from XML because the hidden flag and the description come with it; the
    // description "notes" is the one the first page test expects.
    page.SED(elemtest::Parse("<ControlPage type=\"dict\">" + Str("Name", name) + Int("ID", std::to_string(id))
        + Str("Description", "notes") + Bool("HiddenInUI", hidden) + "</ControlPage>"));
    return page;
}

// Stands in for the outline and writes down the leaf calls in order as text, such as "add 5/51"
// for type 5 and ID 51. Folder and move calls are accepted and dropped, so they would not show in
// the record.
class CLeafRecorder : public IDataTreeSink
{
public:
    void HandleServerAddFolder(std::int32_t, const CFolderElem&, bool) override { }
    void HandleServerRemoveFolder(std::uint64_t, std::int32_t) override { }
    void HandleServerReplaceFolder(std::uint64_t, std::int32_t, const CFolderElem&, bool) override { }
    void HandleServerMoveItem(std::int32_t, std::uint64_t, std::uint64_t, const CCString&) override { }
    void HandleServerAddLeaf(std::int32_t type, std::uint64_t id) override { calls.push_back("add " + Leaf(type, id)); }
    // Removal takes the ID first and the type second, the reverse of add and select; Leaf is
    // called with them swapped back, so all records read type/ID.
    void HandleServerRemoveLeaf(std::uint64_t id, std::int32_t type) override
    {
        calls.push_back("remove " + Leaf(type, id));
    }
    void HandleServerSelectLeaf(std::int32_t type, std::uint64_t id) override
    {
        calls.push_back("select " + Leaf(type, id));
    }
    static std::string Leaf(std::int32_t type, std::uint64_t id)
    {
        return std::to_string(type) + "/" + std::to_string(id);
    }
    std::vector<std::string> calls;
};

TEST(ControlPageModel, HiddenPagesAreNoRowsAndOutlineCallsReachTheOutline)
{
    ControlPageList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    CControlPageListSink sink(list);
    CLeafRecorder tree;
    // Declared after the recorder, so it is destroyed first and the override never points at a
    // dead sink.
    StDataTreeSinkOverride treeOverride(&tree);

    // The sink answers with whether the page is shown, not whether the add succeeded.
    EXPECT_FALSE(sink.HandleServerAdd(Page(50, "Secret", true)));
    ASSERT_TRUE(sink.HandleServerAdd(Page(51, "Main", false)));
    ASSERT_EQ(list.countOfElemArray(), 1u);
    const ControlPage* page = list.objectInElemArrayAtIndex(0);
    EXPECT_EQ(page->description().GetStdString(), "notes");
    EXPECT_EQ(page->controlViewIdentifier().GetStdString(), "basic");
    EXPECT_EQ(page->theType(), 5);

    sink.HandleServerAddLeaf(5, 51);
    sink.HandleServerSelectLeaf(5, 51);
    // Hiding a listed page takes its row away, and false again says that it is not shown.
    EXPECT_FALSE(sink.HandleServerReplace(51, Page(51, "Main", true)));
    EXPECT_EQ(list.countOfElemArray(), 0u);
    sink.HandleServerRemoveLeaf(51, 5);
    // Page 50 was refused when it was added, so there is no row to replace: becoming visible has
    // to make one.
    EXPECT_TRUE(sink.HandleServerReplace(50, Page(50, "Secret", false)));
    EXPECT_EQ(list.modelForName(CCString("Secret")), list.objectInElemArrayAtIndex(0));
    // Just the three direct leaf calls are recorded. The adds and replaces on the sink send
    // nothing to the outline themselves.
    EXPECT_EQ(tree.calls, (std::vector<std::string> { "add 5/51", "select 5/51", "remove 5/51" }));
}

// A page editor's preview, this client's or another's, live or left behind,
// is never a page of the user's: however it arrives, it is no row.
TEST(ControlPageModel, PreviewPagesAreNoRows)
{
    ControlPageList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    CControlPageListSink sink(list);

    EXPECT_FALSE(sink.HandleServerAdd(Page(60, "_preview_Main Floor", false)));
    // The bare prefix with nothing after it counts as a preview too.
    EXPECT_FALSE(sink.HandleServerAdd(Page(61, "_preview_", false)));
    EXPECT_EQ(list.countOfElemArray(), 0u);
    // Only the prefix is reserved.
    ASSERT_TRUE(sink.HandleServerAdd(Page(62, "_preview", false)));
    // Page 62 lacks the closing underscore and page 63 has the text in the middle of its name, so
    // neither starts with the full prefix.
    ASSERT_TRUE(sink.HandleServerAdd(Page(63, "Main _preview_Floor", false)));
    EXPECT_EQ(list.countOfElemArray(), 2u);
    // A page renamed into the prefix leaves the list, and the outline is
    // told it is no longer shown.
    EXPECT_FALSE(sink.HandleServerReplace(63, Page(63, "_preview_Floor", false)));
    // Page 62 is the row that remains.
    EXPECT_EQ(list.countOfElemArray(), 1u);
    EXPECT_EQ(list.modelForName(CCString("_preview_Floor")), nullptr);
}

// ---- transformers -----------------------------------------------------------------------------

TEST(ComparisonTransformers, TheCasesOfTheirValues)
{
    // The transformers are looked up by name, so they have to be registered before the first
    // lookup.
    RegisterNumberTransformers();
    const auto greater0 = GetValueTransformer("GreaterThan0");
    const auto less0 = GetValueTransformer("LessThan0");
    const auto equal3 = GetValueTransformer("EqualTo3");
    ASSERT_TRUE(greater0 && less0 && equal3);
    // GreaterThan0 also takes a list: an empty one gives false, one with a single entry true.
    // LessThan0 refuses such a list, as shown below.
    EXPECT_EQ(greater0->transformedValue(QVariantList {}), QVariant(false));
    EXPECT_EQ(greater0->transformedValue(QVariantList { 1 }), QVariant(true));
    EXPECT_EQ(GetValueTransformer("GreaterThan100")->transformedValue(101), QVariant(true));
    // A null value is simply not equal to 3, whereas GreaterThan0 refuses null with an error.
    EXPECT_EQ(equal3->transformedValue(QVariant()), QVariant(false));
    EXPECT_EQ(equal3->transformedValue(3), QVariant(true));
    // Reversing works for true alone, because true determines the number while false could stand
    // for any other.
    EXPECT_EQ(equal3->reverseTransformedValue(true).toLongLong(), 3);
    EXPECT_FALSE(GetValueTransformer("LessThan101"));

    struct SCase
    {
        // Held as a callable so that the exception is thrown inside the try below and not while
        // the table is being built.
        std::function<void()> call;
        const char* message;
    };
    const SCase refusals[] = {
        { [&] { less0->transformedValue(QVariantList { 1 }); },
            "value (QVariantList) does not respond to longValue()." },
        { [&] { greater0->transformedValue(QVariant()); }, "nil cannot be transformed." },
        { [&] { equal3->transformedValue(QStringLiteral("3")); }, "value (QString) does not respond to longValue()." },
        { [&] { equal3->reverseTransformedValue(false); }, "cannot transform boolean NO value." },
    };
    for (const SCase& c : refusals) {
        try {
            c.call();
            // Reached only when the call returned normally, which means the expected refusal did
            // not happen.
            ADD_FAILURE() << c.message;
        } catch (const CCError& error) {
            EXPECT_EQ(error.GetMessage(), c.message);
        }
    }
}

} // namespace
