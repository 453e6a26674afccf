// The device dialog's launchers against the test server serving the demo
// house: a module kept as two devices gets its companion and two tabs (and a
// second define pairs again without adding or renaming); a plugin device's
// configuration dialog runs on a copy that only its save commits; the
// device factory's group becomes the tabs.

#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "foundation/FileChooser.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/PluginDialogs.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using fakeserver::CFakeReply;
using ui_test::RunUntil;

// The initialiser registers the Qt environment during static initialisation, before any test runs.
// googletest takes ownership of the object, so nothing here deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

const CKvxFixedMetrics kMetrics;

// Stands in for the modal window. runModal() runs the script on the caller's stack and returns
// when the script returns, not when endModal() is called. A script therefore has to wait for
// running to drop before it ends, or the dialog's close may still be pending.
class ScriptedWindow : public IKvxDialogView
{
public:
    void runModal() override
    {
        // The flag goes up before the script because endModal() can be reached from inside it; set
        // afterwards, it would overwrite the false.
        running = true;
        script();
    }
    void endModal() override { running = false; }
    void commitEditing() override { }
    void showAlertSheet(const CCString&) override { }

    bool running = false;
    // Must be filled before runModal(), since calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> script;
};

CXmlContainer ValuesReply(const char* address)
{
    CXmlDict data(CCString("Data"));
    CXmlDict values(CCString("UiValuesDict"));
    values["address"].SetString(CCString(address));
    data.Add(values);
    data.Add(CXmlDict(CCString("UiErrorMsgDict")));
    return CXmlContainer(data);
}

class DeviceLaunchersTest : public step_test::DemoHouseTest
{
protected:
    // The dialog releases first, then the released controllers are flushed, and the base fixture
    // goes last. The mDialog member itself is destroyed after TearDown, too late to do this work
    // while the base is still set up.
    void TearDown() override
    {
        if (mDialog)
            mDialog->releaseAll();
        FlushReleasedControllers();
        DemoHouseTest::TearDown();
    }

    static CDatabaseClient& Db() { return *CDatabaseClient::GetCurrent(); }

    // Returns a reference into mDialog, so it dies with the next Open() or a reset(). An unknown
    // name is reported with EXPECT, because ASSERT cannot be used in a function that returns a
    // value; the controller is then still built with ID 0.
    DeviceDialogController& Open(const char* name)
    {
        const std::uint64_t id = DeviceId(name);
        EXPECT_NE(id, 0u) << name;
        mDialog = std::make_unique<DeviceDialogController>(id, id, std::vector<std::uint64_t> { id }, CCString("Edit"));
        return *mDialog;
    }

    // Packets of the name from the mark on, once a marker request has made
    // its round.
    std::size_t Sent(const std::string& name, std::size_t from)
    {
        // The result is dropped; the round trip is what matters. Without it an expected count of 0
        // could pass merely because a packet was still on its way.
        Db().FetchDevice(DeviceId("Living Room Lamp"));
        std::size_t count = 0;
        // The mark is GetPacketCount() taken before the action, so the packet whose index equals
        // it is already a new one: with a mark of 12, index 11 is skipped and 12 counts. The bool
        // adds 0 or 1.
        for (const auto& packet : server->GetPackets())
            count += packet.index >= from && packet.name == name;
        return count;
    }

    std::unique_ptr<DeviceDialogController> mDialog;
};

