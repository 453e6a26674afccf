// The device models and the device list model without a server: the values a
// device model reads, its status and its order, and the list-model protocol
// (rows, the name map, change notices) as the list clients drive it.

#include "model/elements/DeviceWrapper.h"
#include "model/elements/ThermostatDevice.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModels.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/platform/support/QtTestApp.h"
#include "ui/browser/DeviceList.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using devtest::Bool;
using devtest::Int;
using devtest::Props;
using devtest::States;
using devtest::Str;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Serves both as the device's PluginID and as the element name inside MetaProps. The two have to
// match for the properties to be found.
const char kPlugin[] = "com.example.plugin";

// A device as the server sends it: class, name, ID, protocol and the inner keys.
CDeviceWrapper Device(
    int classCode, const std::string& name, std::uint64_t id, const std::string& inner = "", int protocol = 1)
{
    CDeviceWrapper device;
    // The inner keys come after the standard ones, so a test can repeat a key to override it. The
    // error text test does this to switch EnableRX and EnableTX off.
    device.SED(elemtest::Parse("<Device type=\"dict\">" + Int("Class", std::to_string(classCode))
        + Str("Name", name) + Int("ID", std::to_string(id)) + Int("Protocol", std::to_string(protocol))
        + Bool("EnableRX", true) + Bool("EnableTX", true) + inner + "</Device>"));
    return device;
}

// Wraps the properties in an element named after kPlugin; a device given another plugin ID would
// not find them there.
std::string Meta(const std::string& inner)
{
    return std::string("<MetaProps type=\"dict\"><") + kPlugin + " type=\"dict\">" + inner + "</" + kPlugin
        + "></MetaProps>";
}

// Class 0 and protocol 999 mark a plugin device here. The plugin's UI name is set to "Example",
// which the protocol text shows in most of the cases below.
CDeviceWrapper PluginDevice(
    const std::string& name, std::uint64_t id, const std::string& inner, const char* pluginId = kPlugin)
{
    return Device(0, name, id, Str("PluginID", pluginId) + Str("PluginUiName", "Example") + inner, 999);
}

std::string S(const CCString& text)
{
    return text.GetStdString();
}

// ---- the device model ---------------------------------------------------------------------

TEST(DeviceElemTest, TypeSampleProtocolAndAddressTexts)
{
    struct Case
    {
        const char* what;
        CDeviceWrapper device;
        std::string deviceType;
        bool sample;
        std::string protocol;
        std::string address;
    };
    // The cases pin down the fallbacks: a missing INSTEON address reads "undefined", a missing
    // plugin address "- none -". The removal of the serial prefix is case-sensitive, so
    // "/dev/cu.usbserial-1" becomes "usbserial-1" while "/DEV/CU.usb" stays whole. The sample flag
    // comes from a phrase within the description.
    const Case cases[] = {
        { "type name alone", Device(1, "a", 1, Str("TypeName", "SwitchLinc") + Str("Description", "hall")),
            "SwitchLinc", false, "INSTEON", "undefined" },
        { "sub-type first",
            Device(1, "b", 2,
                Str("TypeName", "KeypadLinc") + Str("TypeNameSub", "Top")
                    + Str("Description", "a - sample device - here")),
            "Top - KeypadLinc", true, "INSTEON", "undefined" },
        { "serial port prefix removed", PluginDevice("c", 3, Meta(Str("address", "/dev/cu.usbserial-1"))), "",
            false, "Example", "usbserial-1" },
        { "prefix of another case kept", PluginDevice("d", 4, Meta(Str("address", "/DEV/CU.usb"))), "", false,
            "Example", "/DEV/CU.usb" },
        { "no address", PluginDevice("e", 5, ""), "", false, "Example", "- none -" },
        { "a built-in plugin other than Z-Wave",
            PluginDevice("f", 6, "", "com.halvernsystems.orvaneplugin.zigbee"), "", false, "Unknown",
            "- none -" },
    };
    for (const Case& c : cases) {
        DeviceElem model(c.device);
        EXPECT_EQ(S(model.deviceType()), c.deviceType) << c.what;
        EXPECT_EQ(model.attrs().sampleHouseDevice, c.sample) << c.what;
        EXPECT_EQ(S(model.protocol()), c.protocol) << c.what;
        // ASSERT, because the pointer is dereferenced on the next line.
        ASSERT_TRUE(model.addressStr()) << c.what;
        EXPECT_EQ(S(model.addressStr()->firstStr()), c.address) << c.what;
        EXPECT_EQ(model.theType(), 1);
    }
}

