// The INSTEON link-table editor against the test server serving the demo
// house: the links read without blocking, edited (values out of range
// refused), saved on Close as exactly the changed links, a new link deleted
// again not sent; opening it modally over an edited editor asks first; switching the target with unsaved changes asks first; the
// end of a sync keeps unsaved changes; Cancel sends nothing; the scene step
// and the device dialog open the editor.

#include "model/actions/ActionGroup.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/devices/InsteonLinkTableModel.h"
#include "ui/devices/InsteonSceneResponders.h"
#include "ui/devices/InsteonLinksDialogController.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/DialogBridges.h"

#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace ui_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class InsteonLinksEditorTest : public step_test::DemoHouseTest
{
protected:
    void SetUp() override
    {
        DemoHouseTest::SetUp();
        mOpeners = InstallInsteonLinksWindow();
    }
    void TearDown() override
    {
        if (InsteonLinksDialogController* open = Open())
            open->releaseAll();
        FlushReleasedControllers();
        mOpeners.reset();
        DemoHouseTest::TearDown();
    }
    static InsteonLinksDialogController* Open()
    {
        return FindWindowControllerOf<InsteonLinksDialogController>(
            CCString(kInsteonLinksWindowName), CCString(kMainWindowKey));
    }
    static bool WaitForLinks(InsteonLinksDialogController& editor)
    {
        return RunLoopUntil([&] { return !editor.isReading(); }, 5s);
    }
    // The editor on the interface's group 1, read.
    InsteonLinksDialogController* OpenInterfaceGroup(int group = 1, std::int64_t linkId = -1)
    {
        ShowInsteonLinksWindow(CCString("PowerLinc Interface"), group, linkId);
        InsteonLinksDialogController* editor = Open();
        if (!editor || !WaitForLinks(*editor))
            return nullptr;
        return editor;
    }

    CScriptedAlertService alerts;
    std::unique_ptr<IInsteonWindowOpeners> mOpeners;
};

} // namespace

TEST_F(InsteonLinksEditorTest, CloseSendsExactlyTheChangedLinks)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    CInsteonLinkTableModel& links = *editor->controllerPaneModel();
    ASSERT_GE(links.rowCount(), 2);
    EXPECT_EQ(editor->window()->windowTitle(), QStringLiteral("Manage INSTEON PowerLinc Links"));

    // A dimmer's link.
    int dimmer = -1;
    for (int shown = 0; shown < links.rowCount() && dimmer < 0; ++shown)
        if (links.Rows()[links.RowIndexOfShown(shown)].GetBool("ShowDimmerLoadEditUI"))
            dimmer = shown;
    ASSERT_GE(dimmer, 0);
    editor->selectLink(true, dimmer);
    ASSERT_NE(editor->selectedLinkElem(), nullptr);
    const std::string first = editor->selectedLinkElem()->Get("DeviceNameUI");
    // Out of range: refused, nothing stored.
    EXPECT_FALSE(editor->setBrightnessLevel(150.0));
    EXPECT_FALSE(editor->setRampRateIndex(-1));
    EXPECT_FALSE(editor->HasUnsavedEdits());
    ASSERT_TRUE(editor->setBrightnessLevel(30.0)); // 77 of 255
    EXPECT_EQ(editor->selectedLinkElem()->Get("StatusStr"), "edited - sync needed");

    // A new link deleted again is not sent.
    editor->newToResponderHit();
    ASSERT_NE(editor->selectedLinkElem(), nullptr);
    EXPECT_EQ(editor->selectedLinkElem()->Get("DeviceNameUI"), kInstnNoPartnerName);
    ASSERT_TRUE(editor->setGroupNumStr("1"));
    editor->deleteHit();

    // A link of the server deleted in the window is.
    int other = -1;
    for (int shown = 0; shown < links.rowCount() && other < 0; ++shown)
        if (links.Rows()[links.RowIndexOfShown(shown)].GetInt("Status") == 1)
            other = shown;
    ASSERT_GE(other, 0);
    editor->selectLink(true, other);
    const std::string deleted = editor->selectedLinkElem()->Get("DeviceNameUI");
    editor->deleteHit();
    EXPECT_TRUE(editor->HasUnsavedEdits());

    const std::size_t mark = server->GetPacketCount();
    editor->closeHit();
    auto saved = server->WaitForPacket("SaveChangedDeviceLinks", 5s, mark);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Count(saved->bytes, "<LinkChange type=\"dict\">"), 2u);
    EXPECT_NE(saved->bytes.find("<Data1UI type=\"integer\">77</Data1UI>"), std::string::npos);
    EXPECT_NE(saved->bytes.find("<DeviceNameUI type=\"string\">" + first + "</DeviceNameUI>"), std::string::npos);
    EXPECT_NE(saved->bytes.find("<DeviceNameUI type=\"string\">" + deleted + "</DeviceNameUI>"), std::string::npos);
    EXPECT_NE(saved->bytes.find("<Status type=\"integer\">4</Status>"), std::string::npos);
    EXPECT_EQ(saved->bytes.find("<RuntimeID type=\"integer\">0</RuntimeID>"), std::string::npos);
    FlushReleasedControllers();
    EXPECT_EQ(Open(), nullptr);

    // The server kept them: the next editor shows the edit, waiting for a sync.
    InsteonLinksDialogController* again = OpenInterfaceGroup();
    ASSERT_NE(again, nullptr);
    bool found = false;
    for (const CInstnLinkRow& row : again->controllerPaneModel()->Rows())
        if (row.Get("DeviceNameUI") == first) {
            found = true;
            EXPECT_EQ(row.Get("Data1UI"), "77");
            EXPECT_EQ(row.Get("StatusStr"), "edited - sync needed");
        }
    EXPECT_TRUE(found);
}

