// The device dialog against the test server, driven offscreen: every change
// reads the server's copy first and goes back at once; the name rule; the
// category switch with its set-aside copies; the X10 module definition on a
// copy; the openers; the window's end with its connection; and a request of
// the user's cut off by the lost connection, told once.

#include "client/AppCore.h"
#include "client/ConnectionEpoch.h"
#include "database/client/DatabaseClient.h"
#include "foundation/Log.h"
#include "model/elements/DeviceWrapper.h"
#include "platform/StringBridge.h"
#include "tests/fakeserver/FakeSimulation.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/PopUpTestSupport.h"
#include "tests/ui/support/ProposedNameTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/devices/DeviceModuleSettings.h"
#include "ui/devices/DeviceX10OptionsDialogController.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/PluginListsUpdated.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/VariableWindow.h"
#include "ui/shell/WindowOpeners.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using fakeserver::CFakeReply;
using ui_test::RunFor;
using ui_test::RunUntil;

// Runs the device window inside a client connected to a scripted server, and judges it by the
// packets the server received, the alerts raised and what the window shows afterwards. A test
// takes a packet mark, acts on the window as a user or a binding would, then counts or reads the
// packets from that mark on. Refusals are scripted by request name and are cleared before the next
// ordinary request of that name. Code hung on the alert service runs while an alert or a modal
// window is up, which is how a lost connection lands in the middle of a change.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The first two devices come with the sample database; SetUp adds the other two before the client
// starts. The two hall lamp devices share group 7, and their common window is looked up under that
// group number, not under 1001 or 1009.
constexpr std::uint64_t kHallLamp = 1001; // INSTEON, group 7
constexpr std::uint64_t kPorchLight = 1002; // X10 appliance module at A1
constexpr std::uint64_t kHallLampBottom = 1009; // the hall lamp's group
constexpr std::uint64_t kGarageDoor = 1010; // an I/O module

// Gives a test a running server, a synced client and helpers that count packets from a mark. The
// base fixture supplies the server and the scripted alerts; a derived fixture changes the timing
// through Tune alone and inherits the rest.
class DeviceDialogTest : public ui_test::DatabaseUiFixture
{
protected:
    void SetUp() override
    {
        DatabaseUiFixture::SetUp();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        CAppCoreOptions options = Options();
        // Tune has to run before the server and the client are started, since both take their
        // settings at the start. It is reached from SetUp and not from a constructor, so the
        // override of a derived fixture is the one called.
        Tune(config, options);
        app_test::WriteRemoteSettings(StartServer(config));
        // The hall lamp's module holds a second device.
        CXmlDict bottom("Device");
        // The group number equals the hall lamp's, which is what makes one window show both
        // devices as tabs. The ampersand in the sub type is there on purpose: it shows whether the
        // tab bar takes it for a shortcut mark.
        bottom["ID"].SetULong(kHallLampBottom);
        bottom["Name"].SetString("Hall Lamp - Bottom");
        bottom["Class"].SetLong(1);
        bottom["Protocol"].SetLong(1);
        bottom["GroupID"].SetULong(7);
        bottom["TypeName"].SetString("LampLinc");
        bottom["TypeNameSub"].SetString("Bottom & Side");
        server->AddElement("Device", CXmlContainer(bottom));
        // An I/O module, whose settings are a sheet.
        CXmlDict ioLinc("Device");
        // This device has no group number, so its window is found under its own id. The
        // configuration flags start at 0, so a test that sets one option can compare the whole
        // stored value and see that no other bit came along.
        ioLinc["ID"].SetULong(kGarageDoor);
        ioLinc["Name"].SetString("Garage Door");
        ioLinc["Class"].SetLong(4);
        ioLinc["Protocol"].SetLong(1);
        ioLinc["Address"].SetULong(0x445566);
        CXmlDict props("Properties");
        props["IOLincShowUI"].SetBool(true);
        props["IOLincConfgFlags1"].SetULong(0);
        ioLinc.Add(props);
        server->AddElement("Device", CXmlContainer(ioLinc));
        // Both added devices are on the server by now, so the client's first sync already holds
        // them. If the sync does not come, the fatal failure in SetUp keeps the test body from
        // running.
        Launch(options);
        ASSERT_TRUE(WaitForSync());
    }
    void TearDown() override
    {
        // Controllers that were released are freed on a later turn of the loop. They are flushed
        // here, before the base fixture takes the client and the server away, so that no window
        // outlives what it talks to.
        FlushReleasedControllers();
        DatabaseUiFixture::TearDown();
    }
    virtual void Tune(fakeserver::CFakeServerConfig&, CAppCoreOptions&) { }

    // The reference comes straight from the current client, so this may be called only while one
    // exists. Tests that have just dropped the connection therefore look at the server's packets
    // directly.
    static CDatabaseClient& Db() { return *CDatabaseClient::GetCurrent(); }
    // The devices show their polling interval, a module setting the window
    // binds through the settings; once the client holds it.
    void ShowPollingIntervalOf(std::initializer_list<std::uint64_t> ids)
    {
        // Walks the server's own list, adds the properties to the chosen devices and puts them
        // back, so the change reaches the client in the way another client's edit would. Devices
        // that are not asked for are left as they are.
        for (const CXmlContainer& each : server->GetList("Device")) {
            CXmlDict device = each.GetDict();
            if (std::find(ids.begin(), ids.end(), device.Get("ID").GetULong()) == ids.end())
                continue;
            CXmlDict props("Properties");
            props["HVACAdapter1ShowUI"].SetBool(true);
            // The setting is stored in seconds and shown in minutes: 600 appears in the field as
            // 10, and 25 typed there is stored as 1500.
            props["PollStatusInterval"].SetULong(600);
            device.Add(props);
            server->ReplaceElement("Device", device);
        }
        // The server's change arrives at the client later, and a window opened too early would not
        // show the field. A timeout ends this helper but not the calling test, because a fatal
        // assertion returns from the function it stands in.
        ASSERT_TRUE(RunUntil(
            [ids] {
                return std::all_of(ids.begin(), ids.end(), [](std::uint64_t id) {
                    return Db().GetDeviceByID(id).GetProperties().HasKey("PollStatusInterval");
                });
            },
            5s));
    }
    // The registry key is the decimal text of a number: the group number for a grouped device,
    // else the device's own id. The result is null when no such window is registered, which the
    // tests use to see that a window has gone.
    static DeviceDialogController* DialogOf(std::uint64_t key)
    {
        return FindWindowControllerOf<DeviceDialogController>(
            CCString("DeviceDialog"), CCString(std::to_string(key).c_str()));
    }
    // Opens the window and returns it by its key. The hall lamp alone is mapped to its group
    // number 7 here; a test that opens the lamp's second device calls the opener itself and then
    // looks up 7.
    DeviceDialogController* Open(std::uint64_t id)
    {
        EXPECT_TRUE(DeviceDialogController::openDialogFor(id, CCString("Edit Device")));
        return DialogOf(id == kHallLamp ? 7 : id);
    }
    // How many packets of the name arrived from the mark on, once a marker
    // request has made its round (so nothing is still on its way).
    std::size_t Sent(const std::string& name, std::size_t from)
    {
        // This read waits for its answer, so whatever the client sent before it has reached the
        // server by the time it returns. It needs a live connection, and it is a packet too: a
        // count of GetDevice includes this one.
        Db().FetchDevice(kPorchLight);
        std::size_t count = 0;
        // Packet numbers start at 0, so a mark taken as the packet count is the number of the next
        // packet to arrive. The comparison yields true or false and adds 1 or 0 to the count.
        for (const auto& packet : server->GetPackets())
            count += packet.index >= from && packet.name == name;
        return count;
    }
    std::string LastBytes(const std::string& name, std::size_t from)
    {
        // Waits up to five seconds for a packet of the name at or after the mark. On a timeout the
        // placeholder text is returned in place of the bytes, so the caller's search for an
        // element fails and prints what happened instead of reading an empty result.
        const auto packet = server->WaitForPacket(name, 5s, from);
        return packet ? packet->bytes : std::string("<nothing received>");
    }
    // What the window's content needs, as far as the screen allows.
    static int NeededHeight(QWidget* window)
    {
        // The offscreen screen can be lower than the content asks for, and a window cannot be
        // expected to grow past it. With a hint of 900 on 800 available points, 800 is enough.
        return std::min(window->sizeHint().height(), window->screen()->availableGeometry().height());
    }
    static bool Contains(const std::string& bytes, const std::string& part)
    {
        return bytes.find(part) != std::string::npos;
    }
};

