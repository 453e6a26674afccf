// The device dialog against the test server, driven offscreen: every change
// reads the server's copy first and goes back at once; the name rule; the
// category switch with its set-aside copies; the X10 module definition on a
// copy; the openers; and the window's end with its connection.

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "platform/StringBridge.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/devices/DeviceX10OptionsDialogController.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/PluginListsUpdated.h"
#include "ui/shell/WindowOpeners.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using fakeserver::CFakeReply;
using ui_test::RunUntil;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

constexpr std::uint64_t kHallLamp = 1001; // INSTEON, group 7
constexpr std::uint64_t kPorchLight = 1002; // X10 appliance module at A1
constexpr std::uint64_t kHallLampBottom = 1009; // the hall lamp's group

class DeviceDialogTest : public ui_test::DatabaseUiFixture
{
protected:
    void SetUp() override
    {
        DatabaseUiFixture::SetUp();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        app_test::WriteRemoteSettings(StartServer(config));
        // The hall lamp's module holds a second device.
        CXmlDict bottom("Device");
        bottom["ID"].SetULong(kHallLampBottom);
        bottom["Name"].SetString("Hall Lamp - Bottom");
        bottom["Class"].SetLong(1);
        bottom["Protocol"].SetLong(1);
        bottom["GroupID"].SetULong(7);
        bottom["TypeName"].SetString("LampLinc");
        bottom["TypeNameSub"].SetString("Bottom & Side");
        server->AddElement("Device", CXmlContainer(bottom));
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    void TearDown() override
    {
        FlushReleasedControllers();
        DatabaseUiFixture::TearDown();
    }

    static CDatabaseClient& Db() { return *CDatabaseClient::GetCurrent(); }
    static DeviceDialogController* DialogOf(std::uint64_t key)
    {
        return FindWindowControllerOf<DeviceDialogController>(
            CCString("DeviceDialog"), CCString(std::to_string(key).c_str()));
    }
    DeviceDialogController* Open(std::uint64_t id)
    {
        EXPECT_TRUE(DeviceDialogController::openDialogFor(id, CCString("Edit Device")));
        return DialogOf(id == kHallLamp ? 7 : id);
    }
    // How many packets of the name arrived from the mark on, once a marker
    // request has made its round (so nothing is still on its way).
    std::size_t Sent(const std::string& name, std::size_t from)
    {
        Db().FetchDevice(kPorchLight);
        std::size_t count = 0;
        for (const auto& packet : server->GetPackets())
            count += packet.index >= from && packet.name == name;
        return count;
    }
    std::string LastBytes(const std::string& name, std::size_t from)
    {
        const auto packet = server->WaitForPacket(name, 5s, from);
        return packet ? packet->bytes : std::string("<nothing received>");
    }
    static bool Contains(const std::string& bytes, const std::string& part)
    {
        return bytes.find(part) != std::string::npos;
    }
};

TEST_F(DeviceDialogTest, ANewX10DeviceIsAddedWithTheFirstTypeAndAFreeAddressAndClosingUnchosenSendsNothing)
{
    {
        DeviceDialogController dialog(0, 0, {}, CCString("Create New Device"));
        const std::size_t from = server->GetPacketCount();
        EXPECT_EQ(dialog.deviceNameMain(), "New Device");
        EXPECT_EQ(dialog.deviceCategoryTabIndex(), "998");
        dialog.closeHit();
        EXPECT_TRUE(dialog.IsReleased());
        EXPECT_EQ(Sent("AddDevice", from) + Sent("ReplaceDevice", from), 0u);
    }

    DeviceDialogController dialog(0, 0, {}, CCString("Create New Device"));
    const std::size_t from = server->GetPacketCount();
    // A name typed before the category is chosen is the added device's.
    dialog.setDeviceNameMain(CCString("Patio Lamp"));
    dialog.setSelectedInterfaceOrPlugin(DeviceDialogController::kX10Object);
    const std::string added = LastBytes("AddDevice", from);
    EXPECT_TRUE(Contains(added, "<TypeName type=\"string\">Appliance Module</TypeName>")) << added;
    // A1 is the porch light's: the next free address is A2 (house 6, unit 14).
    EXPECT_TRUE(Contains(added, "<Address type=\"integer\">110</Address>")) << added;
    EXPECT_TRUE(Contains(added, "<Protocol type=\"integer\">0</Protocol>")) << added;
    EXPECT_TRUE(Contains(added, "<Name type=\"string\">Patio Lamp</Name>")) << added;
    ASSERT_TRUE(RunUntil([] { return Db().DeviceNameExists(CCString("Patio Lamp")); }, 5s));
    EXPECT_EQ(dialog.elemIdList(), std::vector<std::uint64_t> { dialog.CurElem()->GID() });
    EXPECT_EQ(DialogOf(dialog.CurElem()->GID()), &dialog) << "Edit Device finds the window";
    EXPECT_EQ(dialog.deviceCategoryTabIndex(), "0");
    EXPECT_EQ(dialog.deviceHouseCodeTag(), 6);
    EXPECT_EQ(dialog.deviceDeviceCodeTag(), 14);
    EXPECT_EQ(dialog.tabLabels(), QStringList { "Settings" });
    EXPECT_EQ(dialog.categoryPopUp()->findText("- select device type -"), -1);
    EXPECT_TRUE(alerts.Alerts().empty());
    dialog.releaseAll();
}

TEST_F(DeviceDialogTest, ARefusedNameGivesOneAlertSendsNothingAndPutsTheOldNameBack)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    for (const char* refused : { "Hall Lamp", "", "PowerLinc Interface" }) {
        alerts.Clear();
        const std::size_t from = server->GetPacketCount();
        dialog->nameField()->setText(QString::fromUtf8(refused));
        dialog->setDeviceNameMain(CCString(refused));
        // A second delivery while the alert is up adds no alert.
        dialog->setDeviceNameMain(CCString(refused));
        EXPECT_EQ(alerts.Messages(), std::vector<std::string> { "Another device already has this name." })
            << refused;
        EXPECT_EQ(Sent("ReplaceDevice", from), 0u) << refused;
        EXPECT_TRUE(RunUntil([&] { return dialog->nameField()->text() == "Porch Light"; }, 2s)) << refused;
        EXPECT_TRUE(alerts.AnswerSheet(0));
        EXPECT_FALSE(dialog->isShowingNameAlert());
    }
    // A free name typed and ended with Return goes out, and the window stays.
    const std::size_t from = server->GetPacketCount();
    dialog->showWindow();
    dialog->nameField()->setFocus();
    dialog->nameField()->selectAll();
    QTest::keyClicks(dialog->nameField(), "Front Porch");
    // A late refresh (the refused names' put-back) leaves the typing alone.
    dialog->NotifyChanged("deviceNameMain");
    EXPECT_EQ(dialog->nameField()->text(), "Front Porch");
    // Typing alone asks the server nothing (the count holds Sent's own read).
    EXPECT_EQ(Sent("GetDevice", from), 1u);
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_FALSE(dialog->IsReleased());
    EXPECT_TRUE(Contains(LastBytes("ReplaceDevice", from), "<Name type=\"string\">Front Porch</Name>"));
    EXPECT_TRUE(RunUntil([] { return Db().DeviceNameExists(CCString("Front Porch")); }, 5s));
}