TEST_F(InsteonLinksEditorTest, CancelSendsNothingAndSyncEndKeepsEdits)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    ASSERT_TRUE(editor->setOnOffIndex(0));

    // The server's sync ends: the unsaved change stays, nothing is read again.
    const std::size_t reads = server->CountPackets("GetLinksForDevice");
    editor->handleSyncStateChange(3, CCString("Hall Lamp"));
    EXPECT_EQ(editor->busySyncingMessageStr(), QStringLiteral("Synchronizing links with the device \"Hall Lamp.\""));
    editor->handleSyncStateChange(0, CCString());
    EXPECT_TRUE(editor->busySyncingMessageStr().isEmpty());
    GetMainRunLoop()->RunFor(200);
    EXPECT_EQ(server->CountPackets("GetLinksForDevice"), reads);
    EXPECT_TRUE(editor->HasUnsavedEdits());

    editor->cancelHit();
    FlushReleasedControllers();
    GetMainRunLoop()->RunFor(200);
    EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), 0u);
    EXPECT_EQ(Open(), nullptr);
}

TEST_F(InsteonLinksEditorTest, SwitchingTargetWithUnsavedChangesAsksFirst)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    ASSERT_TRUE(editor->setDataStr(1, "10"));
    const std::size_t reads = server->CountPackets("GetLinksForDevice");

    editor->setTarget(CCString("PowerLinc Interface"), 2, -1);
    ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    EXPECT_EQ(editor->controllerGroup(), 1); // nothing switched while asking
    EXPECT_EQ(server->CountPackets("GetLinksForDevice"), reads);

    // Don't save: the change is dropped and the target switches.
    ASSERT_TRUE(alerts.AnswerSheet(1));
    ASSERT_TRUE(WaitForLinks(*editor));
    EXPECT_EQ(editor->controllerGroup(), 2);
    EXPECT_FALSE(editor->HasUnsavedEdits());
    EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), 0u);

    // Without changes the switch is immediate; next and previous go round.
    editor->setTarget(editor->targetNames().back(), 0, -1);
    EXPECT_EQ(alerts.PendingSheetCount(), 0u);
    ASSERT_TRUE(WaitForLinks(*editor));
    editor->nextTargetHit();
    EXPECT_EQ(editor->targetDeviceName(), editor->targetNames().front());
    ASSERT_TRUE(WaitForLinks(*editor));
    editor->previousTargetHit();
    EXPECT_EQ(editor->targetDeviceName(), editor->targetNames().back());
}

