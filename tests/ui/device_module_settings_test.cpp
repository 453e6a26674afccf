// The device dialog's module settings and sheets against the test server,
// through the real database client: the values the controls show, the bytes
// each change and each push sends, a re-read that fails, sheets that are
// cancelled or closed, the EZIO trip values, fields out of range, and what a
// keystroke sends.

#include "database/client/DatabaseClient.h"
#include "tests/ui/support/DeviceCopyTestHost.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/DeviceModuleSettings.h"
#include "ui/devices/ModuleSettingsSheets.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;

// Drives the module settings model and its sheets as the device dialog would, with a real client
// behind them and a test server recording each packet. A test opens a device in the host, sets a
// key or calls an action, and then looks at the recorded packets, the server's stored element or
// the host's copy. Immediate settings re-read the device, change one value and send the whole
// device back; sheet edits wait until the sheet is closed with saving. Marker commands separate
// one step's packets from the next, so that nothing sent can be told from not yet arrived.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The IDs tie the server's elements to the host's Open calls. The tables use 0 for no device, so 0
// must stay free, and the push test spells out 101 as text.
enum : std::uint64_t {
    kDimmer = 101,
    kX10Dimmer = 102,
    kRelay = 103,
    kThermostat = 104,
    kSprinkler = 105,
    kEzio = 106,
    kIoLinc = 107,
    kMotion = 108,
    kPlainDimmer = 109,
};

// The server stores addresses as numbers, so the expected packets carry these in decimal.
constexpr std::uint64_t kDimmerAddress = 0x1A2B3C;
constexpr std::uint64_t kSprinklerAddress = 0x0A0B0C;
constexpr std::uint64_t kEzioAddress = 0x112233;
constexpr std::uint64_t kIoLincAddress = 0x445566;
constexpr std::uint16_t kX10Address = 0x66; // house code wire 6, unit wire 6

struct SProp
{
    const char* key;
    const char* type; // "integer", "bool", "string"
    const char* value;
};

// Builds one element as the server would list it. The type flags and properties decide which
// settings the model offers, so each device below carries just what its tests need.
CXmlDict Device(std::uint64_t id, const char* name, int classCode, int protocol, std::uint64_t address,
    std::uint64_t typeFlags2, std::initializer_list<SProp> props)
{
    CXmlDict d(CCString("Device"));
    d["Class"].SetLong(classCode);
    d["Protocol"].SetLong(protocol);
    d["ID"].SetULong(id);
    d["Name"].SetString(CCString(name));
    d["Address"].SetULong(address);
    d["TypeFlags2"].SetULong(typeFlags2);
    if (protocol == 0)
        d["TypeName"].SetString(CCString("LampLinc"));
    CXmlDict p(CCString("Properties"));
    for (const SProp& prop : props) {
        const std::string type = prop.type;
        // Integers pass through an unsigned conversion, so a negative value cannot be given here.
        // A type other than integer or bool is stored as a string.
        if (type == "integer")
            p[prop.key].SetULong(CCString(prop.value).ToULong());
        else if (type == "bool")
            p[prop.key].SetBool(std::string(prop.value) == "true");
        else
            p[prop.key].SetString(CCString(prop.value));
    }
    d.Add(p);
    return d;
}

// Here data is the whole Data element with its tags, not just its contents, so the push tests can
// compare complete packets.
std::string Packet(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name>" + data + "</Packet>";
}