// Both devices carry the same address value, (6 << 4) | 14 = 110; just the type flags differ. The
// unit sorts at base + 1 + 1 and the house at base + 0 + 1, where the middle term is the unit
// number less one. A house-only device thus sorts where unit 1 would, ahead of A2.
TEST(DeviceElemTest, X10HouseOnlyDevicesShowTheLetterAndSortAsTheFirstUnit)
{
    // House A (wire code 6), unit 2 (wire code 14).
    const std::string address = Int("Address", std::to_string((6 << 4) | 14));
    DeviceElem unit(Device(1, "unit", 1, address, 0));
    DeviceElem house(Device(1, "house", 2, address + Int("TypeFlags2", "0") + Int("TypeFlagsX10", "4"), 0));
    EXPECT_EQ(S(unit.addressStr()->firstStr()), "A2");
    EXPECT_EQ(S(house.addressStr()->firstStr()), "A");
    EXPECT_EQ(unit.addressStr()->sortValue(), 16779216u + 1 + 1);
    EXPECT_EQ(house.addressStr()->sortValue(), 16779216u + 0 + 1);
    EXPECT_LT(house.addressStr()->compare(unit.addressStr()), 0);
    EXPECT_EQ(unit.attrs().addressVal, (6 << 4) | 14);
    EXPECT_TRUE(unit.attrs().isX10);
}

// The meter's value 111 is the lowest, so it leads although its name is last in the alphabet. "A
// relay" and "b relay" follow in name order although just one has IsOn set, and the dimmer at 306
// closes. Sorting by name then moves the meter to the end.
TEST(DeviceElemTest, StatusSortsByGroupThenNameNeverByText)
{
    DeviceList list;
    // Checks the model's consistency on its signals and aborts the program on a violation, so row
    // handling is tested here without explicit assertions.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const std::string meter
        = Props(Bool("SupportsEnergyMeter", true) + Bool("SupportsEnergyMeterCurPower", true))
        + States(Str("curEnergyLevel", "40 W"));
    list.handleServerAdd(Device(1, "b relay", 1, Bool("IsOn", true)));
    list.handleServerAdd(Device(0, "z meter", 2, meter));
    list.handleServerAdd(Device(1, "A relay", 3));
    list.handleServerAdd(Device(2, "dimmer", 4));

    ASSERT_TRUE(list.modelForElemId(2)->status());
    EXPECT_EQ(list.modelForElemId(2)->status()->sortValue(), 111u);
    EXPECT_EQ(S(list.modelForElemId(2)->status()->statusStr()), "40 W");
    EXPECT_EQ(list.modelForElemId(1)->status()->sortValue(), 301u);
    EXPECT_EQ(list.modelForElemId(4)->status()->sortValue(), 306u);

    DeviceSortProxy proxy(list);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Reads the rows through the proxy, so it shows the sorted order and not the order of arrival
    // in the list.
    auto order = [&] {
        std::vector<std::string> names;
        for (int row = 0; row < proxy.rowCount(); ++row)
            names.push_back(proxy.index(row, DeviceList::kColName).data().toString().toStdString());
        return names;
    };
    proxy.sort(DeviceList::kColStatus);
    EXPECT_EQ(order(), (std::vector<std::string> { "z meter", "A relay", "b relay", "dimmer" }));
    proxy.sort(DeviceList::kColName);
    EXPECT_EQ(order(), (std::vector<std::string> { "A relay", "b relay", "dimmer", "z meter" }));
}

