// The interface option dialogs against the test server: OK writes the
// dialog's keys into the dictionary read afresh and keeps every other key,
// the Lynx per-cent conversion both ways, the X10 RF house map (a missing
// map reads as every house keeping its code, missing flags as none set),
// the maintenance commands (the destructive ones only after a yes) and
// Cancel writing nothing.

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/XmlText.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/InterfaceOptionDialogs.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include <QPointer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui_test;

// Registering during static initialisation puts the Qt environment in place before the tests run.
// googletest takes ownership of the pointer, so nothing here may delete it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The root element's name becomes the preference's key: text rooted at PowerLincV2 is read back
// with GetPref("PowerLincV2").
CXmlContainer Parse(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

// Turns a container into text so that whole dictionaries can be compared at once, which also
// catches an extra or a lost key. Put both sides through it, so that layout differences in a
// literal don't count.
std::string Text(const CXmlContainer& value)
{
    return CXmlWriter::ToText(value).GetStdString();
}

// Each test seeds a preference on the server, opens a dialog in the launched app, edits it through
// its keys or widgets and then looks at what reached the server. Settle has to come between an
// action and that look, because OK returns before its writes are done.
class InterfaceOptionDialogsTest : public UiFixture
{
protected:
    // The client factory and the remote settings must be in place before Launch, which connects
    // with them. A failed sync is fatal here, so googletest skips the test body but still runs
    // TearDown.
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        app_test::WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT can leave its dialog open. Such windows are
        // released and flushed while the app and server still exist, and the factory is emptied
        // last.
        for (const char* name : { PowerLincV2OptionsDialogController::kWindowName,
                 PowerLincModemOptionsDialogController::kWindowName, LynxOptionsDialogController::kWindowName,
                 X10RfOptionsDialogController::kWindowName })
            if (CWindowController* open = FindWindowController(CCString(name), CCString(kMainWindowKey)))
                open->releaseAll();
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }
    // Opens the dialog the way the app does, then looks it up in the window registry by its name
    // and the main window's key.
    template <class T> T* Open()
    {
        CInterfaceOptionsDialog::openDialogFor<T>();
        return FindWindowControllerOf<T>(CCString(T::kWindowName), CCString(kMainWindowKey));
    }
    // Every command sent so far has arrived once a marker made its round.
    // OK's writes wait for the server without the window waiting: every open
    // option window is done first.
    void Settle()
    {
        // A window that is no longer registered counts as done. Running out of the five seconds is
        // recorded as a failure, but the test goes on.
        EXPECT_TRUE(RunUntil(
            [] {
                for (const char* name : { PowerLincV2OptionsDialogController::kWindowName,
                         PowerLincModemOptionsDialogController::kWindowName, LynxOptionsDialogController::kWindowName,
                         X10RfOptionsDialogController::kWindowName })
                    if (auto* open = FindWindowControllerOf<CInterfaceOptionsDialog>(CCString(name), CCString(kMainWindowKey)))
                        if (open->isCommitting())
                            return false;
                return true;
            },
            5s));
        // The reply's value doesn't matter. The request must follow the wait above, or a write not
        // yet sent could arrive after the marker.
        CAppCore::GetPrefClient()->GetPref(CCString("marker"));
    }
    // Returns the packets with index from or higher whose name is listed, in order of arrival,
    // each as name, space, value. A command without a value therefore ends in a space. Other
    // traffic, such as Settle's own marker request, is filtered out.
    std::vector<std::string> Sent(std::size_t from, const std::vector<std::string>& names)
    {
        Settle();
        std::vector<std::string> sent;
        for (const auto& packet : server->GetPackets())
            if (packet.index >= from && std::find(names.begin(), names.end(), packet.name) != names.end())
                sent.push_back(packet.name + " " + packet.data.GetValue().GetStdString());
        return sent;
    }
};