TEST_F(DeviceDialogTest, ANewX10DeviceIsAddedWithTheFirstTypeAndAFreeAddressAndClosingUnchosenSendsNothing)
{
    {
        // The inner block ends this dialog's life before the second one is made, so the two cannot
        // share a window or a name. The category index 998 stands for a device whose category has
        // not been chosen.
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
    // Choosing the category is the step that creates the device on the server. The type, the
    // address and the name typed earlier all have to be in that one AddDevice packet, as there is
    // no device to change before it.
    dialog.setSelectedInterfaceOrPlugin(DeviceDialogController::kX10Object);
    const std::string added = LastBytes("AddDevice", from);
    EXPECT_TRUE(Contains(added, "<TypeName type=\"string\">Appliance Module</TypeName>")) << added;
    // A1 is the porch light's: the next free address is A2 (house 6, unit 14).
    EXPECT_TRUE(Contains(added, "<Address type=\"integer\">110</Address>")) << added;
    EXPECT_TRUE(Contains(added, "<Protocol type=\"integer\">0</Protocol>")) << added;
    EXPECT_TRUE(Contains(added, "<Name type=\"string\">Patio Lamp</Name>")) << added;
    ASSERT_TRUE(RunUntil([] { return Db().DeviceNameExists(CCString("Patio Lamp")); }, 5s));
    // Last changed when it was made, by the server's clock.
    const std::uint64_t madeAt = fakeserver::CFakeSimulation::Now();
    // The device list is filled from the client's database and may follow it by some turns of the
    // loop, so it gets a wait of its own. The condition assigns on purpose: it holds as soon as
    // the lookup gives a device.
    const DeviceElem* made = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (made = gTheApp->devices().modelForName(CCString("Patio Lamp"))); }, 5s));
    // The server's clock was read after the device had arrived, so the time of change cannot be
    // later than that reading. The second check allows it to be at most 60 older, which a missing
    // or zero time would fail.
    EXPECT_LE(made->attrs().lastChanged, madeAt);
    EXPECT_GE(made->attrs().lastChanged + 60, madeAt);
    // Once added, the dialog has to adopt the id the server gave: its element list holds just that
    // id, and the window registry finds it under the same number.
    EXPECT_EQ(dialog.elemIdList(), std::vector<std::uint64_t> { dialog.CurElem()->GID() });
    EXPECT_EQ(DialogOf(dialog.CurElem()->GID()), &dialog) << "Edit Device finds the window";
    EXPECT_EQ(dialog.deviceCategoryTabIndex(), "0");
    // An X10 address is the house tag times 16 plus the unit tag, so the 110 in the packet is 6 *
    // 16 + 14. The porch light at A1 has the tags 6 and 6, which make 102.
    EXPECT_EQ(dialog.deviceHouseCodeTag(), 6);
    EXPECT_EQ(dialog.deviceDeviceCodeTag(), 14);
    EXPECT_EQ(dialog.tabLabels(), QStringList { "Settings" });
    // The prompt entry has to leave the pop-up once a category is chosen, else the user could go
    // back to no category on a device that already exists.
    EXPECT_EQ(dialog.categoryPopUp()->findText("- select device type -"), -1);
    EXPECT_TRUE(alerts.Alerts().empty());
    // The dialog lives on the stack, so the test releases it itself before the scope ends.
    dialog.releaseAll();
}

// The window's pop-ups go to the server at once, so only a choice made in
// their open list may: a wheel turn over one, closed, reads and sends nothing.
TEST_F(DeviceDialogTest, AWheelTurnOverAClosedPopUpSendsNothingAndAChoiceInItsListIsSentAtOnce)
{
    using popup_test::EChosenBy;
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->showWindow();
    QWidget* window = dialog->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const std::size_t from = server->GetPacketCount();
    // These four pop-ups cover the category, the module type and both halves of the address. The
    // visibility check matters because a wheel turn over a hidden control would prove nothing.
    for (const char* name :
        { "deviceCategoryPopup", "deviceTypePopup", "x10HouseCodePopup", "x10DeviceCodePopup" }) {
        SCOPED_TRACE(name);
        auto* popUp = window->findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_TRUE(popUp && popUp->isVisible());
        const QString shown = popUp->currentText();
        // Both directions are tried, since a pop-up at the end of its list can move in one of them
        // only. Two turns that both took effect would cancel out and leave the text as it was, so
        // the packet count below is the stronger check.
        popup_test::TurnWheelOver(popUp, -1);
        popup_test::TurnWheelOver(popUp, 1);
        EXPECT_EQ(popUp->currentText().toStdString(), shown.toStdString());
    }
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
    EXPECT_EQ(dialog->deviceHouseCodeTag(), 6);
    EXPECT_EQ(dialog->deviceDeviceCodeTag(), 6);

    // A bound pop-up and one with a handler of its own.
    struct SChoice
    {
        const char* popUp;
        EChosenBy by;
        int index;
        std::function<bool(QComboBox*)> shows; // the window's key holds the choice
    };
    // The entries run in order on one device, each starting from what the one before it left. The
    // house code is chosen once by a click and once by Return, so both ways of closing the list
    // are covered.
    const SChoice choices[] = {
        { "x10HouseCodePopup", EChosenBy::kClick, 1,
            [&](QComboBox* popUp) { return dialog->deviceHouseCodeTag() == PopUpItemTag(popUp, 1); } },
        { "x10HouseCodePopup", EChosenBy::kReturn, 3,
            [&](QComboBox* popUp) { return dialog->deviceHouseCodeTag() == PopUpItemTag(popUp, 3); } },
        { "deviceTypePopup", EChosenBy::kReturn, 2,
            [&](QComboBox* popUp) { return ToQString(dialog->deviceTypeStr()) == popUp->itemText(2); } },
    };
    for (const SChoice& c : choices) {
        SCOPED_TRACE(std::string(c.popUp) + ", " + popup_test::Named(c.by));
        auto* popUp = window->findChild<QComboBox*>(QString::fromLatin1(c.popUp));
        // The entry must differ from the one shown, because choosing the current one would be no
        // change and the packet count would then say nothing about the choice.
        ASSERT_NE(popUp->currentIndex(), c.index);
        const std::size_t before = server->GetPacketCount();
        popup_test::ChooseInOpenPopUp(popUp, c.index, c.by);
        // Exactly one packet is expected: none would mean the choice was lost, and two would mean
        // that both the binding and a handler had sent it.
        EXPECT_EQ(Sent("ReplaceDevice", before), 1u);
        EXPECT_TRUE(c.shows(popUp));
    }
}

// Create New Device opens with no category chosen, and choosing one adds the
// device: a key on the closed Type pop-up only opens it, and Escape there
// leaves it unchosen.
TEST_F(DeviceDialogTest, AKeyOnTheClosedTypePopUpOfANewDeviceCreatesNothing)
{
    DeviceDialogController dialog(0, 0, {}, CCString("Create New Device"));
    dialog.showWindow();
    QWidget* window = dialog.window();
    // Keys sent through the window's handle go to the focused widget of the active window, so the
    // window has to be active before the Tab and arrow keys mean anything.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* type = window->findChild<QComboBox*>(QStringLiteral("deviceCategoryPopup"));
    ASSERT_NE(type, nullptr);
    const std::size_t from = server->GetPacketCount();
    // On a closed pop-up, arrows, Page Down and End can move the selection and a letter can jump
    // to a matching entry. Here any such move would create a device, so one key of each kind is
    // tried.
    for (const Qt::Key key : { Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End, Qt::Key_X }) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        // Tabbed to, as the user reaches it.
        for (int step = 0; step < 20 && QApplication::focusWidget() != type; ++step)
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        // The walk above gives up after 20 Tabs, so a pop-up that cannot be reached by keyboard
        // fails here instead of looping.
        ASSERT_EQ(QApplication::focusWidget(), type);
        QTest::keyClick(window->windowHandle(), key);
        QAbstractItemView* list = type->view();
        // The open list is a window of its own, and its native handle may come a little later than
        // the list itself. Escape is sent to that handle, so both have to be there first.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return list->isVisible() && list->window()->windowHandle(); }, 2000))
            << "the key opens the pop-up";
        QTest::keyClick(list->window()->windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(dialog.deviceCategoryTabIndex(), "998");
    }
    // Escape must close the list and nothing more: no packet has gone out, and the dialog itself
    // is still open although Escape can also close a dialog.
    EXPECT_EQ(Sent("AddDevice", from) + Sent("ReplaceDevice", from), 0u);
    EXPECT_FALSE(dialog.IsReleased());

    // The choice made in the open pop-up adds the device.
    popup_test::ChooseInOpenPopUp(type, type->findData(DeviceDialogController::kX10Object, kPopUpObjectRole),
        popup_test::EChosenBy::kReturn);
    EXPECT_EQ(Sent("AddDevice", from), 1u);
    EXPECT_EQ(dialog.deviceCategoryTabIndex(), "0");
    dialog.closeHit();
}

TEST_F(DeviceDialogTest, ARefusedNameGivesOneAlertSendsNothingAndPutsTheOldNameBack)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    // The three names get the same alert text, the empty one too. Each round starts with no alert
    // recorded and a new packet mark, so one name's result cannot hide another's.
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
        // The old name comes back on a later turn of the loop, not inside the setter, hence the
        // wait. The alert is answered afterwards, and the flag that suppresses a second one has to
        // drop, else the next refused name would be turned down without a word.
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
    // The text is compared before Return is pressed: a refresh that wrote the stored name into a
    // field being edited would have erased the typing.
    EXPECT_EQ(dialog->nameField()->text(), "Front Porch");
    // Typing alone asks the server nothing (the count holds Sent's own read).
    EXPECT_EQ(Sent("GetDevice", from), 1u);
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
    // Return ends the field's editing, which commits the name. In a dialog it can also press the
    // default button, so the check after it makes sure that the window was not closed as well.
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_FALSE(dialog->IsReleased());
    EXPECT_TRUE(Contains(LastBytes("ReplaceDevice", from), "<Name type=\"string\">Front Porch</Name>"));
    EXPECT_TRUE(RunUntil([] { return Db().DeviceNameExists(CCString("Front Porch")); }, 5s));
}