TEST_F(InsteonLinksEditorTest, TheSceneStepOpensTheInterfaceGroupOnItsResponder)
{
    CActionGroup group(CCString("Scenes"), CCString());
    CActionWrapper scene(CActionBase::kClass_ExecuteScene);
    scene.AsExecuteScene()->SetSendGroupNum(2);
    group.AddLast(scene);
    QWidget tab;
    ActionGroupController step(group, &tab, true);
    ASSERT_TRUE(RunLoopUntil([&] { return !step.insteonResponders()->IsFetching(); }, 5s));
    ASSERT_GE(step.insteonResponders()->Model()->rowCount(), 1);
    step.stepPanels()->responderTable()->selectRow(0);
    const CInsteonLinkTableModel& responders = *step.insteonResponders()->Model();
    const std::int64_t runtimeId = responders.Rows()[responders.RowIndexOfShown(0)].GetInt("RuntimeID");

    QPushButton* edit = step.stepPanels()->currentPanel()->findChild<QPushButton*>("editGroupScene");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isEnabled());
    edit->click();
    InsteonLinksDialogController* editor = Open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitForLinks(*editor));
    EXPECT_EQ(editor->targetDeviceName(), "PowerLinc Interface");
    EXPECT_EQ(editor->controllerGroup(), 2);
    ASSERT_NE(editor->selectedLinkElem(), nullptr);
    EXPECT_EQ(editor->selectedLinkElem()->GetInt("RuntimeID"), runtimeId);
    step.releaseAll();
}

TEST_F(InsteonLinksEditorTest, OpeningModallyOverAnEditedEditorAsksBeforeSaving)
{
    alerts.dialogHandler = [](QDialog&) { return int(QDialog::Rejected); };
    for (const int answer : { 1, 0 }) {
        SCOPED_TRACE(answer);
        InsteonLinksDialogController* editor = OpenInterfaceGroup();
        ASSERT_NE(editor, nullptr);
        editor->selectLink(true, 0);
        ASSERT_TRUE(editor->setDataStr(1, "99"));
        const std::size_t saves = server->CountPackets("SaveChangedDeviceLinks");
        alerts.Clear();
        alerts.ScriptAnswers({ answer });
        RunInsteonLinksDialog(CCString("PowerLinc Interface"), 2, -1);
        ASSERT_EQ(alerts.Messages(), std::vector<std::string> { "Save the link changes?" });
        FlushReleasedControllers();
        EXPECT_EQ(Open(), nullptr);
        // Answer 0 saves, answer 1 drops the changes.
        if (answer == 0)
            EXPECT_TRUE(server->WaitForPacketCount("SaveChangedDeviceLinks", saves + 1, 5s));
        GetMainRunLoop()->RunFor(200);
        EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), saves + (answer == 0 ? 1 : 0));
    }
}

TEST_F(InsteonLinksEditorTest, TheDeviceDialogOpensTheEditorOnItsDevice)
{
    const std::uint64_t lamp = DeviceId("Living Room Lamp");
    ASSERT_TRUE(DeviceDialogController::openDialogFor(lamp, CCString("Edit Device")));
    auto* dialog = FindWindowControllerOf<DeviceDialogController>(
        CCString("DeviceDialog"), CCString(std::to_string(lamp).c_str()));
    ASSERT_NE(dialog, nullptr);
    QPushButton* links = dialog->window()->findChild<QPushButton*>("insteonLinksButton");
    ASSERT_NE(links, nullptr);
    EXPECT_TRUE(links->isEnabled());
    links->click();
    InsteonLinksDialogController* editor = Open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitForLinks(*editor));
    EXPECT_EQ(editor->targetDeviceName(), "Living Room Lamp");
    EXPECT_EQ(editor->controllerGroup(), 0);
    // The lamp responds to the interface.
    ASSERT_EQ(editor->responderPaneModel()->rowCount(), 1);
    EXPECT_EQ(editor->responderPaneModel()->Rows()[0].Get("DeviceNameUI"), "PowerLinc Interface");
    dialog->releaseAll();
}