TEST_F(InterfaceOptionDialogsTest, OkWritesItsOwnKeysAndKeepsTheOthers)
{
    server->SetPref(Parse("<PowerLincV2 type=\"dict\"><ReportErrorOnAllNaks type=\"bool\">false</ReportErrorOnAllNaks>"
                          "<BypassSaladSync type=\"bool\">true</BypassSaladSync>"
                          "<ForcePeekPokeLinking type=\"bool\">true</ForcePeekPokeLinking>"
                          "<AllowOldFirmware type=\"bool\">true</AllowOldFirmware>"
                          "<AdditionalCommandDelay type=\"integer\">40</AdditionalCommandDelay></PowerLincV2>"));
    PowerLincModemOptionsDialogController* modem = Open<PowerLincModemOptionsDialogController>();
    ASSERT_NE(modem, nullptr);
    EXPECT_FALSE(modem->reportAllNaks);
    modem->SetValueForKey("reportAllNaks", true);
    // OK may destroy the controller while Settle runs. QPointer then turns null, so the check
    // below never touches a dead object.
    QPointer<PowerLincModemOptionsDialogController> watched(modem);
    modem->okHit();
    Settle();
    EXPECT_TRUE(!watched || watched->IsReleased());
    // Only ReportErrorOnAllNaks changes. ForceGroupCleanupMessages was not stored before, so the
    // dialog adds it with its unset value, false.
    EXPECT_EQ(Text(server->GetPref("PowerLincV2")),
        Text(Parse("<PowerLincV2 type=\"dict\"><ReportErrorOnAllNaks type=\"bool\">true</ReportErrorOnAllNaks>"
                   "<BypassSaladSync type=\"bool\">true</BypassSaladSync>"
                   "<ForcePeekPokeLinking type=\"bool\">true</ForcePeekPokeLinking>"
                   "<AllowOldFirmware type=\"bool\">true</AllowOldFirmware>"
                   "<AdditionalCommandDelay type=\"integer\">40</AdditionalCommandDelay>"
                   "<ForceGroupCleanupMessages type=\"bool\">false</ForceGroupCleanupMessages></PowerLincV2>")));
    FlushReleasedControllers();

    // The V2 dialog writes its top-level key first; Cancel writes nothing.
    PowerLincV2OptionsDialogController* v2 = Open<PowerLincV2OptionsDialogController>();
    ASSERT_NE(v2, nullptr);
    // Both dialogs work on the same PowerLincV2 dictionary, so this value has also survived the
    // modem dialog's write.
    EXPECT_TRUE(v2->bypassSaladSync);
    v2->SetValueForKey("autoUploadLogic", true);
    // Taken just before the action, the count is the index of the next packet, so whatever Cancel
    // sends would be included.
    std::size_t from = server->GetPacketCount();
    v2->cancelHit();
    EXPECT_TRUE(Sent(from, { "SetPref" }).empty());
    FlushReleasedControllers();
    v2 = Open<PowerLincV2OptionsDialogController>();
    v2->SetValueForKey("autoUploadLogic", true);
    from = server->GetPacketCount();
    v2->okHit();
    const auto writes = Sent(from, { "SetPref", "CallPrefChangeHandlers" });
    // Fatal because writes[2] is read below. The change handlers are called last, once the
    // preferences are written.
    ASSERT_EQ(writes.size(), 3u);
    // AutoUploadLogic is a preference of its own, not an entry of the PowerLincV2 dictionary.
    EXPECT_EQ(server->GetPref("AutoUploadLogic").GetValue(), CCString("true"));
    EXPECT_EQ(writes[2], "CallPrefChangeHandlers ");
}

