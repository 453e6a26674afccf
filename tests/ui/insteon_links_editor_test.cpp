// The INSTEON link-table editor against the test server serving the demo
// house: the links read without blocking, edited (values out of range
// refused), saved on Close as exactly the changed links, a new link deleted
// again not sent; opening it modally over an edited editor asks first; switching the target with unsaved changes asks first; the
// end of a sync keeps unsaved changes; Cancel sends nothing; the scene step
// and the device dialog open the editor; the busy and linking sheets (Close
// from the busy sheet saves); the close box asks before dropping changes; a
// lost connection closes the editor without writing; the link's pop-ups.

#include "model/actions/ActionGroup.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/devices/InsteonGroupPopUp.h"
#include "ui/devices/InsteonLinkTableModel.h"
#include "ui/devices/InsteonSceneResponders.h"
#include "ui/devices/InsteonLinksDialogController.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/DialogBridges.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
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
        if (answer == 0) {
            EXPECT_TRUE(server->WaitForPacketCount("SaveChangedDeviceLinks", saves + 1, 5s));
        }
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

TEST_F(InsteonLinksEditorTest, TheSheetsFollowTheServersModesAndCloseFromTheBusySheetSavesTheEdits)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    const auto sheetName = [&] {
        return editor->attachedSheet() ? editor->attachedSheet()->objectName() : QStringLiteral("none");
    };
    const auto clickSheetButton = [&] {
        ASSERT_NE(editor->attachedSheet(), nullptr);
        editor->attachedSheet()->findChild<QPushButton*>("sheetButton")->click();
    };

    // Linking: the sheet stays until the mode is stopped, by the sheet's button too.
    editor->startManualLinkingMode();
    EXPECT_EQ(sheetName(), "manualLinkingWindow");
    ASSERT_TRUE(server->WaitForPacketCount("InsteonStartLinkingMode", 1, 5s));
    editor->stopManualLinkingMode();
    EXPECT_EQ(sheetName(), "none");
    // Unlinking asks first.
    editor->startManualUnlinkingMode();
    EXPECT_EQ(sheetName(), "none");
    ASSERT_TRUE(alerts.AnswerSheet(0));
    EXPECT_EQ(sheetName(), "manualUnlinkingWindow");
    ASSERT_TRUE(server->WaitForPacketCount("InsteonStartUnlinkingMode", 1, 5s));
    clickSheetButton();
    EXPECT_EQ(sheetName(), "none");
    EXPECT_TRUE(server->WaitForPacketCount("InsteonStopLinkingMode", 2, 5s));

    // A sync with an unsaved edit: the busy sheet names the device as plain
    // text; its Close saves the edit, then closes.
    editor->selectLink(true, 0);
    const std::string data3 = editor->selectedLinkElem()->Get("Data3UI") == "70" ? "71" : "70";
    ASSERT_TRUE(editor->setDataStr(3, data3));
    editor->handleSyncStateChange(3, CCString("<b>Attic</b>"));
    ASSERT_EQ(sheetName(), "busySyncingWindow");
    auto* text = editor->attachedSheet()->findChild<QLabel*>("sheetText");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), QStringLiteral("Synchronizing links with the device \"<b>Attic</b>.\""));
    editor->handleSyncStateChange(9, CCString()); // no state of a sync: nothing
    EXPECT_EQ(sheetName(), "busySyncingWindow");
    const std::size_t mark = server->GetPacketCount();
    clickSheetButton();
    const auto saved = server->WaitForPacket("SaveChangedDeviceLinks", 5s, mark);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Count(saved->bytes, "<LinkChange type=\"dict\">"), 1u);
    EXPECT_NE(saved->bytes.find("<Data3UI type=\"integer\">" + data3 + "</Data3UI>"), std::string::npos) << saved->bytes;
    FlushReleasedControllers();
    EXPECT_EQ(Open(), nullptr);
}

TEST_F(InsteonLinksEditorTest, TheCloseBoxAsksBeforeDroppingChangesAndALostConnectionWritesNothing)
{
    for (const int answer : { 0, 1 }) {
        SCOPED_TRACE(answer);
        InsteonLinksDialogController* editor = OpenInterfaceGroup();
        ASSERT_NE(editor, nullptr);
        editor->selectLink(true, 0);
        ASSERT_TRUE(editor->setDataStr(1, "11"));
        const std::size_t saves = server->CountPackets("SaveChangedDeviceLinks");
        editor->windowShouldClose();
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        EXPECT_EQ(Open(), editor) << "open while asking";
        ASSERT_TRUE(alerts.AnswerSheet(answer)); // 0 saves, 1 drops
        FlushReleasedControllers();
        EXPECT_EQ(Open(), nullptr);
        GetMainRunLoop()->RunFor(200);
        EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), saves + (answer == 0 ? 1 : 0));
    }

    // The connection ends while changes wait: closed, nothing written.
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    ASSERT_TRUE(editor->setDataStr(1, "12"));
    editor->handleSyncStateChange(2, CCString());
    const std::size_t saves = server->CountPackets("SaveChangedDeviceLinks");
    server->CloseConnection();
    ASSERT_TRUE(RunLoopUntil([] { FlushReleasedControllers(); return Open() == nullptr; }, 5s));
    EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), saves);
}