// Each row writes a module type into the dialog's element and calls updateInsteonMultiDevice(),
// then compares the tabs, the ID list, the packets sent and the stored devices. Types 569 and 302
// pair; 0x1A leaves a single device with one Settings tab.
TEST_F(DeviceLaunchersTest, APairedModuleTypeGetsItsCompanionAndTwoTabs)
{
    struct Case
    {
        const char* device;
        std::uint64_t typeId;
        const char* ownName; // empty: no companion
        const char* companionName;
        QStringList tabs;
    };
    const Case cases[] = {
        { "Kitchen Under Cabinet", 569, "Kitchen Under Cabinet - Top", "Kitchen Under Cabinet - Bottom",
            { "Top", "Bottom" } },
        { "Coffee Maker", 302, "Coffee Maker - Light", "Coffee Maker - Fan", { "Light", "Fan" } },
        { "Master Bedroom Lamp", 0x1A, "", "", { "Settings" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        DeviceDialogController& dialog = Open(c.device);
        // Marked after Open(), so packets sent while opening the dialog are not counted.
        const std::size_t from = server->GetPacketCount();
        // What a successful define learnt of the module.
        dialog.CurElem()->SetTypeIdInsteon(c.typeId);
        dialog.updateInsteonMultiDevice();
        EXPECT_EQ(dialog.tabLabels(), c.tabs);
        // A row without a companion ends here with the dialog still open. It is the last row, so
        // TearDown releases it; a row placed after it would have Open() replace the dialog without
        // releaseAll().
        if (!*c.ownName) {
            EXPECT_EQ(Sent("AddDevice", from), 0u);
            EXPECT_EQ(dialog.elemIdList().size(), 1u);
            continue;
        }
        // ASSERT, because elements 0 and 1 of this list are read below.
        ASSERT_EQ(dialog.elemIdList().size(), 2u);
        EXPECT_EQ(Sent("AddDevice", from), 1u);
        ASSERT_TRUE(RunUntil([&] { return Db().DeviceNameExists(CCString(c.companionName)); }, 5s));
        const CDeviceWrapper own = Db().FetchDevice(dialog.elemIdList()[0]);
        const CDeviceWrapper companion = Db().FetchDevice(dialog.elemIdList()[1]);
        EXPECT_EQ(own.GetName(), c.ownName);
        EXPECT_EQ(dialog.nameField()->text().toStdString(), c.ownName);
        // Checked against 0 first: two ungrouped devices would also have equal group IDs and pass
        // the next comparison.
        EXPECT_NE(own.GetDevice().GetGroupID(), 0u);
        EXPECT_EQ(companion.GetDevice().GetGroupID(), own.GetDevice().GetGroupID());
        EXPECT_EQ(companion.GetInsteonAddress(), own.GetInsteonAddress());
        EXPECT_EQ(companion.GetTypeIdInsteon(), c.typeId);

        // Defined again: the group holds both, nothing is added or renamed,
        // the companion takes the module's data again.
        const std::size_t again = server->GetPacketCount();
        dialog.updateInsteonMultiDevice();
        EXPECT_EQ(Sent("AddDevice", again), 0u);
        // A lower bound, so additional replaces do not fail the test; what matters is that both
        // devices are written again.
        EXPECT_GE(Sent("ReplaceDevice", again), 2u);
        EXPECT_EQ(dialog.tabLabels(), c.tabs);
        // Fetched afresh, because own and companion are copies taken before the second define and
        // could not show a rename.
        EXPECT_EQ(Db().FetchDevice(dialog.elemIdList()[0]).GetName(), c.ownName);
        EXPECT_EQ(Db().FetchDevice(dialog.elemIdList()[1]).GetName(), c.companionName);
        // Same order as in TearDown, which then finds a null mDialog and skips its own release.
        mDialog->releaseAll();
        mDialog.reset();
    }
}

// One runner serves both passes: its script reads save by reference when the window runs, so
// flipping the flag between the two doPluginOptionsDialog() calls turns the cancel into a save.
// The cancelled pass must send no ReplaceDevice and leave the properties equal to the snapshot;
// the saved pass must send exactly one.
TEST_F(DeviceLaunchersTest, APluginDeviceDialogRunsOnACopyThatOnlyItsSaveCommits)
{
    server->ScriptReply("CallPluginFunc",
        CFakeReply::String("<ConfigUI><Field id=\"address\" type=\"textfield\"><Label>Address:</Label></Field>"
                           "</ConfigUI>"));
    server->ScriptReply("UiGetValues2", CFakeReply::Data(ValuesReply("10.0.0.5")));
    server->ScriptReply("UiClosed2", CFakeReply::Empty());
    CXmlDict accepted(CCString("Data"));
    // The validation reply accepts the input but carries an empty values dictionary. The typed
    // address is still expected in the ReplaceDevice packet at the end, so the dialog must keep
    // values that the reply does not mention.
    accepted["UiValidationResult"].SetBool(true);
    accepted.Add(CXmlDict(CCString("UiValuesDict")));
    accepted.Add(CXmlDict(CCString("UiErrorMsgDict")));
    server->ScriptReply("UiValidate", CFakeReply::Data(CXmlContainer(accepted)));
    bool save = false;
    CPluginDialogRunner runner(
        [&](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
            auto window = std::make_unique<ScriptedWindow>();
            // The script needs the window's flag, but the unique_ptr is moved out on return. The
            // raw pointer stays valid while the script runs, because the script is called from the
            // window's own runModal().
            ScriptedWindow* raw = window.get();
            window->script = [&dialog, raw, &save] {
                // Typed, then saved or cancelled.
                dialog.field(CCString("address"))->userEndEdit(CCString("10.0.0.7"));
                if (save)
                    dialog.save();
                else
                    dialog.cancel();
                EXPECT_TRUE(RunUntil([&] { return !raw->running; }, 5s));
            };
            return window;
        },
        kMetrics);
    IPluginDialogRunner* previous = SetPluginDialogRunner(&runner);

    DeviceDialogController& dialog = Open("Weather Station");
    // Preconditions: the device must be in the plugin category and offer an edit button, or the
    // runs below would prove nothing.
    ASSERT_EQ(dialog.deviceCategoryTabIndex(), "999");
    ASSERT_TRUE(dialog.ValueForKey("shouldShowEditButton").toBool());
    const CXmlDict before = dialog.CurElem()->GetMetaProps(dialog.CurElem()->GetPluginID());

    const std::size_t cancelled = server->GetPacketCount();
    dialog.doPluginOptionsDialog();
    // CountPackets() takes no mark, so this is the total for the whole server session, unlike the
    // marked counts from Sent().
    EXPECT_EQ(server->CountPackets("UiGetValues2"), 1u);
    EXPECT_EQ(Sent("ReplaceDevice", cancelled), 0u) << "Cancel applies nothing";
    EXPECT_TRUE(dialog.CurElem()->GetMetaProps(dialog.CurElem()->GetPluginID()).IsEqual(before));

    save = true;
    const std::size_t saved = server->GetPacketCount();
    dialog.doPluginOptionsDialog();
    ASSERT_EQ(Sent("ReplaceDevice", saved), 1u);
    // Searches from the same mark as the count above, so it returns that one packet and its bytes
    // can be checked for the typed value.
    const auto sent = server->WaitForPacket("ReplaceDevice", 1s, saved);
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->bytes.find("10.0.0.7"), std::string::npos) << sent->bytes;
    SetPluginDialogRunner(previous);
}

TEST_F(DeviceLaunchersTest, TheTestServerServesThePluginDeviceDialogAsAPluginWould)
{
    // No scripted replies: the device type's own dialog, the device's values,
    // the typed value accepted and kept.
    CPluginDialogRunner runner(
        [](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
            auto window = std::make_unique<ScriptedWindow>();
            ScriptedWindow* raw = window.get();
            window->script = [&dialog, raw] {
                // ASSERT in a lambda leaves only the lambda. If the field were missing, runModal()
                // would return without a save and the wait for the stored value below would fail
                // too.
                ASSERT_NE(dialog.field(CCString("address")), nullptr);
                dialog.field(CCString("address"))->userEndEdit(CCString("station-9"));
                dialog.save();
                EXPECT_TRUE(RunUntil([&] { return !raw->running; }, 5s));
            };
            return window;
        },
        kMetrics);
    IPluginDialogRunner* previous = SetPluginDialogRunner(&runner);
    DeviceDialogController& dialog = Open("Weather Station");
    const std::uint64_t id = dialog.CurElem()->GID();
    dialog.doPluginOptionsDialog();
    // Polls the client's stored device rather than the dialog's element, which shows that the
    // value went through the save. The reference is taken anew on each poll, so none is held while
    // the run loop changes the store.
    ASSERT_TRUE(RunUntil(
        [&] {
            const CDeviceWrapper& stored = Db().GetDeviceByID(id);
            return stored.GetMetaProps(stored.GetPluginID()).GetValue(CCString("address")) == CCString("station-9");
        },
        5s));
    SetPluginDialogRunner(previous);
}

// Choosing a category or type must not open the set-up dialog inside the setter call but later,
// from the run loop, and then exactly once. The runner's script records each window title and
// cancels, so the size of opened is the number of dialogs run.
TEST_F(DeviceLaunchersTest, ANewPluginDeviceOpensItsSetUpDialogOnceItsCategoryIsChosen)
{
    // The set-up dialog is cancelled: the device stays as the category made it.
    std::vector<std::string> opened;
    CPluginDialogRunner runner(
        [&opened](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
            auto window = std::make_unique<ScriptedWindow>();
            ScriptedWindow* raw = window.get();
            window->script = [&dialog, raw, &opened] {
                opened.push_back(dialog.windowTitle().GetStdString());
                dialog.cancel();
                EXPECT_TRUE(RunUntil([&] { return !raw->running; }, 5s));
            };
            return window;
        },
        kMetrics);
    IPluginDialogRunner* previous = SetPluginDialogRunner(&runner);
    // Starts from ID 0 and an empty ID list, the state of a device not yet created, and clears the
    // titles so that the count starts at zero.
    const auto newDevice = [&] {
        opened.clear();
        mDialog = std::make_unique<DeviceDialogController>(0, 0, std::vector<std::uint64_t> {}, CCString("New"));
    };
    // Call it directly after the setter, before the run loop turns, or the first check is
    // meaningless. The closing packet is compared with a total, so before must have been read
    // ahead of the setter. The last 200 ms give a second dialog time to show up.
    const auto opensOnce = [&](const char* closing, std::size_t before) {
        EXPECT_TRUE(opened.empty()) << "not while the pop-up's own change runs";
        ASSERT_TRUE(RunUntil([&] { return opened.size() == 1; }, 5s));
        EXPECT_TRUE(server->WaitForPacketCount(closing, before + 1, 5s));
        GetMainRunLoop()->RunFor(200);
        EXPECT_EQ(opened.size(), 1u);
    };

    // A plugin with a device factory: the factory, once the category is chosen.
    newDevice();
    std::size_t before = server->CountPackets("UiClosed3");
    mDialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kPluginObjectPrefix + kPluginId_ZWave);
    ASSERT_EQ(mDialog->elemIdList().size(), 1u);
    opensOnce("UiClosed3", before);
    mDialog->releaseAll();

    // Without one: the type's configuration dialog, once a type with one is chosen.
    newDevice();
    mDialog->setSelectedInterfaceOrPlugin(DeviceDialogController::kPluginObjectPrefix + "com.example.weather");
    // There is no event to wait for when nothing should happen, so the loop simply runs for a
    // while before the check.
    GetMainRunLoop()->RunFor(300);
    EXPECT_TRUE(opened.empty()) << "no type yet";
    before = server->CountPackets("UiClosed2");
    mDialog->setCurrentPluginDeviceType(QStringLiteral("station"));
    EXPECT_FALSE(mDialog->CurElem()->GetConfigured());
    opensOnce("UiClosed2", before);
    SetPluginDialogRunner(previous);
}

