// The device base: its XML form (keys always written, keys written only for
// the server, defaults, exact round trips per protocol), loading rules and
// migrations, the class choice of device dictionaries, addresses, firmware
// texts and the fields with rules.

#include "model/elements/DeviceBase.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/X10Codes.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// The value is text so that one helper covers signed, unsigned 32-bit and 64-bit numbers, such as
// the address 4294967295 and the group ID 9000000000.
std::string Int(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"integer\">" + value + "</" + key + ">";
}
std::string Str(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}
std::string Bool(const char* key, bool value)
{
    return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
}
// Nothing is sorted or escaped here. Where a test compares the written text, it has to list the
// keys in the writer's order, which is alphabetical in the expected texts; for dictionaries that
// are only loaded the order in these tests is free.
std::string Device(const std::string& inner)
{
    return "<Device type=\"dict\">" + inner + "</Device>";
}

// The keys every device writes, whatever its protocol, for a new device.
std::string TimesAndName()
{
    // These four keys stand next to each other in the written order, so one call can be placed
    // between "Class" and "ObjVers". A test with real times or a name spells them out itself.
    return Int("LastChanged", "0") + Int("LastPropChanged", "0") + Int("LastStateChanged", "0")
        + Str("Name", "");
}

CDeviceBase Loaded(const std::string& text, std::int32_t classCode = kDeviceClass_Device)
{
    // A new device is made for each text because a device that has loaded once refuses a second
    // load. It starts as X10 and takes its protocol from the dictionary. If the text has a "Class"
    // key, classCode must agree with it or the load throws.
    CDeviceBase device(classCode, kDeviceProtocol_X10);
    device.SED(Parse(text));
    return device;
}

} // namespace

// ---- keys and defaults of new devices --------------------------------------------------------

TEST(DeviceXml, NewDevicesWriteTheKeysThatAreAlwaysWritten)
{
    struct Case
    {
        std::int32_t protocol;
        std::string expected;
    };
    // An address that is not set is still written, as 65535 for X10 and 4294967295 for INSTEON,
    // the highest value of 16 and 32 bits. Plugin devices write their plugin keys and no address.
    // The type name of a new device is "undefined", unlike a loaded device without that key, where
    // it is empty.
    const Case cases[] = {
        { kDeviceProtocol_X10,
            Device(Int("Address", "65535") + Int("Class", "0") + TimesAndName() + Int("ObjVers", "34")
                + Int("Protocol", "0") + Int("StateImageTypeResolved", "2") + Int("TypeFlags2", "0")
                + Int("TypeFlagsX10", "0") + Str("TypeName", "undefined")) },
        { kDeviceProtocol_Insteon,
            Device(Int("Address", "4294967295") + Int("Class", "0") + TimesAndName() + Int("ObjVers", "34")
                + Int("Protocol", "1") + Int("StateImageTypeResolved", "2") + Int("TypeFlags2", "0")
                + Int("TypeFlagsInsteon", "0") + Int("TypeIdInsteon", "0") + Str("TypeName", "undefined")) },
        { kDeviceProtocol_Plugin,
            Device(Int("Class", "0") + TimesAndName() + Int("ObjVers", "34") + Str("PluginID", "")
                + Str("PluginUiName", "") + Int("Protocol", "999") + Int("StateImageTypeResolved", "2")
                + Int("TypeFlags2", "0") + Str("TypeIdPlugin", "") + Str("TypeName", "undefined")) },
        // An unknown protocol writes no address and no protocol-specific flags.
        { 7,
            Device(Int("Class", "0") + TimesAndName() + Int("ObjVers", "34") + Int("Protocol", "7")
                + Int("StateImageTypeResolved", "2") + Int("TypeFlags2", "0")
                + Str("TypeName", "undefined")) },
    };
    for (const Case& c : cases) {
        // The stream and server forms agree here because a new device has no error state, the one
        // key that the round trip test below finds in the server form alone.
        CDeviceBase device(kDeviceClass_Device, c.protocol);
        EXPECT_EQ(Text(device.WriteElemDict(kDeviceDictForm_Stream)), c.expected) << c.protocol;
        EXPECT_EQ(Text(device.WriteElemDict(kDeviceDictForm_Server)), c.expected) << c.protocol;
        // The element form reaches the same writer.
        EXPECT_EQ(
            Text(static_cast<const CListElem&>(device).WriteElemDict(kElemDictForm_Stream)), c.expected);
    }
}

