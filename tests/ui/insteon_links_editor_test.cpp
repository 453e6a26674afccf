// The INSTEON link-table editor against the test server serving the demo
// house: the links read without blocking, edited (values out of range
// refused), saved on Close as exactly the changed links, a new link deleted
// again not sent; opening it modally over an edited editor asks first (and
// survives the editor going during the question, and waits for a Close
// already saving); switching the target with
// unsaved changes asks first (Save, Cancel, Don't Save); the end of a sync
// keeps unsaved changes; Cancel sends nothing; the scene step and the device
// dialog open the editor; the busy and linking sheets (Close from the busy
// sheet saves); the close box asks before dropping changes; a lost
// connection closes the editor without writing, and a save it cut off is no
// refusal; the link's pop-ups; what the
// target can do decides the buttons and panes; the group's name; the
// partners offered; the interface's manual linking and unlinking; a refused
// save keeps the window; saved links read again; the target held by ID; data
// that are not known kept; Escape in the real save question keeps the edits;
// an editor gone during the opener's wait; the window held while a save is on
// its way; added links asked about and saved; a refused group name; the
// linking modes without a group; the demo house's modules linked, and a new
// link read back as it was shown; the linking mode stopped however the
// window ends, and Stop Linking offered only while it is on; the interface's
// one mode taken over or stopped by the debug window.

#include "client/AppCore.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/InsteonLinkEditing.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/devices/InsteonDebugDialog.h"
#include "ui/devices/InsteonGroupPopUp.h"
#include "ui/devices/InsteonLinkTableModel.h"
#include "ui/devices/InsteonLinksDialogController.h"
#include "ui/devices/InsteonSceneResponders.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/DialogBridges.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace ui_test;
using fakeserver::CFakeReply;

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

    // Gives devices of the server INSTEON type flags (1 controls, 2
    // responds) and a link-database format, and waits until the client's
    // device list has them.
    struct STraits
    {
        std::string name;
        std::uint64_t flags;
        int linksDbFormat;
    };
    bool SetTraits(const std::vector<STraits>& traits)
    {
        const CXmlVector devices = server->GetList("Device");
        for (const STraits& t : traits)
            for (const CXmlContainer& each : devices) {
                CXmlDict device = each.GetDict();
                if (device.GetValue(CCString("Name")).GetStdString() != t.name)
                    continue;
                device["TypeFlagsInsteon"].SetULong(t.flags);
                device["TypeLinksDbFormat"].SetULong(static_cast<std::uint64_t>(t.linksDbFormat));
                server->ReplaceElement("Device", device);
            }
        return RunLoopUntil(
            [&] {
                for (const STraits& t : traits) {
                    const DeviceElem* device = gTheApp->devices().modelForName(CCString(t.name.c_str()));
                    if (!device || device->attrs().instnTypeFlags != t.flags
                        || device->attrs().instnLinksDbFormat != t.linksDbFormat)
                        return false;
                }
                return true;
            },
            5s);
    }
    // Every INSTEON device of the demo controls and responds, with a link
    // database the server manages.
    bool MakeAllManageable()
    {
        std::vector<STraits> traits;
        for (const DeviceElem* device : gTheApp->devices().elemArray())
            if (device->attrs().isInsteon)
                traits.push_back({ device->name().GetStdString(), 0x4003, 2 });
        return SetTraits(traits);
    }
    static bool WaitForClose()
    {
        return RunLoopUntil(
            [] {
                FlushReleasedControllers();
                return Open() == nullptr;
            },
            5s);
    }
    // The shown row of the pane whose partner is the device, or -1.
    static int RowOf(const CInsteonLinkTableModel& pane, const std::string& partner)
    {
        for (int shown = 0; shown < pane.rowCount(); ++shown)
            if (pane.Rows()[pane.RowIndexOfShown(shown)].Get("DeviceNameUI") == partner)
                return shown;
        return -1;
    }

    CScriptedAlertService alerts;
    std::unique_ptr<IInsteonWindowOpeners> mOpeners;
};

} // namespace