// A sort orders the shown rows by the column's number or its text (case
// ignored), keeps rows of equal keys in their order, and keeps the filter.
TEST(InsteonLinkTable, SortsShownRowsByNumberOrText)
{
    CInsteonLinkTableModel model({ { QStringLiteral("Name"), "DeviceNameUI" },
        { QStringLiteral("Group"), "GroupNumUI", true } });
    const auto row = [](const char* name, const char* group) {
        CInstnLinkRow link;
        link.Set("DeviceNameUI", name);
        link.Set("GroupNumUI", group);
        return link;
    };
    model.SetRows({ row("porch", "10"), row("Attic", "9"), row("hall", "10"), row("Basement", "2"),
        row("attic", "1") });
    const auto shown = [&model] {
        std::string names;
        for (int i = 0; i < model.rowCount(); ++i)
            names += (names.empty() ? "" : " ") + model.data(model.index(i, 0), Qt::DisplayRole).toString().toStdString();
        return names;
    };
    struct Case
    {
        int column;
        Qt::SortOrder order;
        const char* names;
    };
    const Case cases[] = {
        { 1, Qt::AscendingOrder, "attic Basement Attic porch hall" },
        { 1, Qt::DescendingOrder, "porch hall Attic Basement attic" },
        { 0, Qt::AscendingOrder, "Attic attic Basement hall porch" },
        { 0, Qt::DescendingOrder, "porch hall Basement Attic attic" },
    };
    for (const Case& c : cases) {
        model.sort(c.column, c.order);
        EXPECT_EQ(shown(), c.names) << c.column << " " << c.order;
    }
    model.SetFilter([](const CInstnLinkRow& link) { return link.GetInt("GroupNumUI") >= 9; });
    EXPECT_EQ(shown(), "porch hall Attic");
    EXPECT_EQ(model.RowIndexOfShown(2), 1);
    EXPECT_EQ(model.ShownRowOfIndex(3), -1);
}

TEST(InsteonLinkPopUps, TheGroupAndResponderActionItems)
{
    using namespace InsteonGroupPopUp;
    const auto titles = [](const SLinkPopUp& popUp) {
        std::vector<std::string> texts;
        for (const SLinkPopUpItem& item : popUp.items)
            texts.push_back(item.separator ? "--" : item.title);
        return texts;
    };
    const auto selected = [](const SLinkPopUp& popUp) {
        return popUp.selectedIndex >= 0 ? popUp.items[static_cast<std::size_t>(popUp.selectedIndex)].tag : -1;
    };
    const auto row = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
        CInstnLinkRow link;
        for (const auto& [key, value] : fields)
            link.Set(key, value);
        return link;
    };

    // Groups: the controller's groups, a group outside them after the
    // disabled marker; nothing for a link that edits its group otherwise.
    const CInstnLinkRow inRange = row({ { "ShowPopupGroupEditUI", "1" }, { "NumOfPopupControlGroups", "3" },
        { "GroupNumUI", "2" } });
    EXPECT_EQ(titles(GroupsPopUpFor(&inRange)), (std::vector<std::string> { "1", "2", "3" }));
    EXPECT_EQ(selected(GroupsPopUpFor(&inRange)), 2);
    const CInstnLinkRow outside = row({ { "ShowPopupGroupEditUI", "1" }, { "NumOfPopupControlGroups", "2" },
        { "GroupNumUI", "9" } });
    const SLinkPopUp outsidePopUp = GroupsPopUpFor(&outside);
    EXPECT_EQ(titles(outsidePopUp), (std::vector<std::string> { "1", "2", "--", "out-of-range group number:", "9" }));
    EXPECT_FALSE(outsidePopUp.items[3].enabled);
    EXPECT_EQ(outsidePopUp.selectedIndex, 4);
    const CInstnLinkRow raw = row({ { "ShowRawGroupEditUI", "1" }, { "NumOfPopupControlGroups", "3" } });
    EXPECT_TRUE(GroupsPopUpFor(&raw).items.empty());
    EXPECT_TRUE(GroupsPopUpFor(nullptr).items.empty());

    // Responder actions by the responder's type, selected by its button.
    struct Case
    {
        const char* type;
        const char* count;
        const char* data3;
        std::vector<std::string> some; // the first items, then the last
        int tag;
    };
    const Case cases[] = {
        { "569", "8", "2", { "controls top outlet", "controls bottom outlet" }, 2 },
        { "302", "0", "9", { "controls light", "controls fan mode" }, 1 },
        { "0", "1", "1", { "controls main load" }, 1 },
        { "0", "12", "12",
            { "controls main load / 1st button LED", "controls 2nd button LED", "controls 3rd button LED",
                "controls 4th button LED" },
            12 },
        { "321", "3", "0", { "controls main load / 1st button LED", "controls 2nd button LED", "controls detached load" },
            1 },
        { "0", "0", "1", {}, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.count);
        const CInstnLinkRow link
            = row({ { "ResponderInstnTypeIdUI", c.type }, { "NumOfPopupRespondActions", c.count }, { "Data3UI", c.data3 } });
        const SLinkPopUp popUp = ResponderActionPopUpFor(&link);
        const std::vector<std::string> all = titles(popUp);
        ASSERT_GE(all.size(), c.some.size());
        EXPECT_TRUE(std::equal(c.some.begin(), c.some.end(), all.begin()));
        EXPECT_EQ(selected(popUp), c.tag);
    }
    const CInstnLinkRow twelve = row({ { "NumOfPopupRespondActions", "12" } });
    const std::vector<std::string> all = titles(ResponderActionPopUpFor(&twelve));
    EXPECT_EQ(all[10], "controls 11st button LED");
    EXPECT_EQ(all[11], "controls 12nd button LED");

    // The thermostat's modes: the tag of "Data1UI", tag 3 from 7 on.
    for (const auto& [data1, tag] : { std::pair { "0", 0 }, { "4", 4 }, { "6", 6 }, { "7", 3 }, { "200", 3 } }) {
        const CInstnLinkRow link = row({ { "Data1UI", data1 } });
        EXPECT_EQ(selected(HvacActionPopUpFor(&link)), tag) << data1;
    }
}