TEST(DeviceXml, EveryKeyRoundTripsAndErrorStateOnlyGoesToTheServer)
{
    // What the server sends, in key order; "InterfaceIsRunning" and
    // "InterfaceStatus" are read but never written back.
    const std::string head = Int("Address", "1715004") + Int("Class", "0") + Bool("Configured", false)
        + Str("Description", "hall light") + Bool("DisplayInRemoteUI", false)
        + Str("DisplayStateId", "batteryLevel") + Bool("EnableRX", false) + Bool("EnableTX", false);
    // Kept apart from the rest because the two forms differ by it: the expected server text joins
    // it in and the expected stream text leaves it out.
    const std::string errorState = Str("ErrorState", "no ack");
    // The group ID is larger than 4294967295, the highest unsigned 32-bit value, so a narrower
    // type on the way in or out would change it.
    const std::string middle = Int("FolderID", "12") + Int("GroupID", "9000000000") + Int("ID", "1234567890");
    const std::string serverOnly = Bool("InterfaceIsRunning", false) + Str("InterfaceStatus", "offline");
    const std::string tail = Int("LastChanged", "700000000") + Int("LastPropChanged", "700000002")
        + Int("LastStateChanged", "700000001") + "<MetaProps type=\"dict\"><com.example.p type=\"dict\">"
        + Str("address", "x") + "</com.example.p></MetaProps>" + Str("Name", "Hall") + Int("ObjVers", "34")
        + Bool("Placeholder", true) + "<Properties type=\"dict\">" + Bool("SupportsBatteryLevel", true)
        + "</Properties>" + Int("Protocol", "1") + Str("StateImageCustomPath", "/img/hall.png")
        + Int("StateImageTypeRaw", "4") + Int("StateImageTypeResolved", "4") + "<States type=\"dict\">"
        + Int("batteryLevel", "80") + Str("batteryLevel.ui", "80%") + "</States>"
        + Bool("StatesStructChanged", true) + Int("TargetIndex", "2") + Int("TypeFlags2", "16")
        + Int("TypeFlagsInsteon", "16384") + Int("TypeIdInsteon", "513") + Int("TypeLinksDbFormat", "2")
        + Str("TypeName", "SwitchLinc") + Str("TypeNameSub", "Dimmer") + Int("TypeNumControlGroups", "8")
        + Int("TypeNumRespondGroups", "4") + Int("VersionByte", "65");

    // The input has all five pieces. The expected texts are the same pieces without serverOnly,
    // and for the stream form without errorState too, so each key in the other pieces must come
    // back with the same value and in the same place.
    CDeviceBase device = Loaded(Device(head + errorState + middle + serverOnly + tail));
    EXPECT_EQ(Text(device.WriteElemDict(kDeviceDictForm_Server)), Device(head + errorState + middle + tail));
    EXPECT_EQ(Text(device.WriteElemDict(kDeviceDictForm_Stream)), Device(head + middle + tail));

    // 1715004 is 0x1A2B3C, and the address text shows its three bytes in hex with dots between
    // them, from the high byte down.
    EXPECT_EQ(device.GetInsteonAddress(), 0x1A2B3Cu);
    EXPECT_EQ(device.GetAddressStr(), "1A.2B.3C");
    EXPECT_EQ(device.GetErrorState(), "no ack");
    EXPECT_FALSE(device.GetInterfaceIsRunning());
    EXPECT_EQ(device.GetInterfaceStatus(), "offline");
    EXPECT_TRUE(device.GetPlaceholder());
    EXPECT_FALSE(device.GetConfigured());
    EXPECT_FALSE(device.IsCommEnabled());
    EXPECT_EQ(device.GetGroupID(), 9000000000u);
    EXPECT_EQ(device.GetTargetIndex(), 2);
    EXPECT_EQ(device.GetVersionByte(), 65);
    // The fields are in the order flags, links database format, control groups, respond groups. In
    // the XML "TypeNumControlGroups" is 8 and "TypeNumRespondGroups" is 4, so swapping the last
    // two would show.
    EXPECT_EQ(device.GetInsteonTypeInfo(), (CInsteonTypeInfo { 16384, 2, 8, 4 }));
    EXPECT_EQ(device.GetNumControlGroups(), 8);
    EXPECT_EQ(device.GetStateImageType(), 4u);
    EXPECT_EQ(device.GetStateImageCustomPath(), "/img/hall.png");
    EXPECT_TRUE(device.GetStatesStructChanged());
    // The version byte 65 is 0x41 and is printed in hex, and the type flags 16384, bit 0x4000,
    // select the i2CS engine.
    EXPECT_EQ(device.GetFirmwareVersionStr(), "41 (i2CS engine)");

    // Streaming the element writes the stream form.
    EXPECT_EQ(elemtest::Streamed(device), Device(head + middle + tail));
}

