// The on/off device classes: relay, dimmer, speed control and sensor. Their
// XML keys, state lists, native state texts, image types, properties and the
// values they derive; the commands are in device_class_commands_test.cpp.

#include "model/elements/DimmerDevice.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SensorDevice.h"
#include "model/elements/SpeedControlDevice.h"
#include "tests/model/support/DeviceClassTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace devtest;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Text;

namespace {

using Keys = std::vector<std::string>;

// These four helpers let a test write just the XML that differs from a bare device. The C++ type
// and the class constant are passed side by side, so keep the two in step when adding another
// class.
CDeviceRelay Relay(const std::string& inner)
{
    return Loaded<CDeviceRelay>(kDeviceClass_Relay, inner);
}
CDeviceDimmer Dimmer(const std::string& inner)
{
    return Loaded<CDeviceDimmer>(kDeviceClass_Dimmer, inner);
}
CDeviceSpeedControl Fan(const std::string& inner)
{
    return Loaded<CDeviceSpeedControl>(kDeviceClass_SpeedControl, inner);
}
CDeviceSensor Sensor(const std::string& inner)
{
    return Loaded<CDeviceSensor>(kDeviceClass_Sensor, inner);
}

} // namespace

// ---- relay ----------------------------------------------------------------------------------------

TEST(RelayDevice, IsOnIsAlwaysWrittenAndLoadsIntoBothElements)
{
    // With no "IsOn" in the XML the relay starts off, and the key must still appear in the written
    // dictionary with the value false.
    const CDeviceRelay off = Relay("");
    EXPECT_FALSE(off.GetIsOn(0));
    EXPECT_NE(Text(off.WriteElemDict(kDeviceDictForm_Stream)).find(Bool("IsOn", false)), std::string::npos);

    // "TypeFlags2" is loaded as 0 on purpose: the class bit found further down can then come from
    // nowhere but the loading code.
    const CDeviceRelay on = Relay(Bool("IsOn", true) + Int("TypeFlags2", "0"));
    EXPECT_TRUE(on.GetIsOn(0));
    // The XML holds one "IsOn", yet index 1 must answer like index 0. A loader that filled just
    // the first element would pass the line above and fail here.
    EXPECT_TRUE(on.GetIsOn(1));
    EXPECT_NE(Text(on.WriteElemDict(kDeviceDictForm_Server)).find(Bool("IsOn", true)), std::string::npos);
    // The class bit is set while loading type flags, whatever they said.
    EXPECT_EQ(on.GetTypeFlags2() & kTypeFlags2_Switchable, kTypeFlags2_Switchable);

    // Clone and copyFrom carry the on state; copyFrom refuses another class.
    auto clone = on.Clone();
    EXPECT_TRUE(static_cast<CDeviceRelay&>(*clone).GetIsOn(1));
    // The target starts without a name and off, so both the on state and "Dev" must have come
    // through copyFrom. "Dev" is not in this test's XML; it is the name that the loading helper
    // gives its devices.
    CDeviceRelay target(kDeviceProtocol_X10);
    target.copyFrom(&on);
    EXPECT_TRUE(target.GetIsOn(0));
    EXPECT_EQ(target.GetName(), "Dev");
    const CDeviceDimmer dimmer(kDeviceProtocol_X10);
    // A dimmer is an on/off device too, which makes it the closest wrong class to offer. The
    // refusal is an error and not a silent partial copy.
    auto error = ErrorOf([&] { target.copyFrom(&dimmer); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
}

// An empty key stands for a separator row. Groups after the first are preceded by one, so one LED
// plus a battery gives five rows: the on state, a blank, the LED, a blank and the battery level. A
// count of 0 must look the same as no count, without a stray separator at the end.
TEST(RelayDevice, KeypadLedRowsFollowTheLedCount)
{
    struct Case
    {
        std::string props;
        Keys keys;
    };
    const Case cases[] = {
        { "", { "onOffState" } },
        { Props(Int("NumKeypadLeds", "0")), { "onOffState" } },
        { Props(Int("NumKeypadLeds", "2")), { "onOffState", "", "keypadButtonLed1", "keypadButtonLed2" } },
        { Props(Int("NumKeypadLeds", "1") + Bool("SupportsBatteryLevel", true)),
            { "onOffState", "", "keypadButtonLed1", "", "batteryLevel" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowKeys(Relay(c.props).BuildStateList()), c.keys) << c.props;

    // Whole rows are compared here because the key table above would not notice a wrong label or
    // type. The LED row differs from the on/off row in one more way than its name: "(on or off)"
    // stands in the state label but not in the trigger label.
    const CXmlVector list = Relay(Props(Int("NumKeypadLeds", "2"))).BuildStateList();
    EXPECT_EQ(RowText(list, "onOffState"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">On/Off "
        "State</StateLabel><TriggerLabel type=\"string\">On/Off State</TriggerLabel><Type "
        "type=\"integer\">51</Type></Item>");
    EXPECT_EQ(RowText(list, "keypadButtonLed2"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">Keypad "
        "Button "
        "LED 2 (on or off)</StateLabel><TriggerLabel type=\"string\">Keypad Button LED 2</TriggerLabel><Type "
        "type=\"integer\">51</Type></Item>");
}

TEST(RelayDevice, KeypadLedStatesAndTheirRanges)
{
    // Two states are given for four LEDs. The list is split at the comma, the blank before "1" is
    // dropped, and the two missing entries are filled with "0". The texts stay as written, so
    // "true" is not turned into "1".
    const CDeviceRelay relay
        = Relay(Bool("IsOn", true) + Props(Int("NumKeypadLeds", "4") + Str("KeypadLedStates", "true, 1")));
    EXPECT_EQ(Items(relay.GetKeypadLedStates()), (Keys { "true", "1", "0", "0" }));

    struct Case
    {
        std::int64_t led;
        bool state;
        // True when the call must also write the out-of-range line to the error log; the returned
        // state is off in those cases.
        bool logged;
    };
    // LED numbers count from 1, so LED 1 reads the first entry, "true", and LED 2 the second, "1".
    // LEDs 3 and 4 read the filled-in zeros. Numbers 0, -1 and 5 give off and a log line, while 9
    // gives off alone, so a single upper bound check cannot satisfy both 5 and 9.
    const Case cases[] = {
        { 1, true, false },
        { 2, true, false },
        { 3, false, false },
        { 4, false, false },
        { 0, false, true },
        { 5, false, true },
        { 9, false, false }, // LED 9 beyond the list is quietly off
        { -1, false, true },
    };
    for (const Case& c : cases) {
        // The recorder is created inside the loop so that a line logged for one LED cannot be
        // counted for the next.
        CLogRecorder log;
        EXPECT_EQ(relay.GetKeypadLedState(c.led), c.state) << c.led;
        EXPECT_EQ(ErrorLines(log), c.logged ? Keys { "keypad button index out-of-range" } : Keys {}) << c.led;
    }
}

TEST(RelayDevice, NativeStateTextsAndKeys)
{
    // The LED list "0,1" makes LED 1 off and LED 2 on, while the relay itself is on. An LED that
    // wrongly returned the relay's own state would therefore show up at LED 1.
    const CDeviceRelay relay
        = Relay(Bool("IsOn", true) + Props(Int("NumKeypadLeds", "2") + Str("KeypadLedStates", "0,1")));
    struct Case
    {
        const char* key;
        const char* text;
    };
    // Two kinds of miss are told apart. An LED number above the device's count is still an LED key
    // and reads "off"; a key that the relay does not have, such as "brightnessLevel" or the empty
    // text, reads "unknown".
    const Case cases[] = {
        { "onOffState", "on" },
        { "keypadButtonLed1", "off" },
        { "keypadButtonLed2", "on" },
        { "2", "on" }, // the LED number alone names the LED too
        { "keypadButtonLed9", "off" },
        { "brightnessLevel", "unknown" },
        { "", "unknown" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relay._CalcRawStateValueStr(c.key), c.text) << c.key;
        EXPECT_EQ(relay._CalcUiStateValueStr(c.key), c.text) << c.key;
    }
    EXPECT_EQ(Relay("")._CalcRawStateValueStr("onOffState"), "off");

    // Whether a key is native depends on the class and not on this device's two LEDs. The numbers
    // are accepted up to 16, and 17 is the first one refused.
    EXPECT_TRUE(relay.IsNativeStateKey("keypadButtonLed12")); // more than the device has
    EXPECT_TRUE(relay.IsNativeStateKey("keypadButtonLed16"));
    EXPECT_FALSE(relay.IsNativeStateKey("keypadButtonLed17"));
    EXPECT_TRUE(relay.IsNativeStateKey("batteryLevel"));
    EXPECT_TRUE(relay.HasNativeUiStateValue("onOffState"));
    // _CalcUiStateValueStr gave a text for this same key above, yet the relay does not claim a
    // native UI value for it. The two methods answer different questions, so do not derive one
    // from the other.
    EXPECT_FALSE(relay.HasNativeUiStateValue("keypadButtonLed1"));
    EXPECT_EQ(relay.GetDisplayStateId(), "onOffState");
    EXPECT_TRUE(relay.HasStates());
}

// The image type is a base chosen by the subtype, plus 1 when the relay is on: 100, 110 for a
// lock, 120 for open/close. With both flags set the lock wins, and a flag that is present but
// false counts like a missing one.
TEST(RelayDevice, ImageTypesBySubType)
{
    struct Case
    {
        std::string props;
        std::uint32_t off;
        std::uint32_t on;
    };
    const Case cases[] = {
        { "", 100, 101 },
        { Props(Bool("IsLockSubType", true)), 110, 111 },
        { Props(Bool("IsOpenCloseSubType", true)), 120, 121 },
        { Props(Bool("IsLockSubType", true) + Bool("IsOpenCloseSubType", true)), 110, 111 },
        { Props(Bool("IsLockSubType", false)), 100, 101 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Relay(c.props).GetStateImageType(), c.off) << c.props;
        EXPECT_EQ(Relay(Bool("IsOn", true) + c.props).GetStateImageType(), c.on) << c.props;
    }
}

TEST(RelayDevice, PluginSubTypesApplyAtOnceAndOnlyToPluginDevices)
{
    // The same dictionary is handed to both devices below, so the protocol is what separates the
    // accepted report from the refused one.
    CXmlDict reported(CCString("Props"));
    reported["IsLockSubType"].SetBool(true);

    // The plugin relay is on before the report, so its image must move from 101 to 111: the lock
    // base of 110 plus 1 for on. That it changes straight after the call shows that no reload is
    // needed.
    CDeviceRelay plugin = LoadedPlugin<CDeviceRelay>(kDeviceClass_Relay, Bool("IsOn", true));
    EXPECT_EQ(plugin.GetStateImageType(), 101u);
    EXPECT_TRUE(plugin.ApplyPluginProps(reported));
    EXPECT_EQ(plugin.GetStateImageType(), 111u);
    EXPECT_FALSE(plugin.ApplyPluginProps(reported)); // the same value again changes nothing
    EXPECT_TRUE(plugin.IsLockSubType());

    CDeviceRelay insteon = Relay(Bool("IsOn", true));
    // False here means that nothing was taken over, which the two checks below confirm through the
    // subtype and the unchanged image.
    EXPECT_FALSE(insteon.ApplyPluginProps(reported));
    EXPECT_FALSE(insteon.IsLockSubType());
    EXPECT_EQ(insteon.GetStateImageType(), 101u);
}

// The call names both devices and copies the shared data from the top device to the bottom one.
// Without a given name, a trailing " - Top" is removed from the top's name before the two suffixes
// are added. With a given name, both devices take it as it is.
TEST(RelayDevice, TopBottomPairNamesAndLinksTheTwoDevices)
{
    struct Case
    {
        const char* topName;
        const char* givenName;
        const char* topAfter;
        const char* bottomAfter;
    };
    const Case cases[] = {
        { "Porch - Top", "", "Porch - Top", "Porch - Bottom" }, // the suffix is not doubled
        { "Porch", "", "Porch - Top", "Porch - Bottom" },
        { "Porch - top", "", "Porch - top - Top", "Porch - top - Bottom" }, // the suffix is case-sensitive
        { "Porch", "Garden", "Porch", "Garden" },
    };
    for (const Case& c : cases) {
        // The top device is built anew for each case because SetupTopBottomPair renames it in
        // place; a reused one would carry the name of the previous case.
        CDeviceRelay top(kDeviceProtocol_Insteon, c.topName, "outdoor outlet");
        // With a group ID already set, the pair can share it and none has to be fetched from the
        // database. The next test covers a top device without one.
        top.SetGroupID(77);
        top.SetTypeName("OutletLinc");
        top.SetInsteonAddress(0x1A2B3C);
        top.SetTypeIdInsteon(0x0208);
        top.SetVersionByte(0x41);
        // The flags are chosen to show what is passed on. The top has 0x403F and the bottom must
        // get 0x4810: 0x4000 is kept, the low bits 0x3F are not copied as they are, and 0x0810 is
        // set for the bottom.
        top.SetTypeFlagsInsteon(0x4000 | 0x3F);
        CDeviceRelay bottom(kDeviceProtocol_Insteon);
        // The device to be filled comes first and the existing one second. Both are relays, so the
        // compiler would not notice if they were swapped.
        CDeviceRelay::SetupTopBottomPair(bottom, top, c.givenName);

        EXPECT_EQ(top.GetName(), c.topAfter);
        EXPECT_EQ(bottom.GetName(), c.bottomAfter);
        EXPECT_EQ(bottom.GetGroupID(), 77u);
        EXPECT_EQ(top.GetTypeNameSub(), "Top");
        EXPECT_EQ(bottom.GetTypeNameSub(), "Bottom");
        EXPECT_EQ(bottom.GetTypeName(), "OutletLinc");
        EXPECT_EQ(bottom.GetDescription(), "outdoor outlet");
        EXPECT_EQ(bottom.GetInsteonAddress(), 0x1A2B3Cu);
        EXPECT_EQ(bottom.GetTypeIdInsteon(), 0x0208u);
        EXPECT_EQ(bottom.GetVersionByte(), 0x41);
        EXPECT_EQ(bottom.GetTypeFlagsInsteon(), 0x4810u);
        EXPECT_EQ(top.GetTargetIndex(), 1);
        EXPECT_EQ(bottom.GetTargetIndex(), 2);
        EXPECT_TRUE(bottom.GetStates().HasKey("onOffState")); // its states were rebuilt
    }
}

// Fetching the group ID is the step that can fail, so it has to come before the first change to
// either device. If the names were set first, a failed call would leave "Porch - Top" beside a
// bottom device that was not linked.
TEST(RelayDevice, APairWithoutAGroupIdChangesNothingWhenTheIdCannotBeFetched)
{
    CDeviceRelay top(kDeviceProtocol_Insteon, "Porch");
    CDeviceRelay bottom(kDeviceProtocol_Insteon, "Old");
    auto error = ErrorOf([&] { CDeviceRelay::SetupTopBottomPair(bottom, top, ""); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kUnexpectedNullError); // no core, so no database client
    EXPECT_EQ(top.GetName(), "Porch");
    EXPECT_EQ(bottom.GetName(), "Old");
    // The target index is still 0, the value of a device that no pair setup has touched; a
    // completed setup would have made it 2.
    EXPECT_EQ(bottom.GetTargetIndex(), 0);
}

// ---- dimmer ---------------------------------------------------------------------------------------

TEST(DimmerDevice, BrightnessTextsRoundHalfUp)
{
    struct Case
    {
        const char* value;
        const char* text;
    };
    // The text is the value divided by ten and rounded half up: 995 is 99.5 and gives 100, 994 is
    // 99.4 and gives 99. The last row is the largest unsigned 64-bit number. Adding 5 before
    // dividing would wrap it round to 4 and give "0", so the rounding must work without that sum.
    const Case cases[] = {
        { "995", "100" },
        { "994", "99" },
        { "5", "1" },
        { "4", "0" },
        { "0", "0" },
        { "1000", "100" },
        { "1500", "150" }, // not clamped
        { "18446744073709551615", "1844674407370955162" },
    };
    for (const Case& c : cases) {
        const CDeviceDimmer dimmer = Dimmer(Int("BrightValue", c.value));
        EXPECT_EQ(dimmer._CalcRawStateValueStr("brightnessLevel"), c.text) << c.value;
        EXPECT_EQ(dimmer.GetBrightValue(1), dimmer.GetBrightValue(0));
    }
    // On/off and brightness are independent when loading. This dimmer is on with no "BrightValue",
    // so it reads "on" and brightness 0 at once.
    const CDeviceDimmer dimmer = Dimmer(Bool("IsOn", true) + Int("TypeFlags2", "0"));
    EXPECT_EQ(dimmer.GetBrightValue(0), 0u);
    EXPECT_EQ(dimmer._CalcRawStateValueStr("onOffState"), "on");
    // "redLevel" is a native key of the dimmer, as a later test shows, but no raw text is worked
    // out for it here.
    EXPECT_EQ(dimmer._CalcRawStateValueStr("redLevel"), "unknown");
    EXPECT_NE(
        Text(dimmer.WriteElemDict(kDeviceDictForm_Stream)).find(Int("BrightValue", "0")), std::string::npos);
    // The XML set the flags to 0, so both class bits were added by the loading, one more than is
    // checked for the relay.
    EXPECT_EQ(dimmer.GetTypeFlags2() & 0x3, 0x3u);
}

// One table ties three results to the same properties: the rows of the state list, the colour
// support text and the display state. They have to agree, since a level named in the text but
// missing from the rows would have no state behind it.
TEST(DimmerDevice, CapabilitiesChooseRowsAndTexts)
{
    struct Case
    {
        std::string props;
        Keys rows;
        const char* support;
        const char* display;
    };
    const std::string color = Bool("SupportsColor", true);
    // Brightness is supported unless a property says otherwise: the first case has no properties
    // and still gets the row, and the second has to switch it off. The display state then falls
    // back from "brightnessLevel" to "onOffState".
    const Case cases[] = {
        { "", { "onOffState", "brightnessLevel" }, "", "brightnessLevel" },
        { Props(Bool("SupportsBrightness", false)), { "onOffState" }, "", "onOffState" },
        // RGB without the colour switch counts for nothing.
        { Props(Bool("SupportsRGB", true)), { "onOffState", "brightnessLevel" }, "", "brightnessLevel" },
        { Props(color + Bool("SupportsRGB", true)),
            { "onOffState", "brightnessLevel", "redLevel", "greenLevel", "blueLevel" }, "RGB",
            "brightnessLevel" },
        { Props(color + Bool("SupportsWhite", true) + Bool("SupportsWhiteTemperature", true)),
            { "onOffState", "brightnessLevel", "whiteLevel", "whiteTemperature" }, "White",
            "brightnessLevel" },
        // Two white levels replace the temperature.
        { Props(color + Bool("SupportsRGB", true) + Bool("SupportsWhite", true)
              + Bool("SupportsTwoWhiteLevels", true) + Bool("SupportsWhiteTemperature", true)),
            { "onOffState", "brightnessLevel", "redLevel", "greenLevel", "blueLevel", "whiteLevel",
                "whiteLevel2" },
            "RGB,WW", "brightnessLevel" },
        { Props(color + Bool("SupportsRGB", true) + Bool("SupportsWhite", true) + Int("NumKeypadLeds", "1")),
            { "onOffState", "brightnessLevel", "redLevel", "greenLevel", "blueLevel", "whiteLevel", "",
                "keypadButtonLed1" },
            "RGB,W", "brightnessLevel" },
        { Props(Bool("SupportsTwoWhiteLevels", true) + Bool("SupportsWhite", true)),
            { "onOffState", "brightnessLevel" }, "", "brightnessLevel" },
    };
    for (const Case& c : cases) {
        const CDeviceDimmer dimmer = Dimmer(c.props);
        EXPECT_EQ(RowKeys(dimmer.BuildStateList()), c.rows) << c.props;
        EXPECT_EQ(dimmer.GetColorSupportStr(), c.support) << c.props;
        EXPECT_EQ(dimmer.GetDisplayStateId(), c.display) << c.props;
    }
    // This dimmer has no colour capability at all, yet the colour keys are still native to it. The
    // key check goes by class; capabilities decide which rows are built.
    const CDeviceDimmer dimmer = Dimmer("");
    for (const char* key :
        { "brightnessLevel", "redLevel", "whiteLevel2", "whiteTemperature", "onOffState" }) {
        EXPECT_TRUE(dimmer.IsNativeStateKey(key)) << key;
        EXPECT_TRUE(dimmer.HasNativeUiStateValue(key)) << key;
    }
    EXPECT_TRUE(dimmer.IsNativeStateKey("keypadButtonLed3"));
    EXPECT_EQ(RowText(dimmer.BuildStateList(), "brightnessLevel"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">Brightness "
        "Level</StateLabel><TriggerLabel type=\"string\">Brightness Level</TriggerLabel><Type "
        "type=\"integer\">100</Type></Item>");
}

TEST(DimmerDevice, ColourLevelsPassTheirCapabilityGates)
{
    // Every level is present in the states, including those that a device below does not support.
    // A reading of 0 or an empty text for such a level then proves that the capability gate
    // closed, and not that the value was missing.
    const std::string states = States(Int("redLevel", "40") + Real("greenLevel", "20.5")
        + Int("blueLevel", "100") + Int("whiteLevel", "80") + Str("whiteLevel.ui", "80 %")
        + Int("whiteLevel2", "10") + Int("whiteTemperature", "2700"));
    const std::string rgbw
        = Bool("SupportsColor", true) + Bool("SupportsRGB", true) + Bool("SupportsWhite", true);

    // This device has colour, RGB, one white level and white temperature, but not a second white
    // level. The stored "whiteLevel2" of 10 must therefore stay hidden.
    const CDeviceDimmer full = Dimmer(Props(rgbw + Bool("SupportsWhiteTemperature", true)) + states);
    EXPECT_DOUBLE_EQ(full.GetColorLevel("greenLevel"), 20.5);
    EXPECT_EQ(full.GetColorLevelRounded("greenLevel"), 21); // half away from zero
    EXPECT_DOUBLE_EQ(full.GetColorLevel("whiteLevel2"), 0); // no second white level
    EXPECT_DOUBLE_EQ(full.GetColorLevel("whiteTemperature"), 2700);
    // The text prefers the ".ui" state, "80 %", over the plain number 80. The second argument
    // decides what an unavailable level shows: a dash when true, an empty text when false.
    EXPECT_EQ(full.GetColorLevelStr("whiteLevel", false), "80 %");
    EXPECT_EQ(full.GetColorLevelStr("whiteLevel2", true), "-");
    EXPECT_EQ(full.GetColorLevelStr("whiteLevel2", false), "");
    // The three colours are joined by blanks, then a comma, then the whites. "greenLevel" has no
    // ".ui" state and shows its plain 20.5; the temperature gets " K" added.
    EXPECT_EQ(full.GetColorLevelsStr(), "40 20.5 100, 80 % 2700 K");
    const auto rgb = full.GetRGBColor();
    ASSERT_TRUE(rgb);
    // The levels run from 0 to 100 and the colour parts from 0 to 1, so 40 becomes 0.4. Green
    // gives 0.205 from the exact 20.5 and not 0.21 from the rounded 21.
    EXPECT_DOUBLE_EQ(rgb->red, 0.4);
    EXPECT_DOUBLE_EQ(rgb->green, 0.205);
    EXPECT_DOUBLE_EQ(rgb->blue, 1.0);

    // With two white levels the last place is taken by "whiteLevel2", so the line ends in 10 where
    // the device above ended in 2700 K.
    const CDeviceDimmer twoWhites = Dimmer(Props(rgbw + Bool("SupportsTwoWhiteLevels", true)) + states);
    EXPECT_EQ(twoWhites.GetColorLevelsStr(), "40 20.5 100, 80 % 10");

    // A level whose state is missing reads 0 without a log line, and shows a dash.
    CLogRecorder log;
    const CDeviceDimmer noStates = Dimmer(Props(rgbw));
    EXPECT_DOUBLE_EQ(noStates.GetColorLevel("redLevel"), 0);
    // There is one dash per supported level: three for the colours and, after the comma, one for
    // white.
    EXPECT_EQ(noStates.GetColorLevelsStr(), "- - -, -");
    EXPECT_TRUE(log.lines.empty());

    // "SupportsRGB" without "SupportsColor" leaves the gate shut although the levels are stored.
    // The temperature range still answers, with 1200 and 9000 as the limits when no property gives
    // them.
    const CDeviceDimmer noColor = Dimmer(Props(Bool("SupportsRGB", true)) + states);
    EXPECT_DOUBLE_EQ(noColor.GetColorLevel("redLevel"), 0);
    EXPECT_EQ(noColor.GetColorLevelsStr(), "");
    EXPECT_FALSE(noColor.GetRGBColor());
    EXPECT_EQ(noColor.GetWhiteTemperatureMin(), 1200);
    EXPECT_EQ(noColor.GetWhiteTemperatureMax(), 9000);
}

TEST(DimmerDevice, DefaultOnLevelIsReadOnlyForDevicesThatHaveOne)
{
    // The stored 500 is ignored and full level, 1000, is returned until one of the type flag bits
    // in 0x700 is set. The property is not lost meanwhile: once 0x100 is set, the same 500 is
    // read.
    CDeviceDimmer dimmer = Dimmer(Props(Int("DefaultOnBrightValue", "500")));
    EXPECT_EQ(dimmer.GetDefaultOnBrightValue(), 1000u); // no bit of 0x700
    dimmer.SetTypeFlags2(0x100, true);
    EXPECT_EQ(dimmer.GetDefaultOnBrightValue(), 500u);
    // The setter caps at 1000, so 1500 is stored as "1000". The property itself is checked because
    // the getter could hide a missing cap by limiting the value on the way out.
    dimmer.SetDefaultOnBrightValue(1500);
    EXPECT_EQ(dimmer.GetProperties().GetValue("DefaultOnBrightValue"), "1000");
    dimmer.SetDefaultOnBrightValue(250);
    EXPECT_EQ(dimmer.GetDefaultOnBrightValue(), 250u);
    // 1024 is 0x400, another bit of 0x700, so this device does read its property. With none stored
    // it falls back to 1000.
    EXPECT_EQ(Dimmer(Int("TypeFlags2", "1024")).GetDefaultOnBrightValue(), 1000u); // absent: full
}

TEST(DimmerDevice, ImageTypesAndPluginCapabilities)
{
    EXPECT_EQ(Dimmer("").GetStateImageType(), 200u);
    EXPECT_EQ(Dimmer(Bool("IsOn", true)).GetStateImageType(), 201u);

    // The report mixes two flags, a number and a key that the dimmer does not know. The known ones
    // must be merged and the unknown one left out of the properties.
    CXmlDict reported(CCString("Props"));
    reported["SupportsColor"].SetBool(true);
    reported["SupportsRGB"].SetBool(true);
    reported["WhiteTemperatureMax"].SetLong(6500);
    reported["SomethingElse"].SetBool(true);
    CDeviceDimmer plugin = LoadedPlugin<CDeviceDimmer>(kDeviceClass_Dimmer, "");
    EXPECT_TRUE(plugin.ApplyPluginProps(reported));
    EXPECT_TRUE(plugin.SupportsRGB());
    EXPECT_EQ(plugin.GetWhiteTemperatureMax(), 6500);
    EXPECT_FALSE(plugin.GetProperties().HasKey("SomethingElse"));
    // The unknown key is still in the report and still not stored, but it must not count as a
    // change, or the same report would return true on each call.
    EXPECT_FALSE(plugin.ApplyPluginProps(reported));
}

// ---- speed control ----------------------------------------------------------------------------------

TEST(SpeedControlDevice, SpeedIndexBoundaries)
{
    struct Case
    {
        const char* count;
        const char* value;
        std::uint16_t index;
    };
    // The rows fit 1 + (level - 1) * (speeds - 1) / 1000 in whole numbers, with 0 for level 0 and
    // speeds - 1 as the cap. For 4 speeds, level 334 gives 1 + 999 / 1000 = 1 and level 335 gives
    // 1 + 1002 / 1000 = 2. Level 65535 would give 197 and is capped at 3.
    const Case cases[] = {
        { "4", "0", 0 }, { "4", "1", 1 }, { "4", "334", 1 }, { "4", "335", 2 }, { "4", "667", 2 },
        { "4", "668", 3 }, { "4", "999", 3 }, { "4", "1000", 3 }, { "4", "65535", 3 }, { "2", "1", 1 },
        { "2", "999", 1 }, { "2", "1000", 1 }, { "3", "500", 1 }, { "3", "501", 2 }, { "6", "200", 1 },
        { "6", "201", 2 }, { "6", "801", 5 }, { "0", "1000", 1 }, // loads as 2 speeds
    };
    for (const Case& c : cases) {
        const CDeviceSpeedControl fan = Fan(Int("NumDiscreteVals", c.count) + Int("SpeedValue", c.value));
        EXPECT_EQ(fan.GetSpeedIndex(0), c.index) << c.count << " speeds, level " << c.value;
        EXPECT_EQ(fan.GetSpeedIndex(1), c.index);
    }
}

TEST(SpeedControlDevice, DiscreteSpeedCountsLoadAtLeastTwo)
{
    struct Case
    {
        std::string inner;
        std::uint16_t count;
    };
    // A missing count and counts below 2 load as 2, so at least off and one speed remain.
    const Case cases[] = {
        { "", 2 },
        { Int("NumDiscreteVals", "0"), 2 },
        { Int("NumDiscreteVals", "1"), 2 },
        { Int("NumDiscreteVals", "2"), 2 },
        { Int("NumDiscreteVals", "3"), 3 },
        { Int("NumDiscreteVals", "7"), 7 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fan(c.inner).GetNumDiscreteVals(), c.count) << c.inner;
    // A device that is constructed and not loaded starts with 4 speeds. The first case above thus
    // shows that loading without the key sets 2 and does not keep this 4.
    EXPECT_EQ(CDeviceSpeedControl(kDeviceProtocol_Insteon).GetNumDiscreteVals(), 4);

    const std::string written = Text(Fan(Int("SpeedValue", "500")).WriteElemDict(kDeviceDictForm_Stream));
    // The two keys are searched as one piece, which also fixes their order in the written
    // dictionary. The count is written as 2 although the XML gave none.
    EXPECT_NE(written.find(Int("NumDiscreteVals", "2") + Int("ObjVers", "34")), std::string::npos);
    EXPECT_NE(written.find(Int("SpeedValue", "500")), std::string::npos);
}

TEST(SpeedControlDevice, SpeedTexts)
{
    struct Case
    {
        std::uint16_t index;
        std::uint16_t count;
        bool shortForm;
        const char* text;
    };
    const Case cases[] = {
        { 0, 4, false, "off" },
        { 1, 4, false, "low" },
        { 2, 4, false, "medium" },
        { 2, 4, true, "med" },
        { 3, 4, false, "high" },
        { 4, 4, false, "unknown" },
        { 4, 4, true, "??" },
        { 1, 2, false, "high" },
        { 2, 2, true, "??" },
        { 1, 3, false, "low" },
        { 2, 3, false, "high" },
        { 3, 3, false, "unknown" },
        { 0, 0, false, "off" },
        { 2, 1, false, "level3" },
        { 0, 6, false, "off" },
        { 3, 6, false, "level4" },
        { 5, 6, false, "high" },
        { 9, 6, false, "level10" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDeviceSpeedControl::SpeedIndexToStr(c.index, c.count, c.shortForm), c.text)
            << c.index << " of " << c.count;
}

TEST(SpeedControlDevice, StatesKeysAndImageTypes)
{
    // The LED property is set to show that it has no effect here: unlike a relay or dimmer, the
    // fan gets no LED rows and does not accept the LED keys as native.
    const CDeviceSpeedControl fan
        = Fan(Props(Int("NumKeypadLeds", "3")) + Bool("IsOn", true) + Int("TypeFlags2", "0"));
    EXPECT_EQ(RowKeys(fan.BuildStateList()), (Keys { "onOffState", "speedIndex", "speedLevel" }));
    EXPECT_EQ(RowText(fan.BuildStateList(), "speedIndex"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">Fan State "
        "(0=off, 1=lo, 2=med, 3=hi)</StateLabel><TriggerLabel type=\"string\">Fan State (0=off, 1=lo, 2=med, "
        "3=hi)</TriggerLabel><Type type=\"integer\">100</Type></Item>");
    EXPECT_FALSE(fan.IsNativeStateKey("keypadButtonLed1"));
    EXPECT_TRUE(fan.IsNativeStateKey("speedLevel"));
    // Of the fan's three states, "speedIndex" alone has a native UI value. Its raw text is
    // nevertheless "unknown", so the two must not be taken for the same thing.
    EXPECT_TRUE(fan.HasNativeUiStateValue("speedIndex"));
    EXPECT_FALSE(fan.HasNativeUiStateValue("speedLevel"));
    EXPECT_FALSE(fan.HasNativeUiStateValue("onOffState"));
    EXPECT_EQ(fan._CalcRawStateValueStr("speedIndex"), "unknown");
    EXPECT_EQ(fan._CalcRawStateValueStr("onOffState"), "on");
    EXPECT_EQ(fan.GetDisplayStateId(), "speedIndex");
    // The image follows the on state here: no "SpeedValue" was loaded, yet the fan that is on gets
    // 303. With neither key it gets 300.
    EXPECT_EQ(fan.GetStateImageType(), 303u);
    EXPECT_EQ(Fan("").GetStateImageType(), 300u);
    EXPECT_EQ(fan.GetTypeFlags2() & 0x11, 0x11u);
}

TEST(SpeedControlDevice, LightFanPair)
{
    // The name already ends in " - Light", so the light keeps it and the fan is named after the
    // part before it, "Bedroom".
    CDeviceDimmer light(kDeviceProtocol_Insteon, "Bedroom - Light");
    light.SetGroupID(5);
    light.SetTypeName("FanLinc");
    // The light has 0xC007 and the fan must get 0xC800: the two high bits are kept, the low 0x7 is
    // dropped and 0x0800 is added. The relay pair also sets 0x10, which this pair does not.
    light.SetTypeFlagsInsteon(0x8000 | 0x4000 | 0x7);
    light.SetTargetIndex(0);
    CDeviceSpeedControl fan(kDeviceProtocol_Insteon);
    CDeviceSpeedControl::SetupLightFanPair(fan, light, "");
    EXPECT_EQ(light.GetName(), "Bedroom - Light");
    EXPECT_EQ(fan.GetName(), "Bedroom - Fan");
    EXPECT_EQ(fan.GetGroupID(), 5u);
    EXPECT_EQ(light.GetTypeNameSub(), "Light");
    EXPECT_EQ(fan.GetTypeNameSub(), "Fan");
    EXPECT_EQ(fan.GetTypeName(), "FanLinc");
    EXPECT_EQ(fan.GetTypeFlagsInsteon(), 0xC800u);
    // The fan takes index 2, like the bottom relay of a pair. The light differs from the top
    // relay, whose index is set to 1.
    EXPECT_EQ(fan.GetTargetIndex(), 2);
    EXPECT_EQ(light.GetTargetIndex(), 0); // the light's index is left alone
    EXPECT_TRUE(fan.GetStates().HasKey("speedIndex"));

    // The pair can be set up a second time. A given name goes to the fan alone, whereas the relay
    // pair gives it to both devices.
    CDeviceSpeedControl::SetupLightFanPair(fan, light, "Ceiling fan");
    EXPECT_EQ(fan.GetName(), "Ceiling fan");
    EXPECT_EQ(light.GetName(), "Bedroom - Light");
}

// ---- sensor -----------------------------------------------------------------------------------------

TEST(SensorDevice, RowsAndDisplayStateFollowTheCapabilities)
{
    struct Case
    {
        std::string props;
        Keys rows;
        const char* display;
    };
    // The on state is supported unless switched off, and the sensor value must be switched on. The
    // display state prefers the sensor value, then the on state, then the battery level, and is
    // empty when no row is left. A battery row that comes first has no separator before it.
    const Case cases[] = {
        { "", { "onOffState" }, "onOffState" },
        { Props(Bool("SupportsSensorValue", true)), { "onOffState", "sensorValue" }, "sensorValue" },
        { Props(Bool("SupportsOnState", false) + Bool("SupportsSensorValue", true)), { "sensorValue" },
            "sensorValue" },
        { Props(Bool("SupportsOnState", false)), {}, "" },
        { Props(Bool("SupportsOnState", false) + Bool("SupportsBatteryLevel", true)), { "batteryLevel" },
            "batteryLevel" },
    };
    for (const Case& c : cases) {
        const CDeviceSensor sensor = Sensor(c.props);
        EXPECT_EQ(RowKeys(sensor.BuildStateList()), c.rows) << c.props;
        EXPECT_EQ(sensor.GetDisplayStateId(), c.display) << c.props;
    }
    EXPECT_EQ(RowText(Sensor(Props(Bool("SupportsSensorValue", true))).BuildStateList(), "sensorValue"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">Sensor "
        "Value</StateLabel><TriggerLabel type=\"string\">Sensor Value</TriggerLabel><Type "
        "type=\"integer\">100</Type></Item>");
}

TEST(SensorDevice, ImageTypes)
{
    struct Case
    {
        std::string inner;
        std::uint32_t image;
    };
    // The base is 600, or 900 when the type name contains "motion" in upper or lower case, plus 1
    // when on. The sub name is looked at first and hides the type name: "Door" with "Motion" stays
    // at 601. Without on state support the result is 2, or 700 when the energy meter property is
    // set.
    const Case cases[] = {
        { "", 600 },
        { States(Str("onOffState", "on")), 601 },
        { Str("TypeNameSub", "motion sensor") + States(Str("onOffState", "on")), 901 },
        { Str("TypeNameSub", "Door") + Str("TypeName", "Motion") + States(Str("onOffState", "on")), 601 },
        { Str("TypeName", "MOTION detector") + States(Str("onOffState", "off")), 900 },
        { Props(Bool("SupportsOnState", false)), 2 },
        { Props(Bool("SupportsOnState", false) + Bool("SupportsEnergyMeter", true)), 700 },
        // Without an on state the state is not read.
        { Props(Bool("SupportsOnState", false)) + States(Str("onOffState", "on")), 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sensor(c.inner).GetStateImageType(), c.image) << c.inner;
}

TEST(SensorDevice, OnStateAndValueComeFromTheStates)
{
    struct Case
    {
        std::string value;
        bool on;
    };
    // "on", "1", "yes" and a real bool count as on. A text that is none of the accepted words,
    // such as "maybe", is off and not an error.
    const Case cases[] = { { Str("onOffState", "on"), true }, { Str("onOffState", "1"), true },
        { Str("onOffState", "yes"), true }, { Bool("onOffState", true), true },
        { Str("onOffState", "off"), false }, { Str("onOffState", "maybe"), false } };
    for (const Case& c : cases)
        EXPECT_EQ(Sensor(States(c.value)).GetOnState(), c.on) << c.value;

    // "IsOn" is written from the states and never read.
    const CDeviceSensor loadedOn = Sensor(Bool("IsOn", true));
    // The loaded "IsOn" was true, so a false here and in the written XML shows that the missing
    // state decides and that the loaded key was dropped.
    EXPECT_FALSE(loadedOn.GetOnState());
    EXPECT_NE(
        Text(loadedOn.WriteElemDict(kDeviceDictForm_Stream)).find(Bool("IsOn", false)), std::string::npos);
    const CDeviceSensor on = Sensor(States(Str("onOffState", "on")));
    EXPECT_NE(Text(on.WriteElemDict(kDeviceDictForm_Stream)).find(Bool("IsOn", true)), std::string::npos);

    // The number is read from "sensorValue" and the shown text from "sensorValue.ui". The state is
    // stored again below without the capability, and then reads as 0 and an empty text.
    const CDeviceSensor valued = Sensor(Props(Bool("SupportsSensorValue", true))
        + States(Real("sensorValue", "21.5") + Str("sensorValue.ui", "21.5 °C")));
    EXPECT_DOUBLE_EQ(valued.GetSensorValue(), 21.5);
    EXPECT_EQ(valued.GetSensorValueStr(), "21.5 °C");
    EXPECT_DOUBLE_EQ(Sensor(States(Real("sensorValue", "21.5"))).GetSensorValue(), 0);
    EXPECT_EQ(Sensor(States(Real("sensorValue", "21.5"))).GetSensorValueStr(), "");

    // Sensors are no energy meters, whatever their properties say.
    EXPECT_FALSE(Sensor(Props(Bool("SupportsEnergyMeter", true))).SupportsEnergyMeter());
    EXPECT_EQ(Sensor(Int("TypeFlags2", "0")).GetTypeFlags2() & 0x41, 0x41u);
    // The relay and dimmer work out this text themselves and answer "off"; the sensor does not,
    // because its on state lives in the states dictionary.
    EXPECT_EQ(Sensor("")._CalcRawStateValueStr("onOffState"), "unknown");
}

TEST(SensorDevice, PluginCapabilitiesAreMergedInOrder)
{
    CXmlDict reported(CCString("Props"));
    // The report withdraws the on state and allows changing it in the same call. The second flag
    // must be kept as reported, even though the first makes it pointless for now.
    reported["SupportsOnState"].SetBool(false);
    reported["AllowOnStateChange"].SetBool(true);
    reported["AllowSensorValueChange"].SetBool(true);
    CDeviceSensor plugin = LoadedPlugin<CDeviceSensor>(kDeviceClass_Sensor, "");
    EXPECT_TRUE(plugin.ApplyPluginProps(reported));
    EXPECT_FALSE(plugin.SupportsOnState());
    EXPECT_TRUE(plugin.AllowOnStateChange());
    EXPECT_TRUE(plugin.GetProperties().GetBool("AllowSensorValueChange"));

    // A sensor that belongs to no plugin refuses the whole report, so its on state support stays
    // at the default of true.
    CDeviceSensor insteon = Sensor("");
    EXPECT_FALSE(insteon.ApplyPluginProps(reported));
    EXPECT_TRUE(insteon.SupportsOnState());
}
