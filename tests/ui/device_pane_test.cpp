// The device pane against the test server: the tiles a selection shows, the
// bytes of the tiles' commands, delete through a scripted dependency sheet,
// a replaced device in the sorted table, the references copied for scripts,
// the rows dragged out, and the sort and columns kept in the user defaults.

#include "database/client/DatabaseClient.h"
#include "foundation/XmlText.h"
#include "platform/QtResources.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/PopUpTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceStatus.h"
#include "ui/browser/StatusCell.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/UserDefaults.h"
#include "ui/shell/DeviceDetailView.h"
#include "ui/shell/DevicePane.h"
#include "ui/shell/WindowOpeners.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ui_test;
using devtest::Int;
using devtest::Props;
using devtest::Str;

// Runs during static initialisation, before main, so the environment is registered by the time the
// tests start. GoogleTest takes ownership of the object, and the pointer exists just to give the
// call a place at namespace scope, so it must not be deleted here.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Some expected texts spell these numbers out, such as "orvane.devices[101]" and "Copy ID (101)".
// Renumbering a device means changing those literals too.
constexpr std::uint64_t kRelay = 101, kDimmer = 102, kSensor = 103, kInsteonHvac = 104, kX10Hvac = 105,
                        kPausedSprinkler = 106, kSprinkler = 107, kWeather = 108;

// Builds one device element as the server would send it. The inner text is pasted in as raw XML
// after the common keys, so it must already be well formed. The protocol defaults to 1; the second
// thermostat passes 0 and the plugin's sprinkler 999.
std::string Device(
    int classCode, std::uint64_t id, const std::string& name, const std::string& inner = "", int protocol = 1)
{
    return "<Device type=\"dict\">" + Int("Class", std::to_string(classCode)) + Str("Name", name)
        + Int("ID", std::to_string(id)) + Int("Protocol", std::to_string(protocol)) + inner + "</Device>";
}

// More states than the control area has room for.
std::string ManyStates()
{
    // The loop runs from 'a' to 'p' inclusive, so this gives 16 states, reading_a to reading_p.
    // The temporary behind c_str() lives until the end of the full statement, which is long enough
    // for the call to Str.
    std::string states;
    for (char key = 'a'; key <= 'p'; ++key)
        states += Str((std::string("reading_") + key).c_str(), std::string("value of reading ") + key);
    return states;
}

// Gives the full bytes of a command packet. Tests compare whole strings, so the order of the keys
// counts: the data passed in must list its keys as the client writes them, which in the
// expectations here is alphabetical, for example Amount before ID and ID before ZoneIndex.
std::string Command(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}

// The key that nearly all expected payloads share. It is kept apart from Command because other
// keys may stand before or after it, as in Delta, ID, Type.
std::string IdOf(std::uint64_t id)
{
    return "<ID type=\"integer\">" + std::to_string(id) + "</ID>";
}

// Runs the pane's controller on an app that has synchronised with a test server holding eight
// devices. Tests drive the controller directly, then check its state, its widgets or the packets
// the server received.
class DevicePaneTest : public UiFixture
{
protected:
    // The order matters: the saved defaults are cleared and the server is filled before the app
    // starts, and the pane is made last, on a list that is already complete. A failed ASSERT here
    // makes GoogleTest skip the test body, so tests may use the pane without checking it.
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        // A sort, column choice or selection kept by an earlier test would otherwise decide how
        // this pane starts. The split's key is not in this list, because the test that uses it
        // sets or removes it for each of its cases.
        for (const char* key : { DeviceViewController::kSortKey, DeviceViewController::kColumnsKey,
                 DeviceViewController::kAllDeviceSelectionKey })
            CUserDefaults::Standard().RemoveValue(QString::fromLatin1(key));

        // These devices are the data behind most expected numbers below. Zone flags of 11 are
        // binary 1011, so zones 1, 2 and 4 are on and zone 3 is off. The paused sprinkler has zone
        // 5 active, one past its four zones, to reach the case where no zone item fits.
        CXmlVector devices(CCString("Data"));
        const std::string sprinkler = Int("TypeFlags2", "4096");
        for (const std::string& text : {
                 // The relay and the dimmer share group 7. The duplicate test relies on this to
                 // have one device in its selection that may not be duplicated.
                 Device(1, kRelay, "Porch relay", Int("GroupID", "7")),
                 Device(2, kDimmer, "Hall dimmer", Int("GroupID", "7")),
                 Device(
                     3, kSensor, "Door sensor", devtest::States(Str("tamper", "no") + Str("zone", "north"))),
                 Device(6, kInsteonHvac, "Upstairs thermostat"),
                 Device(6, kX10Hvac, "Downstairs thermostat", Int("Address", "0"), 0),
                 Device(5, kPausedSprinkler, "Front lawn",
                     sprinkler + Int("ActiveSprinkler", "5") + Props(Int("PauseScheduleZoneIndex", "2"))),
                 Device(5, kSprinkler, "Back lawn",
                     sprinkler + Int("ActiveSprinkler", "3") + Props(Int("ZoneEnabledFlags", "11"))),
                 Device(3, kWeather, "Weather station", devtest::States(ManyStates())),
             })
            devices.Append(CXmlContainer(elemtest::Parse(text)));
        // The settings must point at the started server before Launch, since the app finds its
        // server through them.
        app_test::WriteRemoteSettings(StartServer());
        server->SetList("Device", devices);
        // The list is set before this, so the first synchronisation already brings all eight
        // devices and the count below can be exact.
        Launch();
        ASSERT_TRUE(WaitForSync());
        ASSERT_EQ(app->GetDeviceList().countOfElemArray(), 8u);
        pane = std::make_unique<DeviceViewController>(app->GetDeviceList());
    }
    // Takes things down in the reverse order of SetUp. The pane works on the app's device list, so
    // it goes before the base fixture ends the app, and the client factory is cleared when nothing
    // is left to use it. A test may already have reset the pane; a second reset does nothing.
    void TearDown() override
    {
        pane.reset();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    // The commands the action sent, in order: a marker sent after it
    // arrives last, so nothing the action sent is missed.
    std::vector<std::string> SentBy(const std::function<void()>& action)
    {
        // Packets from before the action, such as those of the synchronisation, stay below this
        // count and are left out, both from the wait and from the result.
        const std::size_t mark = server->GetPacketCount();
        action();
        CAppCore::SendCommand("PaneTestMarker", CCString("end"));
        // This has to be EXPECT: ASSERT returns without a value and would not compile in a
        // function that returns a vector. After a timeout the loop simply collects what has
        // arrived.
        EXPECT_TRUE(server->WaitForPacket("PaneTestMarker", 5s, mark));
        std::vector<std::string> sent;
        const auto packets = server->GetPackets();
        for (std::size_t i = mark; i < packets.size(); ++i) {
            if (packets[i].name == "PaneTestMarker")
                break;
            // The client also sends packets that are not commands, such as its requests for data.
            // Filtering by type keeps them from upsetting an exact comparison.
            if (packets[i].bytes.find("<Type type=\"string\">Command</Type>") != std::string::npos)
                sent.push_back(packets[i].bytes);
        }
        return sent;
    }

    // Looks the device up anew at each call, so a condition polled by RunUntil sees the element as
    // the server last replaced it. The id must be in the list: the result is dereferenced
    // unchecked, and tests that expect a device to be gone ask modelForElemId themselves.
    DeviceElem& Model(std::uint64_t id) { return *app->GetDeviceList().modelForElemId(id); }
    // Finds the first button whose whole text matches, or null. Titles are read as UTF-8 because
    // some end in a single ellipsis character, so "Edit..." with three dots would not be found.
    QPushButton* Button(const char* title)
    {
        for (QPushButton* b : pane->view()->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(title))
                return b;
        return nullptr;
    }
    // The device's row in table order.
    int RowOf(std::uint64_t id)
    {
        DeviceList& list = app->GetDeviceList();
        return pane->arrangedObjects()
            .mapFromSource(list.index(static_cast<int>(list.indexOfElemId(id)), 0))
            .row();
    }

    std::unique_ptr<DeviceViewController> pane;
};