// The ID list in the UiClosed3 reply replaces the dialog's own list. With the root kept, the reply
// is root then other: two tabs, and the root stays selected. Without it, the reply is other alone:
// one tab, and the selection moves there.
TEST_F(DeviceLaunchersTest, TheDeviceFactorysGroupBecomesTheTabs)
{
    CPluginDialogRunner runner(
        [](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
            auto window = std::make_unique<ScriptedWindow>();
            ScriptedWindow* raw = window.get();
            window->script = [&dialog, raw] {
                dialog.save();
                EXPECT_TRUE(RunUntil([&] { return !raw->running; }, 5s));
            };
            return window;
        },
        kMetrics);
    IPluginDialogRunner* previous = SetPluginDialogRunner(&runner);
    const std::uint64_t other = DeviceId("Dining Chandelier");
    struct Case
    {
        bool keepsRoot;
        int tabs;
        int selected; // 0: the root, 1: the other device
    };
    for (const Case& c : { Case { true, 2, 0 }, Case { false, 1, 1 } }) {
        SCOPED_TRACE(c.keepsRoot);
        DeviceDialogController& dialog = Open("Upstairs Hall Dimmer");
        ASSERT_TRUE(dialog.ValueForKey("currentPlugin").toString().contains("zwave", Qt::CaseInsensitive));
        const std::uint64_t root = dialog.elemIdList().front();
        CXmlDict closed(CCString("Data"));
        CXmlVector ids(CCString("UiElemIdList"));
        if (c.keepsRoot)
            ids.Append(root);
        // Appended last in both rounds, which is why back() can be compared with it whether or not
        // the root is there.
        ids.Append(other);
        closed.Add(ids);
        server->ScriptReply("UiClosed3", CFakeReply::Data(CXmlContainer(closed)));
        dialog.doPluginDeviceFactory();
        ASSERT_EQ(dialog.tabLabels().size(), c.tabs);
        EXPECT_EQ(dialog.CurElem()->GID(), c.selected == 0 ? root : other);
        EXPECT_EQ(dialog.elemIdList().back(), other);
        mDialog->releaseAll();
        mDialog.reset();
    }
    server->ClearScript("UiClosed3");
    SetPluginDialogRunner(previous);
}

} // namespace