class ModuleSettingsTest : public UiFixture
{
protected:
    // The order is fixed: the client factory, the server's address and the device list must all be
    // there before Launch, and the model is made once the synchronisation has brought the devices
    // in.
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        app_test::WriteRemoteSettings(StartServer());
        CXmlVector devices(CCString("Data"));
        // The values lie on rounding and lookup edges: 555 tenths is 55.5 percent and shows as 56,
        // and 6 buttons is the first of the two layouts.
        devices.Append(Device(kDimmer, "Hall Dimmer", 2, 1, kDimmerAddress, 0x703,
            { { "DefaultOnBrightValue", "integer", "555" }, { "DefaultRampRateIndex", "integer", "28" },
                { "SLShowLocalDimUI", "bool", "true" }, { "SLEnableLocalDimUpload", "bool", "true" },
                { "SLShowBacklightBrightnessUI", "bool", "true" }, { "BacklightBrightness", "integer", "50" },
                { "ButtonConfig", "integer", "6" } }));
        devices.Append(Device(kX10Dimmer, "Lamp", 2, 0, kX10Address, 0x703,
            { { "DefaultOnBrightValue", "integer", "500" }, { "SLShowUI", "bool", "true" } }));
        // 90 seconds is one and a half minutes, and a backlight of 5 matches none of the steps, so
        // both show how odd stored values are displayed.
        devices.Append(Device(kRelay, "Porch Relay", 1, 1, 0x010203, 0x11,
            { { "PollStatusInterval", "integer", "90" }, { "BacklightBrightness", "integer", "5" } }));
        devices.Append(Device(kThermostat, "Thermostat", 6, 1, 0x020304, 0x8010,
            { { "NumTemperatureInputs", "integer", "1" }, { "NumHumidityInputs", "integer", "0" } }));
        devices.Append(Device(kSprinkler, "Sprinkler", 5, 1, kSprinklerAddress, 0x2000,
            { { "MaxZoneDurations", "string", "30, 30" }, { "PumpControlOn", "bool", "false" } }));
        // The property names count inputs from 1, while the model's keys count from 0:
        // ezioInputTripValueAnalog1 reads InputTripValuesAnalog2.
        devices.Append(Device(kEzio, "EZIO", 4, 1, kEzioAddress, 0x4000,
            { { "EZIOShowUI", "bool", "true" }, { "NumAnalogInputs", "integer", "2" },
                { "NumSensorInputs", "integer", "2" }, { "InputTripValuesAnalog1", "string", "200, 100" },
                { "InputTripValuesAnalog2", "string", "90, 10" }, { "InputTripValuesSensor1", "string", "30, 20" },
                { "InputTripValuesSensor2", "string", "25, 15" },
                { "ConvertSensorValueToFahrenheit", "string", "false, false" }, { "EZIOPortFlags", "integer", "0" },
                { "OutputTimers", "string", "5, 10" } }));
        // Carries the flags of both I/O sheets, which lets a test show that the IOLinc sheet takes
        // precedence. The stored 76 is 0x4C, that is 64 + 8 + 4.
        devices.Append(Device(kIoLinc, "Garage Door", 4, 1, kIoLincAddress, 0x4000,
            { { "IOLincShowUI", "bool", "true" }, { "EZIOShowUI", "bool", "true" },
                { "IOLincConfgFlags1", "integer", "76" } }));
        devices.Append(Device(kMotion, "Motion", 3, 1, 0x778899, 0x40, { { "ShowMotionSensorUI", "bool", "true" } }));
        // Stores the same 555 as the first dimmer but lacks the 0x700 type bits, so the stored
        // level must not be shown.
        devices.Append(Device(kPlainDimmer, "Plain Dimmer", 2, 1, 0x0F0F0F, 0x3,
            { { "DefaultOnBrightValue", "integer", "555" } }));
        server->SetList("Device", devices);
        Launch();
        ASSERT_TRUE(WaitForSync());
        model = std::make_unique<CDeviceModuleSettings>(host);
    }
    void TearDown() override
    {
        // The model goes first, while the host and the application it works with still exist.
        model.reset();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    QVariant Get(const char* key) const { return model->ValueForKey(key); }
    void Set(const char* key, const QVariant& value) { model->SetValueForKey(key, value); }

    // The device as the server stores it now.
    CXmlDict Stored(std::uint64_t id) const
    {
        // An unknown ID gives a placeholder dictionary, so a missing device shows up as a failed
        // comparison.
        for (const CXmlContainer& each : server->GetList("Device"))
            if (each.GetDict().Get("ID").GetULong() == id)
                return each.GetDict();
        return CXmlDict(CCString("none"));
    }
    std::string StoredProp(std::uint64_t id, const char* key) const
    {
        // The local copy keeps the dictionary alive for the reference taken from it on the next
        // line.
        const CXmlDict device = Stored(id);
        const CXmlContainer& props = device.Get("Properties");
        return props.IsDict() ? props.GetDict().GetValue(CCString(key)).GetStdString() : std::string();
    }

    // The record's length once what the client sent so far has arrived.
    std::size_t Mark()
    {
        // Just the marker's round trip is wanted here, so the returned list is dropped. That
        // marker lies before the mark and does not count as the test's own packet.
        Sent(std::string(), 0);
        return server->GetPacketCount();
    }

    // The packets of the name since the mark, once a marker command made its round.
    std::vector<std::string> Sent(const std::string& name, std::size_t from)
    {
        // Earlier markers have the same name and stay in the record, so the wait is for one more
        // than there are now.
        const std::size_t markers = server->CountPackets("ClientConnectComplete");
        // The marker follows everything the client has already sent. Once it has arrived, a packet
        // missing from the record was not sent, which is what lets a test assert an empty result
        // without a delay.
        CAppCore::SendCommand("ClientConnectComplete", CCString("marker"), false, 10);
        EXPECT_TRUE(server->WaitForPacketCount("ClientConnectComplete", markers + 1, 5s));
        std::vector<std::string> bytes;
        // A packet's index is its position in the server's record, so it compares directly with a
        // count taken by Mark.
        for (const auto& packet : server->GetPackets())
            if (packet.index >= from && packet.name == name)
                bytes.push_back(packet.bytes);
        return bytes;
    }

    // Declared before the model because the model refers to it; members are destroyed in reverse
    // order.
    CDeviceCopyTestHost host;
    std::unique_ptr<CDeviceModuleSettings> model;
};

// ---- values shown ------------------------------------------------------------------------------------

TEST_F(ModuleSettingsTest, KeysShowTheWorkedValuesAndNeutralOnesWithoutAFittingDevice)
{
    // Expected values by key. Lists show an index rather than the stored number: a backlight of 50
    // is index 4 in steps of 10 from 10, and 5 fits no step, hence -1. Without a device each key
    // still answers with a neutral value, such as full level or 30 minutes.
    struct SCase
    {
        std::uint64_t device;
        const char* key;
        QVariant expected;
    } const cases[] = {
        { kDimmer, "defaultOnDimLevel", 56 }, // 555 tenths
        { kPlainDimmer, "defaultOnDimLevel", 100 }, // no 0x700 bits: full on
        { kRelay, "defaultOnDimLevel", 100 },
        { kDimmer, "defaultRampRate", 28 },
        { kDimmer, "keypadBacklightBrightness", 4 }, // 50
        { kRelay, "keypadBacklightBrightness", -1 }, // 5
        { kDimmer, "keypadButtonConfigCount", 0 }, // 6 buttons
        { kRelay, "pollStatusInterval", 2 }, // 90 s rounds up
        { kDimmer, "pollStatusInterval", 30 },
        { kDimmer, "showRelayDimmerConfigUI", true },
        { kDimmer, "showRelayDimmerRampRate1", true },
        { kDimmer, "relayDimmerConfigMayNotWork", true }, // backlight shown without upload
        { kX10Dimmer, "deviceTypeStr", QString("LampLinc") },
        { kMotion, "delayedOffChangeInterval", 0 },
        { kMotion, "delayedOffTypeAfterLastOnEnabled", false }, // INSTEON
        { kX10Dimmer, "delayedOffTypeAfterLastOnEnabled", true },
        { kEzio, "ezioInputTripValueAnalog1", QString("90, 10") },
        { kEzio, "ezioInputTripValueSensor1", QString("25, 15") },
        { kEzio, "ezioInputTripValueSensor2", QString() }, // beyond the inputs
        { 0, "defaultOnDimLevel", 100 },
        { 0, "pollStatusInterval", 30 },
        { 0, "delayedOffChangeInterval", 15 },
        { 0, "sprinklerZoneNames", QString() },
    };
    for (const SCase& c : cases) {
        host.Open(c.device);
        model->NotifyElementKeysChanged();
        EXPECT_EQ(Get(c.key), c.expected) << c.key << " of device " << c.device;
    }
}