TEST_F(InsteonLinksEditorTest, CloseSendsExactlyTheChangedLinks)
{
    ASSERT_TRUE(MakeAllManageable());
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
    EXPECT_TRUE(WaitForClose());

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
    ASSERT_TRUE(alerts.AnswerSheet(2));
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
    for (const int answer : { 2, 0 }) {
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
        // Answer 0 saves, answer 2 drops the changes.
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
    EXPECT_TRUE(WaitForClose());
}

TEST_F(InsteonLinksEditorTest, TheCloseBoxAsksBeforeDroppingChangesAndALostConnectionWritesNothing)
{
    for (const int answer : { 0, 2 }) {
        SCOPED_TRACE(answer);
        InsteonLinksDialogController* editor = OpenInterfaceGroup();
        ASSERT_NE(editor, nullptr);
        editor->selectLink(true, 0);
        ASSERT_TRUE(editor->setDataStr(1, "11"));
        const std::size_t saves = server->CountPackets("SaveChangedDeviceLinks");
        editor->windowShouldClose();
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        EXPECT_EQ(Open(), editor) << "open while asking";
        ASSERT_TRUE(alerts.AnswerSheet(answer)); // 0 saves, 2 drops
        EXPECT_TRUE(WaitForClose());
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

// The connection drops while Close saves: the save cut off is no refusal of
// the server's; the editor closes with its connection, which names it.
TEST_F(InsteonLinksEditorTest, ASaveCutOffByTheDroppedConnectionIsNotToldAsRefused)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    ASSERT_TRUE(editor->setDataStr(1, "13"));
    const std::string name = editor->DisplayName().toStdString();
    server->ScriptReplyOnce("SaveChangedDeviceLinks", CFakeReply::None());
    const std::size_t saves = server->CountPackets("SaveChangedDeviceLinks");
    alerts.Clear();
    editor->closeHit();
    ASSERT_TRUE(editor->isSaving());
    ASSERT_TRUE(server->WaitForPacketCount("SaveChangedDeviceLinks", saves + 1, 5s));
    server->CloseConnection();
    ASSERT_TRUE(RunLoopUntil([] { FlushReleasedControllers(); return Open() == nullptr; }, 5s));
    ASSERT_TRUE(RunLoopUntil([&] { return !alerts.Alerts().empty(); }, 5s));
    GetMainRunLoop()->RunFor(300);
    ASSERT_EQ(alerts.Alerts().size(), 1u) << alerts.Alerts()[0].message << " / " << alerts.Alerts()[1].message;
    EXPECT_NE(alerts.Alerts()[0].information.find(name), std::string::npos)
        << alerts.Alerts()[0].message << " / " << alerts.Alerts()[0].information;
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

// What the target can do decides what is offered: the link buttons only for
// a link database the server manages, only the pane of links it can have
// (a pane collapsed for one target comes back for the next).
TEST_F(InsteonLinksEditorTest, TheTargetsFlagsDecideTheButtonsAndPanes)
{
    ASSERT_TRUE(SetTraits({ { "Living Room Lamp", 0x4002, 2 }, { "Coffee Maker", 0x4001, 2 },
        { "Kitchen Pendants", 0x4003, 0 } }));
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    struct Case
    {
        const char* target;
        bool offered;
        bool controllerPane;
        bool responderPane;
    };
    const Case cases[] = {
        { "PowerLinc Interface", true, true, false },
        { "Living Room Lamp", true, false, true },
        { "Kitchen Pendants", false, true, true },
        { "Coffee Maker", true, true, false },
        { "Living Room Lamp", true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        editor->setTarget(CCString(c.target), c.target == std::string("PowerLinc Interface") ? 1 : 0, -1);
        ASSERT_TRUE(WaitForLinks(*editor));
        EXPECT_EQ(editor->showNewEditDeleteControls(), c.offered);
        EXPECT_EQ(editor->newResponderLinkButton()->isVisibleTo(editor->window()), c.offered);
        EXPECT_EQ(editor->newControllerLinkButton()->isVisibleTo(editor->window()), c.offered);
        EXPECT_EQ(editor->deleteLinkButton()->isVisibleTo(editor->window()), c.offered);
        const QList<int> sizes = editor->paneSizes();
        ASSERT_EQ(sizes.size(), 2);
        EXPECT_EQ(sizes[0] > 0, c.controllerPane) << sizes[0] << " " << sizes[1];
        EXPECT_EQ(sizes[1] > 0, c.responderPane) << sizes[0] << " " << sizes[1];
    }
}

// The controller group's name is shown, saved when edited, and read again
// when the window becomes the active one.
TEST_F(InsteonLinksEditorTest, TheControllerGroupsNameIsShownEditedAndRefreshed)
{
    server->SetSceneName(1, "Evening");
    InsteonLinksDialogController* editor = OpenInterfaceGroup(1);
    ASSERT_NE(editor, nullptr);
    auto* field = editor->window()->findChild<QLineEdit*>("controllerGroupNumDescStr");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(editor->controllerGroupNumDescStr(), QStringLiteral("Evening"));
    EXPECT_EQ(field->text(), QStringLiteral("Evening"));
    EXPECT_TRUE(field->isEnabled());

    const std::size_t mark = server->GetPacketCount();
    editor->setControllerGroupNumDescStr(QStringLiteral("Night"));
    const auto saved = server->WaitForPacket("SaveControllerGroupName", 5s, mark);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->bytes.find("<GroupName type=\"string\">Night</GroupName>"), std::string::npos)
        << saved->bytes;
    EXPECT_NE(saved->bytes.find("<GroupNumber type=\"integer\">1</GroupNumber>"), std::string::npos);
    EXPECT_EQ(editor->controllerGroupNumDescStr(), QStringLiteral("Night"));

    // Named elsewhere meanwhile: becoming main shows it.
    server->SetSceneName(1, "Late");
    editor->windowDidBecomeMain();
    EXPECT_TRUE(RunLoopUntil([&] { return field->text() == QStringLiteral("Late"); }, 5s));

    // All groups: nothing to name.
    editor->setTarget(editor->targetNames().front(), 0, -1);
    ASSERT_TRUE(WaitForLinks(*editor));
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(editor->controllerGroupNumDescStr().isEmpty());
}

// The group's name is committed when its editing ends, outside any binding:
// a name typed and not committed is named when the server switches its
// database, and is not sent.
TEST_F(InsteonLinksEditorTest, AGroupNameTypedAndNotCommittedIsNamedWhenTheServerSwitchesItsDatabase)
{
    server->SetSceneName(1, "Evening");
    InsteonLinksDialogController* editor = OpenInterfaceGroup(1);
    ASSERT_NE(editor, nullptr);
    editor->showWindow();
    QApplication::setActiveWindow(editor->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    auto* field = editor->window()->findChild<QLineEdit*>("controllerGroupNumDescStr");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Night"));
    ASSERT_FALSE(editor->HasUnsavedEdits()) << "no link was changed";
    const std::string title = editor->DisplayName().toStdString();
    const std::size_t mark = server->GetPacketCount();
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(WaitForClose());
    const auto told = [&] {
        for (const auto& alert : alerts.Alerts())
            if (alert.message.find("closed when the server switched its database") != std::string::npos)
                return alert.information;
        return std::string();
    };
    ASSERT_TRUE(RunLoopUntil([&] { return !told().empty(); }, 5s));
    EXPECT_EQ(told(), "These changes were not saved: \u201c" + title + "\u201d.");
    EXPECT_FALSE(server->WaitForPacket("SaveControllerGroupName", 200ms, mark));
}

// A device that reaches the client's list a moment after the editor is asked
// for is waited for, and the editor targets it; with an empty name the
// interface's editor turns to the first device, any other keeps its target.
TEST_F(InsteonLinksEditorTest, OpeningWaitsForANewDeviceAndAnEmptyNameTurnsTheInterfaceToTheFirstDevice)
{
    const std::uint64_t lamp = DeviceId("Living Room Lamp");
    CXmlDict renamed(CCString("Device"));
    for (const CXmlContainer& each : server->GetList("Device"))
        if (each.GetDict().GetULong(CCString("ID")) == lamp)
            renamed = each.GetDict();
    renamed["Name"].SetString(CCString("Reading Lamp"));
    QTimer::singleShot(300, [&] { server->ReplaceElement("Device", renamed); });
    ShowInsteonLinksWindow(CCString("Reading Lamp"), 0, -1);
    InsteonLinksDialogController* editor = Open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitForLinks(*editor));
    EXPECT_EQ(editor->targetDeviceId(), lamp);
    EXPECT_EQ(editor->responderPaneModel()->rowCount(), 1);

    ShowInsteonLinksWindow(CCString(), 0, -1);
    EXPECT_EQ(editor->targetDeviceId(), lamp) << "a device's editor keeps its target";
    editor->setTarget(CCString("PowerLinc Interface"), 1, -1);
    ASSERT_TRUE(WaitForLinks(*editor));
    ShowInsteonLinksWindow(CCString(), 0, -1);
    EXPECT_EQ(editor->targetDeviceName(), editor->targetNames().front());
    EXPECT_EQ(editor->controllerGroup(), 0);
}

// The partner pop-up offers responders for a link the target controls and
// controllers for one it responds to, never the target itself; the last
// standard ramp rate reads as modules know it.
TEST_F(InsteonLinksEditorTest, ThePartnersOfferedFollowTheLinksDirection)
{
    ASSERT_TRUE(SetTraits({ { "Living Room Lamp", 0x4002, 2 }, { "Coffee Maker", 0x4001, 2 },
        { "Kitchen Pendants", 0x4003, 2 } }));
    const auto offered = [](const InsteonLinksDialogController& editor, const char* name) {
        const auto& names = editor.partnerNames();
        return std::find(names.begin(), names.end(), CCString(name)) != names.end();
    };
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->newToResponderHit();
    ASSERT_NE(editor->selectedLinkElem(), nullptr);
    EXPECT_TRUE(offered(*editor, "Living Room Lamp"));
    EXPECT_TRUE(offered(*editor, "Kitchen Pendants"));
    EXPECT_FALSE(offered(*editor, "Coffee Maker"));
    EXPECT_FALSE(offered(*editor, "PowerLinc Interface"));

    editor->cancelHit();
    ASSERT_TRUE(WaitForClose());
    ShowInsteonLinksWindow(CCString("Kitchen Pendants"), 0, -1);
    editor = Open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitForLinks(*editor));
    editor->newToControllerHit();
    ASSERT_NE(editor->selectedLinkElem(), nullptr);
    EXPECT_TRUE(offered(*editor, "Coffee Maker"));
    EXPECT_FALSE(offered(*editor, "Living Room Lamp"));
    EXPECT_FALSE(offered(*editor, "Kitchen Pendants")) << "never the target";

    // The ramp pop-up's slowest standard rate.
    editor->cancelHit();
    ASSERT_TRUE(WaitForClose());
    editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    auto* ramp = editor->window()->findChild<QComboBox*>("responderRampRatePopup");
    ASSERT_NE(ramp, nullptr);
    editor->selectLink(true, 0);
    ASSERT_EQ(ramp->count(), 32);
    EXPECT_EQ(ramp->itemText(31), QStringLiteral("9.0 mins (some modules)"));
    EXPECT_EQ(ramp->itemText(0), QStringLiteral("0.1 secs"));
}

// On the interface, a partner whose link database the server cannot write
// is linked and unlinked by its set button: choosing it starts linking mode,
// deleting its link asks to start unlinking mode instead of marking it.
TEST_F(InsteonLinksEditorTest, TheInterfaceLinksAndUnlinksAnUnmanagedPartnerByItsSetButton)
{
    ASSERT_TRUE(SetTraits({ { "Living Room Lamp", 0x4002, 0 }, { "Kitchen Pendants", 0x4003, 2 } }));
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    const int lampRow = RowOf(*editor->controllerPaneModel(), "Living Room Lamp");
    ASSERT_GE(lampRow, 0);
    editor->selectLink(true, lampRow);
    editor->deleteHit();
    EXPECT_EQ(alerts.PendingSheetCount(), 1u) << "unlinking asks first";
    EXPECT_FALSE(editor->HasUnsavedEdits());
    ASSERT_TRUE(alerts.AnswerSheet(0));
    ASSERT_NE(editor->attachedSheet(), nullptr);
    EXPECT_EQ(editor->attachedSheet()->objectName(), QStringLiteral("manualUnlinkingWindow"));
    EXPECT_TRUE(server->WaitForPacketCount("InsteonStartUnlinkingMode", 1, 5s));
    editor->stopManualLinkingMode();

    editor->newToResponderHit();
    EXPECT_FALSE(editor->setSelectedDevice(gTheApp->devices().modelForName(CCString("Living Room Lamp"))));
    EXPECT_EQ(editor->selectedLinkElem()->Get("DeviceNameUI"), kInstnNoPartnerName);
    // The link added is an edit, saved first as every edit before linking mode.
    ASSERT_TRUE(RunLoopUntil([&] { return editor->attachedSheet() != nullptr; }, 5s));
    EXPECT_EQ(editor->attachedSheet()->objectName(), QStringLiteral("manualLinkingWindow"));
    editor->stopManualLinkingMode();
    ASSERT_TRUE(WaitForLinks(*editor));
    // A managed partner is simply chosen.
    editor->newToResponderHit();
    EXPECT_TRUE(editor->setSelectedDevice(gTheApp->devices().modelForName(CCString("Kitchen Pendants"))));
    EXPECT_EQ(editor->attachedSheet(), nullptr);
}

// The fixed group text names the controller's group: the target's from its
// links, a partner's as the server gives it; a group outside 1 to 255 (typed
// as 0) shows the bare number and the window lives on.
TEST_F(InsteonLinksEditorTest, TheFixedGroupTextNamesTheControllersGroupAndGroupZeroShowsBare)
{
    server->SetSceneName(1, "Evening");
    server->SetSceneName(2, "Morning");
    server->SetSceneName(3, "Away");
    ShowInsteonLinksWindow(CCString("Living Room Lamp"), 0, -1);
    InsteonLinksDialogController* editor = Open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitForLinks(*editor));
    ASSERT_EQ(editor->responderPaneModel()->rowCount(), 1);
    editor->selectLink(false, 0);
    const std::string group = editor->selectedLinkElem()->Get("GroupNumUI");
    const std::map<std::string, QString> names { { "1", "Evening" }, { "2", "Morning" }, { "3", "Away" } };
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            return editor->staticGroupNumDescStr()
                == QString::fromStdString(group) + QStringLiteral(" (") + names.at(group)
                + QStringLiteral(")");
        },
        5s))
        << editor->staticGroupNumDescStr().toStdString();
    editor->cancelHit();
    ASSERT_TRUE(WaitForClose());

    editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    EXPECT_EQ(editor->staticGroupNumDescStr(), QStringLiteral("1 (Evening)"));
    auto* groupField = editor->window()->findChild<QSpinBox*>("groupNum");
    ASSERT_NE(groupField, nullptr);
    groupField->setValue(0); // as typed: the slot runs
    EXPECT_EQ(Open(), editor);
    EXPECT_EQ(editor->selectedLinkElem()->Get("GroupNumUI"), "0");
    EXPECT_EQ(editor->staticGroupNumDescStr(), QStringLiteral("0"));
}