TEST_F(DeviceLaunchersTest, TheHowToPageIsAskedOfTheServerForThisDeviceAndOpenedOnlyAsAWebAddress)
{
    class CRecordingLauncher : public IDesktopLauncher
    {
    public:
        // Not recorded, so an attempt to open the page as a file would leave urls empty and fail
        // the last check.
        bool OpenFile(const CCString&) override { return false; }
        bool OpenURL(const CCString& url) override
        {
            urls.push_back(url.GetStdString());
            return true;
        }
        std::vector<std::string> urls;
    } launcher;
    IDesktopLauncher* previous = SetDesktopLauncher(&launcher);
    DeviceDialogController& dialog = Open("Living Room Lamp");
    const std::size_t from = server->GetPacketCount();
    dialog.goHowToWiki();
    // Put back straight after the call, before an ASSERT can leave the function, because launcher
    // is a local. It also means goHowToWiki() must have opened the page by the time it returns.
    SetDesktopLauncher(previous);
    const auto request = server->WaitForPacket("GetWikiStringForDevice", 5s, from);
    ASSERT_TRUE(request);
    const std::string id = std::to_string(DeviceId("Living Room Lamp"));
    EXPECT_NE(request->bytes.find("<ID type=\"integer\">" + id + "</ID>"), std::string::npos) << request->bytes;
    // Compares the whole vector, so a second opening fails as much as a wrong address.
    EXPECT_EQ(launcher.urls, (std::vector<std::string> { "https://www.example.com/wiki/device/" + id }));
}