TEST_F(DeviceDialogTest, AChangeReadsTheDeviceFirstSoAnotherClientsRenameIsKept)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    CXmlDict renamed = server->GetList("Device")[1].GetDict();
    renamed["Name"].SetString("Front Porch");
    server->ReplaceElement("Device", renamed);

    const std::size_t from = server->GetPacketCount();
    dialog->descriptionField()->setText(QStringLiteral("By the door"));
    dialog->CommitEditing();
    const std::string bytes = LastBytes("ReplaceDevice", from);
    EXPECT_TRUE(Contains(bytes, "<Name type=\"string\">Front Porch</Name>")) << bytes;
    EXPECT_TRUE(Contains(bytes, "<Description type=\"string\">By the door</Description>")) << bytes;
    EXPECT_EQ(dialog->nameField()->text(), "Front Porch");
}

TEST_F(DeviceDialogTest, ARequestThatFailsAbortsTheChangeWithAnAlertAndSendsNothing)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    struct SCase
    {
        const char* failing;
        std::function<void()> change;
    };
    const SCase cases[] = {
        { "GetDevice", [&] { dialog->setEnableComm(false); } },
        { "GetDevice", [&] { dialog->setDeviceDescription(CCString("stale")); } },
        { "GetDevice", [&] { dialog->setDeviceDeviceCodeTag(14); } },
        { "GetDevice", [&] { dialog->setDeviceTypeStr(CCString("Lamp Module")); } },
        // The module type's flags: the name is not taken without them.
        { "CalcX10FlagsFromX10TypeName", [&] { dialog->setDeviceTypeStr(CCString("Lamp Module")); } },
    };
    const std::int32_t classBefore = dialog->CurElem()->GetClass();
    for (const SCase& c : cases) {
        alerts.Clear();
        server->ScriptReply(c.failing, CFakeReply::Error("ElementNotFoundError", "not now"));
        const std::size_t from = server->GetPacketCount();
        c.change();
        server->ClearScript(c.failing);
        EXPECT_EQ(alerts.Alerts().size(), 1u) << c.failing;
        EXPECT_EQ(Sent("ReplaceDevice", from), 0u) << c.failing;
        EXPECT_TRUE(dialog->enableComm()) << c.failing;
        EXPECT_EQ(dialog->deviceDeviceCodeTag(), 6) << c.failing;
        EXPECT_EQ(dialog->deviceTypeStr(), "Appliance Module") << c.failing;
        EXPECT_EQ(dialog->CurElem()->GetClass(), classBefore) << c.failing;
    }
}