TEST(DeviceXml, X10AndPluginDevicesRoundTrip)
{
    const std::string x10 = Device(Int("Address", "102") + Int("Class", "0") + TimesAndName()
        + Int("ObjVers", "34") + Int("Protocol", "0") + Int("StateImageTypeResolved", "2")
        + Int("TypeFlags2", "0") + Int("TypeFlagsX10", "5") + Str("TypeName", "Lamp Module"));
    CDeviceBase x10Device = Loaded(x10);
    EXPECT_EQ(Text(x10Device.WriteElemDict(kDeviceDictForm_Stream)), x10);
    // 102 is 0x66: four bits of house code and four of unit code, each 6. These are the X10 line
    // codes and not positions in the alphabet or a count, so code 6 stands for house A and also
    // for unit 1.
    EXPECT_EQ(x10Device.GetAddressStr(), "A1");
    EXPECT_EQ(x10Device.GetX10HouseCode(), 6);
    EXPECT_EQ(x10Device.GetX10UnitCode(), 6);

    const std::string plugin = Device(Int("Class", "0") + TimesAndName() + Int("ObjVers", "34")
        + Str("PluginID", "com.example.sonos") + Str("PluginUiName", "Sonos") + Int("Protocol", "999")
        + Int("StateImageTypeResolved", "700") + Int("TypeFlags2", "0") + Str("TypeIdPlugin", "zonePlayer")
        + Str("TypeName", "Zone Player"));
    CDeviceBase pluginDevice = Loaded(plugin);
    EXPECT_EQ(Text(pluginDevice.WriteElemDict(kDeviceDictForm_Stream)), plugin);
    // The plugin ID is not one of the three that have a protocol kind of their own, so the general
    // plugin kind is returned. The ProtocolKinds test covers the special ones.
    EXPECT_EQ(pluginDevice.GetProtocolKind(), kDeviceProtocolKind_Plugin);
}

// ---- loading rules ------------------------------------------------------------------------------

TEST(DeviceLoad, AMissingAddressStaysNotSet)
{
    // 0 would be a real address that a later replace writes back.
    CDeviceBase x10 = Loaded(Device(Int("Protocol", "0") + Str("Name", "a")));
    EXPECT_EQ(x10.GetX10Address(), kX10AddressNotSet);
    EXPECT_EQ(x10.GetAddressStr(), "undefined");
    // The house code of an address that is not set cannot be given as a number, so the getter
    // throws, while GetAddressStr answers "undefined". Code that may meet such a device has to
    // check the address first.
    auto error = ErrorOf([&] { x10.GetX10HouseCode(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetMessage(), "house/device code uninitialized");

    CDeviceBase insteon = Loaded(Device(Int("Protocol", "1") + Str("Name", "b")));
    // The marker also has to survive writing: the server text below must hold 4294967295 for this
    // device, not 0 and not a missing key.
    EXPECT_EQ(insteon.GetInsteonAddress(), kInsteonAddressNotSet);
    EXPECT_EQ(insteon.GetAddressStr(), "undefined");
    EXPECT_NE(Text(insteon.WriteElemDict(kDeviceDictForm_Server)).find(Int("Address", "4294967295")),
        std::string::npos);

    // Only the low 16 bits of an X10 address are kept.
    CDeviceBase wide = Loaded(Device(Int("Protocol", "0") + Int("Address", "65638"))); // 0x10066
    EXPECT_EQ(wide.GetX10Address(), 0x66);
}

TEST(DeviceLoad, ProtocolFallsBackToCategory)
{
    // "Category" counts only when "Protocol" is absent: category 1 alone gives INSTEON, but
    // together with protocol 999 the result is a plugin device. With neither key the device is
    // X10.
    EXPECT_EQ(Loaded(Device(Int("Category", "1"))).GetProtocol(), kDeviceProtocol_Insteon);
    EXPECT_EQ(
        Loaded(Device(Int("Category", "1") + Int("Protocol", "999"))).GetProtocol(), kDeviceProtocol_Plugin);
    EXPECT_EQ(Loaded(Device("")).GetProtocol(), kDeviceProtocol_X10);
    CDeviceBase defaults = Loaded(Device(""));
    EXPECT_EQ(defaults.GetTypeName(), ""); // "TypeName" absent reads as empty, not "undefined"
    // Both flags default to true when their key is absent, so a dictionary without them gives a
    // configured device whose interface counts as running.
    EXPECT_TRUE(defaults.GetConfigured());
    EXPECT_TRUE(defaults.GetInterfaceIsRunning());
}

TEST(DeviceLoad, TypeFlagsAreReadOnlyWithTypeFlags2)
{
    const std::string flags = Int("TypeFlagsInsteon", "16384") + Int("TypeFlagsX10", "3")
        + Int("TypeLinksDbFormat", "2") + Int("TypeNumControlGroups", "8") + Int("TypeNumRespondGroups", "4");
    // The presence of "TypeFlags2" decides, not its value: without it the whole group of type keys
    // is ignored, and with a value of 0 all of them are read. The X10 flags are read even though
    // the device is INSTEON.
    CDeviceBase without = Loaded(Device(Int("Protocol", "1") + flags));
    EXPECT_EQ(without.GetInsteonTypeInfo(), CInsteonTypeInfo());
    EXPECT_EQ(without.GetTypeFlagsX10(), 0u);

    CDeviceBase with = Loaded(Device(Int("Protocol", "1") + Int("TypeFlags2", "0") + flags));
    EXPECT_EQ(with.GetInsteonTypeInfo(), (CInsteonTypeInfo { 16384, 2, 8, 4 }));
    EXPECT_EQ(with.GetTypeFlagsX10(), 3u);
}

TEST(DeviceLoad, RefusalsLeaveTheDeviceAsItWas)
{
    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_X10);
    // The dictionary is for class 1 and the device is class 0. The name stays empty, so the class
    // is checked before any field is taken over.
    auto mismatch = ErrorOf([&] { device.SED(Parse(Device(Int("Class", "1") + Str("Name", "Relay")))); });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(mismatch->GetMessage(), "class value mismatch when loading instance from XML");
    EXPECT_EQ(device.GetName(), "");

    // The load refused above does not count as the one load a device may have, so this one
    // succeeds. It has no "Class" key, and the class check lets that pass.
    device.SED(Parse(Device(Str("Name", "Lamp") + Int("Protocol", "1"))));
    // A device can be loaded only once. The second dictionary differs in name and protocol, and
    // both must keep their first values, so the refusal comes before anything is read.
    auto twice = ErrorOf([&] { device.SED(Parse(Device(Str("Name", "Other") + Int("Protocol", "0")))); });
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->GetKind(), kSingletonError);
    EXPECT_EQ(device.GetName(), "Lamp");
    EXPECT_EQ(device.GetProtocol(), kDeviceProtocol_Insteon);

    // Dictionaries of the wrong type where a dictionary belongs are ignored.
    CDeviceBase odd = Loaded(Device(Str("Properties", "x") + Int("States", "3") + Str("MetaProps", "y")));
    EXPECT_TRUE(odd.GetProperties().IsEmpty());
    EXPECT_TRUE(odd.GetStates().IsEmpty());
}

