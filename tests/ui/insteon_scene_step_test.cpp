// The action group editor's INSTEON scene step against the test server
// serving the demo house: the responder table filled without blocking the
// window and filtered by the scene's group, kept on a failed request, left
// alone when the editor is gone; the group pop-up with the server's names as
// plain text; the group on and off tests; a typed group name sent only once
// what holds the group was saved; the menu's keys in the link editor's sheet
// over the modal action editor; a switched database under that sheet.

#include "foundation/XmlText.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "tests/fakeserver/FakeInsteon.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "ui/devices/InsteonLinksDialogController.h"
#include "ui/devices/InsteonSceneResponders.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/kit/PopUps.h"
#include "ui/shell/AppShellQt.h"
#include "ui/shell/MainMenu.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace ui_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

CXmlDict Link(const char* device, int group, std::uint64_t runtimeId)
{
    CXmlDict link(CCString("Link"));
    link["Type2"].SetLong(2);
    link["Status"].SetLong(1);
    link["RuntimeID"].SetULong(runtimeId);
    link["DeviceNameUI"].SetString(CCString(device));
    link["GroupNumUI"].SetLong(group);
    link["DataValid"].SetLong(1);
    link["Data1UI"].SetLong(255);
    link["Data2UI"].SetLong(28);
    link["Data3UI"].SetLong(1);
    link["ResponderDevClass"].SetLong(2);
    link["ResponderInstnLinksDbFormat"].SetLong(2);
    link["ResponderNumRespondGroups"].SetLong(1);
    return link;
}

// Two responders in group 2, one in group 1 and one, named in lower case, in
// group 3; group 2 has a name that looks like markup.
fakeserver::CFakeReply LinksReply(int syncState = 0)
{
    CXmlVector responders(CCString("ResponderList"));
    responders.Append(CXmlContainer(Link("Hall Lamp", 2, 11)));
    responders.Append(CXmlContainer(Link("Porch Light", 1, 12)));
    responders.Append(CXmlContainer(Link("Den Lamp", 2, 13)));
    responders.Append(CXmlContainer(Link("attic fan", 3, 15)));
    CXmlDict internal = Link("Interface record", 2, 14);
    internal["Status"].SetLong(100);
    responders.Append(CXmlContainer(internal));
    CXmlDict names(CCString("ControllerGroupNames"));
    names["Name2"].SetString(CCString("<b>Evening</b>"));
    CXmlDict reply(CCString("Data"));
    reply.Add(responders);
    reply.Add(names);
    reply["SyncState"].SetLong(syncState);
    return fakeserver::CFakeReply::Data(CXmlContainer(reply));
}

CActionGroup SceneGroup(std::uint16_t groupNum)
{
    CActionGroup group(CCString("Scenes"), CCString());
    CActionWrapper scene(CActionBase::kClass_ExecuteScene);
    scene.AsExecuteScene()->SetSendGroupNum(groupNum);
    group.AddLast(scene);
    return group;
}

std::vector<std::string> ShownDevices(const CInsteonLinkTableModel& model)
{
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.push_back(model.index(row, 0).data().toString().toStdString());
    return names;
}

class InsteonSceneStepTest : public step_test::DemoHouseTest
{
protected:
    // The editor on the group, embedded as the trigger editor holds it.
    std::unique_ptr<ActionGroupController> Open(CActionGroup& group)
    {
        return std::make_unique<ActionGroupController>(group, &mTab, true);
    }
    static CInsteonLinkTableModel& Responders(const ActionGroupController& editor)
    {
        return *editor.insteonResponders()->Model();
    }
    bool WaitForRows(const ActionGroupController& editor)
    {
        return RunLoopUntil([&] { return !editor.insteonResponders()->IsFetching(); }, 5s);
    }

    QWidget mTab;
};

// Runs then once a shown window of the controller type is up, from the event
// loop that is running then (a modal run's).
template <class T> void WhenShown(std::function<void(QWidget&, T&)> then)
{
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, then] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (T* controller = CWindowController::ControllerOf<T>(window);
                controller && window->isVisible()) {
                poll->stop();
                poll->deleteLater();
                then(*window, *controller);
                return;
            }
    });
    poll->start(10);
}

} // namespace