TEST_F(DeviceDialogTest, AChangeReadsTheDeviceFirstSoAnotherClientsRenameIsKept)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    // The device is picked by position: the porch light is the second in the server's list. The
    // rename goes straight into the server's data, as if another client had made it while this
    // window was open.
    CXmlDict renamed = server->GetList("Device")[1].GetDict();
    renamed["Name"].SetString("Front Porch");
    server->ReplaceElement("Device", renamed);

    const std::size_t from = server->GetPacketCount();
    dialog->descriptionField()->setText(QStringLiteral("By the door"));
    dialog->CommitEditing();
    // ReplaceDevice carries the whole device, so a packet built from the window's old copy would
    // put Porch Light back. The new name and the new description in one packet show that the
    // server's copy was read first and then changed.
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
    // The first four changes fail at the read of the device. In the fifth that read succeeds and
    // the later request for the type's flags fails, so the change has to be dropped when it is
    // already half prepared.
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
        // The script has to go before the packets are counted, because the count makes a GetDevice
        // request of its own and would be given the refusal.
        server->ClearScript(c.failing);
        EXPECT_EQ(alerts.Alerts().size(), 1u) << c.failing;
        EXPECT_EQ(Sent("ReplaceDevice", from), 0u) << c.failing;
        // The window's copy must not keep any part of the failed change. Each value is compared
        // after each case, so a new type name left behind without its flags, for example, would be
        // caught.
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
    // Unit tags run from 0 to 15. Let through, 16 would spill into the next house: 6 * 16 + 16 is
    // 112, which is also 7 * 16 + 0.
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
    // Two conditions have to hold together: the module answers status requests and something was
    // pushed to it while the window was open. The first row has both, and each of the others lacks
    // one.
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
        // The mark is taken after the type change, whose own packets are not the subject. What is
        // counted is what closing sends.
        const std::size_t from = server->GetPacketCount();
        dialog->closeHit();
        EXPECT_EQ(Sent("SendStatusRequest", from), c.requests) << c.type << " " << c.pushed;
        EXPECT_EQ(DialogOf(kPorchLight), nullptr);
        // The next case opens the same device again, so the closed window is freed first and
        // cannot be taken for the new one.
        FlushReleasedControllers();
    }
}

TEST_F(DeviceDialogTest, ARefusedCategorySwitchRestoresThePreviousCopyAndSwitchingBackRestoresTheX10Settings)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    // A type other than the one the device came with gives the switch something to remember. With
    // the original type, a restored copy and a freshly made one could look the same.
    dialog->setDeviceTypeStr(CCString("Lamp Module"));

    server->ScriptReply("ReplaceDevice", CFakeReply::Error("InvalidParameterError", "refused"));
    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kInsteonObject);
    server->ClearScript("ReplaceDevice");
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    // A refused switch has to take back each thing it had changed: the pop-up's choice, the page
    // shown, the protocol and the X10 type. One left behind would show a device that the server
    // does not have.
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
    // The rename is made while the device is INSTEON, after the X10 copy was set aside. Switching
    // back has to take the type and the address 102 (6 * 16 + 6) from that copy but the name from
    // the present device, or the rename would be undone.
    dialog->setDeviceNameMain(CCString("Porch Lantern"));
    from = server->GetPacketCount();
    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kX10Object);
    const std::string bytes = LastBytes("ReplaceDevice", from);
    EXPECT_TRUE(Contains(bytes, "<TypeName type=\"string\">Lamp Module</TypeName>")) << bytes;
    EXPECT_TRUE(Contains(bytes, "<Address type=\"integer\">102</Address>")) << bytes;
    EXPECT_TRUE(Contains(bytes, "<Name type=\"string\">Porch Lantern</Name>")) << bytes;
    // The switch changes the kind of the device, not its identity: it is the same id throughout.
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
    // Clearing the type is sent like any other change and refused by the script. The window then
    // has to show station again, both in its own key and in the device it holds.
    dialog->setCurrentPluginDeviceType(QString());
    server->ClearScript("ReplaceDevice");
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(dialog->currentPluginDeviceType(), "station");
    EXPECT_EQ(dialog->CurElem()->GetTypeIdPlugin(), "station");

    // A lists update of its own plugin looks the type up again; another
    // plugin's changes nothing, and neither changes or sends the device.
    int told = 0;
    // The observer counts announcements, not changes of value. After the update of its own plugin
    // the type is looked up again and announced once, though it is still the same.
    CObservation watch = dialog->Observe("currentPluginDeviceType", [&](const std::string&) { ++told; });
    const std::size_t from = server->GetPacketCount();
    NotifyPluginListsUpdated(CCString("com.example.another"));
    EXPECT_EQ(told, 0);
    NotifyPluginListsUpdated(FromQString(dialog->ValueForKey("currentPlugin").toString()));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(dialog->currentPluginDeviceType(), "station");
    EXPECT_EQ(dialog->CurElem()->GetTypeIdPlugin(), "station");
    // The raw packet count is compared here, since counting by name would send a read and so
    // change the very number being checked.
    EXPECT_EQ(server->GetPacketCount(), from);
}

TEST_F(DeviceDialogTest, AGroupShowsItsDevicesAsTabsAndRefusesACategorySwitch)
{
    // Opened through the lamp's second device, so the window has to come up on that device's tab.
    // It is then looked up under the group's number.
    ASSERT_TRUE(DeviceDialogController::openDialogFor(kHallLampBottom, CCString("Edit Device")));
    DeviceDialogController* dialog = DialogOf(7);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->tabLabels(), (QStringList { "LampLinc", "Bottom & Side" }));
    // A tab bar takes a single ampersand as a shortcut mark and does not show it. The text is
    // therefore doubled on the tab, while the dialog's own label keeps the device's spelling.
    EXPECT_EQ(dialog->deviceTabs()->tabText(1), "Bottom && Side") << "shown as typed, no shortcut";
    EXPECT_EQ(dialog->selectedElemTabIndex(), 1);
    EXPECT_EQ(dialog->window()->windowTitle(), "Edit Device Group");

    // The other device of the group brings the same window forward on its tab.
    const std::size_t registered = RegisteredWindowCount();
    ASSERT_TRUE(DeviceDialogController::openDialogFor(kHallLamp, CCString("Edit Device")));
    // The count of registered windows must not move: one window serves the whole group, and a
    // second would hold a copy of its own of the same devices.
    EXPECT_EQ(RegisteredWindowCount(), registered);
    EXPECT_EQ(dialog->selectedElemTabIndex(), 0);
    EXPECT_EQ(dialog->deviceNameMain(), "Hall Lamp");

    const std::size_t from = server->GetPacketCount();
    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kX10Object);
    EXPECT_EQ(alerts.Messages(), std::vector<std::string> { "The type of this device cannot be changed." });
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
    // The refused choice is still in the pop-up when the setter returns and is put back on a later
    // turn of the loop, so the test waits for the INSTEON entry to come back.
    EXPECT_TRUE(RunUntil(
        [&] { return dialog->categoryPopUp()->currentData(kPopUpObjectRole).toString() == "insteon"; }, 2s));
}

TEST_F(DeviceDialogTest, TheModuleDefinitionEditsACopyThatOnlyOkCommits)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->setDeviceTypeStr(CCString("Lamp Module"));
    const std::uint64_t flagsBefore = dialog->CurElem()->GetTypeFlagsX10();
    // Cancel comes first, while the flags are still those read before the loop. The second round
    // makes the same edits and confirms them, so the way of closing is the one difference between
    // the two.
    for (const bool confirm : { false, true }) {
        // The handler stands in for the modal run of the window: it gets the open definition,
        // edits it and returns the result that the run would have given.
        alerts.dialogHandler = [confirm](QDialog& window) {
            auto* options = CWindowController::ControllerOf<DeviceX10OptionsDialogController>(&window);
            EXPECT_EQ(window.windowTitle(), "Module Definition for \"Porch Light\"");
            EXPECT_EQ(kit_test::InaccessibleControls(&window), std::vector<std::string> {});
            // The three kinds of dimming exclude one another, so the one checked last wins. Preset
            // replaces extended, and unchecking normal changes nothing, which leaves the value 1
            // in the packet.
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
        // The device flag set in the definition lands in a second flag word, apart from the
        // dimming kind. Both have to arrive with the same OK.
        EXPECT_NE(dialog->CurElem()->GetTypeFlags2() & 0x10, 0u);
    }
}