// Walks one pane through a series of selections, checking at each the names the controller reports
// and the widgets that stand for them, and then the items of the thermostat and sprinkler pop-ups.
TEST_F(DevicePaneTest, TheSelectionChoosesTheTilesAndThePopUps)
{
    QWidget* view = pane->view();
    view->resize(700, 600);
    struct Step
    {
        std::vector<std::uint64_t> selection;
        const char* tile;
        bool rows; // the single device's rows at position 2
    };
    // The steps run in order on the same pane, so each also tests the change from the one before.
    // A tile appears when all selected devices fit it: relay and dimmer share one, relay and
    // sensor get none, and the empty selection at the end must clear what the sprinklers left.
    const Step steps[] = {
        { { kInsteonHvac }, "thermostatControls", true },
        { { kInsteonHvac, kX10Hvac }, "thermostatControls", false },
        { { kRelay, kDimmer }, "onOffDimmerControls", false }, // class 2 counts as 1
        { { kRelay, kSensor }, "", false },
        { { kSprinkler }, "sprinklerControls", true },
        { { kSprinkler, kPausedSprinkler }, "sprinklerControls", false }, // position 1 kept
        { {}, "", false },
    };
    for (const Step& step : steps) {
        pane->setSelectedDeviceIds(step.selection);
        const std::string label = std::to_string(step.selection.size()) + " selected, " + step.tile;
        EXPECT_EQ(pane->subviewAt(1).toStdString(), step.tile) << label;
        EXPECT_EQ(pane->subviewAt(2).toStdString(), step.rows ? "deviceDetails" : "") << label;
        EXPECT_EQ(pane->subviewAt(3).toStdString(), "") << label;
        EXPECT_EQ(pane->selectedDevice() != nullptr, step.selection.size() == 1) << label;
        // The widgets follow.
        QWidget* shown = pane->deviceDetailView()->subviewAt(1);
        // The controller's name for a position and the widget actually placed there are separate
        // facts. A missing widget reads as the empty string, so steps without a tile are compared
        // in the same way.
        EXPECT_EQ(shown ? shown->objectName().toStdString() : std::string(), step.tile) << label;
        if (shown) {
            // The view is not shown in this test, so isVisible would be false for every widget.
            // isVisibleTo asks whether the tile would appear if the view were shown.
            EXPECT_TRUE(shown->isVisibleTo(view)) << label;
        }
    }

    // The program modes only for an INSTEON thermostat.
    auto programModesEnabled = [&] {
        std::vector<bool> enabled;
        for (const auto& item : pane->thermostatModeItems())
            if (item.tag >= 4)
                enabled.push_back(item.enabled);
        return enabled;
    };
    pane->setSelectedDeviceIds({ kX10Hvac });
    EXPECT_EQ(programModesEnabled(), std::vector<bool>(3, false));
    auto* modes = view->findChild<QComboBox*>(QStringLiteral("thermostatModePopup"));
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(modes->count(), 7);
    // The controller's items and the combo box are checked separately: index 3 is the last
    // ordinary mode and stays enabled, index 6 is the last program mode and must be disabled for
    // this thermostat.
    EXPECT_TRUE(IsPopUpItemEnabled(modes, 3));
    EXPECT_FALSE(IsPopUpItemEnabled(modes, 6));
    EXPECT_EQ(PopUpItemTag(modes, modes->currentIndex()), Model(kX10Hvac).attrs().hvacCurMode);
    pane->setSelectedDeviceIds({ kInsteonHvac });
    EXPECT_EQ(programModesEnabled(), std::vector<bool>(3, true));
    // Four zones, the third disabled and active; an active zone past the
    // last shows the "all off" item.
    pane->setSelectedDeviceIds({ kSprinkler });
    std::vector<bool> zonesEnabled;
    for (const auto& item : pane->sprinklerZoneItems())
        zonesEnabled.push_back(item.enabled);
    // Flags of 11 are 1 + 2 + 8, the bits of zones 1, 2 and 4, so the third entry is false. The
    // fifth entry is the "all off" item, which has no flag and is enabled.
    EXPECT_EQ(zonesEnabled, (std::vector<bool> { true, true, false, true, true }));
    // The device counts zones from 1 and the pop-up from 0, so active zone 3 is index 2, although
    // that zone is disabled.
    EXPECT_EQ(pane->sprinklerZoneIndex(), 2);
    pane->setSelectedDeviceIds({ kPausedSprinkler });
    ASSERT_EQ(pane->sprinklerZoneItems().size(), 5u);
    // The active zone is 5 and there are four zones plus one more item. The index must land on
    // that extra item, whose tag is -1, not on a zone.
    EXPECT_EQ(pane->sprinklerZoneItems()[static_cast<std::size_t>(pane->sprinklerZoneIndex())].tag, -1);

    // Scroll bars are parts of their scroll areas.
    std::vector<std::string> faults = kit_test::InaccessibleControls(view);
    // rfind with position 0 can match at the start of the text only, so this drops the entries
    // that begin with "QScrollBar:" and keeps faults that merely mention one later on.
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                     [](const std::string& fault) { return fault.rfind("QScrollBar:", 0) == 0; }),
        faults.end());
    EXPECT_EQ(faults, std::vector<std::string>());
}

// A plugin's controller may have more zones than the flag word has bits: a
// zone past them has no bit and is disabled, never shown with another's.
TEST_F(DevicePaneTest, ZonesPastTheFlagWordAreDisabled)
{
    // With 40 zones and flags of 1, just the first zone is on. If the bit position wrapped round
    // at 32, zone 33 would read the bit of zone 1 and appear enabled too; this is what the data is
    // chosen to catch.
    const std::string plugin = Device(5, kSprinkler, "Back lawn",
        Str("PluginID", "com.example.sprinklers") + Int("ActiveSprinkler", "0")
            + Props(Int("NumZones", "40") + Int("ZoneEnabledFlags", "1")),
        999);
    server->ReplaceElement("Device", elemtest::Parse(plugin));
    // The replacement arrives through the server's broadcast, not at once. Selecting before the
    // model has its 40 zone names would build the pop-up from the old device.
    ASSERT_TRUE(RunUntil([&] { return Model(kSprinkler).attrs().sprinklerZoneNames.size() == 40; }, 5s));
    pane->setSelectedDeviceIds({ kSprinkler });
    const auto& items = pane->sprinklerZoneItems();
    // One item for each of the 40 zones and one for "all off".
    ASSERT_EQ(items.size(), 41u);
    std::vector<int> enabledZones;
    for (const auto& item : items)
        if (item.enabled)
            enabledZones.push_back(item.tag);
    // Tags of zones are their numbers counted from 1, so the sole enabled zone has tag 1, followed
    // by the "all off" item with -1.
    EXPECT_EQ(enabledZones, (std::vector<int> { 1, -1 }));
}