TEST_F(InsteonSceneStepTest, RespondersArriveWithoutBlockingAndShowTheScenesGroup)
{
    server->ScriptReply("GetLinksForDevice", LinksReply().After(600ms));
    CActionGroup group = SceneGroup(2);
    const auto start = std::chrono::steady_clock::now();
    auto editor = Open(group);
    // The window is up while the 60-second request is still on its way.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    ASSERT_NE(editor->insteonResponders(), nullptr);
    EXPECT_TRUE(editor->insteonResponders()->IsFetching());
    EXPECT_EQ(Responders(*editor).rowCount(), 0);

    auto request = server->WaitForPacket("GetLinksForDevice", 5s);
    ASSERT_TRUE(request);
    EXPECT_NE(request->bytes.find("<Name type=\"string\">PowerLinc Interface</Name>"), std::string::npos);
    EXPECT_NE(request->bytes.find("<OnlyForControllerGroupNum type=\"integer\">2</OnlyForControllerGroupNum>"),
        std::string::npos);

    ASSERT_TRUE(WaitForRows(*editor));
    // Decorated, the interface's own record dropped, only group 2 shown, by name.
    EXPECT_EQ(ShownDevices(Responders(*editor)), (std::vector<std::string> { "Den Lamp", "Hall Lamp" }));
    EXPECT_EQ(Responders(*editor).Rows().size(), 4u);
    EXPECT_EQ(Responders(*editor).Rows()[0].Get("Data1FormattedUI"), "100%");

    // The group pop-up: 250 groups, the server's name as plain text, group 2 chosen.
    QComboBox* groups = editor->stepPanels()->insteonGroupPopUp();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->count(), 250);
    EXPECT_EQ(groups->itemText(1), QStringLiteral("2     - <b>Evening</b>"));
    EXPECT_EQ(PopUpItemTag(groups, groups->currentIndex()), 2);
    EXPECT_EQ(editor->stepPanels()->responderTable()->model(), &Responders(*editor));

    // Choosing group 1 asks again and filters by it; the step takes the group.
    server->ScriptReply("GetLinksForDevice", LinksReply());
    groups->setCurrentIndex(0);
    emit groups->activated(0);
    EXPECT_EQ(group.ItemAt(0).AsExecuteScene()->GetSendGroupNum(), 1);
    ASSERT_TRUE(WaitForRows(*editor));
    EXPECT_EQ(ShownDevices(Responders(*editor)), (std::vector<std::string> { "Porch Light" }));
    editor->releaseAll();
}

TEST_F(InsteonSceneStepTest, AFailedOrBusyRequestAndALateAnswer)
{
    server->ScriptReply("GetLinksForDevice", LinksReply());
    CActionGroup group = SceneGroup(2);
    auto editor = Open(group);
    ASSERT_TRUE(WaitForRows(*editor));
    ASSERT_EQ(Responders(*editor).rowCount(), 2);

    // A failure keeps the rows.
    server->ScriptReply("GetLinksForDevice", fakeserver::CFakeReply::Error("TimeoutError", "no answer"));
    editor->_updateInsteonRespondersArray();
    ASSERT_TRUE(WaitForRows(*editor));
    EXPECT_EQ(Responders(*editor).rowCount(), 2);

    // While the server syncs links there are none to show.
    server->ScriptReply("GetLinksForDevice", LinksReply(1));
    editor->_updateInsteonRespondersArray();
    ASSERT_TRUE(WaitForRows(*editor));
    EXPECT_EQ(Responders(*editor).rowCount(), 0);
    editor->releaseAll();

    // An answer that comes after the editor is gone changes nothing.
    server->ScriptReply("GetLinksForDevice", LinksReply().After(300ms));
    const std::size_t before = server->CountPackets("GetLinksForDevice");
    auto gone = Open(group);
    ASSERT_TRUE(server->WaitForPacketCount("GetLinksForDevice", before + 1, 5s));
    gone->releaseAll();
    gone.reset();
    GetMainRunLoop()->RunFor(600);
    EXPECT_EQ(group.ItemAt(0).AsExecuteScene()->GetSendGroupNum(), 2);
}

TEST_F(InsteonSceneStepTest, GroupTestsSendOnAndOffOnlyForAChosenGroup)
{
    CActionGroup group = SceneGroup(2);
    auto editor = Open(group);
    QPushButton* on = editor->stepPanels()->currentPanel()->findChild<QPushButton*>("testSendGroupOn");
    QPushButton* off = editor->stepPanels()->currentPanel()->findChild<QPushButton*>("testSendGroupOff");
    ASSERT_TRUE(on && off);
    const std::size_t mark = server->GetPacketCount();
    on->click();
    auto sent = server->WaitForPacket("InsteonGroupCommand", 5s, mark);
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->bytes.find("<GroupAction type=\"integer\">0</GroupAction><GroupNumber type=\"integer\">2"
                               "</GroupNumber>"),
        std::string::npos);
    const std::size_t mark2 = server->GetPacketCount();
    off->click();
    sent = server->WaitForPacket("InsteonGroupCommand", 5s, mark2);
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->bytes.find("<GroupAction type=\"integer\">2</GroupAction>"), std::string::npos);

    // No group chosen: nothing goes out.
    editor->releaseAll();
    CActionGroup none = SceneGroup(0);
    auto second = Open(none);
    const std::size_t count = server->CountPackets("InsteonGroupCommand");
    second->testSendGroupOnHit();
    second->testSendGroupOffHit();
    GetMainRunLoop()->RunFor(200);
    EXPECT_EQ(server->CountPackets("InsteonGroupCommand"), count);
    second->releaseAll();
}