TEST_F(DeviceDialogTest, SprinklerZonesOfTheModuleDefinition)
{
    // This device exists in the test alone and is never sent. The definition edits the very
    // wrapper it is given, which is why the checks below read the results from the device itself.
    CDeviceWrapper device(kDeviceClass_Device, kDeviceProtocol_X10, CCString("Lawn"));
    DeviceDialogController::updateFlagsFor(&device, CCString("Sprinkler Controller (4 zones)"));
    DeviceX10OptionsDialogController options(device, CCString("Module Definition"));
    EXPECT_EQ(options.selViewIndex(), 1);
    options.setIsSprinkler8Zone(true);
    // The mask picks out the two bits that hold the zone count, and 0x2000 stands for eight zones.
    // The enabled zones follow with one bit each: eight bits set make 255.
    EXPECT_EQ(device.GetTypeFlags2() & 0x3000, 0x2000u);
    EXPECT_EQ(device.GetProperties().GetULong(CCString("ZoneEnabledFlags")), 255u);
    options.setDisableSprinklerByDc16On(true);
    options.setDisableSprinklerByDc14Off(false);
    // Turning the second switch off must not clear the first: 0x6 reads as set and 0x2 as clear,
    // even though as a number 0x6 contains the bit of 0x2.
    EXPECT_EQ(options.isX10SprinklerFlagSet(0x6), true);
    EXPECT_EQ(options.isX10SprinklerFlagSet(0x2), false);

    // A module that is no sprinkler has no sprinkler flags.
    CDeviceWrapper lamp(kDeviceClass_Device, kDeviceProtocol_X10, CCString("Lamp"));
    DeviceDialogController::updateFlagsFor(&lamp, CCString("Lamp Module"));
    DeviceX10OptionsDialogController lampOptions(lamp, CCString("Module Definition"));
    // On a module of another kind the setter has no effect, so the flag still reads as clear
    // afterwards and the definition stays on its first page, index 0.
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
    // The second call has to find the first window, so the count rises by one and not by two.
    EXPECT_EQ(RegisteredWindowCount(), registered + 1);
    DeviceDialogController* dialog = DialogOf(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->window()->windowTitle(), "Edit Device \"Porch Light\"");
    EXPECT_EQ(dialog->tabLabels(), QStringList { "Settings" });
    EXPECT_EQ(dialog->deviceCategoryTabIndex(), "0");
    EXPECT_EQ(dialog->x10TypePopUp()->currentText(), "Appliance Module");
    EXPECT_EQ(kit_test::InaccessibleControls(dialog->window()), std::vector<std::string> {});

    const std::size_t from = server->GetPacketCount();
    // The window goes on a later turn of the loop, hence the wait. The packets are then looked
    // through directly, because the counting helper needs an answer from the server and the
    // connection has just been closed.
    CAppCore::Disconnect();
    EXPECT_TRUE(RunUntil([] { return DialogOf(kPorchLight) == nullptr; }, 5s));
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && (packet.name == "ReplaceDevice" || packet.name == "AddDevice"));
}

TEST_F(DeviceDialogTest, TheSetButtonPushIsOnTheInsteonPageAndBroadcastsAtOnce)
{
    DeviceDialogController* dialog = Open(kHallLamp);
    ASSERT_NE(dialog, nullptr);
    auto* push = dialog->window()->findChild<QPushButton*>(QStringLiteral("setButtonButton"));
    ASSERT_NE(push, nullptr);
    // A widget counts as visible only when its window is shown, so the window is shown before the
    // button is checked and clicked.
    dialog->showWindow();
    EXPECT_TRUE(push->isVisible());
    const std::size_t from = server->GetPacketCount();
    QTest::mouseClick(push, Qt::LeftButton);
    const std::string bytes = LastBytes("InsteonBroadcastSetButton", from);
    EXPECT_TRUE(Contains(bytes, "<Data type=\"string\"></Data>")) << bytes;
    // The push is a request of its own and changes nothing in the device, so no device packet may
    // come with it.
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
}

TEST_F(DeviceDialogTest, AModuleSettingTypedInOneTabIsStoredIntoThatTabsDeviceBeforeTheTabChanges)
{
    // Both devices of the hall lamp's module show their polling interval.
    ShowPollingIntervalOf({ kHallLamp, kHallLampBottom });
    DeviceDialogController* dialog = Open(kHallLamp);
    ASSERT_NE(dialog, nullptr);
    dialog->showWindow();
    auto* interval = dialog->window()->findChild<QLineEdit*>(QStringLiteral("pollIntervalField"));
    ASSERT_NE(interval, nullptr);
    ASSERT_TRUE(interval->isVisible());
    ASSERT_EQ(interval->text(), "10");
    // The interval can be typed only while polling is switched on, so this comes before the field
    // is given the focus.
    dialog->moduleSettings().SetValueForKey("pollStatusEnabled", true);
    // Typed as a user types: into the focused field of the active window.
    QApplication::setActiveWindow(dialog->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->window()));
    interval->setFocus();
    ASSERT_TRUE(interval->hasFocus());
    interval->selectAll();
    QTest::keyClicks(interval, "25");
    // A click on a tab does not take the focus from the field, so its editing does not end by
    // itself. The window has to store the 25 before it changes the device that the field is bound
    // to.
    QTest::mouseClick(dialog->deviceTabs(), Qt::LeftButton, {}, dialog->deviceTabs()->tabRect(1).center());
    EXPECT_EQ(dialog->selectedElemTabIndex(), 1);
    // The field leaves editing later, on the other tab's device.
    interval->clearFocus();
    // The count is not used. The call is made for the read inside it, after which the server has
    // received whatever the client sent before.
    Sent("ReplaceDevice", 0);
    const auto storedInterval = [&](std::uint64_t id) {
        for (const CXmlContainer& each : server->GetList("Device"))
            if (each.GetDict().Get("ID").GetULong() == id)
                return each.GetDict().Get("Properties").GetDict().GetULong(CCString("PollStatusInterval"));
        // A device that is not found gives 0, which matches neither of the expected intervals.
        return std::uint64_t(0);
    };
    // The 25 typed is stored as 25 * 60 = 1500 on the first device. The second keeps its 600, and
    // the field shows 10 for it, so the late end of editing wrote nothing there.
    EXPECT_EQ(storedInterval(kHallLamp), 1500u);
    EXPECT_EQ(storedInterval(kHallLampBottom), 600u);
    EXPECT_EQ(interval->text(), "10");
}

TEST_F(DeviceDialogTest, TheModuleDefinitionsOkAfterASwitchedDatabaseSendsNothingAndTouchesNothingFreed)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    alerts.dialogHandler = [](QDialog& window) {
        auto* options = CWindowController::ControllerOf<DeviceX10OptionsDialogController>(&window);
        options->setDevFlag(0x10, true);
        // The server switches its database while the definition is open:
        // the device dialog goes, and the loop turns before OK is pressed.
        AdvanceConnectionEpoch();
        FlushReleasedControllers();
        // OK is pressed on a definition whose device dialog has already been freed, so it must not
        // go back to that dialog or send its edit.
        options->okHit();
        return window.result();
    };
    const std::size_t from = server->GetPacketCount();
    dialog->doX10OptionsDialog();
    EXPECT_EQ(DialogOf(kPorchLight), nullptr);
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
    // Only the word that the definition's edit was dropped, told once the
    // loop turns.
    EXPECT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 5s));
    // A further alert would also come from a later turn of the loop, so the loop runs on a little
    // before the number of alerts is compared.
    app_test::RunFor(100ms);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_NE(alerts.Alerts().front().information.find("Module Definition"), std::string::npos);
}

// The module definition's new type is refused, and the server switches its
// database while the refusal is told: the definition goes with the device
// dialog, and asks the server nothing more after the alert.
TEST_F(DeviceDialogTest, AModuleTypeRefusedWhileTheDatabaseSwitchesAsksNothingMoreAfterTheAlert)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    // The mark is set inside the handler, just before the type is chosen. Requests made while the
    // definition was being built would otherwise be counted.
    std::size_t from = 0;
    alerts.dialogHandler = [&](QDialog& window) {
        auto* options = CWindowController::ControllerOf<DeviceX10OptionsDialogController>(&window);
        server->ScriptReply(
            "GetDevTypePropsFromX10TypeName", CFakeReply::Error("ElementNotFoundError", "not now"));
        // This runs while the refusal is on screen: the device dialog is released and freed before
        // the type change gets control back from its alert.
        alerts.duringAlert = [](const CScriptedAlertService::SRecord&) {
            AdvanceConnectionEpoch(EConnectionEpochCause::kDatabaseSwitched);
            FlushReleasedControllers();
        };
        from = server->GetPacketCount();
        options->setDeviceTypeStr(CCString("Lamp Module"));
        alerts.duringAlert = nullptr;
        server->ClearScript("GetDevTypePropsFromX10TypeName");
        return window.result();
    };
    dialog->doX10OptionsDialog();
    EXPECT_EQ(DialogOf(kPorchLight), nullptr);
    // The request for the type's description must not follow the failed one for its properties.
    // Sending it would mean that the definition had gone on working after its window was gone.
    EXPECT_EQ(Sent("GetDevTypeDescFromX10TypeName", from), 0u);
    EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
}