// Guards the layout of the control area against leftovers from the previous selection, such as
// heights, scroll position or boxes that still take up room. It needs a view that is really shown,
// since the geometry is settled by the layout.
TEST_F(DevicePaneTest, TheControlAreaShowsEveryRowWhateverTheSelectionWas)
{
    QWidget* view = pane->view();
    view->resize(1000, 700);
    view->show();
    KVDeviceDetailView* area = pane->deviceDetailView();
    auto* scroller = view->findChild<QScrollArea*>(QStringLiteral("controlArea"));
    ASSERT_NE(scroller, nullptr);

    // From the device with the fewest detail rows to the one with the most and back.
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < app->GetDeviceList().countOfElemArray(); ++i)
        ids.push_back(app->GetDeviceList().objectInElemArrayAtIndex(i)->elemId());
    // Sorted by the number of detail and state rows together. The sort is stable, so devices with
    // equal counts keep their list order and the walk is the same on each run.
    std::stable_sort(ids.begin(), ids.end(), [&](std::uint64_t a, std::uint64_t b) {
        return Model(a).deviceDetailList().size() + Model(a).statesList().size()
            < Model(b).deviceDetailList().size() + Model(b).statesList().size();
    });
    std::vector<std::uint64_t> order = ids;
    // Starting at rbegin() + 1 leaves out the largest device, which has just been visited. For ids
    // a, b, c the order becomes a, b, c, b, a; the eight devices give 15 selections.
    order.insert(order.end(), ids.rbegin() + 1, ids.rend());
    for (std::uint64_t id : order) {
        const std::string label = Model(id).name().GetStdString();
        // Scrolled to the end on purpose before each change. Without it the value would already be
        // 0 and the check for the return to the top would prove nothing.
        scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
        pane->setSelectedDeviceIds({ id });
        // Layout requests are posted as events, so the geometry below is current only after they
        // have been processed.
        QApplication::processEvents();
        EXPECT_EQ(scroller->verticalScrollBar()->value(), 0) << label << ": back at the top";

        std::vector<QWidget*> shown;
        for (int position = 1; position <= 4; ++position)
            if (QWidget* box = area->subviewAt(position))
                shown.push_back(box);
        for (QWidget* box : shown) {
            const std::string name = label + " " + box->objectName().toStdString();
            // Each box must lie wholly inside the area and overlap no other. A box is compared
            // with the others by address first, since it naturally intersects itself.
            EXPECT_TRUE(area->rect().contains(box->geometry())) << name;
            for (QWidget* other : shown)
                EXPECT_TRUE(box == other || !box->geometry().intersects(other->geometry())) << name;
            if (auto* table = qobject_cast<QTableWidget*>(box)) {
                // Every row in view, in a table as wide as the pane leaves it.
                const int rows = table->verticalHeader()->length();
                // The header's length is the sum of all row heights. A viewport at least that high
                // means the table needs no scrolling of its own; the surrounding area does the
                // scrolling.
                EXPECT_GE(table->viewport()->height(), rows) << name;
                EXPECT_GT(table->width(), 325) << name;
            } else {
                EXPECT_GE(box->height(), box->sizeHint().height()) << name;
            }
        }
        // Row 2 reaches the bottom of the area, or beyond it when it needs more.
        if (area->subviewAt(4)) {
            // QRect::bottom() is top + height - 1, hence the + 1 to get the edge that can be
            // compared with a height.
            EXPECT_GE(area->subviewAt(4)->geometry().bottom() + 1, scroller->viewport()->height()) << label;
        }
    }
}

// Gives each case a new controller in a window of its own, so the saved heights meet the size the
// layout finally gives the pane, not one the pane had while being built.
TEST_F(DevicePaneTest, TheSplitIsRestoredToThePaneAsLaidOut)
{
    struct Case
    {
        // The two saved frames, table first, each as x, y, width, height and a flag; the fourth
        // number is the one that counts here. A null first entry means nothing is saved.
        const char* saved[2];
        int height;
        int controls; // the control area's height, less the divider when told; the table takes the rest
        bool lessDivider;
    };
    // In the second case the controls keep their saved 230 and the table grows into the rest of
    // the 900. In the third the saved table of 120 is raised to 180, which leaves 500 - 180 = 320
    // for the controls and the divider together.
    const Case cases[] = {
        { { nullptr, nullptr }, 700, 155, false }, // the registered heights: 300 and 155
        { { "0.000000, 0.000000, 590.000000, 400.000000, NO",
              "0.000000, 409.000000, 590.000000, 230.000000, NO" },
            900, 230, false },
        // The table at least 180, taken from the control area.
        { { "0.000000, 0.000000, 590.000000, 120.000000, NO",
              "0.000000, 129.000000, 590.000000, 500.000000, NO" },
            500, 500 - 180, true },
    };
    const QString key = QString::fromLatin1(DeviceViewController::kSplitKey);
    for (const Case& c : cases) {
        if (c.saved[0])
            CUserDefaults::Standard().SetValue(key, QStringList { c.saved[0], c.saved[1] });
        else
            CUserDefaults::Standard().RemoveValue(key);
        DeviceViewController another(app->GetDeviceList());
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // Without margins the split view is exactly as tall as the window, which the assertion on
        // its height below depends on.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(another.view());
        window.resize(800, c.height);
        window.show();
        QApplication::processEvents();
        QSplitter* split = another.devSplitView();
        ASSERT_EQ(split->height(), c.height);
        const QList<int> sizes = split->sizes();
        // The handle's width comes from the style, so it is read from the splitter. In the third
        // case it comes off the 320 left beside the table.
        EXPECT_EQ(sizes[1], c.controls - (c.lessDivider ? split->handleWidth() : 0)) << c.height;
        EXPECT_EQ(sizes[0] + sizes[1] + split->handleWidth(), c.height) << c.height;
    }
}

TEST_F(DevicePaneTest, DimmingAMixedSelectionDimsOnlyWhatDims)
{
    pane->setSelectedDeviceIds({ kRelay, kDimmer, kSensor });
    // Makes sure all three devices are selected. Otherwise a selection that had lost the relay and
    // the sensor would give the same single command.
    ASSERT_EQ(pane->selectedDevices().size(), 3u);
    EXPECT_EQ(SentBy([&] { pane->dimBy10(); }),
        std::vector<std::string> { Command("Dim", "<Amount type=\"integer\">10</Amount>" + IdOf(kDimmer)) });
}