TEST(DeviceElemTest, ErrorTextTurnsTheStatusRedAndClearingItRestoresTheImage)
{
    DeviceList list;
    DeviceElem* model = list.handleServerAdd(Device(1, "lamp", 7));
    ASSERT_TRUE(model && model->status());
    // Kept as text before the error replaces the image, to prove later that the very same image
    // returns.
    const std::string image = S(model->status()->statusImage());
    EXPECT_EQ(model->itemFontColor(), EItemColor::kRed); // no power-line interface enabled

    list.handleServerReplace(7, Device(1, "lamp", 7, Str("ErrorState", "no answer")));
    EXPECT_TRUE(model->isErrorState());
    EXPECT_EQ(S(model->status()->statusStr()), "no answer");
    EXPECT_EQ(S(model->status()->statusImage()), "OVPNG_Dot_Red");
    EXPECT_EQ(model->itemFontColor(), EItemColor::kRed);

    // The error text is still present, but with both EnableRX and EnableTX off it no longer
    // counts: the image is the first one again and the colour is gray, not red.
    list.handleServerReplace(7,
        Device(1, "lamp", 7,
            Bool("EnableRX", false) + Bool("EnableTX", false) + Str("ErrorState", "no answer")));
    EXPECT_FALSE(model->isErrorState());
    EXPECT_EQ(S(model->status()->statusImage()), image);
    EXPECT_EQ(model->itemFontColor(), EItemColor::kGray);

    // The put-aside image comes back within one status too.
    DeviceStatus status(CCString("on"), CCString("OVPNG_Relay_On"));
    status.setStatusImage(CCString("OVPNG_Dot_Red"));
    // A second dot set while the red one shows does not displace it, and it must not be taken for
    // the image to restore. Clearing then brings back the relay image from the constructor, not
    // the red dot.
    status.setStatusImage(CCString("OVPNG_Dot_Gray"));
    EXPECT_EQ(S(status.statusImage()), "OVPNG_Dot_Red");
    status.setStatusImage(CCString());
    EXPECT_EQ(S(status.statusImage()), "OVPNG_Relay_On");
}

TEST(DeviceElemTest, PluginStateReachesStatusAndColourWithoutAReplace)
{
    CPluginModels plugins;
    // Declared after plugins, so it is destroyed first and the override ends while the object it
    // points to still exists.
    StPluginStatusSinkOverride registered(&plugins);
    DeviceList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    DeviceElem* model = list.handleServerAdd(PluginDevice("weather", 9,
        Str("DisplayStateId", "temp") + States(Str("temp", "21 C")) + Meta(Str("address", "x"))));
    ASSERT_TRUE(model && model->status());
    // The plugin is unknown: not running, not enabled.
    EXPECT_EQ(S(model->status()->statusStr()), "plugin disabled");
    EXPECT_EQ(model->itemFontColor(), EItemColor::kRed);
    EXPECT_FALSE(model->controlsEnabled());

    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    struct Case
    {
        bool running, enabled, isInterface;
        const char* text;
        EItemColor colour;
    };
    // When not running, enabled chooses between "stopped" and "disabled", and isInterface between
    // the words "plugin" and "interface". Running and enabled gives the device's own state text,
    // "21 C" from its display state temp.
    const Case cases[] = {
        { false, true, false, "plugin stopped", EItemColor::kRed },
        { false, true, true, "interface stopped", EItemColor::kRed },
        { false, false, true, "interface disabled", EItemColor::kRed },
        { true, true, false, "21 C", EItemColor::kNormal },
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that the count of 1 belongs to this call alone.
        changed.clear();
        // The row is addressed by the device's name, not by its plugin ID.
        list.pluginRunningAndEnabledChangedForItem(CCString("weather"), c.running, c.enabled, c.isInterface);
        EXPECT_EQ(S(model->status()->statusStr()), c.text);
        EXPECT_EQ(model->itemFontColor(), c.colour) << c.text;
        EXPECT_EQ(model->enabledForDevStateTrigger(), c.enabled);
        EXPECT_EQ(changed.count(), 1) << c.text;
    }
    // No row has this name; the call is expected to pass without failing, and nothing is asserted
    // after it.
    list.pluginRunningAndEnabledChangedForItem(CCString("nobody"), true, true, false);
}