TEST(DeviceLoad, ReadThroughTheXmlReader)
{
    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_X10);
    // Goes through the XML reader and not through a parsed tree handed to SED. 11259375 is
    // 0xABCDEF, which gives the address text checked below.
    ReadInto(device, Device(Str("Name", "Den") + Int("Protocol", "1") + Int("Address", "11259375")));
    EXPECT_EQ(device.GetName(), "Den");
    EXPECT_EQ(device.GetAddressStr(), "AB.CD.EF");
}

// ---- the class of a device dictionary -----------------------------------------------------------

TEST(DeviceClassFromXml, MigrationsAndFlags)
{
    // Class 3 is a sensor, and a device with energy inputs was once stored as one. Whether it is
    // turned into a plain device depends on "ObjVers", which each case adds for itself.
    const std::string sensorWithMeter
        = Int("Class", "3") + "<Properties type=\"dict\">" + Int("NumEnergyInputs", "2") + "</Properties>";
    struct Case
    {
        const char* what;
        std::string inner;
        std::int32_t expected;
    };
    // The order of the rules matters. "Class" is used first, with one exception: a sensor with
    // energy inputs at a version below 28, or with none, becomes a plain device. Without "Class",
    // very old motion sensors are found by type. Then come the flags: from "TypeFlags", 0x41 loses
    // bit 0x40 and leaves 1, a relay, but the same 0x41 in "TypeFlags2" is a sensor. Special kinds
    // such as thermostat go before the rest; 66 is 0x42, lacks bit 0x1 and gives a plain device,
    // while 67, 0x43, gives a sensor.
    const Case cases[] = {
        // "Class" wins, except old energy meters stored as sensors.
        { "old energy meter", sensorWithMeter + Int("ObjVers", "20"), kDeviceClass_Device },
        { "energy meter at version 27", sensorWithMeter + Int("ObjVers", "27"), kDeviceClass_Device },
        { "energy meter without version", sensorWithMeter, kDeviceClass_Device },
        { "sensor at version 28", sensorWithMeter + Int("ObjVers", "28"), kDeviceClass_Sensor },
        { "old sensor without energy inputs",
            Int("Class", "3") + Int("ObjVers", "20") + "<Properties type=\"dict\">"
                + Int("NumEnergyInputs", "0") + "</Properties>",
            kDeviceClass_Sensor },
        { "old dimmer with energy inputs",
            Int("Class", "2") + Int("ObjVers", "20") + "<Properties type=\"dict\">"
                + Int("NumEnergyInputs", "2") + "</Properties>",
            kDeviceClass_Dimmer },
        { "class beats flags", Int("Class", "6") + Int("TypeFlags2", "3"), kDeviceClass_Thermostat },
        { "unknown class code passes", Int("Class", "12"), 12 },
        // Very old dictionaries: the category.
        { "old INSTEON motion sensor",
            Int("Category", "1") + Int("TypeIdInsteon", "4097") + Int("TypeFlags", "3"),
            kDeviceClass_Sensor },
        { "INSTEON motion sensor at version 10",
            Int("Category", "1") + Int("TypeIdInsteon", "4097") + Int("TypeFlags", "3")
                + Int("ObjVers", "10"),
            kDeviceClass_Dimmer },
        { "old X10 motion detector", Str("TypeName", "Hawkeye MOTION DETECTOR") + Int("TypeFlags", "1"),
            kDeviceClass_Sensor },
        { "X10 motion detector at version 10",
            Str("TypeName", "Hawkeye Motion Detector") + Int("TypeFlags", "1") + Int("ObjVers", "10"),
            kDeviceClass_Relay },
        // Old "TypeFlags" lose bits 0x40 and 0x800 first.
        { "TypeFlags 0x41", Int("TypeFlags", "65"), kDeviceClass_Relay },
        { "TypeFlags 0x801", Int("TypeFlags", "2049"), kDeviceClass_Relay },
        { "TypeFlags2 0x41", Int("TypeFlags2", "65"), kDeviceClass_Sensor },
        { "TypeFlags2 wins over TypeFlags", Int("TypeFlags2", "0") + Int("TypeFlags", "3"),
            kDeviceClass_Device },
        // The flag order.
        { "thermostat", Int("TypeFlags2", "32769"), kDeviceClass_Thermostat },
        { "thermostat whatever else", Int("TypeFlags2", "4294967295"), kDeviceClass_Thermostat },
        { "sprinkler 0x1000", Int("TypeFlags2", "4096"), kDeviceClass_Sprinkler },
        { "sprinkler 0x2000", Int("TypeFlags2", "8192"), kDeviceClass_Sprinkler },
        { "multi-I/O", Int("TypeFlags2", "16385"), kDeviceClass_MultiIO },
        { "IR", Int("TypeFlags2", "65536"), kDeviceClass_IR },
        { "video", Int("TypeFlags2", "131072"), kDeviceClass_Video },
        { "not switchable", Int("TypeFlags2", "66"), kDeviceClass_Device },
        { "sensor before dimmer", Int("TypeFlags2", "67"), kDeviceClass_Sensor },
        { "dimmer", Int("TypeFlags2", "3"), kDeviceClass_Dimmer },
        { "relay", Int("TypeFlags2", "1"), kDeviceClass_Relay },
        { "nothing at all", "", kDeviceClass_Device },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDeviceWrapper::ClassFromXml(Parse(Device(c.inner))), c.expected) << c.what;
}