// Compares the complete packets of each action, so a wrong key, type, number or target device
// fails as well as a missing or extra command.
TEST_F(DevicePaneTest, EachCommandCarriesItsPayload)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint64_t> selection;
        std::function<void()> action;
        std::vector<std::string> expected; // in any order
    };
    const std::string heat = "<Type type=\"string\">Heat</Type>";
    const std::string cool = "<Type type=\"string\">Cool</Type>";
    // Devices that an action does not suit are selected alongside on purpose and must produce
    // nothing, as the sensor in "turnOn". "resume" splits by device: the paused sprinkler resumes
    // its schedule, the other runs its previous zone. "all off" is written out in full because its
    // data is a plain string, where Command always makes a dictionary.
    const Case cases[] = {
        { "turnOn", { kRelay, kDimmer, kSensor }, [&] { pane->turnOn(); },
            { Command("TurnOn", IdOf(kRelay)), Command("TurnOn", IdOf(kDimmer)) } },
        { "toggle by double click", { kRelay },
            [&] { pane->doubleClicked(RowOf(kRelay), DeviceList::kColStatus); },
            { Command("ToggleOnOff", IdOf(kRelay)) } },
        { "double click off the rows", { kRelay }, [&] { pane->doubleClicked(-1, DeviceList::kColStatus); },
            {} },
        { "brighten", { kDimmer }, [&] { pane->brightenBy10(); },
            { Command("Brighten", "<Amount type=\"integer\">10</Amount>" + IdOf(kDimmer)) } },
        { "heat up", { kInsteonHvac, kRelay }, [&] { pane->hvacIncreaseSetpointHeat(); },
            { Command("HVACSetpointDelta", "<Delta type=\"real\">1</Delta>" + IdOf(kInsteonHvac) + heat) } },
        { "cool down", { kX10Hvac }, [&] { pane->hvacDecreaseSetpointCool(); },
            { Command("HVACSetpointDelta", "<Delta type=\"real\">-1</Delta>" + IdOf(kX10Hvac) + cool) } },
        { "program auto", { kInsteonHvac }, [&] { pane->_sendHVACModeSetPacket(6); },
            { Command("HVACModeSet", "<Action type=\"integer\">6</Action>" + IdOf(kInsteonHvac)) } },
        { "fan on", { kInsteonHvac }, [&] { pane->_sendHVACModeSetPacket(8); },
            { Command("HVACModeSet", "<Action type=\"integer\">8</Action>" + IdOf(kInsteonHvac)) } },
        { "resume", { kPausedSprinkler, kSprinkler }, [&] { pane->sprinklerResumeSchedule(); },
            { Command("SprinklerResumeSchedule", IdOf(kPausedSprinkler)),
                Command("SprinklerRunPrevious", IdOf(kSprinkler)) } },
        { "next zone", { kSprinkler, kRelay }, [&] { pane->sprinklerNextZone(); },
            { Command("SprinklerNextZone", IdOf(kSprinkler)) } },
        { "all off, default selection", {}, [&] { pane->allOff(); },
            { "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target "
              "type=\"string\">Server</Target>"
              "<Name type=\"string\">AllOff</Name><Data type=\"string\">1000</Data></Packet>" } },
        { "remote display", { kRelay }, [&] { pane->toggleRemoteDisplay(); },
            { Command("DeviceSetDisplayInRemoteUI",
                "<EnableDisplay type=\"bool\">false</EnableDisplay>" + IdOf(kRelay)) } },
    };
    for (const Case& c : cases) {
        pane->setSelectedDeviceIds(c.selection);
        std::vector<std::string> sent = SentBy(c.action);
        std::vector<std::string> expected = c.expected;
        // One packet is sent per device and the order among the selected devices is not part of
        // what is tested, so both sides are sorted before they are compared.
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected) << c.name;
    }

    // The zone pop-up: the third zone, then the "all off" item.
    pane->setSelectedDeviceIds({ kSprinkler });
    // The pop-up counts from 0 and the command from 1, so index 2 must arrive as ZoneIndex 3.
    EXPECT_EQ(SentBy([&] { pane->sprinklerActiveZonePopupHit(2); }),
        std::vector<std::string> {
            Command("SprinklerManualOn", IdOf(kSprinkler) + "<ZoneIndex type=\"integer\">3</ZoneIndex>") });
    // Index 4 is the fifth item, after the four zones. It must turn into a command of its own and
    // not into a request for a fifth zone.
    EXPECT_EQ(SentBy([&] { pane->sprinklerActiveZonePopupHit(4); }),
        std::vector<std::string> { Command("SprinklerStopAll", IdOf(kSprinkler)) });
}

// The control area's pop-ups act only on a choice made in their open list: a
// wheel turn over one, closed, scrolls the area and sends nothing.
TEST_F(DevicePaneTest, AWheelTurnOverAClosedPopUpScrollsAndSendsNothingAndAChoiceInItsListSends)
{
    using popup_test::EChosenBy;
    // Readings enough that the control area scrolls.
    for (const std::string& text :
        { Device(6, kInsteonHvac, "Upstairs thermostat", devtest::States(ManyStates())),
            Device(5, kSprinkler, "Back lawn",
                Int("TypeFlags2", "4096") + Int("ActiveSprinkler", "3") + Props(Int("ZoneEnabledFlags", "11"))
                    + devtest::States(ManyStates())) })
        server->ReplaceElement("Device", elemtest::Parse(text));
    // The new states have to reach both models before either device is selected, or the control
    // area would be built without the rows that make it scroll.
    ASSERT_TRUE(RunUntil(
        [&] { return !Model(kInsteonHvac).statesList().empty() && !Model(kSprinkler).statesList().empty(); },
        5s));
    QWidget* view = pane->view();
    view->resize(700, 400);
    view->show();
    // Wheel turns and open lists need a window that is really on screen; show() alone only asks
    // for one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QScrollBar* bar = view->findChild<QScrollArea*>(QStringLiteral("controlArea"))->verticalScrollBar();
    struct SCase
    {
        std::uint64_t device;
        const char* popUp;
    };
    const SCase cases[] = {
        { kInsteonHvac, "thermostatModePopup" },
        { kInsteonHvac, "thermostatFanPopup" },
        { kSprinkler, "sprinklerZoneNamesPopup" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.popUp);
        pane->setSelectedDeviceIds({ c.device });
        QApplication::processEvents();
        auto* popUp = view->findChild<QComboBox*>(QString::fromLatin1(c.popUp));
        ASSERT_TRUE(popUp && popUp->isVisible());
        // A precondition of the check below: with no room to scroll, the value would stay at 0
        // whatever the pop-up did with the wheel.
        ASSERT_GT(bar->maximum(), 0) << "the area has room to scroll";
        bar->setValue(0);
        // Kept to show that the closed pop-up did not change its choice, which an ordinary combo
        // box does on a wheel turn even when its list is closed.
        const QString shown = popUp->currentText();
        EXPECT_EQ(SentBy([&] { popup_test::TurnWheelOver(popUp); }), std::vector<std::string>());
        EXPECT_EQ(popUp->currentText().toStdString(), shown.toStdString());
        EXPECT_GT(bar->value(), 0) << "the area scrolls";
    }

    pane->setSelectedDeviceIds({ kInsteonHvac });
    QApplication::processEvents();
    auto* modes = view->findChild<QComboBox*>(QStringLiteral("thermostatModePopup"));
    // One choice by mouse and one by keyboard, at different indexes, so the second is a real
    // change of mode and cannot pass on the first one's result.
    for (const auto& [by, index] :
        { std::pair { EChosenBy::kClick, 2 }, std::pair { EChosenBy::kReturn, 5 } }) {
        SCOPED_TRACE(popup_test::Named(by));
        // The command carries the item's tag and not its index, so the expected number is read
        // from the pop-up itself, before the choice is made.
        const std::string mode
            = "<Action type=\"integer\">" + std::to_string(PopUpItemTag(modes, index)) + "</Action>";
        EXPECT_EQ(SentBy([&] { popup_test::ChooseInOpenPopUp(modes, index, by); }),
            std::vector<std::string> { Command("HVACModeSet", mode + IdOf(kInsteonHvac)) });
        // The server's copy comes back and fills the pop-ups again: not while the next choice is made.
        EXPECT_TRUE(RunUntil(
            [&] { return Model(kInsteonHvac).attrs().hvacCurMode == PopUpItemTag(modes, index); }, 5s));
    }
}