// ---- immediate settings ------------------------------------------------------------------------------

TEST_F(ModuleSettingsTest, EachSettingReachesTheServerWithinItsRange)
{
    // Rows run in order on one server, and rows for the same device build on each other. Inputs
    // are clamped: level 150 is stored as 1000 tenths, ramp rate 40 as 31, and a huge poll
    // interval as 86400 seconds, one day. In the durations "10, 0, , abc" the 0 alone switches its
    // zone off, clearing the second bit: 255 - 2 = 253. The last row takes the top bit away too:
    // 253 - 128 = 125.
    struct SCase
    {
        std::uint64_t device;
        const char* key;
        QVariant value;
        const char* prop;
        const char* stored;
    } const cases[] = {
        { kDimmer, "defaultOnDimLevel", 56, "DefaultOnBrightValue", "560" },
        { kDimmer, "defaultOnDimLevel", 150, "DefaultOnBrightValue", "1000" },
        { kDimmer, "defaultOnDimLevel", -20, "DefaultOnBrightValue", "0" },
        { kDimmer, "defaultOnDimLevel", QVariant(), "DefaultOnBrightValue", "0" },
        { kDimmer, "defaultRampRate", 40, "DefaultRampRateIndex", "31" },
        { kDimmer, "keypadBacklightBrightness", 0, "BacklightBrightness", "10" },
        { kDimmer, "keypadBacklightBrightness", 70000, "BacklightBrightness", "100" },
        { kDimmer, "keypadButtonConfigCount", 1, "ButtonConfig", "8" },
        { kRelay, "pollStatusInterval", 5, "PollStatusInterval", "300" },
        { kRelay, "pollStatusInterval", 1e12, "PollStatusInterval", "86400" },
        { kRelay, "pollStatusEnabled", true, "PollStatusEnabled", "true" },
        { kRelay, "deviceTransmitEnabled", true, "SLDefaultXmitEnable", "true" },
        { kThermostat, "hasHvacHumiditySensor", true, "NumHumidityInputs", "1" },
        { kSprinkler, "sprinklerZoneNames", "Front;Back,  Side,,Pump", "ZoneNames", "Front, Back, Side, , Pump" },
        { kSprinkler, "sprinklerMaxZoneDurations", "10, 0, , abc", "ZoneEnabledFlags", "253" },
        { kSprinkler, "sprinklerMaxZoneDurations", "10;-3, 999", "MaxZoneDurations", "10, 0, 255" },
        { kSprinkler, "sprinklerPumpControlOn", true, "ZoneEnabledFlags", "125" }, // 0xFD less the pump's zone
    };
    for (const SCase& c : cases) {
        host.Open(c.device);
        // Taken after Open, so that whatever opening the device sends is not charged to the
        // setting.
        const std::size_t mark = Mark();
        Set(c.key, c.value);
        // One setting is one replacement, even where a second property changes with it, as the
        // zone flags do with the durations.
        ASSERT_EQ(Sent("ReplaceDevice", mark).size(), 1u) << c.key << " " << c.value.toString().toStdString();
        EXPECT_EQ(StoredProp(c.device, c.prop), c.stored) << c.key << " " << c.value.toString().toStdString();
    }
    EXPECT_TRUE(host.needStatusUpdate); // the humidity sensor changes the states
    // Counting a humidity input is not enough: the device must also gain a state for it, or there
    // would be nothing to show its reading.
    const CXmlDict thermostat = Stored(kThermostat);
    EXPECT_TRUE(thermostat.Get("States").IsDict() && thermostat.Get("States").GetDict().HasKey("humidityInput1"));
}

// The host's copy is opened first and the server's element changed behind it. The whole device is
// sent back, so without a fresh read before the change the packet would carry the old
// PollStatusEnabled and undo the other client's work.
TEST_F(ModuleSettingsTest, ASettingKeepsWhatAnotherClientChangedMeanwhile)
{
    host.Open(kDimmer);
    CXmlDict changed = Stored(kDimmer);
    changed["Properties"].GetDict()["PollStatusEnabled"].SetBool(true);
    server->ReplaceElement("Device", changed);
    const std::size_t mark = Mark();
    Set("defaultRampRate", 3);
    const auto replaced = Sent("ReplaceDevice", mark);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(replaced[0].find("<PollStatusEnabled type=\"bool\">true</PollStatusEnabled>"), std::string::npos);
    EXPECT_NE(replaced[0].find("<DefaultRampRateIndex type=\"integer\">3</DefaultRampRateIndex>"), std::string::npos);
}