// The modal opener over an editor whose Close is saving waits for that save's
// answer and asks nothing: a refusal is shown and keeps that editor with its
// edit (nothing opens); a save taken closes it, the modal editor opens, and
// nothing more is sent.
TEST_F(InsteonLinksEditorTest, TheModalOpenerWaitsForTheCloseOnItsWay)
{
    struct Case
    {
        const char* name;
        CFakeReply answer;
        bool taken;
    };
    const Case cases[] = {
        { "refused", CFakeReply::Error("ServerError", "link table locked").After(300ms), false },
        { "taken", CFakeReply::Empty().After(300ms), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsteonLinksDialogController* editor = OpenInterfaceGroup();
        ASSERT_NE(editor, nullptr);
        editor->selectLink(true, 0);
        ASSERT_TRUE(editor->setDataStr(1, "45"));
        server->ScriptReplyOnce("SaveChangedDeviceLinks", c.answer);
        const std::size_t saves = server->CountPackets("SaveChangedDeviceLinks");
        bool opened = false;
        alerts.dialogHandler = [&](QDialog&) {
            opened = true;
            return int(QDialog::Rejected);
        };
        alerts.Clear();
        alerts.ScriptAnswers({ 2 }); // a question would be answered Don't Save
        editor->closeHit();
        ASSERT_TRUE(editor->isSaving());
        const QPointer<InsteonLinksDialogController> kept(editor);
        RunInsteonLinksDialog(CCString("PowerLinc Interface"), 2, -1);
        GetMainRunLoop()->RunFor(200);
        FlushReleasedControllers();
        EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), saves + 1);
        EXPECT_EQ(opened, c.taken);
        if (c.taken) {
            EXPECT_TRUE(alerts.Alerts().empty()) << alerts.Alerts()[0].message;
            EXPECT_FALSE(kept);
            EXPECT_EQ(Open(), nullptr);
            continue;
        }
        ASSERT_EQ(alerts.Messages(), std::vector<std::string> { "The link changes could not be saved." });
        EXPECT_NE(alerts.Alerts()[0].information.find("link table locked"), std::string::npos);
        ASSERT_EQ(Open(), editor);
        EXPECT_TRUE(editor->HasUnsavedEdits());
        ASSERT_TRUE(alerts.AnswerSheet(0));
        editor->cancelHit();
        ASSERT_TRUE(WaitForClose());
    }
}

