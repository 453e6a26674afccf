// The application's list models other than devices: registered at start-up,
// filled after the synchronisation and kept current from the server's
// broadcasts.

#include "controlpages/ControlPage.h"
#include "database/client/DatabaseClient.h"
#include "model/actions/ActionGroup.h"
#include "model/elements/VariableElem.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventWrapper.h"
#include <QWidget>

#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace ui_test;

// Each test starts a fake server on a sample database, launches the application against it and
// waits for the synchronisation before it looks at a list. The first compares the lists with the
// client's cached elements, then renames an action group and sets a variable through their models;
// the second checks that the outline holds the same row objects. A setter does not change its
// model at once, so the tests run until the server's broadcast has replaced the element.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

using BrowserListsAppTest = DatabaseUiFixture;

// Walks the enumerator until Next() gives null and counts the elements the predicate does not mark
// as hidden. Callers name T themselves, because a lambda cannot be deduced as a function pointer;
// for the same reason the lambda may capture nothing.
template <typename T> std::size_t Count(TCListEnumConst<T> walk, bool (*hidden)(const T&))
{
    std::size_t count = 0;
    while (const T* elem = walk.Next())
        count += !hidden(*elem);
    return count;
}

TEST_F(BrowserListsAppTest, TheSynchronisedListsAreFilledAndFollowTheServer)
{
    fakeserver::CFakeServerConfig config;
    config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
    app_test::WriteRemoteSettings(StartServer(config));
    Launch();
    ASSERT_TRUE(WaitForSync());

    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    EXPECT_EQ(app->GetVariableList().countOfElemArray(),
        Count<CVariableElem>(client->GetVariableEnumerator(), [](const CVariableElem&) { return false; }));
    EXPECT_EQ(app->GetActionGroupList().countOfElemArray(),
        Count<CActionGroup>(client->GetActionGroupEnumerator(), [](const CActionGroup&) { return false; }));
    EXPECT_EQ(app->GetTriggerList().countOfElemArray(),
        Count<CEventWrapper>(client->GetTriggerEnumerator(), [](const CEventWrapper&) { return false; }));
    // Internal schedules stay in the client's cache but get no row, so they are left out of the
    // expected count.
    EXPECT_EQ(app->GetScheduleList().countOfElemArray(),
        Count<CEventSchedule>(
            client->GetScheduleEnumerator(), [](const CEventSchedule& s) { return s.IsInternalType(); }));
    EXPECT_EQ(app->GetControlPageList().countOfElemArray(),
        Count<CControlPage>(
            client->GetControlPageEnumerator(), [](const CControlPage& p) { return p.IsHiddenInUI(); }));
    // Two empty lists would also have equal counts; this shows that the synchronisation brought
    // something.
    EXPECT_GT(app->GetVariableList().countOfElemArray(), 0u);

    // A renamed action group changes with the broadcast, through the registered sink.
    ActionGroupList& groups = app->GetActionGroupList();
    ASSERT_GT(groups.countOfElemArray(), 0u);
    ActionGroup* group = groups.objectInElemArrayAtIndex(0);
    QSignalSpy changed(&groups, &QAbstractItemModel::dataChanged);
    group->setName(CCString("Renamed group"));
    ASSERT_TRUE(RunUntil([&] { return group->name() == CCString("Renamed group"); }));
    // The broadcast updates the row's object in place, so pointers held by views stay good.
    EXPECT_EQ(groups.objectInElemArrayAtIndex(0), group);
    EXPECT_EQ(groups.modelForName(CCString("Renamed group")), group);
    EXPECT_EQ(changed.count(), 1);

    // A value set in the variables' model shows only when the server's replace comes back.
    VarList& variables = app->GetVariableList();
    ASSERT_GT(variables.countOfElemArray(), 0u);
    VarElem* variable = variables.objectInElemArrayAtIndex(0);
    const CCString before = variable->value();
    QSignalSpy valueChanged(&variables, &QAbstractItemModel::dataChanged);
    variable->setValue(CCString("42 & counting"));
    // Read before RunUntil, so the old value shows that the setter itself leaves the model alone.
    EXPECT_EQ(variable->value(), before);
    ASSERT_TRUE(RunUntil([&] { return variable->value() == CCString("42 & counting"); }));
    EXPECT_EQ(variables.objectInElemArrayAtIndex(0), variable);
    EXPECT_EQ(valueChanged.count(), 1);
}

TEST_F(BrowserListsAppTest, TheOutlineShowsTheListsOwnModelsAndFollowsTheirChanges)
{
    fakeserver::CFakeServerConfig config;
    config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
    app_test::WriteRemoteSettings(StartServer(config));
    Launch();
    ASSERT_TRUE(WaitForSync());

    OutlineModel& outline = app->GetOutline();
    // Pairs the outline's type number with the list that supplies its leaves; findLeaf below takes
    // the same number, 0 for action groups.
    const std::pair<int, std::size_t> counts[] = {
        { 0, app->GetActionGroupList().countOfElemArray() },
        { 1, app->GetDeviceList().countOfElemArray() },
        { 2, app->GetScheduleList().countOfElemArray() },
        { 3, app->GetTriggerList().countOfElemArray() },
        { 4, app->GetVariableList().countOfElemArray() },
        { 5, app->GetControlPageList().countOfElemArray() },
    };
    for (const auto& [type, count] : counts)
        EXPECT_EQ(outline.baseFolder(type)->_allChildLeafsForType(type).size(), count) << type;

    // One object, two views: a rename through the list's model changes the outline's row.
    ActionGroupList& groups = app->GetActionGroupList();
    ASSERT_GT(groups.countOfElemArray(), 0u);
    ActionGroup* group = groups.objectInElemArrayAtIndex(0);
    // Compares addresses: the outline must hold the list's own object, since a copy would miss the
    // rename that follows.
    EXPECT_EQ(outline.findLeaf(0, group->elemId()).get(), group);
    const QModelIndex row = outline.indexForNode(group);
    ASSERT_TRUE(row.isValid());
    QSignalSpy changed(&outline, &QAbstractItemModel::dataChanged);
    group->setName(CCString("Renamed in the outline"));
    // The text is read through the outline's index, so this waits for the outline to show the new
    // name and not just for the group to carry it.
    ASSERT_TRUE(RunUntil([&] { return row.data().toString() == QStringLiteral("Renamed in the outline"); }));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), row);
}

} // namespace