TEST_F(DeviceDialogTest, TheModuleDefinitionsOkSendsFirstAndARefusalKeepsItOpenWithItsEdits)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    int rounds = 0;
    alerts.dialogHandler = [&](QDialog& window) {
        auto* options = CWindowController::ControllerOf<DeviceX10OptionsDialogController>(&window);
        options->setDevFlag(0x10, true);
        server->ScriptReply("ReplaceDevice", CFakeReply::Error("InvalidParameterError", "refused"));
        options->okHit();
        server->ClearScript("ReplaceDevice");
        // A dialog's result is Rejected until it is accepted, so this value shows that the first
        // OK has not ended the definition.
        EXPECT_EQ(window.result(), QDialog::Rejected) << "still open";
        EXPECT_FALSE(options->IsReleased());
        EXPECT_TRUE(options->isDevFlagSet(0x10)) << "the edit is kept";
        EXPECT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(dialog->CurElem()->GetTypeFlags2() & 0x10, 0u) << "the window's copy is as the server's";
        ++rounds;
        // The script has been cleared, so the same window with the same edit is now accepted. The
        // user does not have to make the change again.
        options->okHit();
        return window.result();
    };
    const std::size_t from = server->GetPacketCount();
    dialog->doX10OptionsDialog();
    // One run of the handler means that one definition served both tries and was not opened anew.
    // The server received two packets, the refused one and the accepted one.
    EXPECT_EQ(rounds, 1);
    EXPECT_NE(dialog->CurElem()->GetTypeFlags2() & 0x10, 0u);
    EXPECT_TRUE(Contains(LastBytes("ReplaceDevice", from), "<TypeFlags2 type=\"integer\">"));
    EXPECT_EQ(Sent("ReplaceDevice", from), 2u);
}

TEST_F(DeviceDialogTest, FieldsLeftWhileTheWindowIsReleasedWriteNothing)
{
    OpenEditDeviceDialog(kPorchLight);
    DeviceDialogController* dialog = DialogOf(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->showWindow();
    dialog->window()->activateWindow();
    dialog->nameField()->setFocus();
    dialog->nameField()->selectAll();
    QTest::keyClicks(dialog->nameField(), "Half Typed");
    const std::size_t from = server->GetPacketCount();
    // The server switches its database: the window is released, and its
    // hiding ends the field's editing.
    const QPointer<QLineEdit> name(dialog->nameField());
    AdvanceConnectionEpoch();
    // The pointer may still be used here: a released controller is freed when the loop turns, and
    // the loop has not turned since the switch. After the wait below it must not be touched.
    ASSERT_TRUE(dialog->IsReleased());
    // The field may have gone with its window, which the guarded pointer tells. If it is still
    // there, the signal is sent by hand, so a commit from a released window is tried in either
    // case.
    if (name)
        emit name->editingFinished();
    EXPECT_TRUE(RunUntil([] { return DialogOf(kPorchLight) == nullptr; }, 5s));
    // Only the word that the typed name was not saved.
    EXPECT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 5s));
    EXPECT_EQ(alerts.Messages(),
        std::vector<std::string> { "A window with unsaved changes was closed when the connection ended." });
    // The packets are looked through directly because GetDevice is forbidden here as well, and the
    // counting helper sends one.
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && (packet.name == "ReplaceDevice" || packet.name == "GetDevice"));
}

// What the user typed and has not committed is named when the server
// switches its database, in every field of the window: its name and
// description (committed when editing ends, outside its bindings) and a
// module setting (bound by the settings, not by the window). Nothing of it
// is sent.
TEST_F(DeviceDialogTest, TextTypedAndNotCommittedIsNamedWhenTheServerSwitchesItsDatabase)
{
    ShowPollingIntervalOf({ kPorchLight });
    struct SCase
    {
        const char* field;
        const char* typed;
    } cases[] = { { "nameField", "Shed Pump" }, { "descriptionField", "by the shed" },
        { "pollIntervalField", "25" } };
    // The three fields are tried one after another on the same device. Each round ends with the
    // client connected again and nothing saved, so the next starts from the same data.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.field);
        alerts.Clear();
        DeviceDialogController* dialog = Open(kPorchLight);
        ASSERT_NE(dialog, nullptr);
        dialog->showWindow();
        QApplication::setActiveWindow(dialog->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->window()));
        dialog->moduleSettings().SetValueForKey("pollStatusEnabled", true);
        auto* field = dialog->window()->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        // The title is kept now because the window is gone by the time the alert that names it can
        // be compared.
        const std::string title = dialog->DisplayName().toStdString();
        const std::size_t from = server->GetPacketCount();
        const std::size_t completes = server->CountPackets("ClientConnectComplete");
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        ASSERT_TRUE(RunUntil([] { return DialogOf(kPorchLight) == nullptr; }, 5s));
        ASSERT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 5s));
        EXPECT_EQ(alerts.Alerts()[0].message,
            "A window with unsaved changes was closed when the server switched its database.");
        EXPECT_EQ(alerts.Alerts()[0].information, "These changes were not saved: \u201c" + title + "\u201d.");
        // The app can still count as enabled from before the switch, so a new completed connection
        // is asked for as well. Without it the count below could run against a client that is not
        // yet synced.
        ASSERT_TRUE(RunUntil(
            [&] {
                return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > completes;
            },
            10s));
        EXPECT_EQ(Sent("ReplaceDevice", from), 0u);
    }
}

// Quit judges after committing the field being typed, as leaving it would
// (as a click on the menu bar does): the window commits its name to the
// server at once, so nothing is left to ask about, and nothing is lost.
TEST_F(DeviceDialogTest, QuitCommitsANameBeingTypedAsLeavingTheFieldWould)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->showWindow();
    QApplication::setActiveWindow(dialog->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->window()));
    dialog->nameField()->setFocus();
    dialog->nameField()->selectAll();
    QTest::keyClicks(dialog->nameField(), "Shed Pump");
    const std::size_t from = server->GetPacketCount();
    // The answer is true and there is no alert, though a name was half typed when Quit was asked.
    // The packet is the proof that the name was sent and not dropped.
    EXPECT_TRUE(ConfirmQuitWithUnsavedEdits());
    EXPECT_TRUE(alerts.Alerts().empty());
    EXPECT_TRUE(Contains(LastBytes("ReplaceDevice", from), "Shed Pump"));
}

TEST_F(DeviceDialogTest, TypingReplacesTheProposedName)
{
    // The dialog asks for its name before its window is made: it is never
    // still naming, and its name is what the field holds until editing ends.
    struct SNewDevice
    {
        DeviceDialogController* dialog;
        bool isNaming() const { return false; }
        QWidget* window() const { return dialog->window(); }
        QString nameStr() const
        {
            return window()->findChild<QLineEdit*>(QStringLiteral("nameField"))->text();
        }
        void releaseAll() { dialog->releaseAll(); }
    };
    // The check keeps the pointers returned below while more dialogs are opened. Adding at the end
    // of a deque leaves the earlier elements in place, whereas a vector could move them and leave
    // those pointers dangling.
    std::deque<SNewDevice> opened;
    ui_test::ExpectTypingReplacesTheProposedName(*server, "FindDeviceUniqueName", [&] {
        auto* dialog = new DeviceDialogController(0, 0, {}, CCString("Create New Device"));
        // The dialog is made on the heap and no owner is kept here, so it is told to own itself;
        // releasing it through the adapter is then enough.
        dialog->SetSelfOwned();
        opened.push_back({ dialog });
        return &opened.back();
    });
}

TEST_F(DeviceDialogTest, TheTitleFollowsARename)
{
    OpenEditDeviceDialog(kPorchLight);
    DeviceDialogController* dialog = DialogOf(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->setDeviceNameMain(CCString("Front Porch"));
    EXPECT_EQ(dialog->window()->windowTitle(), "Edit Device \"Front Porch\"");
}

TEST_F(DeviceDialogTest, TheX10OnLevelShowsOnlyWhereItCanBeReadAndTheWindowGrowsForTheSettings)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->showWindow();
    QWidget* window = dialog->window();
    auto* onLevel = window->findChild<QLineEdit*>(QStringLiteral("x10OnLevelField"));
    auto* ramp = window->findChild<QComboBox*>(QStringLiteral("x10RampRatePopUp"));
    ASSERT_NE(onLevel, nullptr);
    ASSERT_NE(ramp, nullptr);
    struct SCase
    {
        const char* type;
        bool onLevelShown;
    };
    // The lamp module keeps no on level (no type flag of 0x700): a level
    // typed there would read back as full on.
    for (const SCase& c : { SCase { "Lamp Module", false }, SCase { "Wall Switch (preset dim)", true } }) {
        dialog->setDeviceTypeStr(CCString(c.type));
        EXPECT_TRUE(ramp->isVisible()) << c.type;
        EXPECT_EQ(onLevel->isVisible(), c.onLevelShown) << c.type;
        EXPECT_GE(window->height(), NeededHeight(window)) << c.type;
    }
    // The sprinkler settings replace the dimmer's on the page, and the window again has to be high
    // enough for them without being opened anew.
    dialog->setDeviceTypeStr(CCString("Sprinkler Controller (8 zones)"));
    auto* zones = window->findChild<QLineEdit*>(QStringLiteral("zoneNamesField"));
    ASSERT_NE(zones, nullptr);
    EXPECT_TRUE(zones->isVisible());
    EXPECT_GE(window->height(), NeededHeight(window));
}