// The status and rows of the classes whose texts the device builds itself:
// compared with the device's own state texts.
TEST(DeviceElemTest, ClassStatusesAndRows)
{
    auto ui = [](const CDeviceWrapper& device, const char* key) {
        return S(device.GetDevice().GetStateUiValue(CCString(key), false));
    };
    // Returns a pointer into the model's own detail list, or null when no row has the label. It
    // must not be used after the model is gone, so pass a named model, not a temporary.
    auto row = [](const DeviceElem& model, const char* label) -> const DeviceDetail* {
        for (const DeviceDetail& detail : model.deviceDetailList())
            if (detail.valueLabel == CCString(label))
                return &detail;
        return nullptr;
    };

    // Battery: 0 empty, 5 one segment, 100 ten.
    for (const auto& [level, segments] :
        std::vector<std::pair<const char*, const char*>> { { "0", "0" }, { "5", "1" }, { "100", "10" } }) {
        // Level 5 gives one segment and not none, so a battery that is not quite empty still shows
        // something.
        DeviceElem model(Device(
            1, "b", 1, Props(Bool("SupportsBatteryLevel", true)) + States(Int("batteryLevel", level))));
        const DeviceDetail* battery = row(model, "Battery Level");
        ASSERT_TRUE(battery) << level;
        EXPECT_EQ(S(battery->col2val), segments) << level;
        EXPECT_EQ(battery->col2control.kind, DeviceDetail::ECell::kLevelDiscrete);
        EXPECT_EQ(&model.deviceDetailList().front(), battery) << "the battery row comes first";
    }

    // The degree sign is written as its UTF-8 bytes, and the literal is split before the F. A hex
    // escape takes in every hex digit that follows, so an unsplit \xB0F would be read as one
    // escape.
    const CDeviceWrapper oneInput = Device(6, "t", 2,
        Props(Int("NumTemperatureInputs", "1") + Str("InputTemperatureValues", "21.5"))
            + States(Str("temperatureInput1", "21.5")
                + Str("temperatureInput1.ui",
                    "21.5 \xC2\xB0"
                    "F")));
    DeviceElem thermostat(oneInput);
    ASSERT_TRUE(thermostat.status());
    EXPECT_EQ(S(thermostat.status()->statusStr()), ui(oneInput, "temperatureInput1"));
    EXPECT_EQ(S(thermostat.status()->statusStr()),
        "21.5 \xC2\xB0"
        "F");
    EXPECT_EQ(thermostat.status()->sortValue(), 451u);
    ASSERT_TRUE(row(thermostat, "Temperature"));
    // The row is built from the thermostat's value list with a bare degree sign, unlike the
    // status, which takes the state's .ui text with its unit.
    EXPECT_EQ(S(row(thermostat, "Temperature")->col2val),
        S(oneInput.AsThermostat().GetTemperatureValuesStr()) + "\xC2\xB0");

    // With no temperature input and no cool setpoint, the status falls back to the heat setpoint's
    // text.
    const CDeviceWrapper heatOnly = Device(6, "h", 3,
        Props(Int("NumTemperatureInputs", "0") + Bool("SupportsCoolSetpoint", false))
            + States(Str("setpointHeat", "68")
                + Str("setpointHeat.ui",
                    "68 \xC2\xB0"
                    "F")));
    EXPECT_EQ(S(DeviceElem(heatOnly).status()->statusStr()),
        "68 \xC2\xB0"
        "F");
    EXPECT_EQ(ui(heatOnly, "setpointHeat"),
        "68 \xC2\xB0"
        "F");
    // With nothing to show, the status object still exists and its text is empty, so a caller
    // cannot take a missing text for a missing status. The Temperature row is left out altogether.
    const CDeviceWrapper neither = Device(6, "n", 4,
        Props(Int("NumTemperatureInputs", "0") + Bool("SupportsCoolSetpoint", false)
            + Bool("SupportsHeatSetpoint", false)));
    DeviceElem noSetpoint(neither);
    ASSERT_TRUE(noSetpoint.status());
    EXPECT_EQ(S(noSetpoint.status()->statusStr()), "");
    EXPECT_FALSE(row(noSetpoint, "Temperature"));

    // One output and one input are joined in a single text, output first. Four outputs, below, use
    // the text of the display state instead.
    const CDeviceWrapper oneEach = Device(4, "io", 5,
        Props(Int("NumBinaryOutputs", "1") + Int("NumBinaryInputs", "1"))
            + States(Str("binaryOutput1.ui", "on") + Str("binaryInput1.ui", "closed")));
    EXPECT_EQ(S(DeviceElem(oneEach).status()->statusStr()), "on / closed");
    const CDeviceWrapper four = Device(4, "io4", 6, Props(Int("NumBinaryOutputs", "4")));
    DeviceElem fourOutputs(four);
    EXPECT_EQ(S(fourOutputs.status()->statusStr()),
        S(four.GetDevice().GetStateUiValue(four.GetDevice().GetDisplayStateId(), false)));
    EXPECT_EQ(fourOutputs.status()->sortValue(), 601u);
    // Asking for an output beyond the four that exist gives 0 and does not fail.
    EXPECT_EQ(fourOutputs.ioOutputState(5), 0);
    EXPECT_EQ(fourOutputs.attrs().ioOutputStates.size(), 4u);
}