TEST_F(ModuleSettingsTest, ARereadThatFailsAbortsTheChangeWithOneAlert)
{
    // One row for each kind of setter, including those that commit pending edits before the read
    // and those that do not, since each has to stop at the failed read.
    struct SCase
    {
        std::uint64_t device;
        const char* key;
        QVariant value;
    } const cases[] = {
        { kDimmer, "defaultRampRate", 3 }, // committing first
        { kDimmer, "defaultOnDimLevel", 20 }, // not committing
        { kRelay, "pollStatusInterval", 9 },
        { kThermostat, "hasHvacHumiditySensor", true },
        { kSprinkler, "sprinklerMaxZoneDurations", "1, 2" },
        { kX10Dimmer, "deviceTypeStr", "ApplianceLinc" },
    };
    for (const SCase& c : cases) {
        host.Open(c.device);
        // The copy as it was before the attempt. A setter that changed it before the read
        // succeeded would leave the dialog showing a value the server never got.
        const CXmlDict before = host.copy->WriteElemDict(1);
        // Scripted for a single GetDevice, so the next row reads normally again.
        server->ScriptReplyOnce("GetDevice", CFakeReply::Error("ElementNotFoundError", "device unreadable"));
        // Alerts add up over the rows, and the check below expects exactly one.
        alerts.Clear();
        const std::size_t mark = Mark();
        Set(c.key, c.value);
        EXPECT_TRUE(Sent("ReplaceDevice", mark).empty()) << c.key;
        ASSERT_EQ(alerts.Alerts().size(), 1u) << c.key;
        EXPECT_EQ(alerts.Alerts()[0].information, "device unreadable");
        EXPECT_TRUE(host.copy->WriteElemDict(1).IsEqual(before)) << c.key;
    }
    // A push that re-reads first sends nothing either.
    host.Open(kSprinkler);
    server->ScriptReplyOnce("GetDevice", CFakeReply::Error("ElementNotFoundError", "device unreadable"));
    const std::size_t mark = Mark();
    // This push reads the device first to get current durations. When that fails it must send
    // neither the push nor a replacement.
    model->sendInstn_maxZoneDurations();
    EXPECT_TRUE(Sent("InsteonSendSprinklerMaxZoneDurations", mark).empty());
    EXPECT_TRUE(Sent("ReplaceDevice", mark).empty());
}

TEST_F(ModuleSettingsTest, ADialogGoneDuringTheAlertIsNotTouchedAfterIt)
{
    struct SCase
    {
        std::uint64_t device;
        const char* key;
        QVariant value;
    } const cases[] = {
        { kDimmer, "defaultRampRate", 3 },
        { kRelay, "pollStatusInterval", 9 },
        { kX10Dimmer, "deviceTypeStr", "ApplianceLinc" },
    };
    for (const SCase& c : cases) {
        host.Open(c.device);
        server->ScriptReplyOnce("GetDevice", CFakeReply::Error("ElementNotFoundError", "device unreadable"));
        // The connection ends while the alert is up: the dialog and its
        // module settings go (ASan tells any touch after).
        alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
            // Tears down in the middle of the setter's own call: when the alert returns, the
            // setter is still on the stack of a model that no longer exists and has to leave
            // without using its members or the host.
            host.alive.reset();
            model.reset();
        };
        const std::size_t mark = Mark();
        Set(c.key, c.value);
        // Cleared before the next alert could destroy a model that a later step still needs.
        alerts.duringAlert = nullptr;
        // The callback is the one place in this loop that empties the pointer, so null also proves
        // that the alert was shown.
        EXPECT_EQ(model, nullptr) << c.key;
        EXPECT_TRUE(Sent("ReplaceDevice", mark).empty()) << c.key;
        // The next row needs a living host and a new model.
        host.alive = std::make_shared<bool>(true);
        model = std::make_unique<CDeviceModuleSettings>(host);
    }
}

// ---- pushes ------------------------------------------------------------------------------------------------

TEST_F(ModuleSettingsTest, PushesCarryThePartsBytes)
{
    // INSTEON devices are named by their database ID and X10 devices by address, so the caller
    // passes the reference element in.
    const auto setting = [](const std::string& ref, const char* type, int value) {
        return "<Data type=\"dict\">" + ref + "<Type type=\"string\">" + type
            + "</Type><Value type=\"integer\">" + std::to_string(value) + "</Value></Data>";
    };
    const std::string id = "<ID type=\"integer\">101</ID>";
    // This is the X10 address, 0x66 = 102, and not the device ID, although kX10Dimmer happens to
    // be 102 as well.
    const std::string x10 = "<Address type=\"integer\">102</Address>";
    const std::string sprinkler = "<Address type=\"integer\">" + std::to_string(kSprinklerAddress)
        + "</Address><InsteonTypeFlags type=\"integer\">0</InsteonTypeFlags>";
    // An empty data list means the action must send nothing: the relay has no button layout
    // stored, and the thermostat has no dim level or ramp rate. Where two packets are listed,
    // their order counts.
    struct SCase
    {
        std::uint64_t device;
        void (CDeviceModuleSettings::*action)();
        const char* command;
        std::vector<std::string> data;
    } const cases[] = {
        { kDimmer, &CDeviceModuleSettings::send_defaultDimAndRampRate, "SendDeviceSetting",
            { setting(id, "DefaultDim", 555), setting(id, "RampRate", 28) } },
        { kDimmer, &CDeviceModuleSettings::send_backlightBrightness, "SendDeviceSetting",
            { setting(id, "BacklightBrightness", 50) } },
        { kDimmer, &CDeviceModuleSettings::send_keypadButtonConfiguration, "SendDeviceSetting",
            { setting(id, "KeypadButtonConfiguration", 6) } },
        { kX10Dimmer, &CDeviceModuleSettings::sendx10_defaultDim, "X10SendSwitchLincMacro",
            { setting(x10, "DefaultDim", 500) } },
        { kX10Dimmer, &CDeviceModuleSettings::sendX10_enableXmit, "X10SendSwitchLincMacro",
            { setting(x10, "XmitEnabled", 0) } },
        { kRelay, &CDeviceModuleSettings::send_keypadButtonConfiguration, "SendDeviceSetting", {} },
        { kThermostat, &CDeviceModuleSettings::send_defaultDimAndRampRate, "SendDeviceSetting", {} },
        { kSprinkler, &CDeviceModuleSettings::sendInstn_maxZoneDurations, "InsteonSendSprinklerMaxZoneDurations",
            { "<Data type=\"dict\">" + sprinkler
                + "<PushToEEPROM type=\"bool\">true</PushToEEPROM><Value type=\"string\">30, 30</Value></Data>" } },
        { kSprinkler, &CDeviceModuleSettings::sendInstn_pumpControlOn, "InsteonSendSprinklerPumpControl",
            { "<Data type=\"dict\">" + sprinkler
                + "<PushToEEPROM type=\"bool\">true</PushToEEPROM><Value type=\"bool\">false</Value></Data>" } },
    };
    for (const SCase& c : cases) {
        host.Open(c.device);
        // The flag stays set once raised, so each row starts from false.
        host.needStatusUpdate = false;
        const std::size_t mark = Mark();
        (model.get()->*c.action)();
        std::vector<std::string> expected;
        for (const std::string& data : c.data)
            expected.push_back(Packet(c.command, data));
        EXPECT_EQ(Sent(c.command, mark), expected) << c.command << " for device " << c.device;
        // Only a layout that was sent asks for the module's status afterwards.
        EXPECT_EQ(host.needStatusUpdate,
            c.action == &CDeviceModuleSettings::send_keypadButtonConfiguration && !c.data.empty());
    }
    // The server knew how to answer each request, so no misspelt command went by unnoticed.
    EXPECT_TRUE(server->GetUnhandledRequests().empty());
}