// Records the editors the pane opens.
class CRecordingEditors : public IElementEditors
{
public:
    // SetElementEditors returns the editors it replaces. Keeping that pointer is what allows the
    // destructor to restore them, also when objects of this class are nested.
    CRecordingEditors() { mPrevious = SetElementEditors(this); }
    ~CRecordingEditors() override { SetElementEditors(mPrevious); }
    void OpenDeviceDialog(std::uint64_t id, const CCString&) override { opened.push_back(id); }
    // The other three dialogs are ignored because the interface demands them and the device pane's
    // tests look at device dialogs only.
    void OpenTriggerDialog(std::uint64_t, const CCString&, int) override { }
    void OpenScheduleDialog(std::uint64_t, const CCString&, int) override { }
    void OpenActionGroupDialog(std::uint64_t, const CCString&, bool, int) override { }
    std::vector<std::uint64_t> opened;

private:
    IElementEditors* mPrevious = nullptr;
};

// On the status column a double click concerns the device under the pointer, even when more are
// selected. On other columns it opens the editor of every selected device.
TEST_F(DevicePaneTest, ADoubleClickTogglesOnStatusAndOpensTheEditorElsewhere)
{
    CRecordingEditors editors;
    struct Case
    {
        const char* name;
        std::vector<std::uint64_t> selection;
        std::uint64_t clicked;
        int column;
        std::vector<std::string> sent;
        std::vector<std::uint64_t> opened; // in any order
    };
    // The thermostat cannot be toggled, so its status cell must neither send a command nor fall
    // back to opening the editor. In "notes" the sensor is clicked but both selected devices are
    // opened.
    const Case cases[] = {
        // Only the device under the click, though two are selected.
        { "status", { kRelay, kDimmer }, kDimmer, DeviceList::kColStatus,
            { Command("ToggleOnOff", IdOf(kDimmer)) }, {} },
        { "status of a device without on/off", { kInsteonHvac }, kInsteonHvac, DeviceList::kColStatus, {},
            {} },
        { "name", { kRelay }, kRelay, DeviceList::kColName, {}, { kRelay } },
        { "notes", { kRelay, kSensor }, kSensor, DeviceList::kColDescription, {}, { kRelay, kSensor } },
    };
    for (const Case& c : cases) {
        pane->setSelectedDeviceIds(c.selection);
        // The recorder outlives the cases, so what the previous case opened must be forgotten
        // first.
        editors.opened.clear();
        // The row is looked up inside the action, from the table order of that moment, because the
        // tests address devices by id and the click needs a row.
        EXPECT_EQ(SentBy([&] { pane->doubleClicked(RowOf(c.clicked), c.column); }), c.sent) << c.name;
        std::sort(editors.opened.begin(), editors.opened.end());
        EXPECT_EQ(editors.opened, c.opened) << c.name;
    }
}

TEST_F(DevicePaneTest, NewAndEditFollowTheDeviceDialogAndTheSelection)
{
    const auto button = [&](const char* title) {
        for (QPushButton* b : pane->view()->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(title))
                return b;
        // A lambda without a stated return type needs the same type from each return. A bare
        // nullptr would have another type than the button above, so it is cast.
        return static_cast<QPushButton*>(nullptr);
    };
    ASSERT_TRUE(button("New…") && button("Edit…"));
    // Compared with WindowExists and not with true, so the test holds whether or not a device
    // dialog is registered in this program. "New…" depends on that alone; "Edit…" needs a
    // selection as well.
    EXPECT_EQ(button("New…")->isEnabled(), WindowExists(EWindow::kDeviceDialog));
    EXPECT_FALSE(button("Edit…")->isEnabled());
    pane->setSelectedDeviceIds({ kRelay });
    EXPECT_EQ(button("Edit…")->isEnabled(), WindowExists(EWindow::kDeviceDialog));
    pane->setSelectedDeviceIds({});
    EXPECT_FALSE(button("Edit…")->isEnabled());
}

// A switched database reloads the table, and a reload ends the selection
// without telling it as a change: the pane shows no device, and the commands
// on the selection wait for one.
TEST_F(DevicePaneTest, AfterASwitchedDatabaseThePaneShowsNoDeviceAndItsCommandsWait)
{
    // Asks for the view before anything is selected, so the buttons checked below exist and have
    // to follow the selection.
    pane->view();
    pane->setSelectedDeviceIds({ kInsteonHvac });
    ASSERT_EQ(pane->subviewAt(1).toStdString(), "thermostatControls");
    ASSERT_TRUE(Button("Duplicate") && Button("Delete") && Button("Edit…"));
    EXPECT_TRUE(Button("Duplicate")->isEnabled());
    EXPECT_TRUE(Button("Delete")->isEnabled());

    // The client announces the end of a synchronisation with this packet, so one more than before
    // means that it has taken in the switched database. Checking earlier could still find the old
    // selection.
    const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(
        RunUntil([&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }, 10s));
    ASSERT_TRUE(pane->selectedDevices().empty());
    EXPECT_EQ(pane->selectedDevice(), nullptr);
    for (int position = 1; position <= 4; ++position)
        EXPECT_EQ(pane->subviewAt(position).toStdString(), "") << position;
    // All three were enabled, or could be, while the thermostat was selected. They must be
    // switched off although no change of selection was signalled.
    for (const char* title : { "Edit…", "Duplicate", "Delete" })
        EXPECT_FALSE(Button(title)->isEnabled()) << title;
}

