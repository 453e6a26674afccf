// The INSTEON wizards against the test server serving the demo house, driven
// offscreen: a new device defined end to end (linking mode on opening, the
// scripted sync states moving the steps, Close adding the device with its
// class and type); a re-sync closed when done keeping what the device
// reported; Cancel stopping the sync and the linking mode and taking
// nothing; broadcasts before Start or for another device ignored; ID replies
// in the wrong step or with a bad class ignored and logged; the failure
// states; the sync-all prompt's answers; a wizard whose connection goes, or
// whose database is switched (its linking mode stopped there); and
// a save that fails, offered again unless cut off or left by its window.

#include "database/client/DatabaseClient.h"
#include "foundation/Log.h"
#include "model/elements/DeviceWrapper.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "tests/ui/support/KitTestSupport.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/devices/InsteonWizards.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/DialogBridges.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using fakeserver::CFakeReply;
using ui_test::RunUntil;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

constexpr char kLamp[] = "Living Room Lamp"; // INSTEON, at 1A.2B.3C

bool Contains(const std::string& bytes, const std::string& part)
{
    return bytes.find(part) != std::string::npos;
}

// The re-sync window, run as the user would: Start, then Close once allowed.
int RunReSyncToItsEnd(QDialog& window)
{
    auto* wizard = CWindowController::ControllerOf<DeviceSyncInsteonDialogController>(&window);
    if (!wizard)
        return 0;
    QTest::mouseClick(wizard->startButton(), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return wizard->closeButtonAllowed(); }, 5s));
    QTest::mouseClick(wizard->closeButton(), Qt::LeftButton);
    return window.result();
}

CXmlContainer SyncState(int state, const char* deviceName)
{
    CXmlDict data("Data");
    data["SyncState"].SetLong(state);
    data["SyncDevName"].SetString(CCString(deviceName));
    return CXmlContainer(data);
}

CXmlDict IdReply(std::uint64_t address, const char* deviceClass)
{
    CXmlDict reply("Data");
    reply["Address"].SetULong(address);
    if (deviceClass)
        reply["DeviceClass"].SetString(CCString(deviceClass));
    reply["TypeID"].SetULong(0x0209);
    reply["TypeName"].SetString(CCString("ApplianceLinc Relay"));
    reply["Firmware"].SetULong(0x38);
    return reply;
}

class InsteonWizardTest : public step_test::DemoHouseTest
{
protected:
    void TearDown() override
    {
        alerts.dialogHandler = {};
        FlushReleasedControllers();
        DemoHouseTest::TearDown();
    }

    static CDatabaseClient& Db() { return *CDatabaseClient::GetCurrent(); }
    static DeviceDialogController* DialogOf(std::uint64_t id)
    {
        return FindWindowControllerOf<DeviceDialogController>(
            CCString("DeviceDialog"), CCString(std::to_string(id).c_str()));
    }
    DeviceDialogController* OpenLamp()
    {
        const std::uint64_t lamp = DeviceId(kLamp);
        EXPECT_TRUE(DeviceDialogController::openDialogFor(lamp, CCString("Edit Device")));
        return DialogOf(lamp);
    }
    // The server takes "InsteonStartSync" and reports nothing: the test
    // sends the broadcasts itself.
    void SilenceSync()
    {
        server->SetHandler(
            "InsteonStartSync", [](const fakeserver::CFakePacket&) { return CFakeReply::Empty(); });
    }
    // The packets of the name from the mark on, once a request has made its
    // round (so nothing is still on its way).
    std::vector<fakeserver::CFakePacket> Sent(const std::string& name, std::size_t from)
    {
        Db().FetchDevice(DeviceId(kLamp));
        std::vector<fakeserver::CFakePacket> found;
        for (const auto& packet : server->GetPackets(name))
            if (packet.index >= from)
                found.push_back(packet);
        return found;
    }
    bool Broadcast(const char* name, const CXmlContainer& data) { return server->SendBroadcast(name, data); }
};

} // namespace