TEST(DeviceClassNames, TableAndUnknownCodes)
{
    // The position in this array is the class code, so the names must stay in code order and a new
    // class goes at the end with the bound of the loop raised.
    const char* const names[] = { "Device", "RelayDevice", "DimmerDevice", "SensorDevice", "MultiIODevice",
        "SprinklerDevice", "ThermostatDevice", "IRDevice", "VideoDevice", "SpeedControlDevice" };
    CLogRecorder log;
    for (int code = 0; code < 10; ++code)
        EXPECT_EQ(CDeviceWrapper::ClassName(code), names[code]);
    EXPECT_TRUE(log.lines.empty());
    // Unknown codes do not throw. They give "Unknown" and log one client error each, hence two
    // lines after two calls; the first line must name the code 12.
    EXPECT_EQ(CDeviceWrapper::ClassName(12), "Unknown");
    EXPECT_EQ(CDeviceWrapper::ClassName(-1), "Unknown");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].first, kLogTypeErrorClient);
    EXPECT_NE(
        log.lines[0].second.find("unable to find class name for native action class 12"), std::string::npos);

    // The text names the device's own class first and the requested one second. A relay that is
    // asked for as a dimmer makes a swap of the two visible.
    CDeviceBase device(kDeviceClass_Relay, kDeviceProtocol_X10, "Porch");
    EXPECT_EQ(device._ClassMismatchText(kDeviceClass_Dimmer),
        "device \"Porch\" class type RelayDevice is not compatible with request for type DimmerDevice");
}

// ---- addresses and firmware -----------------------------------------------------------------------