// ---- sheets ------------------------------------------------------------------------------------------------

class ModuleSheetTest : public ModuleSettingsTest
{
protected:
    // Leaves exactly one sheet pending. A loop must close or cancel it before opening the next, or
    // the count here fails.
    void OpenSheet(std::uint64_t device)
    {
        host.Open(device);
        model->DoModuleSettingsDialog();
        ASSERT_NE(model->SheetController(), nullptr);
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    }
    // Gives the packet's bytes when there was exactly one. Otherwise the text states how many
    // there were, so a failed search prints the reason.
    std::string Replaced(std::size_t mark)
    {
        const auto replaced = Sent("ReplaceDevice", mark);
        return replaced.size() == 1 ? replaced[0] : "<" + std::to_string(replaced.size()) + " replacements>";
    }
    static std::string Prop(const char* key, const char* type, const std::string& value)
    {
        return "<" + std::string(key) + " type=\"" + type + "\">" + value + "</" + key + ">";
    }
};

// The garage door device carries the flags for both I/O sheets and must get the IOLinc one. The
// dimmer has no sheet at all.
TEST_F(ModuleSheetTest, TheDevicesPropertiesChooseTheSheet)
{
    using ESheet = CDeviceModuleSettings::ESheet;
    for (const auto& [device, sheet] : { std::pair { kIoLinc, ESheet::kIoLinc }, std::pair { kEzio, ESheet::kEzio },
             std::pair { kMotion, ESheet::kMotionSensor }, std::pair { kDimmer, ESheet::kNone } }) {
        host.Open(device);
        model->DoModuleSettingsDialog();
        EXPECT_EQ(model->OpenSheet(), sheet) << device;
        // Also runs for the dimmer, where no sheet is open, and must do no harm there.
        model->cancelSheetHit();
        EXPECT_EQ(alerts.PendingSheetCount(), 0u);
    }
}

TEST_F(ModuleSheetTest, CancellingASheetChangesNothing)
{
    // Three ways out lead to the same result: the Cancel button, the window's close request, and
    // an answer of 0 given to the sheet from outside.
    for (const auto& cancel : { std::function<void()>([&] { model->cancelSheetHit(); }),
             std::function<void()>([&] { model->SheetController()->windowShouldClose(); }),
             std::function<void()>([&] { alerts.AnswerSheet(0); }) }) {
        OpenSheet(kEzio);
        const CXmlDict before = host.copy->WriteElemDict(1);
        const std::size_t mark = Mark();
        Set("ezioEnableAnalogInputs", true);
        Set("ezioOutputTimerDurations", "1, 2");
        Set("ezioInputTripValueSensor0", "50, 40");
        cancel();
        EXPECT_EQ(model->OpenSheet(), CDeviceModuleSettings::ESheet::kNone);
        EXPECT_TRUE(host.copy->WriteElemDict(1).IsEqual(before));
        EXPECT_TRUE(Sent("ReplaceDevice", mark).empty());
        // The typed text is dropped with the sheet, so the key falls back to the device's stored
        // pair instead of 50, 40.
        EXPECT_EQ(Get("ezioInputTripValueSensor0"), QString("30, 20"));
    }
}