TEST_F(InsteonWizardTest, ANewDeviceIsDefinedThroughTheWizardAndAddedWithItsClassAndType)
{
    DeviceDialogController dialog(0, 0, {}, CCString("Create New Device"));
    std::vector<int> steps;
    bool ran = false;
    alerts.dialogHandler = [&](QDialog& window) {
        auto* wizard = CWindowController::ControllerOf<DeviceDefineInsteonDialogController>(&window);
        EXPECT_NE(wizard, nullptr);
        if (!wizard)
            return 0;
        ran = true;
        // Opening puts the interface in linking mode.
        const auto linking = server->WaitForPacket("InsteonStartLinkingMode", 5s);
        EXPECT_TRUE(linking && Contains(linking->bytes, "<Type type=\"integer\">1</Type>"));
        EXPECT_EQ(kit_test::InaccessibleControls(&window), std::vector<std::string> {});
        EXPECT_EQ(wizard->staticDevAddress(), "undefined");
        EXPECT_EQ(wizard->addressField(0)->text(), "00");
        EXPECT_FALSE(wizard->startButton()->isEnabled());

        // Typed in lower case: upper case, two digits a field, then the next field.
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Entering a field selects its digits; two typed move on to the next.
        QTest::mouseClick(wizard->addressField(0), Qt::LeftButton);
        QCoreApplication::processEvents();
        for (const char* typed : { "2a", "3b", "4c" }) {
            QWidget* focused = QApplication::focusWidget();
            EXPECT_NE(focused, nullptr);
            if (focused)
                QTest::keyClicks(focused, typed);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(wizard->addressField(0)->text(), "2A");
        EXPECT_EQ(wizard->staticDevAddress(), "2A.3B.4C");
        EXPECT_TRUE(wizard->addressField(2)->hasFocus());
        EXPECT_TRUE(wizard->startButton()->isEnabled());

        const CObservation watch = wizard->Observe(
            "currentStateIndex", [&](const std::string&) { steps.push_back(wizard->currentStateIndex()); });
        QTest::mouseClick(wizard->startButton(), Qt::LeftButton);
        EXPECT_TRUE(RunUntil([&] { return wizard->closeButtonAllowed(); }, 5s));
        EXPECT_EQ(wizard->staticDevType(), "LampLinc Dimmer (2457D2)");
        EXPECT_EQ(wizard->staticDevVers(), "41 (i2CS engine)");
        EXPECT_FALSE(wizard->cancelButton()->isEnabled());
        EXPECT_FALSE(wizard->addressField(0)->isEnabled());
        QTest::mouseClick(wizard->closeButton(), Qt::LeftButton);
        return window.result();
    };
    const std::size_t from = server->GetPacketCount();
    // Choosing INSTEON adds the device unconfigured and opens the wizard.
    dialog.setSelectedInterfaceOrPlugin(DeviceDialogController::kInsteonObject);
    ASSERT_TRUE(RunUntil([&] { return ran && !CDialogInsteonDefine::IsRunning(); }, 10s));
    EXPECT_EQ(steps, (std::vector<int> { 1, 2, 3, 4, 5 }));

    const auto start = server->WaitForPacket("InsteonStartSync", 5s, from);
    ASSERT_TRUE(start);
    for (const char* part : { "<SyncMode type=\"string\">DefineNew</SyncMode>",
             "<InsteonLinkAddress type=\"integer\">2767692</InsteonLinkAddress>",
             "<InsteonOrigAddress type=\"integer\">0</InsteonOrigAddress>" })
        EXPECT_TRUE(Contains(start->bytes, part)) << part << "\n" << start->bytes;
    const auto stopSync = server->WaitForPacket("InsteonStopSync", 5s, from);
    const auto stopLinking = server->WaitForPacket("InsteonStopLinkingMode", 5s, from);
    ASSERT_TRUE(stopSync && stopLinking);
    EXPECT_LT(stopSync->index, stopLinking->index);

    // Close took the copy: sent with the class, type and address the server reported.
    const std::uint64_t id = dialog.CurElem()->GID();
    ASSERT_NE(id, 0u);
    const auto replaced = server->WaitForPacket("ReplaceDevice", 5s, start->index);
    ASSERT_TRUE(replaced);
    for (const char* part : { "<Class type=\"integer\">2</Class>",
             "<TypeName type=\"string\">LampLinc Dimmer (2457D2)</TypeName>",
             "<TypeIdInsteon type=\"integer\">265</TypeIdInsteon>",
             "<LedBrightness type=\"integer\">64</LedBrightness>" })
        EXPECT_TRUE(Contains(replaced->bytes, part)) << part << "\n" << replaced->bytes;
    // And the mirror has it from the server's broadcast.
    EXPECT_TRUE(RunUntil(
        [&] {
            const CDeviceWrapper device = Db().FetchDevice(id);
            return device.GetClass() == 2 && device.GetInsteonAddress() == 0x2A3B4C && device.GetConfigured();
        },
        5s));
    EXPECT_EQ(dialog.ValueForKey("insteonAddress").toString(), "2A.3B.4C");
    dialog.releaseAll();
}

TEST_F(InsteonWizardTest, ADefinedTwoOutletModuleGetsItsCompanionDeviceAndTwoTabs)
{
    DeviceDialogController dialog(0, 0, {}, CCString("Create New Device"));
    bool ran = false;
    alerts.dialogHandler = [&](QDialog& window) {
        auto* wizard = CWindowController::ControllerOf<DeviceDefineInsteonDialogController>(&window);
        if (!wizard)
            return 0;
        ran = true;
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(wizard->addressField(0), Qt::LeftButton);
        QCoreApplication::processEvents();
        for (const char* typed : { "4d", "5e", "22" }) {
            if (QWidget* focused = QApplication::focusWidget())
                QTest::keyClicks(focused, typed);
            QCoreApplication::processEvents();
        }
        QTest::mouseClick(wizard->startButton(), Qt::LeftButton);
        EXPECT_TRUE(RunUntil([&] { return wizard->closeButtonAllowed(); }, 5s));
        QTest::mouseClick(wizard->closeButton(), Qt::LeftButton);
        return window.result();
    };
    const std::size_t from = server->GetPacketCount();
    dialog.setSelectedInterfaceOrPlugin(DeviceDialogController::kInsteonObject);
    ASSERT_TRUE(RunUntil([&] { return ran && !CDialogInsteonDefine::IsRunning(); }, 10s));

    // The server keeps the module as two devices: the companion is added and
    // the dialog shows both outlets.
    EXPECT_EQ(dialog.tabLabels(), (QStringList { "Top", "Bottom" }));
    std::size_t added = 0;
    for (const auto& packet : server->GetPackets("AddDevice"))
        added += packet.index >= from ? 1 : 0;
    EXPECT_EQ(added, 2u) << "the module itself when INSTEON was chosen, then its companion";
    dialog.releaseAll();
}

TEST_F(InsteonWizardTest, AReSyncClosedWhenDoneKeepsWhatTheDeviceReported)
{
    DeviceDialogController* dialog = OpenLamp();
    ASSERT_NE(dialog, nullptr);
    std::vector<int> steps;
    alerts.dialogHandler = [&](QDialog& window) {
        auto* wizard = CWindowController::ControllerOf<DeviceSyncInsteonDialogController>(&window);
        EXPECT_NE(wizard, nullptr);
        if (!wizard)
            return 0;
        EXPECT_EQ(wizard->staticDevAddress(), "1A.2B.3C");
        const CObservation watch = wizard->Observe(
            "currentStateIndex", [&](const std::string&) { steps.push_back(wizard->currentStateIndex()); });
        QTest::mouseClick(wizard->startButton(), Qt::LeftButton);
        EXPECT_TRUE(RunUntil([&] { return wizard->closeButtonAllowed(); }, 5s));
        QTest::mouseClick(wizard->closeButton(), Qt::LeftButton);
        return window.result();
    };
    const std::size_t from = server->GetPacketCount();
    dialog->doInsteonSyncDialog();
    EXPECT_EQ(steps, (std::vector<int> { 1, 2, 3, 4, 5 }));
    const auto start = Sent("InsteonStartSync", from);
    ASSERT_EQ(start.size(), 1u);
    for (const char* part : { "<SyncMode type=\"string\">ReSync</SyncMode>",
             "<InsteonLinkDevName type=\"string\">Living Room Lamp</InsteonLinkDevName>",
             "<InsteonLinkAddress type=\"integer\">1715004</InsteonLinkAddress>" })
        EXPECT_TRUE(Contains(start[0].bytes, part)) << part << "\n" << start[0].bytes;
    const auto replaced = Sent("ReplaceDevice", from);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_TRUE(Contains(replaced[0].bytes, "<LedBrightness type=\"integer\">64</LedBrightness>"))
        << replaced[0].bytes;
    dialog->releaseAll();
}

namespace {

// The define wizard puts the interface in linking mode; the re-sync wizard does not.
struct SWizardCase
{
    const char* name;
    bool define;
};
const SWizardCase kBothWizards[] = { { "define", true }, { "re-sync", false } };

} // namespace

TEST_F(InsteonWizardTest, CancelStopsTheSyncAndTheLinkingModeAndTakesNothing)
{
    SilenceSync();
    for (const SWizardCase& c : kBothWizards) {
        SCOPED_TRACE(c.name);
        DeviceDialogController* dialog = OpenLamp();
        ASSERT_NE(dialog, nullptr);
        const std::uint64_t lamp = DeviceId(kLamp);
        const CXmlDict before = Db().FetchDevice(lamp).GetProperties();
        bool ran = false;
        alerts.dialogHandler = [&](QDialog& window) {
            auto* wizard = CWindowController::ControllerOf<CInsteonWizardController>(&window);
            EXPECT_NE(wizard, nullptr);
            if (!wizard)
                return 0;
            ran = true;
            EXPECT_EQ(wizard->deviceId(), lamp);
            EXPECT_EQ(kit_test::InaccessibleControls(&window), std::vector<std::string> {});
            QTest::mouseClick(wizard->startButton(), Qt::LeftButton);
            Broadcast("InsteonSyncStateChanged", SyncState(2, kLamp));
            CXmlDict initialized("Data");
            initialized["LedBrightness"].SetLong(7);
            Broadcast("InsteonDeviceInitialized", CXmlContainer(initialized));
            Broadcast("InsteonSyncStateChanged", SyncState(4, kLamp));
            EXPECT_TRUE(RunUntil([&] { return wizard->currentStateIndex() == 3; }, 5s));
            QTest::mouseClick(wizard->cancelButton(), Qt::LeftButton);
            return window.result();
        };
        const std::size_t from = server->GetPacketCount();
        QPushButton* button = dialog->window()->findChild<QPushButton*>(
            c.define ? "insteonDefineButton" : "insteonSyncButton");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->click();
        EXPECT_TRUE(ran);

        const auto stopSync = Sent("InsteonStopSync", from);
        ASSERT_EQ(stopSync.size(), 1u);
        EXPECT_TRUE(Contains(stopSync[0].bytes, "Interactive")) << stopSync[0].bytes;
        const auto stopLinking = Sent("InsteonStopLinkingMode", from);
        ASSERT_EQ(stopLinking.size(), c.define ? 1u : 0u);
        if (c.define) {
            EXPECT_LT(stopSync[0].index, stopLinking[0].index);
        }
        // The wizard answered no: the device keeps what the server has.
        EXPECT_TRUE(Sent("ReplaceDevice", from).empty());
        EXPECT_EQ(CXmlContainer(dialog->CurElem()->GetProperties()), CXmlContainer(before));
        dialog->releaseAll();
        FlushReleasedControllers();
    }
}

TEST_F(InsteonWizardTest, BroadcastsBeforeStartOrForAnotherDeviceAreIgnored)
{
    SilenceSync();
    DeviceDialogController* dialog = OpenLamp();
    ASSERT_NE(dialog, nullptr);
    std::vector<int> steps;
    alerts.dialogHandler = [&](QDialog& window) {
        auto* wizard = CWindowController::ControllerOf<DeviceDefineInsteonDialogController>(&window);
        EXPECT_NE(wizard, nullptr);
        if (!wizard)
            return 0;
        const CObservation watch = wizard->Observe(
            "currentStateIndex", [&](const std::string&) { steps.push_back(wizard->currentStateIndex()); });
        // Before Start: only the address a set button sends is taken.
        CXmlDict initialized("Data");
        initialized["LedBrightness"].SetLong(7);
        Broadcast("InsteonSyncStateChanged", SyncState(1, kLamp));
        Broadcast("InsteonEnrollmentIdRequestReply", CXmlContainer(IdReply(0x1A2B3C, "1")));
        Broadcast("InsteonDeviceInitialized", CXmlContainer(initialized));
        Broadcast("InsteonEnrollmentAddressReceived",
            CXmlContainer(kXmlInteger, CCString("Data"), CCString("1715005")));
        EXPECT_TRUE(RunUntil([&] { return wizard->staticDevAddress() == "1A.2B.3D"; }, 5s));
        EXPECT_EQ(wizard->currentStateIndex(), 0);
        EXPECT_EQ(wizard->staticDevType(), "LampLinc");

        // After Start: another device's states are not this wizard's, nor is
        // an address sent now.
        QTest::mouseClick(wizard->startButton(), Qt::LeftButton);
        EXPECT_FALSE(wizard->startButton()->isEnabled());
        Broadcast("InsteonSyncStateChanged", SyncState(2, "Kitchen Pendants"));
        Broadcast("InsteonSyncStateChanged", SyncState(10, ""));
        Broadcast(
            "InsteonEnrollmentAddressReceived", CXmlContainer(kXmlInteger, CCString("Data"), CCString("42")));
        Broadcast("InsteonSyncStateChanged", SyncState(1, kLamp));
        EXPECT_TRUE(RunUntil([&] { return wizard->currentStateIndex() == 1; }, 5s));
        EXPECT_EQ(wizard->staticDevAddress(), "1A.2B.3D");
        QTest::mouseClick(wizard->cancelButton(), Qt::LeftButton);
        return window.result();
    };
    dialog->doInsteonDefineDialog();
    EXPECT_EQ(steps, (std::vector<int> { 1 }));
    dialog->releaseAll();
}

TEST_F(InsteonWizardTest, AnIdReplyInTheWrongStepOrWithABadClassIsIgnoredAndLogged)
{
    SilenceSync();
    constexpr std::uint64_t kAddress = 0x1A2B3C;
    struct SCase
    {
        const char* name;
        std::vector<int> states; // sent for the device after Start; empty: no Start
        std::uint64_t address;
        const char* deviceClass;
        bool taken;
    };
    const SCase cases[] = {
        { "linked, then the ID", { 1, 2 }, kAddress, "1", true },
        { "right after linking", { 1 }, kAddress, "9", true },
        { "before Start", {}, kAddress, "1", false },
        { "while initialising", { 1, 2, 4 }, kAddress, "1", false },
        { "when done", { 1, 2, 4, 7, 10 }, kAddress, "1", false },
        { "after a failure", { 1, 2, 8 }, kAddress, "1", false },
        { "class 10", { 1, 2 }, kAddress, "10", false },
        { "class -1", { 1, 2 }, kAddress, "-1", false },
        { "class not a number", { 1, 2 }, kAddress, "relay", false },
        { "no class", { 1, 2 }, kAddress, nullptr, false },
        { "another address", { 1, 2 }, 0x1A2B3D, "1", false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceWrapper device(kDeviceClass_Dimmer, kDeviceProtocol_Insteon, CCString("Test Module"));
        device.SetInsteonAddress(kAddress);
        device.SetTypeName(CCString("LampLinc"));
        CRecordingLogSink log;
        {
            StLogSinkOverride logging(&log);
            DeviceDefineInsteonDialogController wizard(device, CCString());
            if (!c.states.empty())
                wizard.startLinkHit();
            for (const int state : c.states)
                wizard.handleSyncStateChange(static_cast<std::uint16_t>(state), CCString("Test Module"));
            wizard.handleEnrollmentIdRequestReply(CXmlContainer(IdReply(c.address, c.deviceClass)));
            EXPECT_EQ(wizard.staticDevType(), c.taken ? "ApplianceLinc Relay" : "LampLinc");
            wizard.releaseAll();
            alerts.AnswerSheet(1);
        }
        EXPECT_EQ(device.GetClass(), c.taken ? std::atoi(c.deviceClass) : kDeviceClass_Dimmer);
        EXPECT_EQ(device.GetVersionByte(), c.taken ? 0x38 : 0);
        bool logged = false;
        for (const std::string& line : log.Lines())
            logged = logged || Contains(line, "InsteonEnrollmentIdRequestReply ignored");
        EXPECT_EQ(logged, !c.taken);
    }
}

TEST_F(InsteonWizardTest, AFailureStateReturnsToStepZeroWithItsAlert)
{
    SilenceSync();
    struct SCase
    {
        bool define;
        int state;
        const char* message;
    };
    for (const SCase c : { SCase { true, 8, "The INSTEON device could not be linked." },
             SCase { true, 9, "This device needs an interface that sends extended messages." },
             SCase { false, 8, "The INSTEON device could not be linked." } }) {
        SCOPED_TRACE(std::string(c.define ? "define " : "re-sync ") + std::to_string(c.state));
        CDeviceWrapper device(kDeviceClass_Dimmer, kDeviceProtocol_Insteon, CCString("Test Module"));
        device.SetInsteonAddress(0x1A2B3C);
        device.SetVersionByte(0x41);
        const std::size_t from = server->GetPacketCount();
        std::unique_ptr<CInsteonWizardController> wizard;
        if (c.define)
            wizard = std::make_unique<DeviceDefineInsteonDialogController>(device, CCString());
        else
            wizard = std::make_unique<DeviceSyncInsteonDialogController>(device, CCString());
        alerts.Clear();
        wizard->startLinkHit();
        wizard->handleSyncStateChange(2, CCString("Test Module"));
        wizard->handleSyncStateChange(static_cast<std::uint16_t>(c.state), CCString("Test Module"));
        EXPECT_EQ(wizard->currentStateIndex(), 0);
        EXPECT_TRUE(wizard->startButtonAllowed());
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, c.message);
        EXPECT_TRUE(alerts.Alerts()[0].sheet);
        // Learn More would open a browser: the other button does nothing.
        EXPECT_TRUE(alerts.AnswerSheet(1));
        // The define wizard puts the interface back in linking mode.
        EXPECT_EQ(Sent("InsteonStartLinkingMode", from).size(), c.define ? 2u : 0u);
        wizard->releaseAll();
    }
}

TEST_F(InsteonWizardTest, TheSyncAllPromptAnswersYesOnlyWhenASyncStarts)
{
    struct SCase
    {
        const char* button;
        bool started;
        const char* sent; // nullptr: nothing
    };
    const SCase cases[] = {
        { "close", false, nullptr },
        { "syncChanges", true,
            "<InitializeDeviceFirst type=\"bool\">false</InitializeDeviceFirst><SyncMode "
            "type=\"string\">SyncChanges</SyncMode>" },
        { "syncAll", true,
            "<InitializeDeviceFirst type=\"bool\">true</InitializeDeviceFirst><SyncMode "
            "type=\"string\">SyncAll</SyncMode>" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.button);
        QString shown;
        alerts.dialogHandler = [&](QDialog& window) {
            shown = window.objectName();
            EXPECT_EQ(kit_test::InaccessibleControls(&window), std::vector<std::string> {});
            auto* button = window.findChild<QPushButton*>(QString::fromLatin1(c.button));
            EXPECT_NE(button, nullptr);
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            return window.result();
        };
        const std::size_t from = server->GetPacketCount();
        EXPECT_EQ(DeviceSyncAllInsteonDialogController::runDialogModalFor(true, false, false), c.started);
        EXPECT_EQ(shown, "userWindow");
        const auto sent = Sent("InsteonStartSync", from);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_TRUE(Contains(sent[0].bytes, c.sent)) << sent[0].bytes;
        }
    }

    // Which of its windows shows; the shell's prompt is the same dialog.
    struct SVariant
    {
        bool powerLinc;
        bool device;
        const char* window;
    };
    for (const SVariant v : { SVariant { true, true, "powerLincChangedWindow" },
             SVariant { false, true, "deviceChangedWindow" }, SVariant { false, false, "userWindow" } }) {
        QString shown;
        alerts.dialogHandler = [&](QDialog& window) {
            shown = window.objectName();
            return 0;
        };
        Shell().RunSyncAllInsteonDialog(v.powerLinc, v.device);
        EXPECT_EQ(shown, v.window);
    }
}