TEST(DeviceTexts, AddressTexts)
{
    struct Case
    {
        const char* what;
        std::string inner;
        std::string expected;
    };
    const std::string plugin = Int("Protocol", "999") + Str("PluginID", "com.example.p");
    // Builds the meta properties as they are stored, one dictionary for each plugin ID. The ID
    // must match the "PluginID" key of the device for its values to be found.
    auto meta = [](const std::string& inner) {
        return "<MetaProps type=\"dict\"><com.example.p type=\"dict\">" + inner
            + "</com.example.p></MetaProps>";
    };
    // For INSTEON the whole 32-bit value is compared with the marker first; otherwise just the low
    // 24 bits are shown, so 0xFF1A2B3C reads as 1A.2B.3C. For plugins "address" is tried first,
    // then "serialport", then the first text value under a key with "_uiAddress", where the number
    // 5 is skipped and "zone 2" is taken. Without a match, or without a plugin ID to look under,
    // the text is empty.
    const Case cases[] = {
        { "X10 P16", Int("Protocol", "0") + Int("Address", "204"), "P16" },
        { "X10 not set", Int("Protocol", "0") + Int("Address", "65535"), "undefined" },
        { "INSTEON", Int("Protocol", "1") + Int("Address", "1715004"), "1A.2B.3C" },
        { "INSTEON above 24 bits", Int("Protocol", "1") + Int("Address", "4279905084"),
            "1A.2B.3C" }, // 0xFF1A2B3C
        { "INSTEON not set", Int("Protocol", "1") + Int("Address", "4294967295"), "undefined" },
        { "plugin address", plugin + meta(Str("address", "10.0.0.5") + Str("serialPort", "/dev/tty")),
            "10.0.0.5" },
        { "plugin serialport before _uiAddress",
            plugin + meta(Str("serialport", "/dev/ttyS0") + Str("a_uiAddress", "x")), "/dev/ttyS0" },
        { "plugin first text _uiAddress",
            plugin + meta(Int("a_uiAddress", "5") + Str("b_uiAddress", "zone 2")), "zone 2" },
        { "plugin _uiAddress case matters", plugin + meta(Str("a_UIAddress", "x")), "" },
        { "plugin without meta", plugin, "" },
        { "plugin without ID", Int("Protocol", "999") + meta(Str("address", "x")), "" },
        { "other protocol", Int("Protocol", "5"), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Loaded(Device(c.inner)).GetAddressStr(), c.expected) << c.what;
}

TEST(DeviceTexts, FirmwareTexts)
{
    struct Case
    {
        const char* what;
        std::string inner;
        std::string expected;
    };
    // "TypeFlags2" has to be present here, although it is 0: without it "TypeFlagsInsteon" would
    // not be read and the engine cases below could not see their flags.
    const std::string insteon = Int("Protocol", "1") + Int("TypeFlags2", "0");
    // The byte is shown as two hex digits, so 10 becomes 0A. Flag 0x8000 selects i2 and 0x4000
    // selects i2CS; 49152 has both and i2CS wins. INSTEON without a version gives "undefined", but
    // a plugin device without one gives an empty text, and so does X10 even with a version byte.
    const Case cases[] = {
        { "no version", insteon, "undefined" },
        { "i1", insteon + Int("VersionByte", "10"), "0A (i1 engine)" },
        { "i2", insteon + Int("VersionByte", "255") + Int("TypeFlagsInsteon", "32768"), "FF (i2 engine)" },
        { "i2CS wins", insteon + Int("VersionByte", "67") + Int("TypeFlagsInsteon", "49152"),
            "43 (i2CS engine)" },
        { "plugin version",
            Int("Protocol", "999") + Str("PluginID", "p") + "<MetaProps type=\"dict\"><p type=\"dict\">"
                + Str("version", "2.1") + "</p></MetaProps>",
            "2.1" },
        { "plugin without version", Int("Protocol", "999") + Str("PluginID", "p"), "" },
        { "X10", Int("Protocol", "0") + Int("VersionByte", "10"), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Loaded(Device(c.inner)).GetFirmwareVersionStr(), c.expected) << c.what;
}

// ---- fields with rules --------------------------------------------------------------------------

TEST(DeviceFields, ProtocolKinds)
{
    struct Case
    {
        std::int32_t protocol;
        const char* pluginId;
        std::int32_t expected;
    };
    // Three plugin IDs map to kinds of their own, 500 to 502, and other plugins keep 999. The
    // comparison is by bytes, so an ID that differs in upper case does not match. A protocol that
    // is not known gives -1.
    const Case cases[] = {
        { 0, "", 0 },
        { 1, "", 1 },
        { 999, kPluginId_ZWave, 500 },
        { 999, kPluginId_ZigBee, 501 },
        { 999, kPluginId_Upb, 502 },
        { 999, "com.halvernsystems.orvaneplugin.ZWAVE", 999 }, // byte-wise
        { 999, "", 999 },
        { 3, "", -1 },
    };
    for (const Case& c : cases) {
        CDeviceBase device(kDeviceClass_Device, c.protocol);
        device.SetPluginID(c.pluginId);
        EXPECT_EQ(device.GetProtocolKind(), c.expected) << c.protocol << " " << c.pluginId;
    }

    // The cache follows a change of plugin.
    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_Plugin);
    device.SetPluginID(kPluginId_ZWave);
    // This call is needed for the test: it fills the cached kind, so that the change of plugin
    // below has something old to throw away.
    EXPECT_EQ(device.GetProtocolKind(), 500);
    device.SetPluginID(kPluginId_Upb);
    EXPECT_EQ(device.GetProtocolKind(), 502);
}

TEST(DeviceFields, PluginAndTypeChanges)
{
    CDeviceBase device
        = Loaded(Device(Int("Protocol", "999") + Str("PluginID", "p") + Str("PluginUiName", "P")
            + Str("TypeIdPlugin", "t") + Str("TypeName", "Name") + Str("TypeNameSub", "Sub")));
    // Setting the ID the device already has must change nothing. Otherwise each repeated call
    // would wipe the type name and report changed states.
    device.SetPluginID("p");
    EXPECT_EQ(device.GetTypeName(), "Name");
    EXPECT_FALSE(device.GetStatesStructChanged());

    // A new type makes both type names out of date, so they are emptied and the states are marked
    // as changed. The plugin is still the same, so its display name stays.
    device.SetTypeIdPlugin("t2");
    EXPECT_EQ(device.GetTypeName(), "");
    EXPECT_EQ(device.GetTypeNameSub(), "");
    EXPECT_EQ(device.GetPluginUiName(), "P");
    EXPECT_TRUE(device.GetStatesStructChanged());

    // The flag and the type name are put back to a known state first; otherwise they would still
    // be set and empty from the step above, and the change of plugin would prove nothing. That
    // change also empties the plugin's display name.
    device.ClearStatesStructChanged();
    device.SetTypeName("again");
    device.SetPluginID("q");
    EXPECT_EQ(device.GetPluginUiName(), "");
    EXPECT_EQ(device.GetTypeName(), "");
    EXPECT_TRUE(device.GetStatesStructChanged());
}

TEST(DeviceFields, SparseTextsReadAsTheirText)
{
    CSparseText text;
    EXPECT_TRUE(text.IsEmpty());
    // Compares addresses, not content: an empty text must hand out the one shared empty string, so
    // the reference stays valid and no string is kept for it.
    EXPECT_EQ(&text.Get(), &CCString::EmptyString());

    text = CCString("plugin");
    // The copy is taken before the source changes and must keep "plugin", so the two do not share
    // one buffer that is overwritten.
    CSparseText copy(text);
    text = CCString("other");
    EXPECT_EQ(copy, CCString("plugin"));
    EXPECT_NE(CCString("plugin"), text);
    EXPECT_STREQ(text.GetCString(), "other");

    // An empty text holds nothing, however it came.
    text = CCString();
    EXPECT_TRUE(text.IsEmpty());
    // The copy held "plugin" until now. Assigning an empty text has to drop that value, not just
    // skip the copy because the source has nothing.
    copy = text;
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(static_cast<const CCString&>(copy), CCString());
}

TEST(DeviceFields, FlagsWithRules)
{
    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_Insteon);
    // A placeholder is also not configured. The link is not the same both ways: setting configured
    // to false leaves the placeholder flag alone, while setting it to true clears it.
    device.SetPlaceholder();
    EXPECT_TRUE(device.GetPlaceholder());
    EXPECT_FALSE(device.GetConfigured());
    device.SetConfigured(false);
    EXPECT_TRUE(device.GetPlaceholder());
    device.SetConfigured(true);
    EXPECT_FALSE(device.GetPlaceholder());

    // One call switches both directions. The search text joins the two keys, so it also checks
    // that both are written as false and stand next to each other.
    device.SetCommEnabled(false);
    EXPECT_FALSE(device.IsCommEnabled());
    EXPECT_NE(Text(device.WriteElemDict(kDeviceDictForm_Stream))
                  .find(Bool("EnableRX", false) + Bool("EnableTX", false)),
        std::string::npos);

    // The new device has exactly this address, yet it must not match, or a search for the marker
    // would find devices without an address. 0 is refused in the same way just below, even after
    // it has been set.
    EXPECT_FALSE(device.MatchesInsteonAddress(kInsteonAddressNotSet));
    device.SetInsteonAddress(0);
    EXPECT_FALSE(device.MatchesInsteonAddress(0));
    device.SetInsteonAddress(0x123456);
    EXPECT_TRUE(device.MatchesInsteonAddress(0x123456));
    CDeviceBase x10(kDeviceClass_Device, kDeviceProtocol_X10);
    // The address can be stored in an X10 device, but it never counts there, because matching asks
    // for the INSTEON protocol. The same goes for the number of control groups, which stays 0
    // although 5 was set.
    x10.SetInsteonAddress(0x123456);
    EXPECT_FALSE(x10.MatchesInsteonAddress(0x123456));
    x10.SetInsteonTypeInfo({ 0, 0, 5, 0 });
    EXPECT_EQ(x10.GetNumControlGroups(), 0);

    // The delayed-off values are kept in the properties dictionary and not in fields of their own,
    // so a missing key reads as 0. 4000000000 is above the signed 32-bit limit of 2147483647 and
    // must come back unchanged.
    EXPECT_EQ(device.GetDelayedOffChangeType(), 0);
    EXPECT_EQ(device.GetDelayedOffChangeInterval(), 0u);
    device.SetDelayedOffChangeType(3);
    device.SetDelayedOffChangeInterval(4000000000u);
    EXPECT_EQ(device.GetDelayedOffChangeType(), 3);
    EXPECT_EQ(device.GetDelayedOffChangeInterval(), 4000000000u);
    EXPECT_EQ(Text(device.GetProperties()),
        "<Properties type=\"dict\">" + Int("DelayedOffChangeInterval", "4000000000")
            + Int("DelayedOffChangeType", "3") + "</Properties>");

    // The name given here is replaced by "Properties", as the dictionary is written under that
    // key. It takes the place of the old one entirely, so the change type of 3 set above is gone
    // and reads as 0 again.
    CXmlDict props(CCString("Anything"));
    props["Foo"].SetLong(1);
    device.SetProperties(props);
    EXPECT_EQ(device.GetProperties().GetName(), "Properties");
    EXPECT_EQ(device.GetDelayedOffChangeType(), 0);
}