TEST_F(ModuleSheetTest, CloseAppliesTheIoLincBitsAndTheGroupOfThree)
{
    OpenSheet(kIoLinc);
    Set("ioLincOutputRelayMirrorsSensor", false); // bit 2 of 0x4C
    // The three choices after a broadcast share one stored number, so picking this one clears the
    // others, and it is stored as 2. Clearing the current choice would leave none, so that request
    // is ignored.
    Set("ioLincPollBothAfterBroadcast", true);
    EXPECT_EQ(Get("ioLincUpdateInputAfterBroadcast"), false);
    Set("ioLincPollBothAfterBroadcast", false); // changes nothing
    const std::size_t mark = Mark();
    model->closeSheetHit();
    const std::string bytes = Replaced(mark);
    // Bit 2 is worth 4, so clearing it turns 76 into 72 and leaves the other bits alone.
    EXPECT_NE(bytes.find(Prop("IOLincConfgFlags1", "integer", "72")), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(Prop("IOLincActionAfterBroadcast", "integer", "2")), std::string::npos) << bytes;
    EXPECT_EQ(alerts.PendingSheetCount(), 0u);

    // A module without the flags: one bit alone, then pushed with Send to Module.
    CXmlDict bare = Stored(kIoLinc);
    // With the property gone the flags start from 0, so the pushed and stored value is that one
    // bit, 64.
    bare["Properties"].GetDict().Remove("IOLincConfgFlags1");
    server->ReplaceElement("Device", bare);
    OpenSheet(kIoLinc);
    Set("ioLincSendsOnWhenSensorOpened", true);
    const std::size_t mark2 = Mark();
    model->ioLincSetAllHit();
    EXPECT_EQ(Sent("InsteonSendIOConfigurationFlags", mark2),
        std::vector<std::string> { Packet("InsteonSendIOConfigurationFlags",
            "<Data type=\"dict\"><Address type=\"integer\">" + std::to_string(kIoLincAddress)
                + "</Address><FlagsType type=\"string\">IOLincConfgFlags1</FlagsType>"
                  "<InsteonTypeFlags type=\"integer\">0</InsteonTypeFlags>"
                  "<PushToEEPROM type=\"bool\">false</PushToEEPROM><Value type=\"integer\">64</Value></Data>") });
    // Unlike the EZIO push, this one stores the flags on the server at once, while the sheet is
    // still open.
    EXPECT_EQ(StoredProp(kIoLinc, "IOLincConfgFlags1"), "64");
    model->cancelSheetHit();
}

TEST_F(ModuleSheetTest, EditedSensorTextsAreStoredInTheModulesUnitsOnClose)
{
    // Fahrenheit input is converted and rounded: 76 is 24.4 and 75 is 23.9, so both give 24, and
    // the second drops to 23 to stay below the first. Typed the other way round, the second was
    // not the lower one and 24, 24 stays. 40 becomes 4, and 20 would be -7, so it is stored as 0.
    struct SCase
    {
        const char* typed;
        bool fahrenheit;
        const char* stored;
    } const cases[] = {
        { "76, 75", true, "24, 23" }, // both round to 24: the second goes one lower
        { "75, 76", true, "24, 24" },
        { "77, 70", true, "25, 21" },
        { "77 70 60", true, "25, 21" }, // the first two only
        { "40, 20", true, "4, 0" }, // below freezing is kept at 0
        { "300, 20", false, "125, 20" }, // kept within the sensor's range
        { "", false, "30, 20" }, // an emptied text erases nothing
    };
    for (const SCase& c : cases) {
        // Close stores the row's result on the server, so each row first puts the starting pair
        // back.
        CXmlDict reset = Stored(kEzio);
        reset["Properties"].GetDict()["InputTripValuesSensor1"].SetString(CCString("30, 20"));
        server->ReplaceElement("Device", reset);
        // The sheet works from the client's database. Opening it before the broadcast has arrived
        // would show the previous row's values.
        ASSERT_TRUE(app_test::RunUntil([&] {
            return CDatabaseClient::GetCurrent()->GetDeviceByID(kEzio).GetProperties().GetValue(
                       CCString("InputTripValuesSensor1"))
                == "30, 20";
        }));
        OpenSheet(kEzio);
        // The unit has to be set before the text, since it decides how the typed numbers are shown
        // and stored.
        Set("ezioConvertToFahrenheitSensor0", c.fahrenheit);
        // Reading the key loads this input into the sheet, as its field would. Inputs that were
        // not loaded are not written on Close, which the last check of this loop relies on.
        Get("ezioInputTripValueSensor0");
        Set("ezioInputTripValueSensor0", c.typed);
        const std::size_t mark = Mark();
        model->closeSheetHit();
        const std::string bytes = Replaced(mark);
        EXPECT_NE(bytes.find(Prop("InputTripValuesSensor1", "string", c.stored)), std::string::npos)
            << c.typed << ": " << bytes;
        // Input 2 was never read: its values stay as they were.
        EXPECT_NE(bytes.find(Prop("InputTripValuesSensor2", "string", "25, 15")), std::string::npos);
    }
}