TEST_F(InsteonWizardTest, AWizardWhoseConnectionGoesClosesWithoutWriting)
{
    SilenceSync();
    DeviceDialogController* dialog = OpenLamp();
    ASSERT_NE(dialog, nullptr);
    QPointer<QObject> dialogAlive(dialog);
    std::size_t closedAt = 0;
    alerts.dialogHandler = [&](QDialog& window) {
        auto* wizard = CWindowController::ControllerOf<DeviceDefineInsteonDialogController>(&window);
        EXPECT_NE(wizard, nullptr);
        if (!wizard)
            return 0;
        QTest::mouseClick(wizard->startButton(), Qt::LeftButton);
        Broadcast("InsteonSyncStateChanged", SyncState(10, kLamp));
        EXPECT_TRUE(RunUntil([&] { return wizard->closeButtonAllowed(); }, 5s));
        closedAt = server->GetPacketCount();
        server->CloseConnection();
        EXPECT_TRUE(RunUntil([&] { return wizard->IsReleased(); }, 5s));
        return window.result();
    };
    dialog->doInsteonDefineDialog();
    ASSERT_NE(closedAt, 0u);
    EXPECT_FALSE(CDialogInsteonDefine::IsRunning());
    // The client connects again; nothing of the wizard reaches the server.
    const std::size_t synced = server->CountPackets("ClientConnectComplete");
    CQtConnStatusWindow::ReconnectWithSavedSettings();
    ASSERT_TRUE(RunUntil(
        [&] { return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced; }));
    for (const char* name : { "ReplaceDevice", "AddDevice", "InsteonStopSync", "InsteonStopLinkingMode" })
        EXPECT_TRUE(Sent(name, closedAt).empty()) << name;
    FlushReleasedControllers();
    EXPECT_TRUE(dialogAlive.isNull());
}

