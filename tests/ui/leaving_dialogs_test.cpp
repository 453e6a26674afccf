// Leaving the interface settings, option and upload windows and the X10
// module definition: an edit is an unsaved edit (the close box asks, Quit
// counts the modeless ones), the close box's Save waits for the server with
// the window's content and Cancel disabled, and a lost connection names
// every window whose edits it dropped.

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/XmlText.h"
#include "model/elements/DeviceWrapper.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/devices/DeviceModuleSettings.h"
#include "ui/devices/DeviceX10OptionsDialogController.h"
#include "ui/devices/InterfaceOptionDialogs.h"
#include "ui/devices/InterfaceSettingsDialogs.h"
#include "ui/devices/ModuleSettingsSheets.h"
#include "ui/devices/UploadSettingsDialogController.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;

// Registered during static initialization, so Qt is set up before the first test runs. GoogleTest
// owns the environment object from here on, so nothing may delete it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The single item starts with UserWantsToUpload false, so the upload row's edit, which sets item 0
// to true, is a real change. Starting it at true would leave that window without an edit.
const char kUploadList[]
    = "<Data type=\"dict\"><CompatList type=\"vector\">"
      "<Item type=\"dict\"><Type type=\"string\">TriggerElem</Type><ElemID type=\"integer\">72</ElemID>"
      "<NameDesc type=\"string\">Porch</NameDesc><UserWantsToUpload type=\"bool\">false</UserWantsToUpload>"
      "<IsSubElem type=\"bool\">false</IsSubElem><CompatRank type=\"integer\">1</CompatRank></Item>"
      "</CompatList><InterfaceTypeStr type=\"string\">2413U</InterfaceTypeStr></Data>";

// Writes the opposite of whatever the window loaded, so the result differs from the starting value
// whichever way the preference stands. A fixed value could equal the loaded one and count as no
// edit.
void Toggle(CWindowController& c, const char* key)
{
    c.SetValueForKey(key, !c.ValueForKey(key).toBool());
}

// One row per window, so both tests below run the same steps over all of them. A new window needs
// a row whose edit really changes a value and whose held command is one its save sends.
struct SDialog
{
    // Must be the name the window is registered under, because Find looks it up by this.
    const char* windowName;
    std::function<void()> open;
    std::function<void(CWindowController&)> edit;
    // The command whose answer the server holds back while the window saves.
    const char* held;
};

// The last row has a second role: the lost-connection test picks it as the window that is still
// saving. Reordering the rows changes which window that is.
const SDialog kDialogs[] = {
    { InsteonX10DialogController::kWindowName, [] { InsteonX10DialogController::openDialog(false, false); },
        [](CWindowController& c) { Toggle(c, "showLLIO"); }, "CallPrefChangeHandlers" },
    { X10RFDialogController::kWindowName, [] { X10RFDialogController::openDialog(false); },
        [](CWindowController& c) { Toggle(c, "showLLIO"); }, "CallPrefChangeHandlers" },
    { PowerLincV2OptionsDialogController::kWindowName,
        [] { CInterfaceOptionsDialog::openDialogFor<PowerLincV2OptionsDialogController>(); },
        [](CWindowController& c) { Toggle(c, "reportAllNaks"); }, "CallPrefChangeHandlers" },
    { PowerLincModemOptionsDialogController::kWindowName,
        [] { CInterfaceOptionsDialog::openDialogFor<PowerLincModemOptionsDialogController>(); },
        [](CWindowController& c) { Toggle(c, "alwaysDoGroupCleanups"); }, "CallPrefChangeHandlers" },
    { LynxOptionsDialogController::kWindowName,
        [] { CInterfaceOptionsDialog::openDialogFor<LynxOptionsDialogController>(); },
        [](CWindowController& c) { c.SetValueForKey("xmitStrength", 40); }, "CallPrefChangeHandlers" },
    { X10RfOptionsDialogController::kWindowName,
        [] { CInterfaceOptionsDialog::openDialogFor<X10RfOptionsDialogController>(); },
        [](CWindowController& c) { Toggle(c, "logCorruptCommands"); }, "CallPrefChangeHandlers" },
    { "UploadSettingsDialog", [] { UploadSettingsDialogController::openDialogFor(); },
        [](CWindowController& c) {
            // The cast is unchecked. It holds because a row's edit is handed only the controller
            // that was found under the same row's window name.
            static_cast<UploadSettingsDialogController&>(c).setUserWantsToUpload(0, true);
        },
        "EnableUploadTrigger" },
};

class InterfaceDialogsLeavingTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        // StartServer has to come before any use of the server below, and its result goes into the
        // settings before Launch, so that the client connects to this fake server.
        app_test::WriteRemoteSettings(StartServer());
        // Ports that pass OK's check.
        server->SetPref(CXmlReader::ReadContainer(
            CCString("<InsteonX10InterfaceType type=\"integer\">5</InsteonX10InterfaceType>")));
        server->SetPref(CXmlReader::ReadContainer(
            CCString("<X10RFPortName type=\"string\">/dev/ttyUSB1</X10RFPortName>")));
        server->ScriptReply(
            "GetInterfaceUploadSettings", CFakeReply::Data(CXmlReader::ReadContainer(CCString(kUploadList))));
        Launch();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, but TearDown still runs,
        // so TearDown has to cope with no window being open.
        ASSERT_TRUE(WaitForSync());
    }
    void TearDown() override
    {
        // Windows are still open here when a test stopped at a failed ASSERT. Find gives null for
        // the ones already gone, and the released controllers are flushed while the fixture's
        // application still exists.
        for (const SDialog& d : kDialogs)
            if (CWindowController* open = Find(d))
                open->releaseAll();
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }
    // Every window in the table is looked up under the main window's key. The result is null when
    // the window is not open.
    static CWindowController* Find(const SDialog& d)
    {
        return FindWindowController(CCString(d.windowName), CCString(kMainWindowKey));
    }
    // Returns null if the window did not appear, and callers must check for that. The window has
    // to be free of edits before the edit is made, otherwise a later HasUnsavedEdits would prove
    // nothing. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    CWindowController* OpenAndEdit(const SDialog& d)
    {
        d.open();
        CWindowController* dialog = Find(d);
        if (!dialog)
            return nullptr;
        EXPECT_FALSE(dialog->HasUnsavedEdits());
        d.edit(*dialog);
        return dialog;
    }
};

TEST_F(InterfaceDialogsLeavingTest, TheCloseBoxAsksAndItsSaveWaitsWithTheWindowDisabled)
{
    for (const SDialog& d : kDialogs) {
        SCOPED_TRACE(d.windowName);
        // The controller may be deleted while the event loop runs further down. QPointer then
        // turns null, where a plain pointer would dangle.
        QPointer<CWindowController> dialog = OpenAndEdit(d);
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->HasUnsavedEdits());
        EXPECT_TRUE(AnyUnsavedEdits()) << "Quit asks first";
        EXPECT_FALSE(dialog->IsSaving());

        // The 400 ms delay keeps the save pending long enough to look at the window in its saving
        // state. It must be scripted before the close box is hit, since that starts the save.
        server->ScriptReply(d.held, CFakeReply::Empty().After(400ms));
        // The alert list keeps growing over the loop, so each pass compares with its own starting
        // count.
        const std::size_t asked = alerts.Alerts().size();
        // Answer 0 picks the first button, which the check below confirms is "Save".
        alerts.ScriptAnswers({ 0 });
        dialog->closeBoxHit();
        ASSERT_EQ(alerts.Alerts().size(), asked + 1) << "the close box asks";
        EXPECT_EQ(alerts.Alerts().back().buttons.front(), "Save");

        // Saving: nothing in the window can be used, Cancel included.
        EXPECT_TRUE(dialog->IsSaving());
        // Collects whatever is still enabled as "objectName:text", so a failure shows the
        // culprits. isEnabled is also false for a child of a disabled parent, so it does not
        // matter at which level the window was disabled.
        QStringList enabled;
        for (QWidget* child : dialog->window()->findChildren<QWidget*>())
            if ((qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractItemView*>(child))
                && child->isEnabled())
                enabled << child->objectName() + QLatin1Char(':') + child->property("text").toString();
        EXPECT_EQ(enabled, QStringList());
        // Either end counts: the controller is already deleted, or it is released and waiting for
        // the flush.
        EXPECT_TRUE(RunUntil([&] { return !dialog || dialog->IsReleased(); }, 5s));
        // Most rows hold back the same command, so a script left in place would also delay the
        // next window's traffic.
        server->ClearScript(d.held);
        FlushReleasedControllers();
    }
}