TEST_F(InterfaceOptionDialogsTest, LynxShowsPerCentsAndStoresTheByte)
{
    // 128 of 255 is 50.2 per cent, shown as 50.
    EXPECT_EQ(LynxOptionsDialogController::PercentOfStored(128), 50);
    EXPECT_EQ(LynxOptionsDialogController::PercentOfStored(255), 100);
    // 50 per cent of 255 is 127.5 and must round up to 128, so that a stored 128 survives being
    // shown and saved. 101 and -3 are held at the ends of the byte's range.
    const std::pair<double, int> stored[] = { { 50, 128 }, { 100, 255 }, { 101, 255 }, { 0, 0 }, { -3, 0 } };
    for (const auto& [percent, byte] : stored)
        EXPECT_EQ(LynxOptionsDialogController::StoredOfPercent(percent), byte) << percent;

    // ReceiverSensitivity is left out on purpose, to show that a missing value reads as 0. Other
    // is no key of the dialog and has to survive OK.
    server->SetPref(Parse("<X10LynXPLC type=\"dict\"><TransmitterPower type=\"integer\">128</TransmitterPower>"
                          "<Other type=\"string\">kept</Other></X10LynXPLC>"));
    LynxOptionsDialogController* lynx = Open<LynxOptionsDialogController>();
    ASSERT_NE(lynx, nullptr);
    EXPECT_EQ(lynx->xmitStrength(), 50);
    EXPECT_EQ(lynx->rcvrSensitivity(), 0);
    // Out of range is held at the field's limits.
    lynx->SetValueForKey("rcvrSensitivity", 130);
    EXPECT_EQ(lynx->rcvrSensitivity(), 100);
    // Set on the widget rather than by key, so this also covers the path from the spin box to the
    // controller.
    lynx->window()->findChild<QSpinBox*>(QStringLiteral("xmitStrength"))->setValue(20);
    lynx->okHit();
    Settle();
    // 20 per cent of 255 is 51; the 130 entered above was held at 100 and so is stored as 255.
    const CXmlDict saved = server->GetPref("X10LynXPLC").GetDict();
    EXPECT_EQ(saved.Get("TransmitterPower").GetLong(), 51);
    EXPECT_EQ(saved.Get("ReceiverSensitivity").GetLong(), 255);
    EXPECT_EQ(saved.GetValue(CCString("Other")), CCString("kept"));
}