// The server switches its database under a wizard: the wizard closes as when
// the connection ends, but the server still listens, so the define wizard's
// linking mode is stopped there, once; the re-sync wizard started none.
TEST_F(InsteonWizardTest, ASwitchedDatabaseStopsTheWizardsLinkingModeOnce)
{
    SilenceSync();
    for (const SWizardCase& c : kBothWizards) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RunUntil([] { return CAppCore::IsAppEnabled(); }));
        DeviceDialogController* dialog = OpenLamp();
        ASSERT_NE(dialog, nullptr);
        std::size_t switchedAt = 0;
        alerts.dialogHandler = [&](QDialog& window) {
            auto* wizard = CWindowController::ControllerOf<CInsteonWizardController>(&window);
            EXPECT_NE(wizard, nullptr);
            if (!wizard)
                return 0;
            if (c.define) {
                EXPECT_TRUE(server->WaitForPacket("InsteonStartLinkingMode", 5s));
            }
            switchedAt = server->GetPacketCount();
            Broadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
            EXPECT_TRUE(RunUntil([&] { return wizard->IsReleased(); }, 5s));
            return window.result();
        };
        if (c.define)
            dialog->doInsteonDefineDialog();
        else
            dialog->doInsteonSyncDialog();
        ASSERT_NE(switchedAt, 0u);
        ASSERT_TRUE(RunUntil([] { return CAppCore::IsAppEnabled(); }));
        if (c.define) {
            EXPECT_TRUE(server->WaitForPacket("InsteonStopLinkingMode", 5s, switchedAt));
        }
        EXPECT_EQ(Sent("InsteonStopLinkingMode", switchedAt).size(), c.define ? 1u : 0u);
        alerts.dialogHandler = {};
        FlushReleasedControllers();
    }
}