TEST_F(InterfaceDialogsLeavingTest, ALostConnectionNamesEveryEditedWindow)
{
    // Unlike the test above, the windows all stay open together here, each with an unsaved edit.
    QStringList titles;
    for (const SDialog& d : kDialogs) {
        CWindowController* dialog = OpenAndEdit(d);
        ASSERT_NE(dialog, nullptr) << d.windowName;
        titles << dialog->DisplayName();
    }
    // One of them is saving: the end of its wait tells nothing more.
    const SDialog& last = std::end(kDialogs)[-1];
    // With no reply coming, the save is still pending when the connection is dropped.
    server->ScriptReply(last.held, CFakeReply::None());
    Find(last)->SaveEdits();
    EXPECT_TRUE(Find(last)->IsSaving());
    const std::size_t before = alerts.Alerts().size();
    CAppCore::Disconnect();
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() > before; }, 5s));
    // The condition is never true, so this simply runs the event loop for 300 ms to give an
    // unwanted second alert time to appear. The result is ignored on purpose.
    RunUntil([] { return false; }, 300ms);
    // Index "before" is the first new alert. It exists because the wait above has already asserted
    // that the list grew.
    ASSERT_EQ(alerts.Alerts().size(), before + 1)
        << alerts.Alerts()[before].message << " / " << alerts.Alerts()[before].information;
    const QString told
        = QString::fromStdString(alerts.Alerts().back().message + " " + alerts.Alerts().back().information);
    // The curly quotes are part of the search, so a title that is merely a piece of a longer title
    // does not match.
    for (const QString& title : titles)
        EXPECT_TRUE(told.contains(QStringLiteral("\u201c%1\u201d").arg(title)))
            << title.toStdString() << " in " << told.toStdString();
}

// ---- the X10 module definition and the module settings sheets ----------------------------------------

class DeviceLeavingTest : public UiFixture
{
protected:
    static constexpr std::uint64_t kLamp = 102;
    // The tests look up this device's dialog by the key "108", so the number and those strings
    // must change together.
    static constexpr std::uint64_t kMotion = 108;

    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        app_test::WriteRemoteSettings(StartServer());
        CXmlDict lamp(CCString("Device"));
        lamp["Class"].SetLong(2);
        lamp["Protocol"].SetLong(0);
        lamp["ID"].SetULong(kLamp);
        lamp["Name"].SetString(CCString("Lamp"));
        lamp["Address"].SetULong(0x66);
        lamp["TypeFlags2"].SetULong(0x703);
        lamp["TypeName"].SetString(CCString("LampLinc"));
        lamp.Add(CXmlDict(CCString("Properties")));
        CXmlDict motion(CCString("Device"));
        motion["Class"].SetLong(3);
        motion["Protocol"].SetLong(1);
        motion["ID"].SetULong(kMotion);
        motion["Name"].SetString(CCString("Motion"));
        motion["Address"].SetULong(0x778899);
        motion["TypeFlags2"].SetULong(0x40);
        CXmlDict props(CCString("Properties"));
        props["ShowMotionSensorUI"].SetBool(true);
        motion.Add(props);
        CXmlVector devices(CCString("Data"));
        devices.Append(lamp);
        devices.Append(motion);
        // The list has to be on the server before Launch, because the sync that follows is what
        // brings the devices to the client.
        server->SetList("Device", devices);
        Launch();
        ASSERT_TRUE(WaitForSync());
        // Taken only after the sync, when the client can find the lamp by its ID.
        copy = std::make_unique<CDeviceWrapper>(CDatabaseClient::GetCurrent()->GetDeviceByID(kLamp));
    }
    void TearDown() override
    {
        // The wrapper is dropped before the base class takes the application down.
        copy.reset();
        if (CWindowController* open = FindWindowController(CCString("DeviceDialog"), CCString("108")))
            open->releaseAll();
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }
    std::unique_ptr<CDeviceWrapper> copy;
};