// The connection drops while the modal opener waits for a Close on its way:
// the editor closes with it and is not touched after (ASan), and nothing opens.
TEST_F(InsteonLinksEditorTest, TheConnectionDroppedWhileTheOpenerWaitsForTheCloseOpensNothing)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    ASSERT_TRUE(editor->setDataStr(1, "46"));
    server->ScriptReplyOnce("SaveChangedDeviceLinks", CFakeReply::None());
    bool opened = false;
    alerts.dialogHandler = [&](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    editor->closeHit();
    ASSERT_TRUE(editor->isSaving());
    const QPointer<InsteonLinksDialogController> kept(editor);
    QTimer::singleShot(200, [&] { server->CloseConnection(); });
    RunInsteonLinksDialog(CCString("PowerLinc Interface"), 2, -1);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(RunLoopUntil([&] { FlushReleasedControllers(); return !kept; }, 5s));
    EXPECT_EQ(Open(), nullptr);
}

// The modal opener asks about the open editor's changes; when the connection
// ends during that question and the editor goes, nothing of it is touched
// and nothing is opened or saved.
TEST_F(InsteonLinksEditorTest, TheEditorGoneDuringTheSaveQuestionIsNotTouched)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    ASSERT_TRUE(editor->setDataStr(1, "42"));
    bool opened = false;
    alerts.dialogHandler = [&](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
        editor->releaseAll();
        FlushReleasedControllers();
    };
    alerts.ScriptAnswers({ 0 });
    const std::size_t saves = server->CountPackets("SaveChangedDeviceLinks");
    RunInsteonLinksDialog(CCString("PowerLinc Interface"), 2, -1);
    alerts.duringAlert = {};
    EXPECT_FALSE(opened);
    GetMainRunLoop()->RunFor(200);
    EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), saves);
    EXPECT_EQ(Open(), nullptr);
}

// The save question offers Save, Cancel and Don't Save, as the close box's
// does; Cancel keeps the window, the target and the edit, for the close box
// and for a switch.
TEST_F(InsteonLinksEditorTest, CancelInTheSaveQuestionKeepsTheWindowAndTheEdit)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    ASSERT_TRUE(editor->setDataStr(1, "21"));
    const std::vector<std::function<void()>> leaving { [&] { editor->windowShouldClose(); },
        [&] { editor->setTarget(CCString("PowerLinc Interface"), 3, -1); } };
    for (const auto& leave : leaving) {
        alerts.Clear();
        leave();
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Save", "Cancel", "Don't Save" }));
        ASSERT_TRUE(alerts.AnswerSheet(1));
        FlushReleasedControllers();
        EXPECT_EQ(Open(), editor);
        EXPECT_EQ(editor->controllerGroup(), 1);
        EXPECT_TRUE(editor->HasUnsavedEdits());
    }
    EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), 0u);
}

// A save the server refuses keeps the window and the edits and shows the
// server's text; Close and Sync Now alike (Sync Now then starts no sync).
TEST_F(InsteonLinksEditorTest, ARefusedSaveKeepsTheWindowAndItsEdits)
{
    struct Case
    {
        const char* name;
        std::function<void(InsteonLinksDialogController&)> save;
    };
    const Case cases[] = { { "Close", [](InsteonLinksDialogController& e) { e.closeHit(); } },
        { "Sync Now", [](InsteonLinksDialogController& e) { e.syncNowHit(); } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsteonLinksDialogController* editor = OpenInterfaceGroup();
        ASSERT_NE(editor, nullptr);
        // A dimmer's link: any on level stays as it is set.
        const CInsteonLinkTableModel& links = *editor->controllerPaneModel();
        int dimmer = -1;
        for (int shown = 0; shown < links.rowCount() && dimmer < 0; ++shown)
            if (links.Rows()[links.RowIndexOfShown(shown)].GetBool("ShowDimmerLoadEditUI"))
                dimmer = shown;
        ASSERT_GE(dimmer, 0);
        editor->selectLink(true, dimmer);
        ASSERT_TRUE(editor->setDataStr(1, "33"));
        server->ScriptReplyOnce(
            "SaveChangedDeviceLinks", CFakeReply::Error("ServerError", "link table locked"));
        const std::size_t syncs = server->CountPackets("InsteonStartSync");
        alerts.Clear();
        c.save(*editor);
        ASSERT_TRUE(RunLoopUntil([&] { return !editor->isSaving(); }, 5s));
        FlushReleasedControllers();
        ASSERT_EQ(Open(), editor);
        EXPECT_TRUE(editor->HasUnsavedEdits());
        EXPECT_EQ(editor->selectedLinkElem()->Get("Data1UI"), "33");
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_NE(alerts.Alerts()[0].information.find("link table locked"), std::string::npos)
            << alerts.Alerts()[0].information;
        alerts.AnswerSheet(0);
        GetMainRunLoop()->RunFor(100);
        EXPECT_EQ(server->CountPackets("InsteonStartSync"), syncs);

        // Taken the second time.
        editor->closeHit();
        EXPECT_TRUE(WaitForClose());
    }
}

// A link saved by Start Linking is read again with the server's ID, so
// deleting it later is sent as the delete of that record.
TEST_F(InsteonLinksEditorTest, ALinkSavedByStartLinkingThenDeletedSendsItsDelete)
{
    ASSERT_TRUE(MakeAllManageable());
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->newToResponderHit();
    ASSERT_TRUE(editor->setSelectedDevice(gTheApp->devices().modelForName(CCString("Kitchen Pendants"))));
    const int rows = editor->controllerPaneModel()->rowCount();
    editor->startManualLinkingMode();
    ASSERT_TRUE(server->WaitForPacketCount("SaveChangedDeviceLinks", 1, 5s));
    ASSERT_TRUE(RunLoopUntil([&] { return !editor->isSaving() && !editor->isReading(); }, 5s));
    EXPECT_FALSE(editor->HasUnsavedEdits());
    ASSERT_EQ(editor->controllerPaneModel()->rowCount(), rows);
    editor->stopManualLinkingMode();

    // The new link is the one of the pendants with an ID the server gave it.
    int row = -1;
    const CInsteonLinkTableModel& pane = *editor->controllerPaneModel();
    for (int shown = 0; shown < pane.rowCount(); ++shown) {
        const CInstnLinkRow& link = pane.Rows()[pane.RowIndexOfShown(shown)];
        if (link.Get("DeviceNameUI") == "Kitchen Pendants" && link.GetInt("RuntimeID") >= 9000)
            row = shown;
    }
    ASSERT_GE(row, 0);
    editor->selectLink(true, row);
    const std::int64_t id = editor->selectedLinkElem()->GetInt("RuntimeID");
    editor->deleteHit();
    const std::size_t mark = server->GetPacketCount();
    editor->closeHit();
    const auto saved = server->WaitForPacket("SaveChangedDeviceLinks", 5s, mark);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->bytes.find("<RuntimeID type=\"integer\">" + std::to_string(id) + "</RuntimeID>"),
        std::string::npos)
        << saved->bytes;
    EXPECT_NE(saved->bytes.find("<Status type=\"integer\">4</Status>"), std::string::npos);
    EXPECT_TRUE(WaitForClose());
}