TEST_F(DeviceDialogTest, AFieldsMessageInTheModuleSettingsSqueezesNoRowAndMovesNone)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->showWindow();
    QWidget* window = dialog->window();
    dialog->setDeviceTypeStr(CCString("Wall Switch (preset dim)"));
    auto* onLevel = window->findChild<QLineEdit*>(QStringLiteral("x10OnLevelField"));
    auto* ramp = window->findChild<QComboBox*>(QStringLiteral("x10RampRatePopUp"));
    auto* settings = window->findChild<QPushButton*>(QStringLiteral("settingsButton"));
    ASSERT_NE(onLevel, nullptr);
    ASSERT_NE(ramp, nullptr);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(onLevel->isVisible());
    // A change of layout is only posted, so the pending requests are delivered before the places
    // are read. Positions are taken relative to the window: a row that moves along with its parent
    // would otherwise seem to have stayed.
    const auto rows = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::vector<QRect> shown;
        for (QWidget* row : std::initializer_list<QWidget*> { onLevel, ramp, settings })
            shown.emplace_back(row->mapTo(window, QPoint()), row->size());
        return shown;
    };
    const std::vector<QRect> before = rows();
    onLevel->setFocus();
    onLevel->end(false);
    // The field takes integers, so the letter is refused and brings up the message. The message is
    // looked for among the window's visible labels by its text; if it did not appear, the
    // comparison of rows after it would prove nothing.
    QTest::keyClicks(onLevel, QStringLiteral("x"));
    bool told = false;
    for (QLabel* label : window->findChildren<QLabel*>())
        told = told
            || (label->isVisible() && label->text() == QStringLiteral("Only integer numbers allowed."));
    ASSERT_TRUE(told);
    EXPECT_EQ(rows(), before);
    EXPECT_GE(window->height(), NeededHeight(window));
}

TEST_F(DeviceDialogTest, OnlyASwitchThatReachedTheServerSetsTheDeviceUp)
{
    std::vector<std::string> modalRuns;
    // Each modal window is noted by name and then cancelled. Cancelling the wizard leaves the new
    // device unconfigured, which is the state that the second half of the test needs.
    alerts.dialogHandler = [&](QDialog& window) {
        modalRuns.push_back(window.objectName().toStdString());
        return int(QDialog::Rejected);
    };
    DeviceDialogController dialog(0, 0, {}, CCString("Create New Device"));
    dialog.setSelectedInterfaceOrPlugin(DeviceDialogController::kInsteonObject);
    ASSERT_TRUE(RunUntil([&] { return modalRuns.size() == 1; }, 2s)) << "the new INSTEON device is defined";
    EXPECT_FALSE(dialog.CurElem()->GetConfigured());

    // A switch the server refuses restores the unconfigured INSTEON device:
    // nothing is set up for it again.
    server->ScriptReply("ReplaceDevice", CFakeReply::Error("InvalidParameterError", "refused"));
    dialog.setSelectedInterfaceOrPlugin(DeviceDialogController::kX10Object);
    server->ClearScript("ReplaceDevice");
    EXPECT_EQ(dialog.CurElem()->GetProtocol(), 1);
    // The condition is never true, so this simply lets the loop run for 400 milliseconds. The
    // set-up is started later and not inside the switch, so it needs that time to show itself if
    // it were started again.
    RunUntil([] { return false; }, 400ms);
    EXPECT_EQ(modalRuns.size(), 1u);
    dialog.releaseAll();
}

TEST_F(DeviceDialogTest, APluginTypeTheServerRefusesAfterTheSwitchLeavesTheWindowShowingTheServersCopy)
{
    constexpr std::uint64_t kWeatherStation = 1003;
    DeviceDialogController* dialog = Open(kWeatherStation);
    ASSERT_NE(dialog, nullptr);
    const QString weather = dialog->selectedInterfaceOrPlugin();
    dialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kInsteonObject);
    ASSERT_EQ(dialog->CurElem()->GetProtocol(), 1);
    RunUntil([] { return false; }, 300ms); // its define wizard comes and is cancelled
    alerts.Clear();

    // Back to the plugin: the switch itself is taken, the type that follows is refused.
    const fakeserver::TFakeHandler replace = server->GetHandler("ReplaceDevice");
    ASSERT_TRUE(replace);
    // Atomic so that the count stays right even if the server calls its handlers on a thread of
    // its own.
    std::atomic<int> replaces { 0 };
    // The first ReplaceDevice, the switch itself, goes through to the server's own handler and is
    // stored. The second, which carries the plugin's type, is refused, so the server ends with
    // half of what the user's choice meant.
    server->SetHandler("ReplaceDevice", [&](const fakeserver::CFakePacket& request) {
        return ++replaces == 2 ? CFakeReply::Error("InvalidParameterError", "no such type") : replace(request);
    });
    dialog->setSelectedInterfaceOrPlugin(weather);
    // The replacement handler refers to variables of this test, so the original is put back as
    // soon as the change has been made.
    server->SetHandler("ReplaceDevice", replace);
    ASSERT_EQ(replaces.load(), 2);
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    // The server's copy is read anew and the window is compared with it. Going back to the state
    // before the switch would show INSTEON, protocol 1, while the server already holds 999.
    const CDeviceWrapper stored = Db().FetchDevice(kWeatherStation);
    EXPECT_EQ(stored.GetProtocol(), 999);
    EXPECT_EQ(dialog->CurElem()->GetProtocol(), stored.GetProtocol());
    EXPECT_EQ(dialog->selectedInterfaceOrPlugin(), weather);
    EXPECT_EQ(dialog->deviceCategoryTabIndex(), "999");
}

TEST_F(DeviceDialogTest, ASheetsCloseSendsFirstAndARefusalKeepsTheSheetWithItsEdits)
{
    DeviceDialogController* dialog = Open(kGarageDoor);
    ASSERT_NE(dialog, nullptr);
    CDeviceModuleSettings& settings = dialog->moduleSettings();
    const auto flags = [](const CDeviceWrapper& device) {
        return device.GetProperties().GetULong(CCString("IOLincConfgFlags1"));
    };
    // The sheet does not block: the call returns while it is open, and the test edits it through
    // the settings' keys.
    settings.DoModuleSettingsDialog();
    ASSERT_EQ(settings.OpenSheet(), CDeviceModuleSettings::ESheet::kIoLinc);
    settings.SetValueForKey("ioLincEnableMomentaryMode", true);

    server->ScriptReply("ReplaceDevice", CFakeReply::Error("InvalidParameterError", "refused"));
    // Closing sends the edit first and lets the sheet go only when the server has taken it. The
    // refused edit stays in the sheet and is kept out of the window's own copy, whose flags are
    // still 0.
    settings.closeSheetHit();
    server->ClearScript("ReplaceDevice");
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(settings.OpenSheet(), CDeviceModuleSettings::ESheet::kIoLinc) << "the sheet stays";
    EXPECT_TRUE(settings.ValueForKey("ioLincEnableMomentaryMode").toBool()) << "with its edit";
    EXPECT_EQ(flags(*dialog->CurElem()), 0u) << "the window's copy is as the server's";

    settings.closeSheetHit();
    EXPECT_EQ(settings.OpenSheet(), CDeviceModuleSettings::ESheet::kNone);
    // The flags started at 0, so 0x8 is the momentary option and nothing else. The value is read
    // from the server, not from the window.
    EXPECT_EQ(flags(Db().FetchDevice(kGarageDoor)), 0x8u);
}