TEST_F(InsteonSceneStepTest, ATypedGroupNameGoesOutOnlyAfterTheSaveSucceeded)
{
    server->ScriptReply("GetLinksForDevice", LinksReply());
    CActionGroup group = SceneGroup(3);
    auto editor = Open(group);
    ASSERT_TRUE(WaitForRows(*editor));
    ActionStepPanelModel& model = editor->stepPanels()->model();
    model.SetValue(action_step_keys::kSendGroupNumDescStr, QStringLiteral("Movie night"));
    // Shown at once in the pop-up, sent to nobody.
    EXPECT_EQ(editor->stepPanels()->insteonGroupPopUp()->itemText(2), QStringLiteral("3     - Movie night"));
    GetMainRunLoop()->RunFor(200);
    EXPECT_EQ(server->CountPackets("SaveControllerGroupName"), 0u);

    // What OK (or a change of the trigger's kind) does before the group is
    // saved sends nothing: the save may still be refused.
    editor->updateElemFromUI();
    GetMainRunLoop()->RunFor(200);
    EXPECT_EQ(server->CountPackets("SaveControllerGroupName"), 0u);

    const std::size_t mark = server->GetPacketCount();
    editor->saveSceneNames(); // what holds the group was saved
    auto sent = server->WaitForPacket("SaveControllerGroupName", 5s, mark);
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->bytes.find("<GroupName type=\"string\">Movie night</GroupName>"), std::string::npos);
    EXPECT_NE(sent->bytes.find("<GroupNumber type=\"integer\">3</GroupNumber>"), std::string::npos);
    editor->releaseAll();
}

TEST_F(InsteonSceneStepTest, TheRespondersAreReadAgainWhenTheWindowComesToTheFront)
{
    server->ScriptReply("GetLinksForDevice", LinksReply());
    CActionGroup group = SceneGroup(2);
    auto editor = Open(group);
    mTab.show();
    ASSERT_TRUE(server->WaitForPacket("GetLinksForDevice", 5s));
    ASSERT_TRUE(WaitForRows(*editor));

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(RunLoopUntil([&] { return other.isActiveWindow(); }, 5s));
    ASSERT_TRUE(WaitForRows(*editor));
    const std::size_t asked = server->CountPackets("GetLinksForDevice");
    server->ScriptReply("GetLinksForDevice", LinksReply());
    mTab.activateWindow();
    ASSERT_TRUE(RunLoopUntil([&] { return mTab.isActiveWindow(); }, 5s));
    EXPECT_TRUE(server->WaitForPacketCount("GetLinksForDevice", asked + 1, 5s));
    ASSERT_TRUE(WaitForRows(*editor));
    EXPECT_EQ(ShownDevices(Responders(*editor)), (std::vector<std::string> { "Den Lamp", "Hall Lamp" }));
    editor->releaseAll();
}

TEST_F(InsteonSceneStepTest, RespondersAreSortedByNameWhateverTheirCase)
{
    server->ScriptReply("GetLinksForDevice", LinksReply());
    CActionGroup group = SceneGroup(0); // every group
    auto editor = Open(group);
    ASSERT_TRUE(WaitForRows(*editor));
    CInsteonLinkTableModel& responders = Responders(*editor);
    responders.SetFilter({});
    EXPECT_EQ(ShownDevices(responders),
        (std::vector<std::string> { "attic fan", "Den Lamp", "Hall Lamp", "Porch Light" }));
    editor->releaseAll();
}

