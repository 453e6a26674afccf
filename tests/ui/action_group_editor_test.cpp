// The action group editor against the test server: a new group, the step
// list's commands, OK as add or replace (decided by what the editor opened
// on), a refusal that keeps the window and its edits, nothing sent by opening
// and pressing OK, and the modal and embedded modes on a caller's group.

#include "client/AppEdge.h"
#include "database/FolderElem.h"
#include "database/client/DatabaseClient.h"
#include "foundation/XmlText.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "tests/fakeserver/FakeActionGroups.h"
#include "tests/ui/support/ProposedNameTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/OutlineModel.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/editors/ActionTypeMenu.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/WindowOpeners.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ui_test;

// The tests call the editor's controller as its buttons would and look at the result in three
// places: the group the editor works on, the packets the server received, and the client's mirror,
// Database(), once the server's broadcast is in. SetUp adds a folder and a three-step group to the
// sample data, launches the client and waits for the first sync. Packet checks rest on a mark:
// GetPacketCount is read before an action and the search starts there. An editor can disappear
// while events run, so the helpers hold it in a QPointer.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

constexpr std::uint64_t kEvening = 600; // an action group folder
constexpr std::uint64_t kAllOff = 3001; // the sample's group, without steps
constexpr std::uint64_t kSequence = 3002; // three steps, in Evening
constexpr std::uint64_t kHallLamp = 1001; // a dimmer
constexpr std::uint64_t kPorchLight = 1002; // an appliance module: no brightness
constexpr std::uint64_t kGone = 5000000007ull; // beyond 32 bits, in no list
constexpr std::uint64_t kIsDaytime = 2001;

// Steps told apart by their delays.
CActionWrapper Step(int classId, std::uint64_t delay)
{
    CActionWrapper step(classId);
    step.SetDelayAction(true);
    step.SetDelayAmount(delay);
    return step;
}

std::vector<std::uint64_t> Delays(const CActionGroup& group)
{
    // The list of delays stands for the order of the steps: { 20, 10, 30 } means that the first
    // two of SequenceGroup have changed places. A duplicate shows up as a repeated number.
    std::vector<std::uint64_t> delays;
    for (long i = 0; i < static_cast<long>(group.GetCount()); ++i)
        delays.push_back(group.ItemAt(i).GetDelayAmount());
    return delays;
}

std::string Text(const CXmlDict& dict)
{
    // Groups and devices are compared as XML text, so that a field added, dropped or changed
    // anywhere in them makes the comparison fail.
    return CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
}

CActionGroup SequenceGroup()
{
    // This group serves twice: SetUp stores it on the server, and tests build it afresh as the
    // expected value or as a caller's own group. A change here therefore alters both sides, and
    // the delays 10, 20 and 30 are repeated as literals in several tests.
    CActionGroup group(CCString("Porch Sequence"), CCString("dusk"));
    group.SetID(kSequence);
    group.SetFolderID(kEvening);
    CActionWrapper lamp = Step(CActionBase::kClass_Device, 10);
    lamp.SetDeviceID(kHallLamp, false);
    lamp.AsControlDevice()->SetDeviceAction(5);
    group.AddLast(lamp);
    CActionWrapper run = Step(CActionBase::kClass_ExecuteGroup, 20);
    run.AsExecuteGroup()->SetActionGroupID(kAllOff);
    group.AddLast(run);
    CActionWrapper variable = Step(CActionBase::kClass_ModifyVariable, 30);
    variable.AsModifyVariable()->SetVarID(kIsDaytime);
    variable.AsModifyVariable()->SetVarValue(CCString("true"));
    group.AddLast(variable);
    return group;
}

class ActionGroupEditorTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // Registered before Launch, so that the client has a factory when it makes its database.
        // TearDown puts an empty one back, which keeps the registration from reaching later tests.
        RegisterDatabaseClientFactory();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        const std::uint16_t port = StartServer(config);
        CFolderElem folder { CCString("Evening") };
        folder.SetID(kEvening);
        // Both elements are added before the client starts, so the first sync already brings them
        // and no test has to wait for their broadcast.
        server->AddElement("ActionGroupFolder", CXmlContainer(folder.WriteElemDict(0)));
        server->AddElement("ActionGroup", CXmlContainer(SequenceGroup().WriteElemDict(0)));
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    void TearDown() override
    {
        // Editors still open are released and flushed while the fixture's client and server exist;
        // the base class's teardown comes after that. Entries whose editor is already gone have
        // become null and are skipped.
        for (ActionGroupController* editor : mOpened)
            if (editor)
                editor->releaseAll();
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    // A modeless editor, as the openers make it.
    ActionGroupController* Open(std::uint64_t id, int stepIndex = -1)
    {
        // An ID of 0 opens a new group. A step index of -1 asks for no particular step, and a
        // group with several steps then opens in its list.
        auto* editor = new ActionGroupController(id, CCString("Edit Action Group"), false, stepIndex);
        editor->SetSelfOwned();
        mOpened.push_back(editor);
        return editor;
    }
    static ActionGroupController* OpenEditorOf(std::uint64_t id)
    {
        // Saved groups are found by the window name together with the ID as text.
        return FindWindowControllerOf<ActionGroupController>(
            ActionGroupController::WindowName(), CCString(std::to_string(id)));
    }

    // Needs a launched client, since the current database is dereferenced without a check.
    CDatabaseClient& Database() { return *CDatabaseClient::GetCurrent(); }

    // The group sent by the first packet of the name from the mark on.
    std::string SentGroup(const std::string& name, std::size_t from)
    {
        // The mark has to be taken before the action under test. Taken afterwards, it could lie
        // behind the packet, and the wait would run its full five seconds.
        const auto packet = server->WaitForPacket(name, 5s, from);
        if (!packet)
            return "<nothing received>";
        // Only the group's dictionary is returned; values beside it in the packet, such as the
        // folder or the ID, are checked by the tests themselves.
        return Text(packet->data.GetDict().Get("ActionGroup").GetDict());
    }
    // Nothing of the name arrives while a marker makes its round.
    bool NothingSent(const std::string& name, std::size_t from)
    {
        // Packets of one connection arrive in the order they were sent. Once this harmless rename
        // is in, a packet sent earlier is in the list too, so its absence can be judged without
        // waiting for a timeout.
        CActionGroup::SendSetName(CElemID(std::uint64_t(1)), CCString("marker"), false);
        server->WaitForPacket("ActionGroupSetName", 5s, from);
        for (const auto& packet : server->GetPackets())
            if (packet.index >= from && packet.name == name)
                return false;
        return true;
    }
    static bool Closed(ActionGroupController* editor)
    {
        // The editor may be deleted while RunUntil processes events, and a plain pointer would
        // then dangle. Deleted and released both count as closed.
        QPointer<ActionGroupController> watched(editor);
        return RunUntil([&] { return !watched || watched->IsReleased(); }, 5s);
    }

    std::vector<QPointer<ActionGroupController>> mOpened;
};

TEST_F(ActionGroupEditorTest, ANewGroupIsNamedByTheServerAndHasOneNoActionStep)
{
    ActionGroupController* editor = Open(0);
    // The name is asked of the server after the window opens, so the checks wait for the answer. A
    // name filled in this way does not count as an edit.
    ASSERT_TRUE(RunUntil([&] { return !editor->isNaming(); }, 5s));
    EXPECT_EQ(editor->nameStr(), QStringLiteral("New Action Group"));
    EXPECT_FALSE(editor->HasUnsavedEdits());
    ASSERT_EQ(editor->group()->GetCount(), 1u);
    EXPECT_EQ(editor->group()->ItemAt(0).GetClass(), CActionBase::kClass_None);
    EXPECT_EQ(editor->mainViewIdentifier(), QStringLiteral("singleaction"));
    EXPECT_EQ(editor->activeActionIndexLabelStr(), QStringLiteral("action 1 of 1"));
    EXPECT_FALSE(editor->enableNextActionButton());
    EXPECT_FALSE(editor->enablePrevActionButton());

    // Adding shows the new last step; deleting the only step leaves a new empty one.
    editor->addActionsHit();
    EXPECT_EQ(editor->activeActionIndexLabelStr(), QStringLiteral("action 2 of 2"));
    EXPECT_TRUE(editor->enablePrevActionButton());
    editor->showAllActionsHit();
    EXPECT_EQ(editor->mainViewIdentifier(), QStringLiteral("multiaction"));
    EXPECT_EQ(editor->listSelection(), 1);
    // The group has two steps here. The first call leaves one, and the second removes that one
    // too, upon which an empty step takes its place. The count is therefore 1 and not 0, and the
    // selection is back at row 0.
    editor->delActionHit();
    editor->delActionHit();
    ASSERT_EQ(editor->group()->GetCount(), 1u);
    EXPECT_TRUE(editor->group()->ItemAt(0).IsNoneAction());
    EXPECT_EQ(editor->listSelection(), 0);
    EXPECT_EQ(editor->stepRowTexts().size(), 1u);
}