TEST_F(DeviceLeavingTest, TheCloseBoxAsksAndItsSaveWaitsWithTheDialogDisabled)
{
    // Both flags start at the opposite of what is expected, so the test also fails if the callback
    // is never called.
    bool saving = false;
    bool cancelEnabled = true;
    // The callback needs the dialog, which does not exist yet while its constructor arguments are
    // built. It captures this pointer by reference, and the pointer is filled in before anything
    // can trigger a save.
    DeviceX10OptionsDialogController* watched = nullptr;
    // The saving state is over by the time closeBoxHit returns, so it can only be observed from
    // inside this callback.
    DeviceX10OptionsDialogController dialog(*copy, CCString("Module Definition"), [&](const CDeviceWrapper&) {
        saving = watched->IsSaving();
        cancelEnabled = watched->window()->findChild<QWidget*>(QStringLiteral("cancel"))->isEnabled();
        return true;
    });
    watched = &dialog;
    dialog.BindToConnection();
    EXPECT_FALSE(dialog.HasUnsavedEdits());
    dialog.SetValueForKey("supportsAllOff", !dialog.ValueForKey("supportsAllOff").toBool());
    EXPECT_TRUE(dialog.HasUnsavedEdits());
    const std::size_t asked = alerts.Alerts().size();
    alerts.ScriptAnswers({ 0 });
    dialog.closeBoxHit();
    ASSERT_EQ(alerts.Alerts().size(), asked + 1) << "the close box asks";
    EXPECT_TRUE(saving);
    EXPECT_FALSE(cancelEnabled);
    EXPECT_FALSE(dialog.IsSaving()) << "given back once applied";
    // The dialog lives on the stack and TearDown does not look for it, so the test releases it
    // itself.
    dialog.releaseAll();
}

TEST_F(DeviceLeavingTest, ALostConnectionNamesIt)
{
    DeviceX10OptionsDialogController dialog(*copy, CCString("Module Definition"));
    dialog.BindToConnection();
    dialog.SetValueForKey("supportsStatusRequest", !dialog.ValueForKey("supportsStatusRequest").toBool());
    const std::size_t before = alerts.Alerts().size();
    CAppCore::Disconnect();
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() > before; }, 5s));
    EXPECT_TRUE(QString::fromStdString(alerts.Alerts().back().information)
                    .contains(QStringLiteral("\u201cModule Definition\u201d")))
        << alerts.Alerts().back().information;
    // The test never calls releaseAll, so the release must have come from the lost connection.
    EXPECT_TRUE(dialog.IsReleased());
}

TEST_F(DeviceLeavingTest, ASheetClosedWithItsDeviceDialogByALostConnectionIsCountedAndNamed)
{
    ASSERT_TRUE(DeviceDialogController::openDialogFor(kMotion, CCString("Edit Device")));
    auto* dialog = FindWindowControllerOf<DeviceDialogController>(CCString("DeviceDialog"), CCString("108"));
    ASSERT_NE(dialog, nullptr);
    CDeviceModuleSettings& settings = dialog->moduleSettings();
    settings.DoModuleSettingsDialog();
    ASSERT_NE(settings.SheetController(), nullptr);
    // Read before the disconnect, because the sheet closes together with its device dialog.
    const QString title = settings.SheetController()->DisplayName();
    EXPECT_FALSE(AnyUnsavedEdits());
    // The edit goes through the settings object and not the sheet's controller, yet the
    // application-wide check must still count it.
    settings.SetValueForKey(
        "delayedOffTypeAfterLastOff", !settings.ValueForKey("delayedOffTypeAfterLastOff").toBool());
    EXPECT_TRUE(AnyUnsavedEdits()) << "Quit asks first";
    const std::size_t before = alerts.Alerts().size();
    CAppCore::Disconnect();
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() > before; }, 5s));
    EXPECT_TRUE(QString::fromStdString(alerts.Alerts().back().information)
                    .contains(QStringLiteral("\u201c%1\u201d").arg(title)))
        << alerts.Alerts().back().information;
}

} // namespace
