// The interface settings windows against the test server: the serial ports
// from the server's list, a stored port it no longer lists, the port check
// of OK (a placeholder, a port the other enabled interface uses; nothing at
// all written when it fails, "ShowLLIO" included), the order of the writes,
// the types without a serial port, and the driver check of type 6.

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/XmlText.h"
#include "tests/fakeserver/FakeInterfaces.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/InterfaceOptionDialogs.h"
#include "ui/devices/InterfaceSettingsDialogs.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/WindowOpeners.h"

#include <QComboBox>
#include <QPointer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;

// Drives the interface settings windows from the client's side and judges them by what a fake
// server receives. The fixture starts that server, connects the client and waits for the sync, so
// a test body can seed preferences with Store and open a dialog straight away. A test that checks
// writes notes the packet count just before OK and hands it to Writes, which returns what was sent
// from there on. Dialogs that close by themselves are watched through QPointer, because OK returns
// before the server has answered.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

class InterfaceSettingsDialogsTest : public UiFixture
{
protected:
    // The order matters: the settings file needs the port StartServer returns, and both it and the
    // client factory must be in place before Launch. The assertion at the end keeps a test body
    // from running without a synchronised client.
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        app_test::WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    // Releases windows a test left open, such as after a failed assertion, so that they don't
    // reach the next test. The client factory is emptied last, once the base fixture has taken the
    // application down.
    void TearDown() override
    {
        for (const char* name : { InsteonX10DialogController::kWindowName, X10RFDialogController::kWindowName,
                 X10RfOptionsDialogController::kWindowName, PowerLincModemOptionsDialogController::kWindowName })
            if (CWindowController* open = FindWindowController(CCString(name), CCString(kMainWindowKey)))
                open->releaseAll();
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }
    // Wraps the value in a single XML element named after the key. The value goes in unescaped, so
    // it must not hold characters that XML treats as markup.
    void Store(const char* key, const std::string& type, const std::string& value)
    {
        server->SetPref(CXmlReader::ReadContainer(
            CCString("<" + std::string(key) + " type=\"" + type + "\">" + value + "</" + key + ">")));
    }
    // The "SetPref" keys and values from the mark on, in order, and the closing call.
    std::vector<std::string> Writes(std::size_t from)
    {
        // A round trip to the server: once it is answered, the packets sent before it have been
        // recorded. It is not a "SetPref" itself, so it leaves no trace in the result.
        CAppCore::GetPrefClient()->GetPref(CCString("marker"));
        std::vector<std::string> writes;
        for (const auto& packet : server->GetPackets()) {
            // A count taken before an action is the index of the first packet after it, so an
            // equal index is kept.
            if (packet.index < from)
                continue;
            if (packet.name == "SetPref")
                for (const auto& entry : packet.data.GetDict())
                    writes.push_back(entry.first.GetStdString() + "=" + entry.second.GetValue().GetStdString());
            if (packet.name == "CallPrefChangeHandlers")
                writes.push_back("apply");
        }
        return writes;
    }
};