TEST_F(ModuleSheetTest, SendToModulePushesValidTripValuesOnly)
{
    const std::string head = "<Data type=\"dict\"><Address type=\"integer\">" + std::to_string(kEzioAddress) + "</Address>";
    // Elements follow in alphabetical order, which puts the optional FlagsType between the address
    // and the type flags. In the table just the port flags go to EEPROM.
    const auto push = [&](const char* command, const std::string& value, bool eeprom, const char* flags = nullptr) {
        return Packet(command,
            head + (flags ? "<FlagsType type=\"string\">" + std::string(flags) + "</FlagsType>" : std::string())
                + "<InsteonTypeFlags type=\"integer\">0</InsteonTypeFlags><PushToEEPROM type=\"bool\">"
                + (eeprom ? "true" : "false") + "</PushToEEPROM>" + value + "</Data>");
    };
    // A pair is valid when the first value is greater than the second, so reversed, equal or
    // single values raise the alert and stop the whole push, port flags included. With analog
    // inputs switched off the same bad pair is neither checked nor sent. The port flags are 17
    // with both kinds of input on and 0 with neither.
    struct SCase
    {
        const char* analog1;
        bool analog;
        bool sensors;
        const char* alert; // empty: sent
        std::vector<std::string> packets;
    } const cases[] = {
        { "200, 100", true, true, "",
            { push("InsteonSendIOInputTripValuesForAnalogs", "<Value type=\"string\">200, 100, 90, 10</Value>", false),
                push("InsteonSendIOInputTripValuesForSensors", "<Value type=\"string\">30, 20, 25, 15</Value>", false),
                push("InsteonSendIOConfigurationFlags", "<Value type=\"integer\">17</Value>", true, "EZIOPortFlags") } },
        { "100, 200", true, false, "The analog trip points are not valid.", {} },
        { "150, 150", true, false, "The analog trip points are not valid.", {} },
        { "150", true, false, "The analog trip points are not valid.", {} },
        { "100, 200", false, false, "",
            { push("InsteonSendIOConfigurationFlags", "<Value type=\"integer\">0</Value>", true, "EZIOPortFlags") } },
    };
    for (const SCase& c : cases) {
        OpenSheet(kEzio);
        Set("ezioEnableAnalogInputs", c.analog);
        Set("ezioEnable1WireSensor", c.sensors);
        // Changes the first input alone; the packet joins it with the stored pair of the second,
        // giving 200, 100, 90, 10.
        Set("ezioInputTripValueAnalog0", c.analog1);
        alerts.Clear();
        const std::size_t mark = Mark();
        model->ezioSetAllHit();
        std::vector<std::string> sent;
        // Collects by command name in this fixed order, so the comparison covers contents and
        // counts but not the order between different commands. The timer command is included to
        // show that it is not sent.
        for (const char* name : { "InsteonSendIOInputTripValuesForAnalogs", "InsteonSendIOInputTripValuesForSensors",
                 "InsteonSendIOOutputTimers", "InsteonSendIOConfigurationFlags" })
            for (const std::string& bytes : Sent(name, mark))
                sent.push_back(bytes);
        EXPECT_EQ(sent, c.packets) << c.analog1;
        EXPECT_EQ(alerts.Messages(), *c.alert ? std::vector<std::string> { c.alert } : std::vector<std::string> {})
            << c.analog1;
        // The module's settings reach the database only with Close.
        EXPECT_TRUE(Sent("ReplaceDevice", mark).empty());
        // The push leaves the sheet open, and the next row needs it gone.
        model->cancelSheetHit();
    }
}

// ---- fields ------------------------------------------------------------------------------------------------

TEST_F(ModuleSettingsTest, ANumberOutOfRangeGetsTheFieldsErrorTextAndIsNotSent)
{
    host.Open(kDimmer);
    QWidget* controls = model->CreateControls(&host.window);
    // Fields are found by object name, so renaming one in the controls breaks these tests.
    auto* field = controls->findChild<QLineEdit*>(QStringLiteral("onLevelField"));
    ASSERT_NE(field, nullptr);
    const std::size_t mark = Mark();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("150"));
    QTest::keyClick(field, Qt::Key_Return);
    // Not even the re-read happens: the value is turned down in the field before it gets to the
    // model.
    EXPECT_TRUE(Sent("GetDevice", mark).empty());
    EXPECT_TRUE(Sent("ReplaceDevice", mark).empty());
    bool shown = false;
    for (QLabel* label : controls->findChildren<QLabel*>())
        shown = shown || label->text() == QStringLiteral("Value entered is not within range.");
    EXPECT_TRUE(shown);
    EXPECT_EQ(StoredProp(kDimmer, "DefaultOnBrightValue"), "555");
}

TEST_F(ModuleSettingsTest, TheFieldsMessageGoesOnceItsValueIsGoodAgain)
{
    host.Open(kDimmer);
    QWidget* controls = model->CreateControls(&host.window);
    auto* field = controls->findChild<QLineEdit*>(QStringLiteral("onLevelField"));
    ASSERT_NE(field, nullptr);
    // Asks for isHidden instead of isVisible, because a label in a window that was never shown is
    // not visible even when nothing has hidden it.
    const auto shown = [&] {
        for (QLabel* label : controls->findChildren<QLabel*>())
            if (!label->isHidden() && label->text().startsWith(QStringLiteral("Value entered")))
                return true;
        return false;
    };
    // Typing a good value must remove the message without Return. A refresh by the dialog does it
    // too, by putting the stored level back into the field: 555 tenths, shown as 56.
    struct SCase
    {
        const char* name;
        std::function<void()> back;
    } cases[] = {
        { "typed back",
            [&] {
                field->selectAll();
                QTest::keyClicks(field, QStringLiteral("80"));
            } },
        { "shown again by the dialog", [&] { model->NotifyElementKeysChanged(); } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("150"));
        QTest::keyClick(field, Qt::Key_Return);
        // The message must really be up first, or its absence afterwards would prove nothing.
        ASSERT_TRUE(shown());
        c.back();
        EXPECT_NE(field->text(), QStringLiteral("150"));
        EXPECT_FALSE(shown());
    }
}

TEST_F(ModuleSettingsTest, TypingSendsNothingUntilTheFieldIsDone)
{
    host.Open(kRelay);
    QWidget* controls = model->CreateControls(&host.window);
    auto* field = controls->findChild<QLineEdit*>(QStringLiteral("pollIntervalField"));
    ASSERT_NE(field, nullptr);
    // Done before the mark, so its own read and replacement are not counted with those of the
    // typing.
    Set("pollStatusEnabled", true);
    const std::size_t mark = Mark();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("125"));
    // Three keystrokes and no read yet: a setting sent per key would have stored 1, then 12, then
    // 125 minutes.
    EXPECT_TRUE(Sent("GetDevice", mark).empty());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Sent("GetDevice", mark).size(), 1u);
    EXPECT_EQ(Sent("ReplaceDevice", mark).size(), 1u);
    // 125 minutes times 60 seconds.
    EXPECT_EQ(StoredProp(kRelay, "PollStatusInterval"), "7500");

    // The field shows what was stored, so leaving it again sends nothing more.
    host.Open(kSprinkler);
    auto* names = controls->findChild<QLineEdit*>(QStringLiteral("zoneNamesField"));
    ASSERT_NE(names, nullptr);
    // The controls were made for the relay, so they have to be told to show the sprinkler now.
    model->NotifyElementKeysChanged();
    const std::size_t mark2 = Mark();
    names->selectAll();
    QTest::keyClicks(names, QStringLiteral("Front;Back"));
    QTest::keyClick(names, Qt::Key_Return);
    // The field takes over the stored spelling, with a comma and a space in place of the
    // semicolon.
    EXPECT_EQ(names->text().toStdString(), "Front, Back");
    // The text now equals what is stored, so the second Return finds no change and the total stays
    // at one replacement.
    QTest::keyClick(names, Qt::Key_Return);
    EXPECT_EQ(Sent("ReplaceDevice", mark2).size(), 1u);
}