TEST_F(DeviceDialogTest, AnAddressOutOfRangeIsRefusedBeforeAnythingIsReadOrSent)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    const std::size_t from = server->GetPacketCount();
    dialog->setDeviceHouseCodeTag(254); // "All": no single device's
    dialog->setDeviceDeviceCodeTag(16);
    EXPECT_EQ(alerts.Alerts().size(), 2u);
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
    EXPECT_EQ(dialog->deviceHouseCodeTag(), 6);
    EXPECT_EQ(dialog->deviceDeviceCodeTag(), 6);
}

TEST_F(DeviceDialogTest, ClosingAsksForTheStatusOnlyAfterAPushToAModuleThatAnswersIt)
{
    struct SCase
    {
        const char* type;
        bool pushed;
        std::size_t requests;
    };
    const SCase cases[] = {
        { "Wall Switch (preset dim)", true, 1 }, { "Wall Switch (preset dim)", false, 0 },
        { "Lamp Module", true, 0 }, // answers no status requests
    };
    for (const SCase& c : cases) {
        DeviceDialogController* dialog = Open(kPorchLight);
        ASSERT_NE(dialog, nullptr);
        dialog->setDeviceTypeStr(CCString(c.type));
        if (c.pushed)
            dialog->SetNeedStatusUpdate();
        const std::size_t from = server->GetPacketCount();
        dialog->closeHit();
        EXPECT_EQ(Sent("SendStatusRequest", from), c.requests) << c.type << " " << c.pushed;
        EXPECT_EQ(DialogOf(kPorchLight), nullptr);
        FlushReleasedControllers();
    }
}

TEST_F(DeviceDialogTest, ARefusedCategorySwitchRestoresThePreviousCopyAndSwitchingBackRestoresTheX10Settings)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->setDeviceTypeStr(CCString("Lamp Module"));

    server->ScriptReply("ReplaceDevice", CFakeReply::Error("InvalidParameterError", "refused"));
    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kInsteonObject);
    server->ClearScript("ReplaceDevice");
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(dialog->selectedInterfaceOrPlugin(), DeviceDialogController::kX10Object);
    EXPECT_EQ(dialog->deviceCategoryTabIndex(), "0");
    EXPECT_EQ(dialog->CurElem()->GetProtocol(), 0);
    EXPECT_EQ(dialog->deviceTypeStr(), "Lamp Module");

    // Choosing the current category sends nothing.
    std::size_t from = server->GetPacketCount();
    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kX10Object);
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);

    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kInsteonObject);
    EXPECT_EQ(dialog->CurElem()->GetProtocol(), 1);
    EXPECT_EQ(dialog->deviceCategoryTabIndex(), "1");
    dialog->setDeviceNameMain(CCString("Porch Lantern"));
    from = server->GetPacketCount();
    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kX10Object);
    const std::string bytes = LastBytes("ReplaceDevice", from);
    EXPECT_TRUE(Contains(bytes, "<TypeName type=\"string\">Lamp Module</TypeName>")) << bytes;
    EXPECT_TRUE(Contains(bytes, "<Address type=\"integer\">102</Address>")) << bytes;
    EXPECT_TRUE(Contains(bytes, "<Name type=\"string\">Porch Lantern</Name>")) << bytes;
    EXPECT_EQ(dialog->CurElem()->GID(), kPorchLight);
}