TEST_F(ActionGroupEditorTest, AKindChosenInTheTypeMenuIsWhatOkAddsAndTheServerRuns)
{
    ActionGroupController* editor = Open(0);
    // The server's proposed name may still be on its way. A name set meanwhile is kept when the
    // answer comes.
    editor->SetValueForKey("nameStr", QStringLiteral("Hall Glow"));
    CActionStepPanels& panels = *editor->stepPanels();
    const CActionTypeMenuItem* toggle = panels.typeMenu().FindItem(kTag_DeviceToggle, CCString(), CCString());
    ASSERT_NE(toggle, nullptr);
    // Stands for the user's choice in the menu. It changes the kind of the step being shown, which
    // in a new group is its single empty step.
    panels.typeMenuChangedByUser(toggle);
    EXPECT_EQ(panels.currentPanel()->objectName(), QStringLiteral("panel1"));
    QComboBox* devices = panels.popUpForKey("targetDimmerRelayElem");
    ASSERT_NE(devices, nullptr);
    const int lamp = IndexOfPopUpItemWithTag(devices, static_cast<qlonglong>(kHallLamp));
    ASSERT_GE(lamp, 0);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test emits
    // it by hand. Without the signal the step would not get the device.
    devices->setCurrentIndex(lamp);
    emit devices->activated(lamp);
    EXPECT_EQ(editor->currentStep()->GetDeviceID(), kHallLamp);
    // The description follows the fields.
    auto* description = editor->window()->findChild<QLabel*>(QStringLiteral("descriptionStr"));
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->text().contains(QStringLiteral("Hall Lamp"))) << description->text().toStdString();

    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    const auto packet = server->WaitForPacket("AddActionGroup", 5s, from);
    ASSERT_TRUE(packet);
    // Index 0 is enough: the chosen kind replaced the empty first step and no step was added.
    const CXmlDict& step
        = packet->data.GetDict().Get("ActionGroup").GetDict().Get("ActionSteps").GetVector()[0].GetDict();
    EXPECT_EQ(step.Get("Class").GetLong(), CActionBase::kClass_Device);
    EXPECT_EQ(step.Get("DeviceID").GetULong(), kHallLamp);
    EXPECT_TRUE(Closed(editor));
    // The lookup by name further down needs the new group in the mirror, which learns of it from
    // the server's broadcast and not from the editor.
    ASSERT_TRUE(RunUntil([&] { return Database().ActionGroupNameExists(CCString("Hall Glow")); }, 5s));

    // The server runs the new group: the lamp changes in the mirror.
    const std::string before = Text(Database().GetDeviceByID(kHallLamp).WriteElemDict(kElemDictForm_Server));
    // The command needs an ID, and the server gave the new group its ID, so it is looked up by
    // name. A toggle changes the lamp whether it was on or off, so a plain difference from the
    // earlier text is proof enough.
    const std::uint64_t added = CAppCore::LookupElemByName(0, CCString("Hall Glow"), true);
    CAppCore::SendCommand("ExecuteActionGroup", CElemID(added).ToXmlContainer(), false, 10);
    EXPECT_TRUE(RunUntil(
        [&] { return Text(Database().GetDeviceByID(kHallLamp).WriteElemDict(kElemDictForm_Server)) != before; },
        5s));
}

TEST_F(ActionGroupEditorTest, AHiddenEditorMakesOnlyThePanelOfTheStepItShows)
{
    // As in a trigger editor opened on another tab than its actions.
    CActionGroup group;
    group.AddLast(CActionWrapper(CActionBase::kClass_None));
    QWidget tab;
    // The tab has not been shown yet, and making the editor must not build panels that nobody
    // sees.
    ActionGroupController editor(group, &tab, true);
    editor.showActionStepIndex(0);
    CActionStepPanels& panels = *editor.stepPanels();
    EXPECT_NE(tab.findChild<QWidget*>(QStringLiteral("panel0")), nullptr);
    for (const char* panel : { "panel1", "panel3", "panel17", "panel18", "panel200" })
        EXPECT_EQ(tab.findChild<QWidget*>(QString::fromLatin1(panel)), nullptr) << panel;

    // Kinds alike have a pop-up of the same key each: the shown panel's is
    // the one filled and answered.
    const std::pair<int, const char*> kinds[] = { { kTag_EnableDevice, "panel17" }, { kTag_DisableDevice, "panel18" } };
    // Panels 17 and 18 use the same pop-up key. After the second round both exist, and a search of
    // the whole window could return the hidden one; the parent check below tells them apart.
    for (const auto& [tag, panel] : kinds) {
        SCOPED_TRACE(panel);
        panels.typeMenuChangedByUser(panels.typeMenu().FindItem(tag, CCString(), CCString()));
        ASSERT_NE(panels.currentPanel(), nullptr);
        EXPECT_EQ(panels.currentPanel()->objectName(), QString::fromLatin1(panel));
        QComboBox* devices = panels.popUpForKey("targetEnableDisableDeviceElem");
        ASSERT_NE(devices, nullptr);
        EXPECT_EQ(devices->parentWidget(), panels.currentPanel());
        EXPECT_GE(IndexOfPopUpItemWithTag(devices, static_cast<qlonglong>(kHallLamp)), 0);
    }

    // Shown, it makes the others.
    tab.show();
    EXPECT_NE(tab.findChild<QWidget*>(QStringLiteral("panel200")), nullptr);
    // Called while the editor, the group and the tab still exist, as the editor works on the group
    // and has its view inside the tab.
    editor.releaseAll();
}