TEST_F(DevicePaneTest, DeleteRemovesExactlyWhatTheSheetListedAndStillExists)
{
    std::vector<std::uint64_t> listed;
    std::function<void(bool)> answer;
    int sheets = 0;
    // The scripted confirmer answers nothing by itself. It keeps the list and the callback, so the
    // test can change the world while the sheet is open and give the answer later.
    pane->SetDeleteConfirmer(
        [&](const std::vector<std::uint64_t>& ids, QWidget*, std::function<void(bool)> done) {
            ++sheets;
            listed = ids;
            answer = std::move(done);
        });

    // Nothing selected: no sheet.
    pane->setSelectedDeviceIds({});
    pane->deleteSelected();
    // The count proves that the confirmer was not even called; an empty list passed to it would
    // also look like nothing selected.
    EXPECT_EQ(sheets, 0);

    pane->setSelectedDeviceIds({ kRelay, kDimmer });
    pane->deleteSelected();
    ASSERT_EQ(sheets, 1);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::uint64_t> { kRelay, kDimmer }));

    // While the sheet shows, the server removes the dimmer and the user
    // selects another device.
    CDatabaseClient::GetCurrent()->DeleteDevice(kDimmer, false);
    ASSERT_TRUE(RunUntil([&] { return app->GetDeviceList().modelForElemId(kDimmer) == nullptr; }));
    pane->setSelectedDeviceIds({ kSensor });

    const std::string elemType = "<ElemType type=\"integer\">1</ElemType>";
    // Of the listed two, the dimmer is gone and gets no command. The sensor is selected now but
    // was not on the sheet, so it must survive. What was confirmed decides, not the current
    // selection.
    EXPECT_EQ(SentBy([&] { answer(true); }),
        std::vector<std::string> { Command("RemoveDevice", elemType + IdOf(kRelay)) });
    ASSERT_TRUE(RunUntil([&] { return app->GetDeviceList().modelForElemId(kRelay) == nullptr; }));
    EXPECT_NE(app->GetDeviceList().modelForElemId(kSensor), nullptr);

    // Declined: nothing is sent.
    pane->deleteSelected();
    ASSERT_EQ(sheets, 2);
    EXPECT_EQ(listed, std::vector<std::uint64_t> { kSensor });
    EXPECT_EQ(SentBy([&] { answer(false); }), std::vector<std::string>());
    // An answer after the pane is gone is dropped.
    pane.reset();
    // The callback is still held here after its pane was destroyed. Nothing is asserted; the call
    // just has to return without touching the pane.
    answer(true);
}

// Of the three selected devices the relay belongs to a group with the dimmer. The other two are
// duplicated, and the refusal gives a single alert for the whole action.
TEST_F(DevicePaneTest, DuplicatesSkipDevicesOfAGroupAndSayItOnce)
{
    pane->setSelectedDeviceIds({ kRelay, kSensor, kInsteonHvac });
    const std::size_t mark = server->GetPacketCount();
    pane->dupItem();
    std::vector<std::string> asked;
    const auto packets = server->GetPackets();
    for (std::size_t i = mark; i < packets.size(); ++i)
        if (packets[i].name == "DupDevice")
            asked.push_back(packets[i].name);
    EXPECT_EQ(asked.size(), 2u);
    // Each selected device is asked for its group, also those that turn out to have none: three
    // questions, of which two lead to a DupDevice.
    EXPECT_EQ(server->CountPackets("GetDeviceGroupIds"), 3u);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, CAppCore::GetString("WarnCannotDupDeviceGroups").GetStdString());
}

// A replaced element must not reset or lay out the table again, since that would disturb the
// selection and the scroll position. The new description is not what the table is sorted by, so
// the row has no reason to move.
TEST_F(DevicePaneTest, AReplacedDeviceChangesItsOwnRowOnly)
{
    pane->sortByColumn(DeviceList::kColName, true);
    pane->setSelectedDeviceIds({ kDimmer });
    DeviceSortProxy& rows = pane->arrangedObjects();
    // The spies are attached after the sort and the selection, so the signals those cause are not
    // counted.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&rows, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    const int row = rows.mapFromSource(app->GetDeviceList().index(
                                           static_cast<int>(app->GetDeviceList().indexOfElemId(kDimmer)), 0))
                        .row();

    server->ReplaceElement("Device",
        elemtest::Parse(
            Device(2, kDimmer, "Hall dimmer", Int("GroupID", "7") + Str("Description", "by the stairs"))));
    ASSERT_TRUE(RunUntil([&] { return Model(kDimmer).description() == CCString("by the stairs"); }));
    pane->deviceUpdateReceived(); // as the main window does after a replace

    // Exactly one signal, whose top left and bottom right cells lie in the same row. A signal for
    // the whole table would fail on the two row checks.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), row);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), row);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    // The selection must lead to the element now in the list, compared by address, and not to the
    // one it replaced.
    EXPECT_EQ(pane->selectedDevice(), &Model(kDimmer));
}

TEST_F(DevicePaneTest, CopiesMenusAndDragsActOnTheSelection)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text to start from: when a copy should do nothing, finding this text again shows
    // that the clipboard was left alone.
    clipboard->setText(QStringLiteral("before"));
    pane->setSelectedDeviceIds({});
    EXPECT_EQ(pane->contextualMenu(), nullptr);

    pane->setSelectedDeviceIds({ kRelay, kDimmer });
    pane->copyPythonReference();
    EXPECT_EQ(clipboard->text().toStdString(), "before") << "two devices: nothing copied";
    pane->copyId();
    // With more than one device selected copyId takes the first, in the order the pane lists its
    // selection, so the expected id is read from there.
    const std::string first = std::to_string(pane->selectedDevices().front()->elemId());
    EXPECT_EQ(clipboard->text().toStdString(), first);

    pane->setSelectedDeviceIds({ kRelay });
    pane->copyPythonReference();
    EXPECT_EQ(clipboard->text().toStdString(), "orvane.devices[101] # \"Porch relay\"");
    pane->copyAppleScriptReference();
    EXPECT_EQ(clipboard->text().toStdString(), "device named \"Porch relay\"");

    std::unique_ptr<QMenu> menu = pane->contextualMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> titles;
    // Separators have no useful text, so each is written as "-" to let its place in the menu be
    // compared along with the titles.
    for (QAction* item : menu->actions())
        titles.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    EXPECT_EQ(titles,
        (std::vector<std::string> { "How-To Wiki", "Disable Remote Display", "Disable Orvane Communication",
            "Show Dependencies", "-", "Copy ID (101)", "Copy Python Reference",
            "Copy AppleScript Reference" }));

    // The custom states: references to one state row only.
    pane->setSelectedDeviceIds({ kSensor });
    EXPECT_EQ(pane->subviewAt(4).toStdString(), "customStates");
    // The states are tamper in row 0 and zone in row 1. With both selected the copy does nothing,
    // so the clipboard still holds the AppleScript reference from above.
    pane->setSelectedStateRows({ 0, 1 });
    pane->copyStateValue();
    EXPECT_EQ(clipboard->text().toStdString(), "device named \"Porch relay\"");
    pane->setSelectedStateRows({ 1 });
    pane->copyPythonStateReference();
    EXPECT_EQ(clipboard->text().toStdString(),
        "orvane.devices[103].states[\"zone\"] # State \"zone\" of \"Door sensor\"");
    pane->copyStateValue();
    EXPECT_EQ(clipboard->text().toStdString(), "north");
    pane->copyStateId();
    EXPECT_EQ(clipboard->text().toStdString(), "zone");

    // Rows 5 and 2 of the name order give the names of rows 2 and 5.
    pane->sortByColumn(DeviceList::kColName, true);
    DeviceSortProxy& rows = pane->arrangedObjects();
    const std::string row2 = rows.index(2, 0).data().toString().toStdString();
    const std::string row5 = rows.index(5, 0).data().toString().toStdString();
    // The rows are passed in reverse to show that the drag follows the table and not the order of
    // the argument.
    const std::unique_ptr<QMimeData> drag = pane->dragData({ 5, 2 });
    ASSERT_TRUE(drag->hasFormat(QString::fromLatin1(DeviceViewController::kDeviceDragType)));
    EXPECT_EQ(drag->data(QString::fromLatin1(DeviceViewController::kDeviceDragType)).toStdString(),
        "<Data type=\"dict\"><ItemArray type=\"vector\"><Item type=\"string\">" + row2
            + "</Item><Item type=\"string\">" + row5 + "</Item></ItemArray></Data>");
}