TEST_F(DeviceDialogTest, APluginDeviceShowsItsPluginAndTypeAndARefusedTypeSwitchChangesNothing)
{
    constexpr std::uint64_t kWeatherStation = 1003;
    DeviceDialogController* dialog = Open(kWeatherStation);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->deviceCategoryTabIndex(), "999");
    EXPECT_EQ(dialog->categoryPopUp()->currentText(), "Weather Station");
    EXPECT_EQ(dialog->currentPluginDeviceType(), "station");

    server->ScriptReply("ReplaceDevice", CFakeReply::Error("InvalidParameterError", "refused"));
    dialog->setCurrentPluginDeviceType(QString());
    server->ClearScript("ReplaceDevice");
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(dialog->currentPluginDeviceType(), "station");
    EXPECT_EQ(dialog->CurElem()->GetTypeIdPlugin(), "station");

    // A lists update of its own plugin looks the type up again; another
    // plugin's changes nothing, and neither changes or sends the device.
    int told = 0;
    CObservation watch = dialog->Observe("currentPluginDeviceType", [&](const std::string&) { ++told; });
    const std::size_t from = server->GetPacketCount();
    NotifyPluginListsUpdated(CCString("com.example.another"));
    EXPECT_EQ(told, 0);
    NotifyPluginListsUpdated(FromQString(dialog->ValueForKey("currentPlugin").toString()));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(dialog->currentPluginDeviceType(), "station");
    EXPECT_EQ(dialog->CurElem()->GetTypeIdPlugin(), "station");
    EXPECT_EQ(server->GetPacketCount(), from);
}

TEST_F(DeviceDialogTest, AGroupShowsItsDevicesAsTabsAndRefusesACategorySwitch)
{
    ASSERT_TRUE(DeviceDialogController::openDialogFor(kHallLampBottom, CCString("Edit Device")));
    DeviceDialogController* dialog = DialogOf(7);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->tabLabels(), (QStringList { "LampLinc", "Bottom & Side" }));
    EXPECT_EQ(dialog->deviceTabs()->tabText(1), "Bottom && Side") << "shown as typed, no shortcut";
    EXPECT_EQ(dialog->selectedElemTabIndex(), 1);
    EXPECT_EQ(dialog->window()->windowTitle(), "Edit Device Group");

    // The other device of the group brings the same window forward on its tab.
    const std::size_t registered = RegisteredWindowCount();
    ASSERT_TRUE(DeviceDialogController::openDialogFor(kHallLamp, CCString("Edit Device")));
    EXPECT_EQ(RegisteredWindowCount(), registered);
    EXPECT_EQ(dialog->selectedElemTabIndex(), 0);
    EXPECT_EQ(dialog->deviceNameMain(), "Hall Lamp");

    const std::size_t from = server->GetPacketCount();
    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kX10Object);
    EXPECT_EQ(alerts.Messages(), std::vector<std::string> { "The type of this device cannot be changed." });
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
    EXPECT_TRUE(RunUntil(
        [&] { return dialog->categoryPopUp()->currentData(kPopUpObjectRole).toString() == "insteon"; }, 2s));
}

TEST_F(DeviceDialogTest, TheModuleDefinitionEditsACopyThatOnlyOkCommits)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->setDeviceTypeStr(CCString("Lamp Module"));
    const std::uint64_t flagsBefore = dialog->CurElem()->GetTypeFlagsX10();
    for (const bool confirm : { false, true }) {
        alerts.dialogHandler = [confirm](QDialog& window) {
            auto* options = CWindowController::ControllerOf<DeviceX10OptionsDialogController>(&window);
            EXPECT_EQ(window.windowTitle(), "Module Definition for \"Porch Light\"");
            EXPECT_EQ(kit_test::InaccessibleControls(&window), std::vector<std::string> {});
            options->setUsesExtendedDimming(true);
            options->setUsesPresetDimming(true);
            options->setUsesNormalDimming(false); // a radio button unchecked does nothing
            options->setDevFlag(0x10, true);
            confirm ? options->okHit() : options->cancelHit();
            return window.result();
        };
        const std::size_t from = server->GetPacketCount();
        dialog->doX10OptionsDialog();
        if (!confirm) {
            EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
            EXPECT_EQ(dialog->CurElem()->GetTypeFlagsX10(), flagsBefore);
            continue;
        }
        const std::string bytes = LastBytes("ReplaceDevice", from);
        EXPECT_TRUE(Contains(bytes, "<TypeFlagsX10 type=\"integer\">1</TypeFlagsX10>")) << bytes;
        EXPECT_EQ(dialog->CurElem()->GetTypeFlagsX10(), 1u);
        EXPECT_NE(dialog->CurElem()->GetTypeFlags2() & 0x10, 0u);
    }
}