TEST_F(ModuleSheetTest, EveryControlHasANameAndTakesTheKeyboard)
{
    host.Open(kDimmer);
    // An empty list means the helper found no control to complain about; otherwise the failure
    // prints the names it returned.
    EXPECT_EQ(kit_test::InaccessibleControls(model->CreateControls(&host.window)), std::vector<std::string> {});
    for (const std::uint64_t device : { kIoLinc, kEzio, kMotion }) {
        OpenSheet(device);
        EXPECT_EQ(kit_test::InaccessibleControls(model->SheetController()->window()), std::vector<std::string> {})
            << device;
        model->cancelSheetHit();
    }
}

TEST_F(ModuleSettingsTest, TheControlsShowOnlyWhatTheDeviceHas)
{
    // The titles of the groups left showing, in the order the controls hold them. The motion
    // sensor shows none here, as its settings are in its sheet.
    struct SCase
    {
        std::uint64_t device;
        std::vector<QString> shown;
    } const cases[] = {
        { kDimmer, { "Module Settings" } },
        { kX10Dimmer, { "X10 Module Settings" } },
        { kThermostat, { "Thermostat" } },
        { kSprinkler, { "Sprinkler Zones" } },
        { kMotion, {} },
    };
    for (const SCase& c : cases) {
        host.Open(c.device);
        QWidget* controls = model->CreateControls(&host.window);
        std::vector<QString> shown;
        // The controls contain the groups for all kinds of device and hide those that do not fit,
        // so hidden ones are skipped rather than expected to be missing.
        for (QGroupBox* group : controls->findChildren<QGroupBox*>())
            if (!group->isHidden())
                shown.push_back(group->title());
        EXPECT_EQ(shown, c.shown) << c.device;
        // The window is the parent and would keep each row's controls until the end of the test,
        // so they are deleted here.
        delete controls;
    }
}

// ---- leaving a sheet
// ---------------------------------------------------------------------------------------

// The sheet's edit: a check box it shows, ticked or cleared.
struct SSheetEdit
{
    std::uint64_t device;
    // Must name a yes/no key, since the test edits it by inverting its value.
    const char* key;
};

// One edit for each kind of sheet. A new sheet needs a row here to have its closing tested.
const SSheetEdit kSheetEdits[] = {
    { kIoLinc, "ioLincEnableMomentaryMode" },
    { kEzio, "ezioEnableAnalogInputs" },
    { kMotion, "delayedOffTypeAfterLastOff" },
};

TEST_F(ModuleSheetTest, ASheetsEditsAreAskedForCountedByQuitAndItsCloseWaitsDisabled)
{
    for (const SSheetEdit& e : kSheetEdits) {
        SCOPED_TRACE(e.key);
        OpenSheet(e.device);
        // Saving closes the sheet, and the guarded pointer turns null if the object is deleted, so
        // the callback below can test it.
        QPointer<CModuleSettingsSheet> sheet = model->SheetController();
        EXPECT_FALSE(sheet->HasUnsavedEdits());
        EXPECT_FALSE(AnyUnsavedEdits());
        // Inverting the current value makes this a real change whatever the device has stored.
        const bool edited = !Get(e.key).toBool();
        Set(e.key, edited);
        EXPECT_TRUE(sheet->HasUnsavedEdits());
        EXPECT_TRUE(AnyUnsavedEdits()) << "Quit asks first";

        // The close box asks; its Save waits for the server with nothing usable.
        bool saving = false;
        // Both start out opposite to what is expected, so the checks fail if the commit callback
        // never runs.
        bool cancelEnabled = true;
        // Called while the save is under way. This is the one moment to look, because the sheet is
        // already closed when closeBoxHit returns.
        host.onCommit = [&] {
            if (!sheet)
                return;
            saving = sheet->IsSaving();
            cancelEnabled = sheet->window()->findChild<QWidget*>(QStringLiteral("cancelButton"))->isEnabled();
        };
        const std::size_t asked = alerts.Alerts().size();
        // Answers the question with the first button, which the check below confirms to be Save.
        alerts.ScriptAnswers({ 0 });
        sheet->closeBoxHit();
        // The callback refers to variables of this loop pass, so it must not outlive the pass.
        host.onCommit = nullptr;
        ASSERT_EQ(alerts.Alerts().size(), asked + 1);
        EXPECT_EQ(alerts.Alerts().back().buttons.front(), "Save");
        EXPECT_TRUE(saving);
        EXPECT_FALSE(cancelEnabled);
        EXPECT_EQ(model->OpenSheet(), CDeviceModuleSettings::ESheet::kNone);
        // With the sheet gone the key reads from the device again, so the edited value shows that
        // the save went through.
        EXPECT_EQ(Get(e.key).toBool(), edited) << "saved";
    }
}

} // namespace