// The dialog's arrays are indexed by house letter, A being 0, while stored keys and values use the
// wire code: A is 6, B 14, C 2, D 10 and M 0.
TEST_F(InterfaceOptionDialogsTest, X10RfHouseMapReadsAndWritesByWireCode)
{
    EXPECT_EQ(X10RfOptionsDialogController::HouseKey(0), CCString("HC6"));
    EXPECT_EQ(X10RfOptionsDialogController::HouseKey(12), CCString("HC0"));
    struct SCase
    {
        const char* name;
        const char* stored;
        std::uint16_t houseA; // what A maps to
        std::uint16_t houseB;
        bool enabledA;
    };
    const SCase cases[] = {
        // A mapped to B (14); B without an entry keeps its own code (14), as without a map.
        { "a map", "<RFOptions type=\"dict\"><HouseCodeMap type=\"dict\"><HC6 type=\"integer\">14</HC6></HouseCodeMap>"
                   "<Enabled type=\"dict\"><HC6 type=\"bool\">true</HC6></Enabled><Retransmit type=\"dict\"/>"
                   "</RFOptions>",
            14, 14, true },
        // No map: every house keeps its own code; no flags: none set.
        { "nothing stored", "<RFOptions type=\"dict\"><LogCorruptCommands type=\"bool\">true</LogCorruptCommands>"
                            "</RFOptions>",
            6, 14, false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before Open, which loads the dialog from it. It also replaces what the
        // previous case saved.
        server->SetPref(Parse(c.stored));
        X10RfOptionsDialogController* rf = Open<X10RfOptionsDialogController>();
        ASSERT_NE(rf, nullptr);
        EXPECT_EQ(rf->houseCodeMap[0], c.houseA);
        EXPECT_EQ(rf->houseCodeMap[1], c.houseB);
        EXPECT_EQ(rf->enabled[0], c.enabledA);
        // The pop-up's name is 2000 plus the house index, and each item carries its wire code as
        // its tag.
        auto* popUpA = rf->window()->findChild<QComboBox*>(QStringLiteral("houseCode2000"));
        ASSERT_NE(popUpA, nullptr);
        EXPECT_EQ(popUpA->currentData(kPopUpTagRole).toInt(), c.houseA);
        // The user maps C to D and retransmits C.
        auto* popUpC = rf->window()->findChild<QComboBox*>(QStringLiteral("houseCode2002"));
        // Looked up by D's wire code, so the test doesn't depend on the order of the items.
        const int d = IndexOfPopUpItemWithTag(popUpC, 10);
        popUpC->setCurrentIndex(d);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends
        // it itself.
        emit popUpC->activated(d);
        rf->window()->findChild<QCheckBox*>(QStringLiteral("houseFlag3002"))->setChecked(true);
        rf->okHit();
        Settle();
        const CXmlDict saved = server->GetPref("RFOptions").GetDict();
        EXPECT_EQ(saved.Get("HouseCodeMap").GetDict().Get("HC2").GetLong(), 10);
        EXPECT_EQ(saved.Get("HouseCodeMap").GetDict().Get("HC6").GetLong(), c.houseA);
        // B, untouched, is written back as its own code, never remapped to M.
        EXPECT_EQ(saved.Get("HouseCodeMap").GetDict().Get("HC14").GetLong(), c.houseB);
        EXPECT_TRUE(saved.Get("Retransmit").GetDict().GetBool(CCString("HC2")));
        EXPECT_EQ(saved.Get("Enabled").GetDict().GetBool(CCString("HC6")), c.enabledA);
        // All sixteen houses are written, even where the stored dictionary had one entry or none.
        EXPECT_EQ(saved.Get("Enabled").GetDict().GetSize(), 16u);
        // Clears the released window, so that the next case opens a new one on its own data.
        FlushReleasedControllers();
    }
}

TEST_F(InterfaceOptionDialogsTest, MaintenanceCommandsGoAtOnceAndTheDestructiveOnesAskFirst)
{
    CScriptedAlertService alerts;
    PowerLincV2OptionsDialogController* v2 = Open<PowerLincV2OptionsDialogController>();
    ASSERT_NE(v2, nullptr);
    // An edit left pending on purpose: if a command also saved the options, a SetPref would show
    // up among the packets.
    v2->SetValueForKey("reportAllNaks", true);
    const std::vector<std::string> names = { "InsteonResetPowerLinc", "InsteonPowerLincClearLinks",
        "InsteonPowerLincReadLinks", "InsteonStopSync", "ShowInterfaceClockTime", "SetPref" };
    struct SCase
    {
        const char* button;
        std::deque<int> answers; // 0 the first button (go on), 1 Cancel
        std::vector<std::string> sent;
    };
    // Each destructive button runs twice, first refused and then confirmed. The others have no
    // answers scripted and must not ask.
    const SCase cases[] = {
        { "doReloadAndReset", { 1 }, {} },
        { "doReloadAndReset", { 0 }, { "InsteonResetPowerLinc " } },
        { "clearPowerLincLinks", { 1 }, {} },
        { "clearPowerLincLinks", { 0 }, { "InsteonPowerLincClearLinks " } },
        { "readPowerLincLinks", {}, { "InsteonPowerLincReadLinks " } },
        { "doStopSyncAllLinks", {}, { "InsteonStopSync Batch" } },
        { "showInterfaceClockTime", {}, { "ShowInterfaceClockTime " } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.button);
        // The alert list grows over all cases, so each one counts only what it added.
        const std::size_t asked = alerts.Alerts().size();
        alerts.ScriptAnswers(c.answers);
        const std::size_t from = server->GetPacketCount();
        auto* button = v2->window()->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        button->click();
        // An exact match: a refused command must send nothing, and an unexpected SetPref fails the
        // case too.
        EXPECT_EQ(Sent(from, names), c.sent);
        EXPECT_EQ(alerts.Alerts().size() - asked, c.answers.size());
    }
    // The window stays open and none of its options was written.
    const std::size_t from = server->GetPacketCount();
    v2->cancelHit();
    EXPECT_TRUE(Sent(from, names).empty());
}

} // namespace