// A change whose re-read fails shows an alert; the server drops the client
// while it is up, and the window goes. The control's binding, still writing,
// is not freed under its own write (ASan).
TEST_F(DeviceDialogTest, AControlWhoseChangeFailsWhileTheConnectionDropsOutlivesItsOwnWrite)
{
    struct SCase
    {
        const char* control;
        std::function<void(QWidget&)> edit;
    };
    const SCase cases[] = {
        { "enableCommCheckbox", [](QWidget& check) { static_cast<QAbstractButton&>(check).click(); } },
        // A module setting's field, written when its editing ends.
        { "x10OnLevelField",
            [](QWidget& widget) {
                auto& field = static_cast<QLineEdit&>(widget);
                field.selectAll();
                QTest::keyClicks(&field, "40");
                emit field.editingFinished();
            } },
    };
    for (const SCase& c : cases) {
        DeviceDialogController* dialog = Open(kPorchLight);
        ASSERT_NE(dialog, nullptr);
        // This module type keeps an on level, so the field used by the second case is shown and
        // enabled. It is set again in each round, before the scripted failure is in place.
        dialog->setDeviceTypeStr(CCString("Wall Switch (preset dim)"));
        dialog->showWindow();
        QWidget* control = dialog->window()->findChild<QWidget*>(QString::fromLatin1(c.control));
        ASSERT_NE(control, nullptr) << c.control;
        ASSERT_TRUE(control->isEnabled()) << c.control;
        const QPointer<DeviceDialogController> window(dialog);
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        const std::size_t from = server->GetPacketCount();
        alerts.Clear();
        bool dropped = false;
        alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
            // The loop runs inside this function, and an alert raised meanwhile would call it
            // again. The exchange lets the first call through and turns the others back.
            if (std::exchange(dropped, true))
                return;
            server->CloseConnection();
            // The wait ends when the window is released or already freed; the guarded pointer is
            // tested first, so a freed window is not asked. Flushing then frees it while the
            // control's own write is still on the stack.
            EXPECT_TRUE(RunUntil([&] { return !window || window->IsReleased(); }, 5s));
            FlushReleasedControllers();
        };
        server->ScriptReply("GetDevice", CFakeReply::Error("ElementNotFoundError", "not now"));
        c.edit(*control);
        alerts.duringAlert = nullptr;
        server->ClearScript("GetDevice");
        // Without an alert the connection would not have been dropped and the case would pass
        // without testing anything.
        EXPECT_TRUE(dropped) << c.control;
        FlushReleasedControllers();
        EXPECT_FALSE(window) << c.control;
        for (const auto& packet : server->GetPackets())
            EXPECT_FALSE(packet.index >= from && packet.name == "ReplaceDevice") << c.control;
        // The client connects again for the next case.
        CQtConnStatusWindow::ReconnectWithSavedSettings();
        // The app is ready again when it is enabled and one more connection has been completed
        // than before the drop. The short run after that lets what the new connection started
        // settle before the next window opens.
        ASSERT_TRUE(RunUntil([&] {
            return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
        }));
        RunUntil([] { return false; }, 200ms);
    }
}

// A name typed, then a change that commits it first: the commit's re-read
// fails, and the window goes during its alert. Nothing of the window is
// touched after it (ASan), and nothing is sent.
TEST_F(DeviceDialogTest, AWindowGoneDuringAnAlertOfItsCommitIsNotTouchedAfterIt)
{
    struct SCase
    {
        const char* name;
        std::uint64_t device;
        bool nameTyped;
        // Counted from 1, from the moment the handler is replaced. With 2, the first read is
        // answered normally and the second is refused.
        int failingRead; // of the reads of the device after the change began
        std::function<void(DeviceDialogController&)> change;
    };
    const SCase cases[] = {
        { "the group's other tab", kHallLamp, true, 1,
            [](DeviceDialogController& d) { d.deviceTabs()->setCurrentIndex(1); } },
        { "enable communication", kHallLamp, true, 1,
            [](DeviceDialogController& d) { d.setEnableComm(false); } },
        { "display in remote UI", kHallLamp, true, 1,
            [](DeviceDialogController& d) { d.setDisplayInRemoteUI(!d.displayInRemoteUI()); } },
        { "X10 unit code", kPorchLight, true, 1,
            [](DeviceDialogController& d) { d.setDeviceDeviceCodeTag(14); } },
        { "category", kPorchLight, true, 1,
            [](DeviceDialogController& d) {
                d.setSelectedInterfaceOrPlugin(DeviceDialogController::kInsteonObject);
            } },
        { "module setting", kPorchLight, true, 1,
            [](DeviceDialogController& d) {
                auto* ramp = d.window()->findChild<QComboBox*>(QStringLiteral("x10RampRatePopUp"));
                ASSERT_NE(ramp, nullptr);
                // Setting the index from code does not emit this signal, which is the one a user's
                // choice gives, so it is emitted by hand.
                emit ramp->activated(3);
            } },
        // The define wizard first brings the group's first tab forward.
        { "define on the second tab", kHallLampBottom, false, 2,
            [](DeviceDialogController& d) { d.doInsteonDefineDialog(); } },
    };
    const fakeserver::TFakeHandler read = server->GetHandler("GetDevice");
    ASSERT_TRUE(read);
    for (const SCase& c : cases) {
        ASSERT_TRUE(DeviceDialogController::openDialogFor(c.device, CCString("Edit Device")));
        DeviceDialogController* dialog = DialogOf(c.device == kPorchLight ? kPorchLight : 7);
        ASSERT_NE(dialog, nullptr) << c.name;
        // The module setting used by one of the cases needs a type with a ramp rate. The type is
        // set before the read handler is replaced, so its own reads are not counted.
        if (c.device == kPorchLight)
            dialog->setDeviceTypeStr(CCString("Wall Switch (preset dim)"));
        // The typed name is left uncommitted, so the change that follows has to commit it first.
        // That commit makes the first read, the one refused in these cases.
        if (c.nameTyped) {
            dialog->nameField()->selectAll();
            QTest::keyClicks(dialog->nameField(), "Renamed");
        }
        const QPointer<DeviceDialogController> window(dialog);
        alerts.Clear();
        alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
            // The server switches its database: the window is released and goes.
            AdvanceConnectionEpoch();
            FlushReleasedControllers();
        };
        std::atomic<int> reads { 0 };
        server->SetHandler("GetDevice", [&](const fakeserver::CFakePacket& request) {
            // The chosen read is refused and the others go to the original handler, so the alert
            // comes at one known place in the change.
            return ++reads == c.failingRead ? CFakeReply::Error("ElementNotFoundError", "not now")
                                            : read(request);
        });
        const std::size_t from = server->GetPacketCount();
        c.change(*dialog);
        alerts.duringAlert = nullptr;
        // The original handler comes back before the packets are counted: the count reads a device
        // itself, and the replacement refers to a counter that ends with this round.
        server->SetHandler("GetDevice", read);
        // Exactly one alert: once the window is gone, the change must neither go on to its own
        // step nor report a second failure. The loop runs on below, so that a delayed step would
        // show as a packet or as a use of freed memory.
        EXPECT_EQ(alerts.Alerts().size(), 1u) << c.name;
        FlushReleasedControllers();
        EXPECT_FALSE(window) << c.name;
        // Whatever it had put off would run now.
        RunUntil([] { return false; }, 300ms);
        EXPECT_EQ(Sent("ReplaceDevice", from), 0u) << c.name;
    }
}