TEST_F(InsteonSceneStepTest, TheSendPopUpOffersTheFourSceneCommandsWithTheirValues)
{
    server->ScriptReply("GetLinksForDevice", LinksReply());
    const std::pair<const char*, int> choices[] = {
        { "Scene On", 0 }, { "Scene Instant On", 1 }, { "Scene Off", 2 }, { "Scene Instant Off", 3 } };
    for (const auto& [title, value] : choices) {
        SCOPED_TRACE(title);
        // Chosen and saved: the step holds the command's value.
        CActionGroup group = SceneGroup(2);
        auto editor = Open(group);
        auto* send = editor->stepPanels()->currentPanel()->findChild<QComboBox*>("sendGroupActionTag");
        ASSERT_NE(send, nullptr);
        ASSERT_EQ(send->count(), 4);
        const int index = send->findText(QString::fromLatin1(title));
        ASSERT_GE(index, 0);
        send->setCurrentIndex(index);
        emit send->activated(index);
        editor->updateElemFromUI();
        editor->releaseAll();
        const CXmlDict saved = group.WriteElemDict(kElemDictForm_Server);
        CActionGroup reread;
        reread.SED(saved);
        EXPECT_EQ(reread.ItemAt(0).AsExecuteScene()->GetSendGroupAction(), value);

        // Opened on it again, the stored value shows.
        auto again = Open(reread);
        send = again->stepPanels()->currentPanel()->findChild<QComboBox*>("sendGroupActionTag");
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->currentText(), QString::fromLatin1(title));
        again->releaseAll();
    }
}

// Start Linking over the scene's link editor over the modal action editor (a
// page control's Edit Actions): the menu's keys typed in the sheet run
// nothing, and the runs end in their order, the linking mode stopped.
TEST_F(InsteonSceneStepTest, TheMenusKeysInTheLinkingSheetOverTheModalEditorsRunNothing)
{
    using A = EMenuAction;
    CMainMenu& menu = Shell().GetMainMenu();
    std::map<A, int> performed;
    for (A action : { A::quit, A::viewDeviceList, A::databaseSelect })
        menu.SetHandler(action, [&performed, action] { ++performed[action]; });
    alerts.dialogHandler = [](QDialog& dialog) { return dialog.exec(); };
    bool typed = false;
    WhenShown<ActionGroupController>([&](QWidget&, ActionGroupController& actions) {
        WhenShown<InsteonLinksDialogController>([&](QWidget& window, InsteonLinksDialogController& links) {
            ASSERT_TRUE(RunLoopUntil([&] { return !links.isReading(); }, 5s));
            links.startManualLinkingMode();
            QDialog* sheet = links.attachedSheet();
            ASSERT_NE(sheet, nullptr);
            // As the message-box service shows a sheet.
            sheet->setParent(&window, sheet->windowFlags() | Qt::Dialog);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->show();
            QApplication::setActiveWindow(sheet);
            ASSERT_EQ(QApplication::activeWindow(), sheet);
            for (const QKeySequence& key : { QKeySequence(Qt::CTRL | Qt::Key_Q),
                     QKeySequence(Qt::CTRL | Qt::Key_1), QKeySequence(Qt::CTRL | Qt::Key_O) })
                QTest::keySequence(sheet, key);
            typed = true;
            links.stopManualLinkingMode();
            window.close();
        });
        actions.editGroupSceneHit();
        actions.cancelHit();
    });
    CActionGroup group = SceneGroup(1);
    ActionGroupController::runDialogModalFor(group);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(performed.empty());
    EXPECT_TRUE(server->WaitForPacketCount("InsteonStopLinkingMode", 1, 5s));
}

// Start Linking in the scene's link editor over the modal action editor, then
// the server switches its database: both windows close, and the linking mode
// is stopped on the server, which still listens, once.
TEST_F(InsteonSceneStepTest, ASwitchedDatabaseUnderTheLinkingSheetStopsTheLinkingModeOnce)
{
    alerts.dialogHandler = [](QDialog& dialog) { return dialog.exec(); };
    std::size_t switchedAt = 0;
    WhenShown<ActionGroupController>([&](QWidget&, ActionGroupController& actions) {
        WhenShown<InsteonLinksDialogController>([&](QWidget&, InsteonLinksDialogController& links) {
            ASSERT_TRUE(RunLoopUntil([&] { return !links.isReading(); }, 5s));
            links.startManualLinkingMode();
            ASSERT_NE(links.attachedSheet(), nullptr);
            ASSERT_TRUE(server->WaitForPacketCount("InsteonStartLinkingMode", 1, 5s));
            switchedAt = server->GetPacketCount();
            server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        });
        actions.editGroupSceneHit();
    });
    CActionGroup group = SceneGroup(1);
    ActionGroupController::runDialogModalFor(group);
    ASSERT_NE(switchedAt, 0u);
    ASSERT_TRUE(RunLoopUntil([] { return CAppCore::IsAppEnabled(); }, 10s));
    EXPECT_TRUE(server->WaitForPacket("InsteonStopLinkingMode", 5s, switchedAt));
    GetMainRunLoop()->RunFor(300); // nothing more on its way
    EXPECT_EQ(server->CountPackets("InsteonStopLinkingMode"), 1u);
}