// Checks first the order a new user gets, then that a second controller on the same list picks up
// the changes the first one stored.
TEST_F(DevicePaneTest, TheSortAndTheColumnsAreKept)
{
    // The registered order: status, descending; the table shows it.
    pane->view();
    EXPECT_EQ(pane->devListView()->horizontalHeader()->sortIndicatorSection(), DeviceList::kColStatus);
    EXPECT_EQ(pane->arrangedObjects().sortColumn(), DeviceList::kColStatus);
    EXPECT_EQ(pane->arrangedObjects().sortOrder(), Qt::DescendingOrder);

    pane->sortByColumn(DeviceList::kColAddress, true);
    // The call switches the column over. It was shown at the start, so one call hides it.
    pane->adjustMenus(DeviceList::kColType);
    EXPECT_FALSE(pane->isColumnShown(DeviceList::kColType));

    DeviceViewController again(app->GetDeviceList());
    again.view();
    EXPECT_EQ(again.arrangedObjects().sortColumn(), DeviceList::kColAddress);
    EXPECT_EQ(again.arrangedObjects().sortOrder(), Qt::AscendingOrder);
    EXPECT_FALSE(again.isColumnShown(DeviceList::kColType));
    // The stored choice and the table are checked separately: the controller may know the column
    // is hidden while the new table still shows it.
    EXPECT_TRUE(again.devListView()->isColumnHidden(DeviceList::kColType));
    EXPECT_TRUE(again.isColumnShown(DeviceList::kColName));
}

// Which way the sort arrow in the section points: 1 up (narrow on top),
// -1 down, 0 when none shows. It is drawn darker than the header, at the
// section's right end.
int SortArrowDirection(QHeaderView& header, int section)
{
    const QImage image = header.grab().toImage();
    // Gives the right end of the section less 3 pixels, to stay clear of the line between
    // sections. The 16 pixels left of it are searched for the arrow.
    const int right = header.sectionViewportPosition(section) + header.sectionSize(section) - 3;
    std::vector<int> widths;
    for (int y = 2; y < image.height() - 2; ++y) {
        int dark = 0;
        for (int x = right - 16; x < right; ++x)
            dark += QColor(image.pixel(x, y)).lightness() < 170;
        // Lines without dark pixels are outside the arrow, and a line dark over 14 or more of the
        // 16 pixels is a border, not part of it.
        if (dark > 0 && dark < 14)
            widths.push_back(dark);
    }
    if (widths.size() < 2 || widths.front() == widths.back())
        return 0;
    // Widths such as 1, 3, 5 from top to bottom give 1, an arrow pointing up; 5, 3, 1 give -1.
    // Equal ends were ruled out above.
    return widths.front() < widths.back() ? 1 : -1;
}

TEST_F(DevicePaneTest, TheSortArrowPointsAsTheRowsRun)
{
    QWidget* view = pane->view();
    view->resize(900, 600);
    view->show();
    QApplication::processEvents();
    QHeaderView& header = *pane->devListView()->horizontalHeader();
    DeviceSortProxy& rows = pane->arrangedObjects();
    // Takes the status of the device in a table row, going through the proxy. A device without a
    // status counts as 0, so the comparisons below can include it.
    auto statusGroup = [&](int row) {
        const DeviceStatus* status
            = app->GetDeviceList().modelAt(rows.mapToSource(rows.index(row, 0)))->status();
        return status ? status->sortValue() : 0;
    };

    // At start: Status, descending; the largest group on top, the arrow down.
    EXPECT_GE(statusGroup(0), statusGroup(rows.rowCount() - 1));
    EXPECT_EQ(SortArrowDirection(header, DeviceList::kColStatus), -1);

    // Changes the order at the header, as a click on it does, and not through the controller. The
    // rows must follow the indicator and the arrow must turn with them.
    header.setSortIndicator(DeviceList::kColStatus, Qt::AscendingOrder);
    QApplication::processEvents();
    EXPECT_LE(statusGroup(0), statusGroup(rows.rowCount() - 1));
    EXPECT_EQ(SortArrowDirection(header, DeviceList::kColStatus), 1);
}

// ---- without a server ------------------------------------------------------------------------

TEST(DevicePaneTextTest, ReferencesNeverLetANameOutOfItsString)
{
    struct Case
    {
        const char* name;
        const char* python;
        const char* state;
        const char* appleScript;
    };
    // Quotes and backslashes are escaped. Control characters are dropped, as is the line separator
    // U+2028, written here as the bytes E2 80 A8; the space before it and the accented letter
    // stay. The same name serves as device and as state, so both places are covered.
    const Case cases[] = {
        { "Lamp", "orvane.devices[7] # \"Lamp\"",
            "orvane.devices[7].states[\"Lamp\"] # State \"Lamp\" of \"Lamp\"", "device named \"Lamp\"" },
        { "a\"b\\c", "orvane.devices[7] # \"a\\\"b\\\\c\"",
            "orvane.devices[7].states[\"a\\\"b\\\\c\"] # State \"a\\\"b\\\\c\" of \"a\\\"b\\\\c\"",
            "device named \"a\\\"b\\\\c\"" },
        { "x\n__import__('os')\r\t\x01y", "orvane.devices[7] # \"x__import__('os')y\"",
            "orvane.devices[7].states[\"x__import__('os')y\"] # State \"x__import__('os')y\" of "
            "\"x__import__('os')y\"",
            "device named \"x__import__('os')y\"" },
        { "caf\xC3\xA9 \xE2\x80\xA8z", "orvane.devices[7] # \"caf\xC3\xA9 z\"",
            "orvane.devices[7].states[\"caf\xC3\xA9 z\"] # State \"caf\xC3\xA9 z\" of \"caf\xC3\xA9 z\"",
            "device named \"caf\xC3\xA9 z\"" },
    };
    for (const Case& c : cases) {
        const CCString name(c.name);
        EXPECT_EQ(PythonDeviceReference(7, name).toStdString(), c.python) << c.python;
        EXPECT_EQ(PythonStateReference(7, name, name).toStdString(), c.state) << c.python;
        EXPECT_EQ(AppleScriptDeviceReference(name).toStdString(), c.appleScript) << c.python;
    }
}