// While the links are read the link buttons wait: a link made then would be
// overwritten by the answer.
TEST_F(InsteonLinksEditorTest, NoLinkIsMadeWhileALinksReadIsOnItsWay)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->setTarget(CCString("PowerLinc Interface"), 2, -1);
    ASSERT_TRUE(editor->isReading());
    EXPECT_FALSE(editor->newResponderLinkButton()->isEnabled());
    editor->newToResponderHit();
    editor->newToControllerHit();
    ASSERT_TRUE(WaitForLinks(*editor));
    EXPECT_TRUE(editor->newResponderLinkButton()->isEnabled());
    EXPECT_FALSE(editor->HasUnsavedEdits());
    for (const CInstnLinkRow& row : editor->controllerPaneModel()->Rows())
        EXPECT_NE(row.GetInt("RuntimeID"), 0);
}

// The editor holds its device by ID: renamed elsewhere, its reads and saves
// still reach the device, and the window follows the new name.
TEST_F(InsteonLinksEditorTest, ARenamedTargetKeepsItsLinks)
{
    const std::uint64_t lamp = DeviceId("Living Room Lamp");
    ShowInsteonLinksWindow(CCString("Living Room Lamp"), 0, -1);
    InsteonLinksDialogController* editor = Open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitForLinks(*editor));
    CXmlDict renamed(CCString("Device"));
    for (const CXmlContainer& each : server->GetList("Device"))
        if (each.GetDict().GetULong(CCString("ID")) == lamp)
            renamed = each.GetDict();
    renamed["Name"].SetString(CCString("Reading Lamp"));
    server->ReplaceElement("Device", renamed);
    ASSERT_TRUE(RunLoopUntil(
        [] { return gTheApp->devices().modelForName(CCString("Reading Lamp")) != nullptr; }, 5s));

    editor->handleSyncStateChange(0, CCString()); // a sync ended: read again
    ASSERT_TRUE(WaitForLinks(*editor));
    EXPECT_EQ(editor->targetDeviceName(), "Reading Lamp");
    ASSERT_EQ(editor->responderPaneModel()->rowCount(), 1);
    editor->selectLink(false, 0);
    ASSERT_TRUE(editor->setDataStr(1, "128"));
    const std::size_t mark = server->GetPacketCount();
    editor->closeHit();
    const auto saved = server->WaitForPacket("SaveChangedDeviceLinks", 5s, mark);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->bytes.find("<ID type=\"integer\">" + std::to_string(lamp) + "</ID>"), std::string::npos)
        << saved->bytes;
    EXPECT_TRUE(WaitForClose()) << "the server took it";
}

// A link whose data are not known keeps its stored bytes when another field
// of it is edited; a byte the user sets replaces its own.
TEST_F(InsteonLinksEditorTest, UnknownDataKeepTheirStoredBytes)
{
    // The interface controls the pendants in group 1; the record's data are
    // not known to the server.
    CXmlDict link(CCString("Link"));
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::int64_t>> { { "Type2", 2 },
             { "Status", 1 }, { "RuntimeID", 7000 }, { "RuntimeID_bl", 7001 }, { "AddressValUI", 0x112233 },
             { "GroupNum", 1 }, { "GroupNumUI", 1 }, { "DataValid", 0 }, { "Data1", 77 }, { "Data2", 28 },
             { "Data3", 5 }, { "Data1UI", 0 }, { "Data2UI", 0 }, { "Data3UI", 0 },
             { "ControllerDevClass", 0 }, { "ControllerInstnLinksDbFormat", 2 },
             { "ControllerNumControlGroups", 250 }, { "ResponderDevClass", 9 },
             { "ResponderInstnLinksDbFormat", 2 }, { "ResponderNumRespondGroups", 1 } })
        link[key].SetLong(value);
    link["Persistent"].SetBool(true);
    link["DeviceNameUI"].SetString(CCString("Kitchen Pendants"));
    link["AddressStrUI"].SetString(CCString("11.22.33"));
    CXmlDict reply(CCString("Data"));
    CXmlVector responders(CCString("ResponderList"));
    responders.Append(CXmlContainer(link));
    reply.Add(responders);
    reply.Add(CXmlVector(CCString("ControllerList")));
    reply.Add(CXmlVector(CCString("EmptyRecordList")));
    reply.Add(CXmlDict(CCString("ControllerGroupNames")));
    reply["SyncState"].SetLong(0);
    server->ScriptReplyOnce("GetLinksForDevice", CFakeReply::Data(CXmlContainer(reply)));
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->controllerPaneModel()->rowCount(), 1);
    editor->selectLink(true, 0);
    EXPECT_EQ(editor->selectedLinkElem()->Get("Data1FormattedUI"), "--");
    ASSERT_TRUE(editor->setGroupNumStr("2"));
    const std::size_t mark = server->GetPacketCount();
    editor->closeHit();
    const auto saved = server->WaitForPacket("SaveChangedDeviceLinks", 5s, mark);
    ASSERT_TRUE(saved);
    for (const char* part :
        { "<Data1UI type=\"integer\">77</Data1UI>", "<Data2UI type=\"integer\">28</Data2UI>",
            "<Data3UI type=\"integer\">5</Data3UI>", "<GroupNumUI type=\"integer\">2</GroupNumUI>" })
        EXPECT_NE(saved->bytes.find(part), std::string::npos) << part << "\n" << saved->bytes;
}

namespace {

QPushButton* ButtonTitled(const InsteonLinksDialogController& editor, const QString& title)
{
    for (QPushButton* button : editor.window()->findChildren<QPushButton*>())
        if (button->text() == title)
            return button;
    return nullptr;
}

} // namespace