TEST(DeviceFields, ClearIDForgetsAddressesAndTheSampleMarker)
{
    struct Case
    {
        const char* description;
        const char* expected;
    };
    // The marker includes the dashes and is matched without regard to case. When it is found
    // anywhere, the whole description is emptied, including text around it such as "My Lamp".
    // Without the dashes the words are ordinary text and stay.
    const Case cases[] = {
        { "kitchen", "kitchen" },
        { "My Lamp - Sample Device - please delete", "" },
        { "- sample device -", "" },
        { "sample device", "sample device" },
    };
    for (const Case& c : cases) {
        CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_X10, "D", c.description);
        device.SetID(9);
        device.SetX10Address(0x66);
        device.SetInsteonAddress(0x010203);
        // Both addresses are forgotten, not only the one that fits the protocol: this is an X10
        // device and its INSTEON address goes back to the marker as well.
        device.ClearID();
        EXPECT_EQ(device.GID(), 0u);
        EXPECT_EQ(device.GetX10Address(), kX10AddressNotSet);
        EXPECT_EQ(device.GetInsteonAddress(), kInsteonAddressNotSet);
        EXPECT_EQ(device.GetDescription(), c.expected);
    }
}

TEST(DeviceFields, DisplayInRemoteUIFollowsStates)
{
    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_X10);
    // The getter combines two things: without states the answer is false whatever the stored flag
    // says. The flag itself is still at its default, and so its key is not written.
    EXPECT_FALSE(device.GetDisplayInRemoteUI()); // no states
    // The stored flag is what travels: a device without states keeps the
    // user's choice on the server.
    EXPECT_EQ(
        Text(device.WriteElemDict(kDeviceDictForm_Server)).find("DisplayInRemoteUI"), std::string::npos);

    // One state is enough for the stored flag to show through. It is true by default, and from
    // here on turning it off has an effect that can be seen.
    CDeviceBase withStates
        = Loaded(Device("<States type=\"dict\">" + Int("batteryLevel", "5") + "</States>"));
    EXPECT_TRUE(withStates.GetDisplayInRemoteUI());
    withStates.SetDisplayInRemoteUI(false);
    EXPECT_FALSE(withStates.GetDisplayInRemoteUI());
}