TEST_F(DeviceDialogTest, SprinklerZonesOfTheModuleDefinition)
{
    CDeviceWrapper device(kDeviceClass_Device, kDeviceProtocol_X10, CCString("Lawn"));
    DeviceDialogController::updateFlagsFor(&device, CCString("Sprinkler Controller (4 zones)"));
    DeviceX10OptionsDialogController options(device, CCString("Module Definition"));
    EXPECT_EQ(options.selViewIndex(), 1);
    options.setIsSprinkler8Zone(true);
    EXPECT_EQ(device.GetTypeFlags2() & 0x3000, 0x2000u);
    EXPECT_EQ(device.GetProperties().GetULong(CCString("ZoneEnabledFlags")), 255u);
    options.setDisableSprinklerByDc16On(true);
    options.setDisableSprinklerByDc14Off(false);
    EXPECT_EQ(options.isX10SprinklerFlagSet(0x6), true);
    EXPECT_EQ(options.isX10SprinklerFlagSet(0x2), false);

    // A module that is no sprinkler has no sprinkler flags.
    CDeviceWrapper lamp(kDeviceClass_Device, kDeviceProtocol_X10, CCString("Lamp"));
    DeviceDialogController::updateFlagsFor(&lamp, CCString("Lamp Module"));
    DeviceX10OptionsDialogController lampOptions(lamp, CCString("Module Definition"));
    lampOptions.setX10SprinklerFlag(0x1, true);
    EXPECT_FALSE(lampOptions.isX10SprinklerFlagSet(0x1));
    EXPECT_EQ(lampOptions.selViewIndex(), 0);
    options.releaseAll();
    lampOptions.releaseAll();
}

TEST_F(DeviceDialogTest, TheOpenersOpenOneWindowPerDeviceAndTheDialogClosesWithItsConnection)
{
    EXPECT_TRUE(WindowExists(EWindow::kDeviceDialog));
    const std::size_t registered = RegisteredWindowCount();
    OpenEditDeviceDialog(kPorchLight);
    OpenEditDeviceDialog(kPorchLight);
    EXPECT_EQ(RegisteredWindowCount(), registered + 1);
    DeviceDialogController* dialog = DialogOf(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->window()->windowTitle(), "Edit Device \"Porch Light\"");
    EXPECT_EQ(dialog->tabLabels(), QStringList { "Settings" });
    EXPECT_EQ(dialog->deviceCategoryTabIndex(), "0");
    EXPECT_EQ(dialog->x10TypePopUp()->currentText(), "Appliance Module");
    EXPECT_EQ(kit_test::InaccessibleControls(dialog->window()), std::vector<std::string> {});

    const std::size_t from = server->GetPacketCount();
    CAppCore::Disconnect();
    EXPECT_TRUE(RunUntil([] { return DialogOf(kPorchLight) == nullptr; }, 5s));
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && (packet.name == "ReplaceDevice" || packet.name == "AddDevice"));
}

TEST(HexField, RefusesAnythingButHexDigits)
{
    QLineEdit field;
    HexNumFormatter hex;
    field.setValidator(&hex);
    QTest::keyClicks(&field, "0aGg F1x");
    EXPECT_EQ(field.text(), "0aF1");
    EXPECT_EQ(hex.errorDescription(), "Only hexidecimal characters allowed.");
    field.clear();
    field.insert(QStringLiteral("12 34"));
    EXPECT_EQ(field.text(), "") << "a paste with a space is refused as a whole";
}

} // namespace