// Escape in the real save question keeps the window and its edit: it is the
// question's Cancel.
TEST_F(InsteonLinksEditorTest, EscapeInTheSaveQuestionKeepsTheWindowAndItsEdit)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    editor->selectLink(true, 0);
    ASSERT_TRUE(editor->setDataStr(1, "23"));
    IAlertService* scripted = SetAlertService(nullptr); // the message boxes
    editor->windowShouldClose();
    auto* box = editor->window()->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    QStringList titles;
    for (QAbstractButton* button : box->buttons())
        titles << button->text();
    QTest::keyClick(box, Qt::Key_Escape);
    SetAlertService(scripted);
    FlushReleasedControllers();
    GetMainRunLoop()->RunFor(100);
    ASSERT_EQ(Open(), editor);
    EXPECT_TRUE(editor->HasUnsavedEdits());
    EXPECT_TRUE(titles.contains(QStringLiteral("Cancel"))) << titles.join(' ').toStdString();
    EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), 0u);
}

// An editor that closes while the opener waits for a device that is not in
// the list yet is not used; a new editor opens on the device.
TEST_F(InsteonLinksEditorTest, AnEditorClosedWhileTheOpenerWaitsIsNotUsed)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    const std::uint64_t lamp = DeviceId("Living Room Lamp");
    CXmlDict renamed(CCString("Device"));
    for (const CXmlContainer& each : server->GetList("Device"))
        if (each.GetDict().GetULong(CCString("ID")) == lamp)
            renamed = each.GetDict();
    renamed["Name"].SetString(CCString("Reading Lamp"));
    QTimer::singleShot(100, [&] {
        editor->cancelHit();
        FlushReleasedControllers();
    });
    QTimer::singleShot(400, [&] { server->ReplaceElement("Device", renamed); });
    ShowInsteonLinksWindow(CCString("Reading Lamp"), 0, -1);
    InsteonLinksDialogController* reopened = Open();
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(WaitForLinks(*reopened));
    EXPECT_EQ(reopened->targetDeviceId(), lamp);
}

// While a save is on its way the window waits: Cancel, Close and Sync Now
// are disabled, and neither Escape nor the close box (its Don't Save) lets
// the window go; a refusal then shows and the window keeps its edit.
TEST_F(InsteonLinksEditorTest, ASaveOnItsWayHoldsTheWindowUntilItsAnswer)
{
    struct Case
    {
        const char* name;
        std::function<void(InsteonLinksDialogController&)> leave;
    };
    const Case cases[] = {
        { "Cancel",
            [](InsteonLinksDialogController& e) { ButtonTitled(e, QStringLiteral("Cancel"))->click(); } },
        { "Close",
            [](InsteonLinksDialogController& e) { ButtonTitled(e, QStringLiteral("Close"))->click(); } },
        { "Sync Now",
            [](InsteonLinksDialogController& e) { ButtonTitled(e, QStringLiteral("Sync Now"))->click(); } },
        { "Escape", [](InsteonLinksDialogController& e) { QTest::keyClick(e.window(), Qt::Key_Escape); } },
        { "close box", [](InsteonLinksDialogController& e) { e.window()->close(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsteonLinksDialogController* editor = OpenInterfaceGroup();
        ASSERT_NE(editor, nullptr);
        editor->selectLink(true, 0);
        ASSERT_TRUE(editor->setDataStr(1, "44"));
        server->ScriptReplyOnce("SaveChangedDeviceLinks",
            CFakeReply::Error("ServerError", "link table locked").After(std::chrono::milliseconds(400)));
        const std::size_t saves = server->CountPackets("SaveChangedDeviceLinks");
        alerts.Clear();
        alerts.ScriptAnswers({ 2, 2 }); // a question would be answered Don't Save
        editor->closeHit();
        ASSERT_TRUE(editor->isSaving());
        for (const char* title : { "Cancel", "Close", "Sync Now" }) {
            QPushButton* button = ButtonTitled(*editor, QString::fromLatin1(title));
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->isEnabled()) << title;
        }
        c.leave(*editor);
        FlushReleasedControllers();
        ASSERT_EQ(Open(), editor);
        ASSERT_TRUE(RunLoopUntil([&] { return !editor->isSaving(); }, 5s));
        FlushReleasedControllers();
        ASSERT_EQ(Open(), editor);
        EXPECT_TRUE(editor->HasUnsavedEdits());
        EXPECT_EQ(server->CountPackets("SaveChangedDeviceLinks"), saves + 1);
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_NE(alerts.Alerts()[0].information.find("link table locked"), std::string::npos);
        ASSERT_TRUE(alerts.AnswerSheet(0));
        EXPECT_TRUE(ButtonTitled(*editor, QStringLiteral("Cancel"))->isEnabled());
        editor->cancelHit();
        ASSERT_TRUE(WaitForClose());
    }
}

// Links the user added count as edits: the close box asks, and Save keeps them.
TEST_F(InsteonLinksEditorTest, AddedLinksAreAskedAboutAndSaved)
{
    InsteonLinksDialogController* editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    const int before = editor->controllerPaneModel()->rowCount();
    editor->newToResponderHit();
    editor->newToResponderHit();
    ASSERT_EQ(editor->controllerPaneModel()->rowCount(), before + 2);
    EXPECT_EQ(editor->selectedLinkElem()->Get("StatusStr"), "added - sync needed");
    EXPECT_TRUE(editor->HasUnsavedEdits());
    alerts.ScriptAnswers({ 0 }); // Save
    editor->window()->close();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    const auto saved = server->WaitForPacket("SaveChangedDeviceLinks", 5s);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Count(saved->bytes, "<LinkChange type=\"dict\">"), 2u);
    ASSERT_TRUE(WaitForClose());
    editor = OpenInterfaceGroup();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->controllerPaneModel()->rowCount(), before + 2);
    EXPECT_FALSE(editor->HasUnsavedEdits());
}

// A group name the server refuses is not shown as the group's name.
TEST_F(InsteonLinksEditorTest, ARefusedGroupNameShowsTheNameItHad)
{
    server->SetSceneName(1, "Evening");
    InsteonLinksDialogController* editor = OpenInterfaceGroup(1);
    ASSERT_NE(editor, nullptr);
    auto* field = editor->window()->findChild<QLineEdit*>("controllerGroupNumDescStr");
    ASSERT_NE(field, nullptr);
    GetMainRunLoop()->RunFor(300); // the name read again as the window became active
    server->ScriptReplyOnce("SaveControllerGroupName", CFakeReply::Error("ServerError", "name in use"));
    field->setText(QStringLiteral("Night"));
    editor->setControllerGroupNumDescStr(QStringLiteral("Night"));
    ASSERT_TRUE(RunLoopUntil([&] { return !alerts.Alerts().empty(); }, 5s));
    EXPECT_EQ(editor->controllerGroupNumDescStr().toStdString(), "Evening");
    EXPECT_EQ(field->text().toStdString(), "Evening");
    EXPECT_TRUE(editor->window()
                    ->findChild<QComboBox*>("controllerGroupNumPopup")
                    ->currentText()
                    .contains(QStringLiteral("Evening")));
}