TEST(DeviceFields, CopiesShareUntilUnshared)
{
    CDeviceBase device = Loaded(
        Device(Str("Name", "A") + Int("Protocol", "1") + Int("Address", "5") + "<Properties type=\"dict\">"
            + Int("P", "1") + "</Properties><States type=\"dict\">" + Int("s", "2") + "</States>"));
    auto clone = device.Clone();
    auto* copy = dynamic_cast<CDeviceBase*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy->WriteElemDict(kDeviceDictForm_Server)),
        Text(device.WriteElemDict(kDeviceDictForm_Server)));
    // The count of 2 means that the clone and the device hold the same value object. Code that
    // changes a clone, or hands it to another thread, has to call Unshare first; after that each
    // value has one owner, in the states as well as in the properties.
    EXPECT_EQ(copy->GetProperties().Get("P").GetUseCount(), 2u);
    copy->Unshare();
    EXPECT_EQ(copy->GetProperties().Get("P").GetUseCount(), 1u);
    EXPECT_EQ(copy->GetStates().Get("s").GetUseCount(), 1u);

    CDeviceBase target(kDeviceClass_Device, kDeviceProtocol_X10, "B");
    // Copies the fields into an existing device, replacing its name and address. The source must
    // be a device itself: a plain list element has none of the device fields, so it is refused
    // with an error.
    target.copyFrom(&device);
    EXPECT_EQ(target.GetName(), "A");
    EXPECT_EQ(target.GetInsteonAddress(), 5u);
    CListElem plain("Device", true, "", "", true, true);
    EXPECT_TRUE(ErrorOf([&] { target.copyFrom(&plain); }));
}