TEST_F(ActionGroupEditorTest, ANewGroupOpensWithoutWaitingForItsNameAndSaysWhenNoNameCame)
{
    // A slow answer: the window is up at once, and a name typed meanwhile stays.
    server->ScriptReplyOnce("FindActionGroupUniqueName", fakeserver::CFakeReply::String("Slow Name").After(800ms));
    // The answer is held back for 800 ms, so an Open that waited for it could not finish within
    // the 500 ms allowed.
    const auto start = std::chrono::steady_clock::now();
    ActionGroupController* typed = Open(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(typed->isNaming());
    // Set while the request is still running: the late answer "Slow Name" must end the naming
    // without overwriting it.
    typed->SetValueForKey("nameStr", QStringLiteral("Mine"));
    ASSERT_TRUE(RunUntil([&] { return !typed->isNaming(); }, 5s));
    EXPECT_EQ(typed->nameStr(), QStringLiteral("Mine"));
    typed->cancelHit();

    // A failed request leaves the name to the user, and says so.
    server->ScriptReplyOnce("FindActionGroupUniqueName", fakeserver::CFakeReply::Error("TimeoutError", "no answer"));
    ActionGroupController* unnamed = Open(0);
    ASSERT_TRUE(RunUntil([&] { return !unnamed->isNaming(); }, 5s));
    EXPECT_FALSE(unnamed->IsReleased());
    EXPECT_EQ(unnamed->nameStr(), QString());
    // Exactly one alert also proves that the first editor, whose answer was merely slow, raised
    // none.
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_NE(alerts.Alerts()[0].message.find("name"), std::string::npos) << alerts.Alerts()[0].message;
    alerts.AnswerSheet(0);
    unnamed->cancelHit();
}

TEST_F(ActionGroupEditorTest, TypingReplacesTheProposedName)
{
    ui_test::ExpectTypingReplacesTheProposedName(*server, "FindActionGroupUniqueName", [&] { return Open(0); });
}

TEST_F(ActionGroupEditorTest, TheModalEditorReleasedWithItsTypeMenuOpenTakesNoChoice)
{
    CActionGroup group;
    CActionWrapper lamp(CActionBase::kClass_Device);
    lamp.SetDeviceID(kHallLamp, false);
    lamp.AsControlDevice()->SetDeviceAction(5);
    group.AddLast(lamp);
    // Taken before the dialog runs. The test ends by comparing with it, so a single value written
    // by a late choice would be noticed.
    const std::string before = Text(group.WriteElemDict(kElemDictForm_Server));
    bool shown = false;
    // The handler gets the dialog that runDialogModalFor opens, and its return value stands for
    // the dialog's result. The 0 returned on the early ways out is QDialog::Rejected.
    alerts.dialogHandler = [&](QDialog& dialog) {
        QPointer<ActionGroupController> editor = CWindowController::ControllerOf<ActionGroupController>(&dialog);
        if (!editor)
            return 0;
        // Button, pop-up, menu and action are held in QPointers, because the editor's release may
        // delete them while code here is still running.
        QPointer<CActionTypeMenuButton> button = editor->stepPanels()->typeButton();
        QPointer<QComboBox> keypad = dialog.findChild<QComboBox*>(QStringLiteral("keypadButtonsPopup"));
        EXPECT_TRUE(button && keypad);
        if (!button || !keypad)
            return 0;
        // Opened along with the menu, so that the release has two kinds of open pop-up to close.
        // The timer must be queued before showMenu, which blocks in its own event loop.
        keypad->showPopup();
        // While the menu's own loop runs: the connection ends, then the user chooses.
        QTimer::singleShot(0, button.data(), [&, editor, button, keypad] {
            QPointer<QMenu> menu = button ? button->Menu() : nullptr;
            ASSERT_TRUE(menu && menu->isVisible());
            shown = true;
            QPointer<QAction> toggle;
            // The action is found by the tag in its data, so the test depends neither on its text
            // nor on its place in the submenus.
            for (QMenu* submenu : menu->findChildren<QMenu*>())
                for (QAction* action : submenu->actions())
                    if (action->data().toInt() == kTag_DeviceToggle)
                        toggle = action;
            EXPECT_TRUE(toggle);
            // Losing the connection makes the editor release itself, here from inside the menu's
            // nested loop. The wait accepts an editor that is marked released as well as one
            // already deleted.
            server->CloseConnection();
            EXPECT_TRUE(RunUntil([&] { return !editor || editor->IsReleased(); }, 5s));
            EXPECT_TRUE(!menu || !menu->isVisible());
            EXPECT_TRUE(!keypad || !keypad->view()->isVisible());
            // The closed menu may already be gone; if not, its item chooses nothing.
            if (toggle)
                toggle->trigger();
            // A late choice from the keypad pop-up, which must reach neither the released editor
            // nor the group.
            if (keypad)
                emit keypad->activated(0);
            // Lets showMenu return even if the menu was still open, so that a failed check does
            // not leave the test stuck in the menu's loop.
            if (menu)
                menu->hide();
        });
        button->showMenu();
        return dialog.result();
    };
    EXPECT_FALSE(ActionGroupController::runDialogModalFor(group));
    // The handler captures locals of this test by reference and must not outlive them.
    alerts.dialogHandler = nullptr;
    // A failed ASSERT inside the timer's lambda leaves just that lambda, and a timer that did not
    // fire would go unnoticed without this flag.
    EXPECT_TRUE(shown);
    // Nothing reached the caller's group.
    EXPECT_EQ(Text(group.WriteElemDict(kElemDictForm_Server)), before);
}

TEST_F(ActionGroupEditorTest, TheListCommandsMoveDuplicateAndDeleteAsTheySay)
{
    enum class ECommand { kUp, kDown, kDuplicate, kDelete };
    struct SCase
    {
        const char* name;
        int selection;
        ECommand command;
        std::vector<std::uint64_t> delays; // the steps afterwards
        int selected;
    };
    // The selection follows a moved step, goes to the copy after duplicating, and keeps its row
    // after a deletion if the row still exists. Deleting row 1 of three leaves row 1, now the step
    // with delay 30; deleting row 2 moves the selection to row 1, the new last one.
    const SCase cases[] = {
        { "up", 1, ECommand::kUp, { 20, 10, 30 }, 0 },
        { "first up", 0, ECommand::kUp, { 10, 20, 30 }, 0 },
        { "down", 0, ECommand::kDown, { 20, 10, 30 }, 1 },
        { "last down", 2, ECommand::kDown, { 10, 20, 30 }, 2 },
        { "duplicate goes last", 0, ECommand::kDuplicate, { 10, 20, 30, 10 }, 3 },
        { "delete middle", 1, ECommand::kDelete, { 10, 30 }, 1 },
        { "delete last", 2, ECommand::kDelete, { 10, 20 }, 1 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ActionGroupController* editor = Open(kSequence);
        ASSERT_EQ(editor->mainViewIdentifier(), QStringLiteral("multiaction"));
        // The commands work on the selected row, so it is set before the buttons are checked and
        // the command is called.
        editor->setListSelection(c.selection);
        EXPECT_EQ(editor->enableMoveUpButton(), c.selection > 0);
        // With three steps the last row is 2, so moving down is offered on rows 0 and 1.
        EXPECT_EQ(editor->enableMoveDownButton(), c.selection < 2);
        switch (c.command) {
        case ECommand::kUp:
            // Called directly even where the button is disabled, as in "first up": the method
            // itself has to leave the first row in place.
            editor->moveActionUp();
            break;
        case ECommand::kDown:
            editor->moveActionDown();
            break;
        case ECommand::kDuplicate:
            editor->dupActionHit();
            break;
        case ECommand::kDelete:
            editor->delActionHit();
            break;
        }
        // Checked before the delay of the first step is overwritten below.
        EXPECT_EQ(Delays(*editor->group()), c.delays);
        EXPECT_EQ(editor->listSelection(), c.selected);
        EXPECT_EQ(editor->stepRowTexts().size(), c.delays.size());
        // Every step holds its own action: changing one changes no other.
        editor->group()->ItemAt(0).SetDelayAmount(99);
        for (long i = 1; i < static_cast<long>(editor->group()->GetCount()); ++i)
            EXPECT_NE(editor->group()->ItemAt(i).GetDelayAmount(), 99u);
        // Nor the cached group it was copied from.
        EXPECT_EQ(Delays(Database().GetActionGroupByID(kSequence)), (std::vector<std::uint64_t> { 10, 20, 30 }));
        // Drops the changes, so that the next case again opens the cached group with 10, 20, 30.
        editor->cancelHit();
    }
}

TEST_F(ActionGroupEditorTest, TheViewFollowsTheStepIndexAskedFor)
{
    ActionGroupController* list = Open(kSequence);
    EXPECT_FALSE(list->showSingleAction());
    list->editActionHit(-1); // a double-click below the rows
    EXPECT_FALSE(list->showSingleAction());
    list->setListSelection(2);
    list->editActionHit();
    EXPECT_EQ(list->activeActionIndexLabelStr(), QStringLiteral("action 3 of 3"));
    // The addresses are compared, not the contents: the current step is the element inside the
    // group, so an edit of it needs no copying back.
    EXPECT_EQ(list->currentStep(), &list->group()->ItemAt(2));
    list->cancelHit();

    // With a valid index the editor opens on that single step instead of the list. Index 1 is
    // labelled 2 of 3, as the label counts from one.
    ActionGroupController* single = Open(kSequence, 1);
    EXPECT_EQ(single->activeActionIndexLabelStr(), QStringLiteral("action 2 of 3"));
    // The help page depends on the kind of the step shown; the second one runs an action group.
    EXPECT_EQ(single->docPageName(), QStringLiteral("execute_action_group_action"));
    single->nextActionHit();
    EXPECT_EQ(single->curActionIndex(), 2u);
    EXPECT_FALSE(single->enableNextActionButton());
    single->cancelHit();

    // Index 7 is beyond the three steps, so the editor falls back to the first.
    ActionGroupController* outside = Open(kSequence, 7);
    EXPECT_EQ(outside->curActionIndex(), 0u);
    // One window per saved group: opening it again brings it forward on the step.
    ASSERT_EQ(OpenEditorOf(kSequence), outside);
    // The opener finds the window by the group's ID and passes the step on to it. The same pointer
    // afterwards shows that no second editor was made.
    ActionGroupController::openDialogFor(kSequence, CCString("Edit Action Group"), false, 2);
    EXPECT_EQ(outside->curActionIndex(), 2u);
    EXPECT_EQ(OpenEditorOf(kSequence), outside);
}

TEST_F(ActionGroupEditorTest, OkOnANewGroupAddsItIntoTheFolderSelectedInTheOutline)
{
    ItemNode* evening = nullptr;
    for (const auto& folder : app->GetOutline().baseFolder(0)->childFolders())
        if (folder->elemId() == kEvening)
            evening = folder.get();
    ASSERT_NE(evening, nullptr);
    emit app->GetOutline().selectItem(evening);
    // A new group takes its folder from this selection. Checking it first separates a fault in the
    // outline from one in the editor.
    ASSERT_EQ(app->GetEdge()->GetSelectedFolderIdForType(0), kEvening);

    ActionGroupController* editor = Open(0);
    editor->SetValueForKey("nameStr", QStringLiteral("Evening Lights"));
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    // okHit returns before the server has answered. Until then the editor is in its saving state
    // and the window stays.
    EXPECT_TRUE(editor->isSaving());
    const auto packet = server->WaitForPacket("AddActionGroup", 5s, from);
    ASSERT_TRUE(packet);
    const CXmlDict& data = packet->data.GetDict();
    EXPECT_EQ(data.Get("FolderID").GetULong(), kEvening);
    EXPECT_TRUE(data.Get("SelectElem").GetBool());
    // The group's own text holds neither an ID nor a folder: the server gives the ID, and the
    // folder travels beside the group. The single step is the untouched empty one, with Class 0.
    EXPECT_EQ(Text(data.Get("ActionGroup").GetDict()),
        "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\"><Action type=\"dict\"><Class "
        "type=\"integer\">0</Class><ObjVers type=\"integer\">14</ObjVers></Action></ActionSteps><Name "
        "type=\"string\">Evening Lights</Name><ObjVers type=\"integer\">2</ObjVers></ActionGroup>");
    // The window goes once the server took it; the list follows the broadcast.
    EXPECT_TRUE(Closed(editor));
    EXPECT_TRUE(RunUntil([&] { return Database().ActionGroupNameExists(CCString("Evening Lights")); }, 5s));
    EXPECT_TRUE(alerts.Alerts().empty());
}

TEST_F(ActionGroupEditorTest, OkOnAnExistingGroupReplacesItWithExactlyTheEditedSteps)
{
    ActionGroupController* editor = Open(kSequence);
    editor->setListSelection(1);
    editor->delActionHit();
    // A new name is still the same group: replaced by its ID, never added.
    editor->SetValueForKey("nameStr", QStringLiteral("Porch Steps"));
    // The expected group is built apart from the editor, with the same step removed. Delays 10 and
    // 30 remain, and comparing the whole text also catches a change to a field that was not
    // edited.
    CActionGroup expected = SequenceGroup();
    expected.RemoveAt(1);
    expected.SetName(CCString("Porch Steps"));

    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    EXPECT_EQ(SentGroup("ReplaceActionGroup", from), Text(expected.WriteElemDict(kElemDictForm_Server)));
    // The same mark finds the packet that SentGroup just returned. The ID is read here because it
    // lies beside the group, outside the compared text.
    EXPECT_EQ(server->WaitForPacket("ReplaceActionGroup", 5s, from)->data.GetDict().Get("ID").GetULong(),
        kSequence);
    EXPECT_TRUE(Closed(editor));
    EXPECT_TRUE(NothingSent("AddActionGroup", from));
    // The mirror changes with the server's broadcast, which may come after the editor has closed.
    EXPECT_TRUE(RunUntil([&] { return Database().GetActionGroupByID(kSequence).GetCount() == 2; }, 5s));
}

TEST_F(ActionGroupEditorTest, ARefusedNameKeepsTheWindowOpenWithEveryEdit)
{
    ActionGroupController* editor = Open(kSequence);
    editor->setListSelection(0);
    // An edit made before the first attempt. It has to survive two refusals and arrive with the
    // third OK.
    editor->dupActionHit();

    // Another group's name is refused here, before anything is sent.
    editor->SetValueForKey("nameStr", QStringLiteral("All Off"));
    std::size_t from = server->GetPacketCount();
    editor->okHit();
    // The list of alerts keeps growing, so the next refusal expects two entries and looks at index
    // 1.
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Another action group already has this name.");
    alerts.AnswerSheet(0);
    EXPECT_TRUE(NothingSent("ReplaceActionGroup", from));

    // The server refuses this one: the window stays, with every edit and the server's words.
    const QString refused = QString::fromLatin1(fakeserver::kRefusedNamePrefix) + QStringLiteral(" Steps");
    editor->SetValueForKey("nameStr", refused);
    // The mark moves forward, so that this wait considers nothing sent before the second attempt.
    from = server->GetPacketCount();
    editor->okHit();
    ASSERT_TRUE(server->WaitForPacket("ReplaceActionGroup", 5s, from));
    // The packet's arrival does not mean that the answer is back. The end of the saving state
    // shows that the refusal has been handled and the window can be used again.
    ASSERT_TRUE(RunUntil([&] { return !editor->isSaving(); }, 5s));
    EXPECT_FALSE(editor->IsReleased());
    EXPECT_EQ(OpenEditorOf(kSequence), editor);
    ASSERT_EQ(alerts.Alerts().size(), 2u);
    EXPECT_TRUE(alerts.Alerts()[1].sheet);
    EXPECT_NE(alerts.Alerts()[1].information.find("the server refuses the name"), std::string::npos);
    alerts.AnswerSheet(0);
    EXPECT_EQ(editor->nameStr(), refused);
    EXPECT_EQ(Delays(*editor->group()), (std::vector<std::uint64_t> { 10, 20, 30, 10 }));
    // The editor changes a copy. After a refusal the mirror must still hold the old name.
    EXPECT_EQ(Database().GetActionGroupByID(kSequence).GetName(), CCString("Porch Sequence"));

    // A good name then goes through, edits and all.
    editor->SetValueForKey("nameStr", QStringLiteral("Porch Steps"));
    // The third attempt succeeds. The four steps in the mirror are the three original ones and the
    // duplicate made at the start.
    editor->okHit();
    EXPECT_TRUE(Closed(editor));
    EXPECT_TRUE(RunUntil([&] { return Database().GetActionGroupByID(kSequence).GetCount() == 4; }, 5s));
}

TEST_F(ActionGroupEditorTest, OpeningAndOkWithoutAChangeSendsNothing)
{
    for (const std::uint64_t id : { kSequence, kAllOff }) {
        SCOPED_TRACE(id);
        const std::string cached = Text(Database().GetActionGroupByID(id).WriteElemDict(kElemDictForm_Server));
        ActionGroupController* editor = Open(id, 0);
        // Walks through the steps so that their panels are filled, which must not write anything
        // back. From step 0 of three, two calls reach the last one and the third has nowhere to
        // go.
        for (int step = 0; step < 3; ++step)
            editor->nextActionHit();
        editor->showAllActionsHit();
        if (id == kSequence) {
            EXPECT_EQ(Text(editor->group()->WriteElemDict(kElemDictForm_Server)), cached);
        }
        // Looking at steps and switching views must not count as an edit, for the group without
        // steps either.
        EXPECT_FALSE(editor->HasUnsavedEdits());
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        EXPECT_TRUE(Closed(editor));
        EXPECT_TRUE(NothingSent("ReplaceActionGroup", from));
    }
}

TEST_F(ActionGroupEditorTest, AStepKeepsADeviceTheListLacksOrItsKindCannotUse)
{
    struct SCase
    {
        const char* name;
        std::uint64_t device;
        std::uint32_t deviceAction;
        bool missing;
    };
    // Device action 7 makes the list offer devices with brightness, so the porch light drops out
    // of it although it exists. The last case names a device that the mirror does not know at all.
    const SCase cases[] = {
        { "offered", kHallLamp, 7, false },
        { "hidden by the brightness filter", kPorchLight, 7, true },
        { "not in the mirror", kGone, 5, true },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CActionGroup group = SequenceGroup();
        group.ItemAt(0).SetDeviceID(c.device, false);
        group.ItemAt(0).AsControlDevice()->SetDeviceAction(c.deviceAction);
        server->ReplaceElement("ActionGroup", group.WriteElemDict(0));
        // The server's change reaches the client by broadcast. The editor copies the mirror when
        // it opens, so it must not open before the new device is there.
        ASSERT_TRUE(RunUntil([&] { return Database().GetActionGroupByID(kSequence).ItemAt(0).GetDeviceID() == c.device; }, 5s));
        const std::string cached = Text(Database().GetActionGroupByID(kSequence).WriteElemDict(kElemDictForm_Server));

        ActionGroupController* editor = Open(kSequence, 0);
        QComboBox* devices = editor->stepPanels()->popUpForKey("targetDimmerRelayElem");
        ASSERT_NE(devices, nullptr);
        EXPECT_EQ(editor->stepPanels()->currentPanel()->objectName(), QStringLiteral("panel1"));
        // The stored device stays selected even when the list would not offer it. Tags are 64 bits
        // wide: cut to 32 bits, 5000000007 would become 705032711 and point to another device.
        EXPECT_EQ(PopUpItemTag(devices, devices->currentIndex()), static_cast<qlonglong>(c.device));
        // A device that is not offered is shown as a disabled item, so it is kept but cannot be
        // chosen anew.
        EXPECT_EQ(IsPopUpItemEnabled(devices, devices->currentIndex()), !c.missing);
        if (c.missing) {
            // The ID in the text lets the user see which device is meant.
            EXPECT_TRUE(devices->currentText().contains(QString::number(c.device)));
        }
        // Showing it changed nothing: the copy is the server's, and OK sends nothing.
        EXPECT_EQ(Text(editor->group()->WriteElemDict(kElemDictForm_Server)), cached);
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        EXPECT_TRUE(Closed(editor));
        EXPECT_TRUE(NothingSent("ReplaceActionGroup", from));
    }
}

TEST_F(ActionGroupEditorTest, EachKindOfStepShowsItsPanel)
{
    struct SCase
    {
        int classId;
        const char* panel;
        const char* popUpKey; // a pop-up of that panel, or null
    };
    const SCase cases[] = {
        { CActionBase::kClass_None, "panel0", nullptr },
        { CActionBase::kClass_Device, "panel1", "targetDimmerRelayElem" },
        { CActionBase::kClass_Sprinkler, "panel10", "targetSprinklerElem" },
        { CActionBase::kClass_Thermostat, "panel12", "targetHvacElem" },
        { CActionBase::kClass_IO, "panel11", "targetIoElem" },
        { CActionBase::kClass_SpeedControl, "panel20", "targetSpeedControlElem" },
        { CActionBase::kClass_General, "panel21", "targetDeviceGeneralElem" },
        { CActionBase::kClass_ExecuteGroup, "panel2", "targetActionGroup" },
        { CActionBase::kClass_ModifyVariable, "panel4", "targetVarElem" },
        { CActionBase::kClass_SendEmail, "panel9", nullptr },
    };
    // One group holds a step of each kind in the order of the table, so the index of a case is
    // also the index of its step.
    CActionGroup group;
    for (const SCase& c : cases)
        group.AddLast(CActionWrapper(c.classId));
    ActionGroupController editor(group);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].panel);
        editor.showActionStepIndex(i);
        ASSERT_NE(editor.stepPanels()->currentPanel(), nullptr);
        EXPECT_EQ(editor.stepPanels()->currentPanel()->objectName(), QString::fromLatin1(cases[i].panel));
        if (cases[i].popUpKey) {
            QComboBox* popUp = editor.stepPanels()->popUpForKey(cases[i].popUpKey);
            ASSERT_NE(popUp, nullptr);
            // A panel made for an earlier step may stay in the window, so finding a pop-up is not
            // enough: it must belong to the panel shown now.
            EXPECT_EQ(popUp->parentWidget(), editor.stepPanels()->currentPanel());
            // An empty pop-up would mean that the panel was shown without its list being filled.
            EXPECT_GT(popUp->count(), 0);
        }
    }
    editor.releaseAll();
}