// Not bound, the name and the description still tell where a pasted text
// was cut; what they send, and when, stays as it was.
TEST_F(DeviceDialogTest, ANamePastedPastTheLengthLimitIsToldWhereItWasCut)
{
    DeviceDialogController* dialog = Open(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    dialog->showWindow();
    struct SCase
    {
        QLineEdit* field;
        const char* told;
        const char* element;
    };
    const SCase cases[] = {
        { dialog->nameField(), "\u201cName\u201d holds at most 32,767 characters.", "Name" },
        { dialog->descriptionField(), "\u201cDescription\u201d holds at most 32,767 characters.",
            "Description" },
    };
    for (const SCase& c : cases) {
        alerts.Clear();
        const std::size_t from = server->GetPacketCount();
        // The limit is 32,767 characters, so 7,233 of these 40,000 are cut off.
        QApplication::clipboard()->setText(QString(40000, QLatin1Char('n')));
        c.field->setFocus();
        c.field->selectAll();
        c.field->paste();
        EXPECT_EQ(c.field->text().size(), 32767) << c.element;
        EXPECT_EQ(alerts.Messages(), std::vector<std::string> { c.told });
        alerts.AnswerSheet(0);
        EXPECT_EQ(Sent("ReplaceDevice", from), 0u) << "typing sends nothing";
        emit c.field->editingFinished();
        // The opening of the next tag directly after the text shows that exactly 32,767 characters
        // were sent. A longer text would have another letter in that place.
        const std::string element
            = std::string("<") + c.element + " type=\"string\">" + std::string(32767, 'n') + "<";
        EXPECT_TRUE(Contains(LastBytes("ReplaceDevice", from), element)) << c.element;
    }
}

// Needs the Qt application made by the global environment but no server or client, so it is a
// plain test without the fixture.
TEST(HexField, RefusesAnythingButHexDigits)
{
    QLineEdit field;
    HexNumFormatter hex;
    field.setValidator(&hex);
    // Typed keys are judged one by one: G, g, the space and x are dropped, and 0, a, F and 1 stay
    // in the case they were typed. Inserted text is judged as a whole, so one bad character
    // refuses all of it.
    QTest::keyClicks(&field, "0aGg F1x");
    EXPECT_EQ(field.text(), "0aF1");
    EXPECT_EQ(hex.errorDescription(), "Only hexidecimal characters allowed.");
    field.clear();
    field.insert(QStringLiteral("12 34"));
    EXPECT_EQ(field.text(), "") << "a paste with a space is refused as a whole";
}

// ---- a request cut off by the lost connection --------------------------------------------------

// The error lines of the log.
class ErrorLines : public ILogSink
{
public:
    void Write(int type, const CCString& line) override
    {
        if (type != kLogTypeError && type != kLogTypeErrorClient)
            return;
        std::lock_guard<std::mutex> hold(mMutex);
        mLines.push_back(line.GetStdString());
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> hold(mMutex);
        return mLines;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

// A server heard often, and a client that soon stops waiting for a silent one.
class DeviceDialogCutOffTest : public DeviceDialogTest
{
protected:
    void Tune(fakeserver::CFakeServerConfig& config, CAppCoreOptions& options) override
    {
        config.heartbeatInterval = 50ms;
        options.clientMgr.heartbeatTimeoutMs = 1000;
    }
};

// A request is cut off because the server stops answering or closes the
// connection: the connection-status window tells that, and nothing else does
// (no alert of a refusal), in one log line that names the loss. Once a silent
// server is heard again, an action cut off that may have changed the server's
// data is told once; a read cut off (an editor opening, the re-read before a
// change, which then sends nothing) is not.
TEST_F(DeviceDialogCutOffTest, ARequestCutOffByTheLostConnectionIsToldOnceAsThatLoss)
{
    struct SCase
    {
        const char* name;
        const char* held; // the request the server leaves unanswered
        std::function<void()> request;
        bool closes; // else the server stops answering
        int state;
        const char* logged;
        bool told = false; // once heard again
    };
    // The pointer is declared outside the loop because the change refers to it by reference. Each
    // round sets it to the window just opened.
    DeviceDialogController* dialog = nullptr;
    const auto change = [&] { dialog->setEnableComm(false); };
    const auto rename = [] {
        DeviceElem* device = gTheApp->devices().modelForElemId(kPorchLight);
        ASSERT_NE(device, nullptr);
        device->setName(CCString("Porch"));
    };
    // A road that only logs what fails.
    const auto duplicate = [&] {
        auto* variables = dynamic_cast<CVarWindowQt*>(app->GetEdge()->GetVarWindow());
        ASSERT_NE(variables, nullptr);
        TCListEnumConst<CVariableElem> walk = CDatabaseClient::GetCurrent()->GetVariableEnumerator();
        const CVariableElem* first = walk.Next();
        ASSERT_NE(first, nullptr);
        variables->controller()->treeController().setSelectedNodes(
            { app->GetOutline().findLeaf(4, first->GID()).get() });
        variables->controller()->dupItem();
    };
    // Id 0 asks for a new device. The dialog requests a free name while it is being built, so the
    // cut falls before there is a finished window.
    const auto openNew = [] { DeviceDialogController::openDialogFor(0, CCString("New Device")); };
    // The rows pair the request held back with the way of the cut. With a silent server the second
    // column also decides whether the user is told: a held change may have been carried out, a
    // held read cannot have changed anything.
    const SCase cases[] = {
        { "a dialog's change, silent server", "ReplaceDevice", change, false, kConnStateHeartbeatLost,
            "stopped responding", true },
        { "a dialog's re-read before its change, silent server", "GetDevice", change, false,
            kConnStateHeartbeatLost, "stopped responding", false },
        { "a duplicate in the variable list, silent server", "DupVariable", duplicate, false,
            kConnStateHeartbeatLost, "stopped responding", true },
        { "an editor opening, silent server", "FindDeviceUniqueName", openNew, false, kConnStateHeartbeatLost,
            "stopped responding", false },
        { "a dialog's change, closed", "GetDevice", change, true, kConnStateConnectionLost,
            "connection to the server was lost" },
        { "a rename in the list, closed", "DeviceSetName", rename, true, kConnStateConnectionLost,
            "connection to the server was lost" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialog = Open(kPorchLight);
        ASSERT_NE(dialog, nullptr);
        // The server takes the request and sends no answer, so the client is left waiting until
        // the timer below cuts the connection.
        server->ScriptReply(c.held, CFakeReply::None());
        const std::size_t from = server->GetPacketCount();
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        alerts.Clear();
        ErrorLines lines;
        {
            // The override ends with this block, before the lines are judged, so nothing logged by
            // the later reconnecting is collected. The collector is declared outside, so it
            // outlives its use as a sink.
            StLogSinkOverride sink(&lines);
            // Cut while the request waits (a waiting one serves the loop);
            // looked for without blocking, as reads may go before it.
            QTimer cut;
            // Fires every 5 ms while the request waits. A wait of 0 ms merely asks whether the
            // held request has arrived, and the timer is stopped before the cut so that the cut is
            // made once.
            QObject::connect(&cut, &QTimer::timeout, [&] {
                if (!server->WaitForPacket(c.held, 0ms, from))
                    return;
                cut.stop();
                if (c.closes)
                    server->CloseConnection();
                else
                    server->StopHeartbeats();
            });
            cut.start(5);
            c.request();
            EXPECT_TRUE(RunUntil([&] { return StatusWindow()->GetLastState() == c.state; }, 5s));
            // A second alert or log line could follow the change of state, so the loop runs on for
            // half a second before they are counted.
            RunFor(500ms);
        }
        server->ClearScript(c.held);
        EXPECT_TRUE(StatusWindow()->GetWindow()->isVisible());
        EXPECT_TRUE(alerts.Alerts().empty()) << alerts.Alerts()[0].message << " / " << alerts.Alerts()[0].information;
        const std::vector<std::string> logged = lines.Lines();
        // One line for the whole loss: the failed request must not add a line of its own next to
        // the one that names the lost connection.
        ASSERT_EQ(logged.size(), 1u) << logged[0] << " / " << logged[1];
        EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];

        // Heard again, or connected again, for the next case.
        if (c.closes) {
            CQtConnStatusWindow::ReconnectWithSavedSettings();
            ASSERT_TRUE(RunUntil([&] {
                return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
            }));
        } else {
            // The connection was never closed in this branch, so hearing the server again is
            // enough and the client does not have to reconnect.
            server->StartHeartbeats();
            ASSERT_TRUE(RunUntil([&] { return CAppCore::IsConnected(); }, 5s));
            // Heard again, with the window gone: whether the change was made
            // is not known, and that is told once, as the loss's.
            if (c.told) {
                EXPECT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 2s));
            }
            RunFor(300ms);
            EXPECT_FALSE(StatusWindow()->GetWindow()->isVisible());
            if (c.told) {
                // Compared after the extra run of the loop, so that a message told twice would be
                // counted. The status window has to be hidden again by then.
                ASSERT_EQ(alerts.Alerts().size(), 1u);
                EXPECT_EQ(alerts.Alerts()[0].message,
                    "The server stopped answering before your action was confirmed.");
            } else {
                EXPECT_TRUE(alerts.Alerts().empty()) << alerts.Alerts()[0].message;
            }
        }
        // The window may have gone with its connection, so it is looked up anew; the pointer from
        // the start of the round could refer to a freed dialog.
        if (DeviceDialogController* open = DialogOf(kPorchLight))
            open->releaseAll();
        FlushReleasedControllers();
    }
}

// A change refused before it left the client, the server being silent, is
// told in the connection window's words: nothing was changed. A refusal the
// server sent still shows the server's own text.
TEST_F(DeviceDialogCutOffTest, AChangeRefusedInASilenceSaysNothingWasChangedAndTheServersRefusalItsText)
{
    struct SCase
    {
        const char* name;
        bool silent; // else the server refuses the change
        const char* message;
        const char* information;
    };
    const SCase cases[] = {
        { "the server silent", true, "The Orvane Server is not answering; nothing was changed.", "" },
        { "the server refusing", false, "The server could not do what you asked.",
            "That name is not allowed here." },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceDialogController* dialog = Open(kPorchLight);
        ASSERT_NE(dialog, nullptr);
        dialog->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->window()));
        if (c.silent) {
            server->StopHeartbeats();
            // The client has to know of the silence before the name is typed. It then refuses the
            // change itself, and the packet count of 0 below shows that nothing left it.
            ASSERT_TRUE(
                RunUntil([&] { return StatusWindow()->GetLastState() == kConnStateHeartbeatLost; }, 5s));
        } else {
            server->ScriptReply(
                "ReplaceDevice", CFakeReply::Error("ServerCommandError", "That name is not allowed here."));
        }
        // The connection window took the activation when it told the silence.
        dialog->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->window()));
        alerts.Clear();
        const std::size_t from = server->GetPacketCount();
        dialog->nameField()->setFocus();
        dialog->nameField()->selectAll();
        QTest::keyClicks(dialog->nameField(), "Front Porch");
        // Tab moves the focus out of the name field, and that ends its editing and commits the
        // name, the same road a user takes.
        QTest::keyClick(dialog->window()->windowHandle(), Qt::Key_Tab);
        EXPECT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 5s));
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, c.message);
        EXPECT_EQ(alerts.Alerts()[0].information, c.information);
        // The heartbeats come back before the packets are counted, because the count needs an
        // answered request and the client would refuse it during the silence.
        if (c.silent) {
            server->StartHeartbeats();
            ASSERT_TRUE(RunUntil([&] { return CAppCore::IsConnected(); }, 5s));
        }
        server->ClearScript("ReplaceDevice");
        // The two cases differ here: the client's own refusal leaves no packet, while the server's
        // refusal needs the one packet that it answered.
        EXPECT_EQ(Sent("ReplaceDevice", from), c.silent ? 0u : 1u);
        if (DeviceDialogController* open = DialogOf(kPorchLight))
            open->releaseAll();
        FlushReleasedControllers();
    }
}

} // namespace