// The address fields move on by themselves after two digits; a Tab typed
// right after that move (out of habit) stays in the field it reached, and
// any other key first makes a later Tab move on again.
TEST_F(InsteonWizardTest, ATabRightAfterTheAutomaticMoveStaysInTheField)
{
    CDeviceWrapper device = Db().FetchDevice(DeviceId(kLamp));
    DeviceDefineInsteonDialogController wizard(device, CCString("Define"));
    QWidget& window = *wizard.window();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(wizard.addressField(0), Qt::LeftButton);
    QCoreApplication::processEvents();
    const auto type = [](const char* keys) {
        if (QWidget* focused = QApplication::focusWidget())
            QTest::keyClicks(focused, keys);
        QCoreApplication::processEvents();
    };
    const auto tab = [] {
        if (QWidget* focused = QApplication::focusWidget())
            QTest::keyClick(focused, Qt::Key_Tab);
        QCoreApplication::processEvents();
    };
    type("1a");
    tab();
    type("2b");
    tab();
    type("99");
    EXPECT_EQ(wizard.staticDevAddress(), "1A.2B.99");
    EXPECT_TRUE(wizard.addressField(2)->hasFocus());
    // A third digit is past the field's format: refused quietly.
    type("5");
    EXPECT_EQ(wizard.addressField(2)->text(), "99");
    EXPECT_TRUE(alerts.Alerts().empty());

    // Back in the first field, a digit typed and then Tab moves on as usual.
    QTest::mouseClick(wizard.addressField(0), Qt::LeftButton);
    QCoreApplication::processEvents();
    type("7");
    tab();
    EXPECT_TRUE(wizard.addressField(1)->hasFocus());
    wizard.releaseAll();
}