TEST_F(ActionGroupEditorTest, TheEditorClosesWithoutWritingWhenItsConnectionGoes)
{
    ActionGroupController* editor = Open(kSequence);
    // Gives the editor something to lose; without an edit, sending nothing would prove little.
    editor->addActionsHit();
    EXPECT_TRUE(editor->HasUnsavedEdits());
    const std::size_t from = server->GetPacketCount();
    server->CloseConnection();
    EXPECT_TRUE(Closed(editor));
    // The packets are searched directly, because NothingSent needs the connection that has just
    // been closed for its marker.
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && packet.name == "ReplaceActionGroup");
}

TEST_F(ActionGroupEditorTest, TheModalEditorEditsTheCallersGroupInPlace)
{
    struct SCase
    {
        bool ok;
    };
    for (const SCase c : { SCase { true }, SCase { false } }) {
        SCOPED_TRACE(c.ok);
        CActionGroup group = SequenceGroup();
        QString title;
        alerts.dialogHandler = [&](QDialog& dialog) {
            auto* editor = CWindowController::ControllerOf<ActionGroupController>(&dialog);
            EXPECT_NE(editor, nullptr);
            if (!editor)
                return 0;
            // The title is copied out here, while the dialog is open, for the check after the
            // modal call.
            title = dialog.windowTitle();
            // The caller's group is edited as a plain list of steps without a name, even though
            // this one carries the ID of a saved group.
            EXPECT_FALSE(editor->isNamedGroup());
            editor->addActionsHit();
            if (c.ok)
                editor->okHit();
            else
                editor->cancelHit();
            return dialog.result();
        };
        const std::size_t from = server->GetPacketCount();
        // The return value is the one thing that tells OK from Cancel, so a caller that must be
        // able to drop the edits has to pass a copy.
        EXPECT_EQ(ActionGroupController::runDialogModalFor(group), c.ok);
        EXPECT_EQ(title, QStringLiteral("Edit Actions"));
        // Edited in place either way; the caller keeps or drops it.
        EXPECT_EQ(group.GetCount(), 4u);
        EXPECT_TRUE(NothingSent("ReplaceActionGroup", from));
        // The handler refers to locals of this round, which end with it.
        alerts.dialogHandler = nullptr;
    }
}