// Runs one dialog per row of the table. An accepted row must give exactly the listed writes, a
// closed window and no alert; a refused one no write, an open window and one alert.
TEST_F(InterfaceSettingsDialogsTest, ThePortCheckOfOk)
{
    CScriptedAlertService alerts;
    Store("InsteonX10InterfaceType", "integer", "6");
    Store("X10RFPortName", "string", "/dev/ttyUSB1");
    struct SCase
    {
        const char* name;
        const char* stored; // "InsteonX10PortName"
        const char* chosen; // picked by the user, or nothing
        bool otherEnabled;
        int type;
        std::vector<std::string> writes; // empty: refused
    };
    // The fourth and fifth rows differ only in the other interface's switch. The user moves from
    // /dev/ttyS0 to /dev/ttyUSB1, the port stored above for X10RF: with that interface enabled OK
    // is refused, with it disabled the same choice is written.
    const SCase cases[] = {
        { "a listed port", "/dev/ttyUSB0", nullptr, true, 6,
            { "ShowLLIO=false", "InsteonX10PortName=/dev/ttyUSB0", "X10CoalesceFunctions=false",
                "InsteonX10InterfaceType=6", "apply" } },
        { "a port the server no longer lists", "/dev/ttyACM3", nullptr, false, 6, {} },
        { "no port stored", "", nullptr, false, 6, {} },
        { "the other interface's port, enabled", "/dev/ttyS0", "/dev/ttyUSB1", true, 6, {} },
        { "the other interface's port, disabled", "/dev/ttyS0", "/dev/ttyUSB1", false, 6,
            { "ShowLLIO=false", "InsteonX10PortName=/dev/ttyUSB1", "X10CoalesceFunctions=false",
                "InsteonX10InterfaceType=6", "apply" } },
        // No serial port: no check, and a placeholder is not written.
        { "no serial port", "", nullptr, true, 5,
            { "ShowLLIO=false", "X10CoalesceFunctions=false", "InsteonX10InterfaceType=5", "apply" } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, since an accepted row before it has written its own port to the
        // server.
        Store("InsteonX10PortName", "string", c.stored);
        Store("X10RFIsEnabled", "bool", c.otherEnabled ? "true" : "false");
        InsteonX10DialogController::openDialog(false, false);
        QPointer<InsteonX10DialogController> dialog = FindWindowControllerOf<InsteonX10DialogController>(
            CCString(InsteonX10DialogController::kWindowName), CCString(kMainWindowKey));
        ASSERT_TRUE(dialog);
        if (c.chosen) {
            QComboBox* ports = dialog->portPopUp();
            const int index = ports->findText(QString::fromLatin1(c.chosen));
            // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by
            // the user, so the signal is sent by hand.
            ports->setCurrentIndex(index);
            emit ports->activated(index);
        }
        dialog->SetValueForKey("typeTag", c.type);
        // The alert list keeps growing over the rows, so only the difference from this count
        // belongs to the current one.
        const std::size_t sheets = alerts.Alerts().size();
        // Taken after the dialog has opened and its type is set, so that packets from those steps
        // are not counted as OK's.
        const std::size_t from = server->GetPacketCount();
        dialog->okHit();
        // A passed check closes once the server took every write.
        if (!c.writes.empty()) {
            // Either sign counts as closed: the pointer is null if the controller is already
            // freed, and IsReleased holds while it waits to be.
            EXPECT_TRUE(RunUntil([&] { return !dialog || dialog->IsReleased(); }, 5s));
        }
        // For a refused row the round trip inside Writes gives the empty list its meaning: nothing
        // was sent, rather than something still under way.
        EXPECT_EQ(Writes(from), c.writes);
        EXPECT_EQ(!dialog || dialog->IsReleased(), !c.writes.empty());
        EXPECT_EQ(alerts.Alerts().size() - sheets, c.writes.empty() ? 1u : 0u);
        if (c.writes.empty()) {
            EXPECT_TRUE(alerts.AnswerSheet(0));
        }
        if (dialog)
            dialog->releaseAll();
        // Without the flush, the lookup by window name in the next row could find this row's
        // controller.
        FlushReleasedControllers();
    }
}

TEST_F(InterfaceSettingsDialogsTest, ARefusedWriteKeepsTheWindowAndShowsTheServersMessage)
{
    CScriptedAlertService alerts;
    Store("X10RFPortName", "string", "/dev/ttyUSB1");
    // With the other interface off, no port can clash, so OK gets past the check and as far as the
    // write.
    Store("InsteonX10IsEnabled", "bool", "false");
    X10RFDialogController::openDialog(false);
    QPointer<X10RFDialogController> dialog = FindWindowControllerOf<X10RFDialogController>(
        CCString(X10RFDialogController::kWindowName), CCString(kMainWindowKey));
    ASSERT_TRUE(dialog);
    // The scripted error stays in force until ClearScript, so it must be set before OK and lifted
    // before the second try.
    server->ScriptReply("SetPref", CFakeReply::Error("PermissionError", "The preferences are locked."));
    dialog->okHit();
    EXPECT_TRUE(dialog->isCommitting()) << "OK returns at once; the answer comes later";
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() == 1; }, 5s));
    EXPECT_EQ(alerts.Alerts().front().information, "The preferences are locked.");
    // The window has to leave the committing state as well as stay open, or the user could not
    // press OK again.
    EXPECT_TRUE(dialog && !dialog->IsReleased() && !dialog->isCommitting());
    EXPECT_TRUE(alerts.AnswerSheet(0));
    server->ClearScript("SetPref");
    dialog->okHit();
    EXPECT_TRUE(RunUntil([&] { return !dialog || dialog->IsReleased(); }, 5s));
    EXPECT_EQ(server->GetPref("X10RFPortName").GetValue(), CCString("/dev/ttyUSB1"));
}