// With all groups the server's linking modes and the test commands have no
// group: their buttons are disabled, and the ways that reach linking mode
// otherwise (an unmanaged partner chosen, its link deleted) say why.
TEST_F(InsteonLinksEditorTest, WithAllGroupsTheLinkingModesAreNotOffered)
{
    ASSERT_TRUE(SetTraits({ { "Living Room Lamp", 0x4002, 0 } }));
    const QString titles[] = { QStringLiteral("Start Linking"), QStringLiteral("Start Unlinking"),
        QStringLiteral("Test On"), QStringLiteral("Test Off") };
    InsteonLinksDialogController* editor = OpenInterfaceGroup(1);
    ASSERT_NE(editor, nullptr);
    for (const QString& title : titles)
        EXPECT_TRUE(ButtonTitled(*editor, title)->isEnabled()) << title.toStdString();
    editor->setTarget(CCString("PowerLinc Interface"), 0, -1);
    ASSERT_TRUE(WaitForLinks(*editor));
    for (const QString& title : titles)
        EXPECT_FALSE(ButtonTitled(*editor, title)->isEnabled()) << title.toStdString();

    struct Case
    {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "delete its link",
            [&] {
                editor->selectLink(true, RowOf(*editor->controllerPaneModel(), "Living Room Lamp"));
                editor->deleteHit();
            } },
        { "choose it as partner",
            [&] {
                editor->newToResponderHit();
                editor->setSelectedDevice(gTheApp->devices().modelForName(CCString("Living Room Lamp")));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.Clear();
        c.act();
        ASSERT_EQ(alerts.Messages(), std::vector<std::string> { "Choose a group first." });
        ASSERT_TRUE(alerts.AnswerSheet(0));
        EXPECT_EQ(editor->attachedSheet(), nullptr);
    }
    GetMainRunLoop()->RunFor(100);
    EXPECT_EQ(server->CountPackets("InsteonStartLinkingMode"), 0u);
    EXPECT_EQ(server->CountPackets("InsteonStartUnlinkingMode"), 0u);
}

// In the demo house as it is, a new link is given a partner from the pop-up
// and saved: the interface's link to a responder, a switch's link from a
// controller. Read again, it shows what it showed before it was saved.
TEST_F(InsteonLinksEditorTest, TheDemoHousesNewLinkTakesAPartnerAndIsSaved)
{
    // What the link's fields show.
    const auto shown = [](const CInstnLinkRow& link) {
        std::string text;
        for (const char* key : { "DeviceNameUI", "GroupNumUI", "Data1FormattedUI", "Data2FormattedUI",
                 "Data3FormattedUI", "ControllerStaticStr", "ResponderStaticStr" })
            text += std::string(key) + "=" + link.Get(key) + " ";
        text += InsteonLinkEdits::IsPersistent(link) ? "persistent " : "";
        for (const char* key : { "ShowUnknownDataStaticUI", "ShowRawDataEditUI", "ShowBasicLoadEditUI",
                 "ShowDimmerLoadEditUI", "ShowRelayLoadEditUI", "ShowSpeedControlEditUI", "ShowHvacEditUI" })
            if (link.GetBool(key))
                text += key + std::string(" ");
        return text;
    };
    const auto runtimeIds = [](const CInsteonLinkTableModel& pane) {
        std::vector<std::int64_t> ids;
        for (const CInstnLinkRow& link : pane.Rows())
            ids.push_back(link.GetInt("RuntimeID"));
        return ids;
    };
    struct Case
    {
        const char* target;
        int group;
        bool targetControls;
    };
    const Case cases[] = { { "PowerLinc Interface", 1, true }, { "Kitchen Pendants", 0, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ShowInsteonLinksWindow(CCString(c.target), c.group, -1);
        InsteonLinksDialogController* editor = Open();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(WaitForLinks(*editor));
        const auto pane = [&] {
            return c.targetControls ? editor->controllerPaneModel() : editor->responderPaneModel();
        };
        const std::vector<std::int64_t> kept = runtimeIds(*pane());
        if (c.targetControls)
            editor->newResponderLinkButton()->click();
        else
            editor->newControllerLinkButton()->click();
        ASSERT_NE(editor->selectedLinkElem(), nullptr);
        auto* partners = editor->window()->findChild<QComboBox*>("partnerPopup");
        ASSERT_NE(partners, nullptr);
        ASSERT_GE(partners->count(), 2) << "only: " << partners->itemText(0).toStdString();
        EXPECT_TRUE(partners->isEnabled());
        const std::string partner = partners->itemText(1).toStdString();
        partners->setCurrentIndex(1);
        emit partners->activated(1);
        EXPECT_EQ(alerts.Alerts().size(), 0u);
        ASSERT_EQ(editor->selectedLinkElem()->Get("DeviceNameUI"), partner);
        const std::string before = shown(*editor->selectedLinkElem());
        EXPECT_EQ(before.find("ShowUnknownDataStaticUI"), std::string::npos) << before;
        const std::size_t mark = server->GetPacketCount();
        ButtonTitled(*editor, QStringLiteral("Close"))->click();
        const auto saved = server->WaitForPacket("SaveChangedDeviceLinks", 5s, mark);
        ASSERT_TRUE(saved);
        EXPECT_NE(saved->bytes.find("<DeviceNameUI type=\"string\">" + partner + "</DeviceNameUI>"),
            std::string::npos)
            << saved->bytes;
        ASSERT_TRUE(WaitForClose());

        ShowInsteonLinksWindow(CCString(c.target), c.group, -1);
        editor = Open();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(WaitForLinks(*editor));
        const std::vector<std::int64_t> now = runtimeIds(*pane());
        int added = -1;
        for (int row = 0; row < pane()->rowCount(); ++row)
            if (std::find(kept.begin(), kept.end(), now[pane()->RowIndexOfShown(row)]) == kept.end())
                added = row;
        ASSERT_GE(added, 0);
        editor->selectLink(c.targetControls, added);
        EXPECT_EQ(shown(*editor->selectedLinkElem()), before);
        editor->cancelHit();
        ASSERT_TRUE(WaitForClose());
    }
}

// However the window that started the linking mode ends, the mode is stopped
// on the server, once, while the connection stands: closed (Close ends the
// sheet first), its sheet ended by the window, the database switched (the
// server still listens). A lost connection takes the mode with it: nothing
// reaches the server when the client is back.
TEST_F(InsteonLinksEditorTest, TheLinkingModeEndsOnceWithTheWindowThatStartedIt)
{
    const auto reconnect = [&] {
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        CQtConnStatusWindow::ReconnectWithSavedSettings();
        return RunLoopUntil(
            [&] {
                return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
            },
            10s);
    };
    struct Case
    {
        const char* name;
        std::function<void(InsteonLinksDialogController&)> end;
        bool windowStays;
        std::size_t stops;
    };
    const Case cases[] = {
        { "Cancel", [](InsteonLinksDialogController& e) { e.cancelHit(); }, false, 1 },
        { "Close", [](InsteonLinksDialogController& e) { e.closeHit(); }, false, 1 },
        { "the sheet ended by its window",
            [](InsteonLinksDialogController& e) { e.attachedSheet()->done(1); }, true, 1 },
        { "a switched database",
            [&](InsteonLinksDialogController&) {
                server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
            },
            false, 1 },
        { "a lost connection",
            [&](InsteonLinksDialogController&) {
                server->CloseConnection();
                ASSERT_TRUE(WaitForClose());
                ASSERT_TRUE(reconnect());
            },
            false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RunLoopUntil([] { return CAppCore::IsAppEnabled(); }, 10s));
        InsteonLinksDialogController* editor = OpenInterfaceGroup();
        ASSERT_NE(editor, nullptr);
        const std::size_t started = server->CountPackets("InsteonStartLinkingMode");
        editor->startManualLinkingMode();
        ASSERT_NE(editor->attachedSheet(), nullptr);
        ASSERT_TRUE(server->WaitForPacketCount("InsteonStartLinkingMode", started + 1, 5s));
        const std::size_t from = server->GetPacketCount();
        c.end(*editor);
        if (c.windowStays) {
            EXPECT_EQ(Open(), editor);
            EXPECT_EQ(editor->attachedSheet(), nullptr);
        } else {
            EXPECT_TRUE(WaitForClose());
        }
        const auto stops = [&] {
            std::size_t count = 0;
            for (const auto& packet : server->GetPackets("InsteonStopLinkingMode"))
                count += packet.index >= from ? 1 : 0;
            return count;
        };
        ASSERT_TRUE(RunLoopUntil([] { return CAppCore::IsAppEnabled(); }, 10s));
        RunLoopUntil([&] { return stops() >= c.stops; }, 5s);
        GetMainRunLoop()->RunFor(300); // nothing more on its way
        EXPECT_EQ(stops(), c.stops);
        if (Open() == editor) {
            editor->cancelHit();
            ASSERT_TRUE(WaitForClose());
        }
    }
}

// Stop Linking follows the window's linking and unlinking modes: not offered
// while none is on (a device with all groups, the interface before Start).
TEST_F(InsteonLinksEditorTest, StopLinkingIsOfferedOnlyWhileALinkingModeIsOn)
{
    ShowInsteonLinksWindow(CCString("Garage Door"), 0, -1);
    InsteonLinksDialogController* editor = Open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitForLinks(*editor));
    QPushButton* stop = ButtonTitled(*editor, QStringLiteral("Stop Linking"));
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isEnabled()) << "the Garage Door, all groups";
    editor->setTarget(CCString("PowerLinc Interface"), 1, -1);
    ASSERT_TRUE(WaitForLinks(*editor));
    EXPECT_FALSE(stop->isEnabled()) << "the interface before Start";

    struct Case
    {
        const char* name;
        std::function<void()> start;
        std::function<void()> stop;
    };
    const Case cases[] = {
        { "linking, stopped by the window", [&] { editor->startManualLinkingMode(); },
            [&] { editor->stopManualLinkingMode(); } },
        { "unlinking, stopped by its sheet",
            [&] {
                editor->startManualUnlinkingMode();
                ASSERT_TRUE(alerts.AnswerSheet(0));
            },
            [&] { editor->attachedSheet()->findChild<QPushButton*>("sheetButton")->click(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        ASSERT_NE(editor->attachedSheet(), nullptr);
        EXPECT_TRUE(stop->isEnabled());
        c.stop();
        EXPECT_EQ(editor->attachedSheet(), nullptr);
        EXPECT_FALSE(stop->isEnabled());
    }
}

// The interface has one linking mode, which a stop ends whoever started it:
// a mode started in another window replaces the editor's, and the debug
// window's Stop Linking ends it. The editor then offers no Stop Linking, its
// sheet goes, and its end stops nothing: the mode is not its own any more.
// Nor does the debug window's Close stop the mode the editor holds.
TEST_F(InsteonLinksEditorTest, TheInterfacesOneModeBelongsToTheWindowThatStartedItLast)
{
    const auto debugWindow = [] {
        return FindWindowControllerOf<InsteonDebugDialogController>(
            CCString(kInsteonDebugWindowName), CCString(kMainWindowKey));
    };
    struct Case
    {
        const char* name;
        bool debugFirst; // the debug window starts its mode before the editor
        std::function<void(InsteonDebugDialogController&)> debugActs;
        bool editorLinksAfter;
        std::size_t stopsByTheDebugWindow;
        std::size_t stopsByTheEditorsEnd;
    };
    const Case cases[] = {
        { "the debug window starts a mode over the editor's", false,
            [](InsteonDebugDialogController& d) { d.startLinkingMode(); }, false, 0, 0 },
        { "the debug window's Stop Linking", false,
            [](InsteonDebugDialogController& d) { d.stopLinkingMode(); }, false, 1, 0 },
        { "the debug window closes while the editor's mode is on", true,
            [](InsteonDebugDialogController& d) { d.closeHit(); }, true, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsteonLinksDialogController* editor = OpenInterfaceGroup();
        ASSERT_NE(editor, nullptr);
        QPushButton* stop = ButtonTitled(*editor, QStringLiteral("Stop Linking"));
        ASSERT_NE(stop, nullptr);
        ShowInsteonDebugWindow();
        InsteonDebugDialogController* debug = debugWindow();
        ASSERT_NE(debug, nullptr);
        if (c.debugFirst) {
            const std::size_t started = server->CountPackets("InsteonStartLinkingMode");
            debug->startLinkingMode();
            ASSERT_TRUE(server->WaitForPacketCount("InsteonStartLinkingMode", started + 1, 5s));
        }
        const std::size_t started = server->CountPackets("InsteonStartLinkingMode");
        editor->startManualLinkingMode();
        ASSERT_TRUE(server->WaitForPacketCount("InsteonStartLinkingMode", started + 1, 5s));
        ASSERT_NE(editor->attachedSheet(), nullptr);
        ASSERT_TRUE(stop->isEnabled());

        const auto stopsFrom = [&](std::size_t from) {
            std::size_t count = 0;
            for (const auto& packet : server->GetPackets("InsteonStopLinkingMode"))
                count += packet.index >= from ? 1 : 0;
            return count;
        };
        std::size_t from = server->GetPacketCount();
        c.debugActs(*debug);
        GetMainRunLoop()->RunFor(300);
        EXPECT_EQ(stopsFrom(from), c.stopsByTheDebugWindow);
        EXPECT_EQ(editor->isLinking(), c.editorLinksAfter);
        EXPECT_EQ(stop->isEnabled(), c.editorLinksAfter);
        EXPECT_EQ(editor->attachedSheet() != nullptr, c.editorLinksAfter);

        from = server->GetPacketCount();
        editor->cancelHit();
        ASSERT_TRUE(WaitForClose());
        GetMainRunLoop()->RunFor(300);
        EXPECT_EQ(stopsFrom(from), c.stopsByTheEditorsEnd);
        if (InsteonDebugDialogController* open = debugWindow())
            open->releaseAll();
        FlushReleasedControllers();
    }
}