// The key alpha.ui is dropped because of its dot, and its text "two" does not replace the raw
// value: the entry reads "alpha = 2". The keys are sent as zeta, alpha and come back sorted.
TEST(DeviceElemTest, StatesListDropsDottedKeysAndSortsById)
{
    DeviceElem model(
        PluginDevice("w", 1, States(Str("zeta", "1") + Str("alpha", "2") + Str("alpha.ui", "two"))));
    std::vector<std::string> ids;
    for (const DeviceState& state : model.statesList())
        ids.push_back(S(state.displayStr()));
    EXPECT_EQ(ids, (std::vector<std::string> { "alpha = 2", "zeta = 1" }));
}

TEST(DeviceElemTest, ChangeKeysCoverEveryValueAReplaceChanges)
{
    // "name" is left out of the keys on purpose as far as this check goes: a rename is told on its
    // own, and the renaming test below expects one such notice for a new name and none for an
    // unchanged one.
    const auto& keys = DeviceElem::ChangeKeys();
    for (const char* key : { "description", "status", "firmwareVersion", "lastChangedStr", "folderId",
             "isErrorState", "ioOutputState20", "itemFontColor", "protocolType" })
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "name"), keys.end());
}

// ---- the list-model protocol --------------------------------------------------------------

class DeviceListTest : public ::testing::Test
{
protected:
    // The order of these members matters: the tester and the spies take the address of list, so it
    // must be built before them, and it is destroyed after them.
    DeviceList list;
    QAbstractItemModelTester tester { &list, QAbstractItemModelTester::FailureReportingMode::Fatal };
    QSignalSpy changed { &list, &QAbstractItemModel::dataChanged };
    QSignalSpy inserted { &list, &QAbstractItemModel::rowsInserted };
    QSignalSpy removed { &list, &QAbstractItemModel::rowsRemoved };
    QSignalSpy reset { &list, &QAbstractItemModel::modelReset };

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (DeviceElem* model : list.elemArray())
            names.push_back(S(model->name()));
        return names;
    }
    // Gives 0 when the name is not mapped, so no test may use 0 as a device ID.
    std::uint64_t Mapped(const char* name) const
    {
        DeviceElem* model = list.modelForName(CCString(name));
        return model ? model->elemId() : 0;
    }
};