TEST_F(ActionGroupEditorTest, TheEmbeddedEditorLivesInItsContainer)
{
    CActionGroup group = SequenceGroup();
    QWidget tab;
    {
        ActionGroupController editor(group, &tab, true);
        EXPECT_TRUE(editor.isInsideTab());
        // An embedded editor has no window of its own; its view is a child of the container passed
        // in.
        EXPECT_EQ(editor.window(), nullptr);
        ASSERT_NE(editor.actionView(), nullptr);
        EXPECT_EQ(editor.actionView()->parentWidget(), &tab);
        editor.setListSelection(2);
        // Moves the step with delay 20 or 30 according to the row: row 2 holds 30 and goes up to
        // row 1, which gives 10, 30, 20.
        editor.moveActionUp();
        editor.okHit(); // the parent saves: nothing happens here
        EXPECT_FALSE(editor.IsReleased());
        editor.releaseAll();
        // The view has to leave the container with the release. A leftover one would sit beside
        // that of the next editor.
        EXPECT_EQ(tab.findChild<QWidget*>(QStringLiteral("actionView")), nullptr);
    }
    // The editor is destroyed by now, and the move is in the caller's group without any saving
    // step.
    EXPECT_EQ(Delays(group), (std::vector<std::uint64_t> { 10, 30, 20 }));
    // A new editor can go into the same container.
    ActionGroupController again(group, &tab, true);
    EXPECT_NE(tab.findChild<QWidget*>(QStringLiteral("actionView")), nullptr);
    again.releaseAll();
}

TEST_F(ActionGroupEditorTest, TheOpenersReachTheEditor)
{
    EXPECT_TRUE(WindowExists(EWindow::kActionGroupDialog));
    // Passing true here turns editing of the name off, and 1 is the step to show.
    OpenEditActionGroupDialog(kSequence, true, 1);
    ActionGroupController* editor = OpenEditorOf(kSequence);
    ASSERT_NE(editor, nullptr);
    // The opener made this editor, not Open, so it is added by hand for TearDown to release.
    mOpened.push_back(editor);
    EXPECT_EQ(editor->window()->windowTitle(), QStringLiteral("Edit Action Group \"Porch Sequence\""));
    EXPECT_FALSE(editor->enableNameEditing());
    EXPECT_EQ(editor->curActionIndex(), 1u);
}

} // namespace