TEST_F(InterfaceSettingsDialogsTest, PortsComeFromTheServerAndAStoredOneItLacksShowsAsNotFound)
{
    Store("X10RFPortName", "string", "/dev/ttyACM3");
    X10RFDialogController::openDialog(false);
    auto* dialog = FindWindowControllerOf<X10RFDialogController>(
        CCString(X10RFDialogController::kWindowName), CCString(kMainWindowKey));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->portName(), QStringLiteral("/dev/ttyACM3 - port not found"));
    QStringList offered;
    for (int i = 0; i < dialog->portPopUp()->count(); ++i)
        offered << dialog->portPopUp()->itemText(i);
    // The server's three ports keep their order and the missing one is added last, with the note
    // in its title.
    EXPECT_EQ(offered, (QStringList { "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM3 - port not found" }));
    // Searched from packet 0, because the request went out while the dialog was opening.
    const auto request = server->WaitForPacket("GetSerialPortList", 1s, 0);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->data.GetDict().GetValue(CCString("FilterList")), CCString("orvane.ignoreBluetooth"));
    // The options of the receiver.
    dialog->openOptions();
    EXPECT_NE(FindWindowController(CCString(X10RfOptionsDialogController::kWindowName), CCString(kMainWindowKey)),
        nullptr);
}

TEST_F(InterfaceSettingsDialogsTest, EnableOnOkAndTheDriverCheck)
{
    CScriptedAlertService alerts;
    Store("InsteonX10PortName", "string", "/dev/ttyUSB0");
    Store("InsteonX10InterfaceType", "integer", "2");
    // A text other than true or false: the dialog shows it as switched on, and OK below writes it
    // back unchanged.
    Store("ShowLLIO", "string", "__LowLevelOut5183__");
    // The first argument is what adds "InsteonX10IsEnabled=true" to the writes below; the port
    // check test passes false and has no such entry.
    InsteonX10DialogController::openDialog(true, false);
    auto* dialog = FindWindowControllerOf<InsteonX10DialogController>(
        CCString(InsteonX10DialogController::kWindowName), CCString(kMainWindowKey));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->showLLIO());
    // Type 6 asks about the driver; without it the user is told, and the type stays.
    server->ScriptReplyOnce("IsFtdiDriverInstalled",
        CFakeReply::Data(CXmlContainer(kXmlBool, CCString("Data"), CCString("false"))));
    const std::size_t shown = alerts.Alerts().size();
    dialog->SetValueForKey("typeTag", 6);
    ASSERT_TRUE(server->WaitForPacket("IsFtdiDriverInstalled", 1s, 0));
    ASSERT_EQ(alerts.Alerts().size(), shown + 1);
    EXPECT_TRUE(alerts.AnswerSheet(1)); // "No Thanks"
    EXPECT_EQ(dialog->typeTag(), 6);
    const std::size_t from = server->GetPacketCount();
    // OK may free the controller, so from here on it is reached only through a guarded pointer.
    QPointer<InsteonX10DialogController> watched(dialog);
    dialog->okHit();
    EXPECT_TRUE(RunUntil([&] { return !watched || watched->IsReleased(); }, 5s));
    EXPECT_EQ(Writes(from),
        (std::vector<std::string> { "ShowLLIO=__LowLevelOut5183__", "InsteonX10PortName=/dev/ttyUSB0",
            "X10CoalesceFunctions=false", "InsteonX10InterfaceType=6", "InsteonX10IsEnabled=true", "apply" }));
    EXPECT_TRUE(WindowExists(EWindow::kInterfaceDialogs));
}

} // namespace