// Rows stay in order of arrival, so "zebra" keeps its place ahead of "apple"; sorting is left to
// the proxy. Removing the unknown ID 99 must not emit a row signal.
TEST_F(DeviceListTest, AddAppendsAndRemoveTakesTheRowOut)
{
    list.handleServerAdd(Device(1, "zebra", 1));
    list.handleServerAdd(Device(1, "apple", 2));
    EXPECT_EQ(Names(), (std::vector<std::string> { "zebra", "apple" }));
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(Mapped("apple"), 2u);

    list.handleServerRemove(99);
    EXPECT_EQ(removed.count(), 0);
    list.handleServerRemove(1);
    EXPECT_EQ(Names(), (std::vector<std::string> { "apple" }));
    EXPECT_EQ(Mapped("zebra"), 0u);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

// A replace updates the model in place, so pointers held by views and observers stay valid. The
// rename must drop the old map entry as well as add the new one, which the map size of 2 shows.
TEST_F(DeviceListTest, RenamingReplaceKeepsTheObjectAndEmitsOneDataChanged)
{
    list.handleServerAdd(Device(1, "one", 1));
    DeviceElem* model = list.handleServerAdd(Device(1, "two", 2));
    std::vector<std::string> told;
    CObservation watch = model->Observe(std::string(), [&](const std::string& key) { told.push_back(key); });
    changed.clear();

    EXPECT_EQ(list.handleServerReplace(2, Device(1, "deux", 2)), model);
    EXPECT_EQ(list.objectInElemArrayAtIndex(1), model);
    ASSERT_EQ(changed.count(), 1);
    // The two arguments are the top left and bottom right index; both in row 1 means that just
    // this row is announced.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(Mapped("deux"), 2u);
    EXPECT_EQ(Mapped("two"), 0u);
    EXPECT_EQ(list.elemMap().size(), 2u);
    EXPECT_EQ(std::count(told.begin(), told.end(), "name"), 1);
    EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 2); // the two adds only

    told.clear();
    // The same name again: the replace goes through, but observers of the name hear nothing.
    list.handleServerReplace(2, Device(1, "deux", 2));
    EXPECT_EQ(std::count(told.begin(), told.end(), "name"), 0);
}

// After the first replace both devices are called "y" and the entry must point to a. When b then
// gives up "y" for "x", the list may drop an old entry only if it still belongs to b; otherwise a
// could no longer be found.
TEST_F(DeviceListTest, ElementsThatSwapNamesStayFindable)
{
    DeviceElem* a = list.handleServerAdd(Device(1, "x", 1));
    DeviceElem* b = list.handleServerAdd(Device(1, "y", 2));
    list.handleServerReplace(1, Device(1, "y", 1));
    list.handleServerReplace(2, Device(1, "x", 2));
    EXPECT_EQ(list.modelForName(CCString("y")), a);
    EXPECT_EQ(list.modelForName(CCString("x")), b);
}

// The latest device added takes the entry, and its removal has to hand the name back to the one
// still listed. In the second half device 3 holds the entry, so removing device 1 must leave it
// alone.
TEST_F(DeviceListTest, TwoDevicesOfOneNameKeepTheNameFindableWhileEitherLives)
{
    DeviceElem* first = list.handleServerAdd(Device(1, "twin", 1));
    DeviceElem* second = list.handleServerAdd(Device(1, "twin", 2));
    EXPECT_EQ(list.countOfElemArray(), 2u);
    EXPECT_EQ(list.modelForName(CCString("twin")), second);
    list.handleServerRemove(2);
    EXPECT_EQ(list.modelForName(CCString("twin")), first);
    list.handleServerAdd(Device(1, "twin", 3));
    list.handleServerRemove(1);
    EXPECT_EQ(Mapped("twin"), 3u);
}

TEST_F(DeviceListTest, ADeviceWhoseModelFailsKeepsARowWithNameAndID)
{
    // An X10 device addressed by house alone with no house code cannot be read.
    const std::string broken = Int("TypeFlags2", "0") + Int("TypeFlagsX10", "4");
    DeviceElem* model = list.handleServerAdd(Device(1, "broken", 5, broken, 0));
    ASSERT_TRUE(model);
    EXPECT_EQ(S(model->name()), "broken");
    EXPECT_EQ(model->elemId(), 5u);
    // A fallback model has a name and an ID but no status, so code that reads the status has to
    // allow for null.
    EXPECT_FALSE(model->status());
    EXPECT_EQ(list.index(0, DeviceList::kColName).data().toString(), QStringLiteral("broken"));

    // A good device that turns bad on replace keeps its row, its new name and its ID.
    DeviceElem* good = list.handleServerAdd(Device(1, "fine", 6));
    changed.clear();
    // The model object survives even when the new data cannot be read, and one dataChanged is
    // still sent for its row.
    EXPECT_EQ(list.handleServerReplace(6, Device(1, "fine now broken", 6, broken, 0)), good);
    EXPECT_EQ(S(good->name()), "fine now broken");
    EXPECT_EQ(Mapped("fine now broken"), 6u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list.countOfElemArray(), 2u);
}