// Each colour the palette offers is set to black on a black image. Light pixels can then come only
// from a white the cell chooses itself, which it must do for a selected row and not for another.
TEST(DevStatusCellTest, ASelectedRowDrawsItsTextWhite)
{
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("OFF OFF OFF")));
    const DeviceStatus status(CCString("OFF OFF OFF"), CCString());
    DevStatusCell cell([&](const QModelIndex&) { return &status; });
    auto whitePixels = [&](QStyle::State state) {
        QImage image(120, 20, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = state | QStyle::State_Enabled | QStyle::State_Active;
        option.palette.setColor(QPalette::Highlight, Qt::black);
        option.palette.setColor(QPalette::Text, Qt::black);
        option.palette.setColor(QPalette::HighlightedText, Qt::black);
        option.palette.setColor(QPalette::Base, Qt::black);
        {
            // The inner block ends the painter before the pixels are read; an image should not be
            // read while a painter is still active on it.
            QPainter painter(&image);
            cell.paint(&painter, option, model.index(0, 0));
        }
        int count = 0;
        // Counts light pixels instead of looking for pure white, since smoothed text is partly
        // grey.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += QColor(image.pixel(x, y)).lightness() > 200;
        return count;
    };
    EXPECT_GT(whitePixels(QStyle::State_Selected), 0);
    EXPECT_EQ(whitePixels(QStyle::State_None), 0);
}

TEST(DevStatusCellTest, EveryStateImageIsBuiltInAndDrawn)
{
    InstallQtResources();
    // StateImageNameForType does not have to give the error image, so it is put in beforehand. The
    // set keeps each name once, however many types share it.
    std::set<std::string> names { "OVPNG_Dot_Red" }; // the error override's
    // Tries a wide range of type numbers in place of a list of known ones; numbers without an
    // image give an empty name and are passed over.
    for (std::uint32_t type = 0; type < 12000; ++type)
        if (const CCString name = StateImageNameForType(type); !name.IsEmpty())
            names.insert(name.GetStdString());
    // The count includes the error image. A new state image has to be added to this number, which
    // also stops the loop below from passing on an almost empty set.
    ASSERT_EQ(names.size(), 32u);
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("on")));
    for (const std::string& name : names) {
        const DeviceStatus status(CCString("on"), CCString(name.c_str()));
        const DevStatusCell cell([&](const QModelIndex&) { return &status; });
        const QPixmap image = cell.imageFor(model.index(0, 0));
        // A name with no image behind it would give an empty pixmap, whose size is not 16 by 16.
        EXPECT_EQ(image.size(), QSize(16, 16)) << name;
    }
}

TEST(KVButtonCellTest, AStringIsTheTitleAnythingElseTheState)
{
    KVButtonCell cell(QStringLiteral("Reset"));
    // Qt ignores setChecked on a button that is not checkable, so without this the number could
    // not show as a state.
    cell.setCheckable(true);
    cell.setObjectValue(QStringLiteral("OK"));
    EXPECT_EQ(cell.text().toStdString(), "OK");
    cell.setObjectValue(1);
    // The number must change the state only; the title set before stays as it was.
    EXPECT_EQ(cell.text().toStdString(), "OK");
    EXPECT_TRUE(cell.isChecked());
    cell.setObjectValue(0);
    EXPECT_FALSE(cell.isChecked());
}

TEST(DeviceSplitTest, ResizingGrowsTheTableAndShrinksItDownTo180)
{
    struct Case
    {
        SDeviceSplit heights;
        double height;
        SDeviceSplit expected;
    };
    // The last argument, 9, is the divider's height. At 700 the table gets 700 - 9 - 155 = 536. At
    // 300 there are 291 to share: the table stops at 180 and the controls get the remaining 111,
    // below their usual 155.
    const Case cases[] = {
        { { 300, 155 }, 464, { 300, 155 } }, // unchanged
        { { 300, 155 }, 700, { 536, 155 } }, // growing: the table
        { { 300, 155 }, 400, { 236, 155 } }, // shrinking: the table first
        { { 200, 155 }, 300, { 180, 111 } }, // then the control area
    };
    for (const Case& c : cases) {
        const SDeviceSplit resized = ResizeDeviceSplit(c.heights, c.height, 9);
        EXPECT_EQ(resized.table, c.expected.table) << c.height;
        EXPECT_EQ(resized.controls, c.expected.controls) << c.height;
    }
}

TEST(DeviceDetailTipTest, ACutValueShowsWholeInItsTooltip)
{
    QTableWidget table(1, 1);
    struct Case
    {
        const char* text;
        int width;
        const char* tip;
    };
    // A value that fits has no tooltip, nor does an empty one, however narrow the cell. For a cut
    // value the text is escaped inside the qt tags, so markup in a value is shown as typed and not
    // interpreted.
    const Case cases[] = {
        { "21.5", 200, "" },
        { "2026-12-15 16:02:07 via the kitchen keypad", 60,
            "<qt>2026-12-15 16:02:07 via the kitchen keypad</qt>" },
        { "<b>bold</b> & more text than fits", 60,
            "<qt>&lt;b&gt;bold&lt;/b&gt; &amp; more text than fits</qt>" },
        { "", 10, "" },
    };
    for (const Case& c : cases) {
        QStyleOptionViewItem cell;
        cell.initFrom(&table);
        cell.widget = &table;
        // Marks the option as having text to display. An option made by hand has no such mark,
        // unlike one a view fills in from its model.
        cell.features |= QStyleOptionViewItem::HasDisplay;
        cell.text = QString::fromUtf8(c.text);
        cell.rect = QRect(0, 0, c.width, 20);
        EXPECT_EQ(CutCellToolTip(cell).toStdString(), c.tip) << c.text;
    }
}

TEST(DeviceSplitTest, SavedHeightsFitTheSplitView)
{
    struct Case
    {
        SDeviceSplit saved;
        double height;
        SDeviceSplit expected;
    };
    // With a divider of 9, a height of 464 leaves 455. The saved 300 and 100 add up to 400 only:
    // the controls are raised to 155, the missing 55 comes from the table, and the sum stays 400.
    // For 400 and 155 the 100 too many come off the table.
    const Case cases[] = {
        { { 120, 335 }, 464, { 180, 275 } }, // the table at least 180
        { { 400, 155 }, 464, { 300, 155 } }, // the controls at least 155
        { { 300, 100 }, 464, { 245, 155 } }, { { 250, 205 }, 464, { 250, 205 } },
        { { 900, 900 }, 464, { 300, 155 } }, // too tall: the controls keep their least
    };
    for (const Case& c : cases) {
        const SDeviceSplit fitted = RestoreDeviceSplit(c.saved, c.height, 9);
        EXPECT_EQ(fitted.table, c.expected.table) << c.saved.table << "/" << c.saved.controls;
        EXPECT_EQ(fitted.controls, c.expected.controls) << c.saved.table << "/" << c.saved.controls;
    }
}

} // namespace