// A re-sync whose save the server refuses is told with the server's text,
// keeps what the device reported, and offers to apply it again: Apply Again
// saves it; Not Now leaves it unsaved in the window.
TEST_F(InsteonWizardTest, AReSyncWhoseSaveFailsIsToldAndOfferedAgain)
{
    for (const int answer : { 0, 1 }) {
        SCOPED_TRACE(answer);
        DeviceDialogController* dialog = OpenLamp();
        ASSERT_NE(dialog, nullptr);
        alerts.dialogHandler = RunReSyncToItsEnd;
        server->ScriptReplyOnce("ReplaceDevice", CFakeReply::Error("ServerError", "database is read-only"));
        alerts.Clear();
        alerts.ScriptAnswers({ answer });
        const std::size_t from = server->GetPacketCount();
        dialog->doInsteonSyncDialog();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, "The device's new settings could not be saved.");
        EXPECT_TRUE(Contains(alerts.Alerts()[0].information, "database is read-only"));
        EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Apply Again", "Not Now" }));
        EXPECT_EQ(Sent("ReplaceDevice", from).size(), answer == 0 ? 2u : 1u);
        // The window keeps what the device reported.
        EXPECT_EQ(dialog->CurElem()->GetProperties().Get("LedBrightness").GetLong(), 64);
        dialog->releaseAll();
        FlushReleasedControllers();
    }
}