// A change of state within class 1 stays silent; going from class 1 to 2 calls the handler once
// with ID 12. The model object is kept and takes the new class.
TEST_F(DeviceListTest, ClassChangeIsToldOnceWithTheID)
{
    std::vector<std::uint64_t> told;
    list.SetClassChangeHandler([&](std::uint64_t id) { told.push_back(id); });
    DeviceElem* model = list.handleServerAdd(Device(1, "lamp", 12));
    list.handleServerReplace(12, Device(1, "lamp", 12, Bool("IsOn", true)));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(list.handleServerReplace(12, Device(2, "lamp", 12)), model);
    EXPECT_EQ(told, (std::vector<std::uint64_t> { 12 }));
    EXPECT_EQ(model->devClass(), 2);
    EXPECT_EQ(list.elemMap().size(), 1u);
}

// Fifty rows give a single dataChanged from row 0 to row 49 rather than fifty separate ones.
TEST_F(DeviceListTest, AnInterfaceChangeTellsEveryRowInOneNotice)
{
    for (std::uint64_t id = 1; id <= 50; ++id)
        list.handleServerAdd(Device(1, "d" + std::to_string(id), id));
    changed.clear();
    list.interfaceEnabledChanged();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 49);
}

// An update can arrive for a device that the list does not hold; it then becomes an ordinary
// insertion with its map entry.
TEST_F(DeviceListTest, ReplaceOfAnUnknownDeviceAddsIt)
{
    DeviceElem* model = list.handleServerReplace(40, Device(1, "late", 40));
    ASSERT_TRUE(model);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(Mapped("late"), 40u);
}

// No database client exists here, so the reload throws. The old rows must survive and no reset may
// be sent, as a view would otherwise drop its selection for nothing.
TEST_F(DeviceListTest, AReloadWithoutADatabaseClientLeavesTheListAsItWas)
{
    list.handleServerAdd(Device(1, "kept", 1));
    EXPECT_ANY_THROW(list.reloadListData());
    EXPECT_EQ(Names(), (std::vector<std::string> { "kept" }));
    EXPECT_EQ(reset.count(), 0);
}

// ---- the protocol's filter and reload, on a list that hides some elements -------------------

// Devices whose description says "hidden" are left out; the cache is a vector
// the test owns, and a walk that meets "stop" fails half way.
class CFilteredList : public TElementListModel<DeviceElem, CDeviceWrapper>
{
public:
    // Read by reloadListData() through _ForEachCached(). The add, replace and remove calls are
    // handed their device directly and leave this vector untouched.
    std::vector<CDeviceWrapper> cache;
    // A valid parent has no columns: the list is flat, and the model tester walks into the
    // children of rows as well.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }

protected:
    void _ForEachCached(const std::function<void(const CDeviceWrapper&)>& visit) const override
    {
        for (const CDeviceWrapper& device : cache) {
            // Thrown in mid-walk, when the devices ahead of "stop" have already been visited, so
            // the reload has partial results to discard.
            if (device.GetName() == CCString("stop"))
                throw CCError(CCString(kNestedEnumError), CCString(), false);
            visit(device);
        }
    }
    const char* _ReloadContext() const override { return "reloadListData - FilteredModel"; }
    bool _IsFiltered(const CDeviceWrapper& device) const override
    {
        return device.GetDescription() == CCString("hidden");
    }
    TModelPtr _MakeModel(const CDeviceWrapper& device) const override
    {
        return std::make_shared<DeviceElem>(device);
    }
    // Serves the devices whose full model cannot be built, such as "c" in the reload test, so that
    // they keep a row.
    TModelPtr _MakeFallbackModel(const CDeviceWrapper& device) const override
    {
        return DeviceElem::MakeFallback(device);
    }
    void _ReplaceModel(DeviceElem& model, const CDeviceWrapper& device) const override
    {
        model.replaceFromElem(device);
    }
    // Answers the display role alone: column 0 gives the name, the other column the ID.
    QVariant _Data(const DeviceElem& model, int column, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        return column == 0 ? ToQString(model.name()) : QVariant::fromValue(model.elemId());
    }
};

class FilteredListTest : public ::testing::Test
{
protected:
    CFilteredList list;
    QAbstractItemModelTester tester { &list, QAbstractItemModelTester::FailureReportingMode::Fatal };
    QSignalSpy inserted { &list, &QAbstractItemModel::rowsInserted };
    QSignalSpy removed { &list, &QAbstractItemModel::rowsRemoved };
    QSignalSpy reset { &list, &QAbstractItemModel::modelReset };

    static CDeviceWrapper Hidden(const std::string& name, std::uint64_t id)
    {
        return Device(1, name, id, Str("Description", "hidden"));
    }
};

// The same ID passes from hidden to shown and back. A replace that shows it has no row to update
// and must insert one; a replace that hides it removes the row, clears the map entry and returns
// null.
TEST_F(FilteredListTest, AReplaceThatHidesRemovesTheRowAndOneThatShowsAddsIt)
{
    EXPECT_EQ(list.handleServerAdd(Hidden("page", 1)), nullptr);
    EXPECT_EQ(list.countOfElemArray(), 0u);
    EXPECT_EQ(inserted.count(), 0);

    DeviceElem* shown = list.handleServerReplace(1, Device(1, "page", 1));
    ASSERT_TRUE(shown);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(list.modelForName(CCString("page")), shown);

    EXPECT_EQ(list.handleServerReplace(1, Hidden("page", 1)), nullptr);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(list.countOfElemArray(), 0u);
    EXPECT_TRUE(list.elemMap().empty());
}

TEST_F(FilteredListTest, AReloadIsBuiltAsideAndSwappedInWhole)
{
    // Three cached devices make two rows: "b" is filtered out, so "c" stands at index 1 and ID 2
    // is reported as -1.
    list.cache = { Device(1, "a", 1), Hidden("b", 2),
        Device(1, "c", 3, Int("TypeFlags2", "0") + Int("TypeFlagsX10", "4"), 0) };
    list.reloadListData();
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(list.countOfElemArray(), 2u);
    // The device that cannot be read keeps a row with its name and ID.
    EXPECT_EQ(list.modelForName(CCString("c"))->elemId(), 3u);
    EXPECT_EQ(list.indexOfElemId(3), 1);
    EXPECT_EQ(list.indexOfElemId(2), -1);

    // A walk that fails half way changes nothing and resets nothing.
    DeviceElem* a = list.objectInElemArrayAtIndex(0);
    list.cache = { Device(1, "x", 7), Device(1, "stop", 8), Device(1, "y", 9) };
    EXPECT_ANY_THROW(list.reloadListData());
    // Still the one reset of the first reload. Device "x" was visited before the failure and must
    // not appear, and row 0 holds the same object as before.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(list.objectInElemArrayAtIndex(0), a);
    EXPECT_EQ(list.countOfElemArray(), 2u);

    // Removing from the middle keeps the lookups by ID right.
    list.handleServerAdd(Device(1, "d", 4));
    // Row 0 goes, so ID 3 moves from index 1 to 0 and ID 4 from 2 to 1. Positions remembered by ID
    // have to shift with the rows, or these lookups would land one row too far.
    list.handleServerRemove(1);
    EXPECT_EQ(list.indexOfElemId(3), 0);
    EXPECT_EQ(list.indexOfElemId(4), 1);
    EXPECT_EQ(list.modelForElemId(4)->name(), CCString("d"));
}

} // namespace