namespace {

// Dialogs driven as the scripted service drives them, alerts as the real
// message boxes.
class CRealAlertBoxes : public CScriptedAlertService
{
public:
    int RunAlert(const SAlert& alert) override
    {
        ++asked;
        return mBoxes.RunAlert(alert);
    }
    int asked = 0;

private:
    CMessageBoxAlertService mBoxes;
};

} // namespace

// Escape, and the box's close button, answer "Not Now": with a server that
// keeps refusing, each would otherwise write again.
TEST_F(InsteonWizardTest, EscapeOrTheCloseButtonInTheApplyAgainQuestionIsNotNow)
{
    server->ScriptReply("ReplaceDevice", CFakeReply::Error("ServerError", "database is read-only"));
    for (const bool closeButton : { false, true }) {
        SCOPED_TRACE(closeButton ? "the close button" : "Escape");
        DeviceDialogController* dialog = OpenLamp();
        ASSERT_NE(dialog, nullptr);
        CRealAlertBoxes boxes;
        boxes.dialogHandler = RunReSyncToItsEnd;
        // Three times, the way the user would; a fourth question gets "Not Now".
        int ended = 0;
        QTimer ender;
        ender.setInterval(5);
        QObject::connect(&ender, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                if (ended++ < 3) {
                    if (closeButton)
                        box->close();
                    else
                        QTest::keyClick(box, Qt::Key_Escape);
                } else {
                    for (QAbstractButton* button : box->buttons())
                        if (button->text() == QStringLiteral("Not Now"))
                            button->click();
                }
                return;
            }
        });
        ender.start();
        const std::size_t from = server->GetPacketCount();
        dialog->doInsteonSyncDialog();
        ender.stop();
        EXPECT_EQ(boxes.asked, 1);
        EXPECT_EQ(Sent("ReplaceDevice", from).size(), 1u);
        dialog->releaseAll();
        FlushReleasedControllers();
    }
}

namespace {

// A server heard often, and a client that soon stops waiting for a silent one.
class InsteonWizardCutOffTest : public InsteonWizardTest
{
protected:
    void Tune(fakeserver::CFakeServerConfig& config, CAppCoreOptions& options) override
    {
        config.heartbeatInterval = 50ms;
        options.clientMgr.heartbeatTimeoutMs = 1000;
    }
};

} // namespace

// A re-sync's save cut off by the lost connection is not offered again (the
// connection-status window tells the loss); nor is one whose window went
// while it waited (its close box is served meanwhile).
TEST_F(InsteonWizardCutOffTest, ASaveCutOffOrLeftByItsWindowIsNotOfferedAgain)
{
    enum class ECut { kWindowClosed, kClosed, kSilent };
    const std::pair<ECut, const char*> cuts[] = {
        { ECut::kWindowClosed, "the window closed" },
        { ECut::kClosed, "the connection closed" },
        // Its request stays awaited (the answer may still come): last.
        { ECut::kSilent, "the server silent" },
    };
    for (const auto& [cut, name] : cuts) {
        SCOPED_TRACE(name);
        QPointer<DeviceDialogController> dialog = OpenLamp();
        ASSERT_FALSE(dialog.isNull());
        alerts.dialogHandler = RunReSyncToItsEnd;
        alerts.Clear();
        alerts.ScriptAnswers({ 1, 1, 1 });
        server->ScriptReply("ReplaceDevice",
            cut == ECut::kWindowClosed
                ? CFakeReply::Error("ServerError", "database is read-only").After(300ms)
                : CFakeReply::None());
        const std::size_t from = server->GetPacketCount();
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        // Cut once the save waits (a waiting request serves the loop).
        bool cutDone = false;
        QTimer cutter;
        cutter.setInterval(5);
        QObject::connect(&cutter, &QTimer::timeout, [&] {
            if (cutDone || !server->WaitForPacket("ReplaceDevice", 0ms, from))
                return;
            cutDone = true;
            if (cut == ECut::kClosed)
                server->CloseConnection();
            else if (cut == ECut::kSilent)
                server->StopHeartbeats();
            else if (dialog)
                dialog->window()->close();
        });
        cutter.start();
        dialog->doInsteonSyncDialog();
        cutter.stop();
        EXPECT_TRUE(cutDone);
        for (const auto& alert : alerts.Alerts())
            EXPECT_EQ(std::count(alert.buttons.begin(), alert.buttons.end(), "Apply Again"), 0)
                << alert.information;
        server->ClearScript("ReplaceDevice");
        if (cut == ECut::kClosed) {
            // The save is told of the loss before the client has handled it.
            ASSERT_TRUE(RunUntil([&] { return app->GetEdge()->GetMainWindow() == nullptr; }));
            CQtConnStatusWindow::ReconnectWithSavedSettings();
            ASSERT_TRUE(RunUntil([&] {
                return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
            }));
        } else if (cut == ECut::kSilent) {
            server->StartHeartbeats();
            ASSERT_TRUE(RunUntil([&] { return CAppCore::IsConnected(); }, 5s));
        } else {
            EXPECT_TRUE(dialog.isNull() || dialog->IsReleased());
        }
        EXPECT_EQ(Sent("ReplaceDevice", from).size(), 1u);
        if (dialog && !dialog->IsReleased())
            dialog->releaseAll();
        FlushReleasedControllers();
    }
}
