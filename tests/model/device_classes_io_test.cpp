// The device classes whose values live in Properties: multi-I/O modules,
// sprinklers and thermostats. Their state lists, native state texts, image
// types, value lists, conversions, masks and plugin merges; the commands are
// in device_class_commands_test.cpp.

#include "model/elements/MultiIODevice.h"
#include "model/elements/SprinklerDevice.h"
#include "model/elements/ThermostatDevice.h"
#include "tests/model/support/DeviceClassTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace devtest;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Text;

namespace {

using Keys = std::vector<std::string>;

// Builds devices from short pieces of XML and checks what the three classes derive from them:
// padded or cut value lists, state texts, rows of the state list, image numbers and zone masks.
// Most tests run a table of property texts through a loader such as this one and compare the
// getters' results as text. Two ways of failing are kept apart: a CLogRecorder, which must be
// alive during the call, catches problems that are logged while a default is returned, and ErrorOf
// catches errors that are thrown. The tests that change a device do it through InitIOCounts,
// SetConvertSensorToFahrenheit or ApplyPluginProps, and there the order of the steps matters, as
// later checks build on earlier merges.
CDeviceMultiIO Module(const std::string& inner)
{
    return Loaded<CDeviceMultiIO>(kDeviceClass_MultiIO, inner);
}
CDeviceSprinkler Sprinkler(const std::string& inner)
{
    return Loaded<CDeviceSprinkler>(kDeviceClass_Sprinkler, inner);
}
CDeviceThermostat Thermostat(const std::string& inner)
{
    return Loaded<CDeviceThermostat>(kDeviceClass_Thermostat, inner);
}

// Wraps the keys of a plugin's report in a dictionary of their own, which ApplyPluginProps then
// merges into the properties already held by the device.
CXmlDict Reported(const std::string& inner)
{
    return elemtest::Parse("<Props type=\"dict\">" + inner + "</Props>");
}

} // namespace

// ---- multi-I/O ------------------------------------------------------------------------------------

TEST(MultiIODevice, FahrenheitConversion)
{
    struct Case
    {
        std::int64_t celsius;
        std::int64_t fahrenheit;
    };
    // The result is nine fifths of the value, rounded to the nearest integer, plus 32: 22 gives
    // 39.6, so 40 + 32 = 72, and -3 gives -5.4, so -5 + 32 = 27. Fifths of an integer never end in
    // .5, so no tie can arise. The smallest 64-bit value is written as a subtraction because its
    // digits alone don't fit a signed literal.
    const Case cases[] = {
        { 0, 32 },
        { 22, 72 }, // 39.6 rounds up
        { -1, 30 }, // -1.8 rounds away from zero
        { 100, 212 },
        { -40, -40 },
        { 1, 34 }, // 1.8
        { -3, 27 }, // -5.4
        { 5, 41 },
        { 9223372036854775807, 9223372036854775807 }, // saturates instead of overflowing
        { -9223372036854775807 - 1, -9223372036854775807 - 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CelsiusToFahrenheit(c.celsius), c.fahrenheit) << c.celsius;
}

TEST(MultiIODevice, SensorValuesConvertPerInput)
{
    // Three inputs are declared on purpose while the value lists are often shorter, so that the
    // filling up shows.
    const std::string three = Int("NumSensorInputs", "3");
    struct Case
    {
        std::string props;
        Keys converted;
        // Counts the logged lines of whatever level; the loop below then checks the text of each.
        std::size_t errorLines;
    };
    // In the first case 20 becomes 36 + 32 = 68, and the two added inputs read 0, not 32. The
    // second accepts 1 as a true flag, and its third value has no flag yet logs nothing, as it
    // lies within the count of 3. In the third case inputs 2 and 3 lie above the count of 1, and
    // these give the two error lines.
    const Case cases[] = {
        // The zeros that fill up the list come after the conversion.
        { three + Str("InputSensorValues", "20") + Str("ConvertSensorValueToFahrenheit", "true, true, true"),
            { "68", "0", "0" }, 0 },
        { three + Str("InputSensorValues", "20, 22, -1") + Str("ConvertSensorValueToFahrenheit", "false,1"),
            { "20", "72", "-1" }, 0 },
        // Values beyond the flag list stay as they are, one error line each.
        { Int("NumSensorInputs", "1") + Str("InputSensorValues", "10, 20, 30")
                + Str("ConvertSensorValueToFahrenheit", "true"),
            { "50", "20", "30" }, 2 },
    };
    for (const Case& c : cases) {
        const CDeviceMultiIO module = Module(Props(c.props));
        // Created after the module, so that lines logged while loading can't enter the count.
        CLogRecorder log;
        EXPECT_EQ(Items(module.GetInputSensorValues(true)), c.converted) << c.props;
        EXPECT_EQ(log.lines.size(), c.errorLines) << c.props;
        for (const auto& line : log.lines)
            EXPECT_EQ(line.second, "input sensor index out-of-range");
    }
    const CDeviceMultiIO module = Module(Props(
        three + Str("InputSensorValues", "20, 22") + Str("ConvertSensorValueToFahrenheit", "false, true")));
    // Without conversion the stored text comes back as it is, two values for three inputs. With
    // conversion the text is rebuilt from the list, which adds the 0 for the third input.
    EXPECT_EQ(module.GetInputSensorValuesStr(false), "20, 22");
    EXPECT_EQ(module.GetInputSensorValuesStr(true), "20, 72, 0");
    // Input numbers start at 1, so 2 means the second value: 22 becomes 72, or stays 22 when no
    // conversion is asked for.
    EXPECT_EQ(module.GetInputSensorValue(2, true), 72);
    EXPECT_EQ(module.GetInputSensorValue(2, false), 22);
    // The states use the converted values, although their keys say nothing of a conversion.
    EXPECT_EQ(module._CalcRawStateValueStr("sensorInput2"), "72");
    EXPECT_EQ(module._CalcRawStateValueStr("sensorInputsAll"), "20, 72, 0");
}

TEST(MultiIODevice, ValueListsAndOutOfRangeNumbers)
{
    // The lists don't match the counts: two binary states for three inputs, three analog values
    // for two.
    const CDeviceMultiIO module = Module(Props(Int("NumBinaryInputs", "3") + Int("NumAnalogInputs", "2")
        + Int("NumBinaryOutputs", "2") + Str("InputBinaryStates", "1,0")
        + Str("InputAnalogValues", "512, -7, 9") + Str("OutputBinaryStates", "0, 2")));
    // The missing third state is filled up with 0, which later makes binaryInput3 a valid key that
    // reads off.
    EXPECT_EQ(Items(module.GetInputBinaryStates()), (Keys { "1", "0", "0" }));
    EXPECT_EQ(Items(module.GetInputAnalogValues()), (Keys { "512", "-7", "9" })); // never shortened
    EXPECT_EQ(Items(module.GetConvertSensorToFahrenheitFlags()), Keys {});

    struct Case
    {
        const char* key;
        const char* text;
        // Null means that the key must log no error at all.
        const char* error;
    };
    // The range is that of the filled-up list and not of the count: binaryInput3 exists through
    // padding, and analogInput3 because three values are stored for two inputs. An index outside,
    // including 0, logs an error and still yields off or 0. The keys ending in All return the
    // stored text untouched, so 1,0 keeps its missing blank. A key of no known form gives unknown
    // without an error.
    const Case cases[] = {
        { "binaryInput1", "on", nullptr },
        { "binaryInput3", "off", nullptr },
        { "binaryInput4", "off", "input binary index out-of-range" },
        { "binaryInput0", "off", "input binary index out-of-range" },
        { "analogInput2", "-7", nullptr },
        { "analogInput3", "9", nullptr },
        { "analogInput4", "0", "input analog index out-of-range" },
        { "binaryOutput2", "on", nullptr }, // any non-zero value is on
        { "binaryOutput3", "off", "output binary index out-of-range" },
        { "sensorInput1", "0", "input sensor index out-of-range" },
        { "binaryOutputsAll", "0, 2", nullptr },
        { "binaryInputsAll", "1,0", nullptr },
        { "analogInputsAll", "512, -7, 9", nullptr },
        { "sensorInputsAll", "no sensor input values", nullptr },
        { "somethingElse", "unknown", nullptr },
    };
    for (const Case& c : cases) {
        // A new recorder for every key keeps an error of one key from being counted for the next.
        CLogRecorder log;
        EXPECT_EQ(module._CalcRawStateValueStr(c.key), c.text) << c.key;
        EXPECT_EQ(ErrorLines(log), c.error ? Keys { c.error } : Keys {}) << c.key;
    }
    // With no values stored, the All keys answer with a sentence of their own instead of an empty
    // text.
    EXPECT_EQ(Module("")._CalcRawStateValueStr("binaryOutputsAll"), "no binary output values");
    EXPECT_EQ(Module("")._CalcRawStateValueStr("binaryInputsAll"), "no binary input values");
    EXPECT_EQ(Module("")._CalcRawStateValueStr("analogInputsAll"), "no analog input values");
}

TEST(MultiIODevice, StateListGroupsAndLabels)
{
    const std::string counts = Int("NumBinaryOutputs", "2") + Int("NumBinaryInputs", "2");
    const CDeviceMultiIO plain = Module(Props(counts));
    // Outputs come before inputs, each group led by its All row. The empty key is a separator
    // between groups, and none follows the last one.
    EXPECT_EQ(RowKeys(plain.BuildStateList()),
        (Keys { "binaryOutputsAll", "binaryOutput1", "binaryOutput2", "", "binaryInputsAll", "binaryInput1",
            "binaryInput2" }));
    // The state shown for the device is the key of the first row.
    EXPECT_EQ(plain.GetDisplayStateId(), "binaryOutputsAll");
    // The trigger label is worded separately from the state label, as a change in any of the
    // outputs.
    EXPECT_EQ(RowText(plain.BuildStateList(), "binaryOutputsAll"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">All Binary "
        "Outputs</StateLabel><TriggerLabel type=\"string\">Any Binary Output Changed</TriggerLabel><Type "
        "type=\"integer\">200</Type></Item>");
    EXPECT_EQ(RowText(plain.BuildStateList(), "binaryInput1"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">Binary "
        "Input 1 "
        "(on or off)</StateLabel><TriggerLabel type=\"string\">Binary Input 1</TriggerLabel><Type "
        "type=\"integer\">51</Type></Item>");

    // Both input labels are given but just one output label, to show that a row needs the pair
    // before it changes its type.
    const CDeviceMultiIO labelled = Module(Props(counts + Str("LabelInputBinaryOn", "wet")
        + Str("LabelInputBinaryOff", "dry") + Str("LabelOutputBinaryOn", "open")));
    // With both labels the row carries them as OnLabel and OffLabel, has another type number than
    // the plain row, and names them in the state label in place of on or off.
    EXPECT_EQ(RowText(labelled.BuildStateList(), "binaryInput1"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><OffLabel "
        "type=\"string\">dry</OffLabel><OnLabel "
        "type=\"string\">wet</OnLabel><StateLabel type=\"string\">Binary Input 1 (wet or "
        "dry)</StateLabel><TriggerLabel "
        "type=\"string\">Binary Input 1</TriggerLabel><Type type=\"integer\">54</Type></Item>");
    // Only one of the output labels: plain on/off rows.
    EXPECT_EQ(RowOf(labelled.BuildStateList(), "binaryOutput1").GetValue("Type"), "51");

    // The legacy logic shows closed and open wherever the labels are asked for.
    CDeviceMultiIO legacy = Module(Props(counts + Str("InputBinaryStates", "1, 0")
                                       + Str("LabelInputBinaryOn", "wet") + Str("LabelInputBinaryOff", "dry"))
        + Bool("LegacyOpenCloseInputLogic", true));
    // The texts wet and dry are present here and are overruled, which shows that the legacy
    // setting wins over custom labels.
    EXPECT_EQ(RowOf(legacy.BuildStateList(), "binaryInput2").GetValue("StateLabel"),
        "Binary Input 2 (closed or open)");
    // A stored 1 reads closed and a 0 reads open, but just for display: the raw value of the same
    // input stays on, so code that compares raw values isn't affected by the setting.
    EXPECT_EQ(legacy._CalcUiStateValueStr("binaryInput1"), "closed");
    EXPECT_EQ(legacy._CalcUiStateValueStr("binaryInput2"), "open");
    EXPECT_EQ(legacy._CalcRawStateValueStr("binaryInput1"), "on");
    // These two are filled by GetStateOnOffLabels and reused below, so each pair of checks belongs
    // to the call right before it.
    CCString on, off;
    legacy.GetStateOnOffLabels("binaryInput1", on, off);
    EXPECT_EQ(on, "closed");
    EXPECT_EQ(off, "open");
    // Without the label keys the legacy logic changes nothing.
    const CDeviceMultiIO legacyNoLabels
        = Module(Props(counts + Str("InputBinaryStates", "1, 0")) + Bool("LegacyOpenCloseInputLogic", true));
    EXPECT_EQ(legacyNoLabels._CalcUiStateValueStr("binaryInput1"), "on");
    // The variables still hold closed and open from the call above, so this passes only if the
    // defaults are really written to them.
    legacyNoLabels.GetStateOnOffLabels("binaryInput1", on, off);
    EXPECT_EQ(on, "on");
    EXPECT_EQ(off, "off");
    // The setting sits beside the properties, not in them, and must survive writing. It is written
    // when true; a module without it writes no such key.
    EXPECT_NE(
        Text(legacy.WriteElemDict(kDeviceDictForm_Stream)).find(Bool("LegacyOpenCloseInputLogic", true)),
        std::string::npos);
    EXPECT_EQ(Text(plain.WriteElemDict(kDeviceDictForm_Stream)).find("LegacyOpenCloseInputLogic"),
        std::string::npos);

    // Output labels: each present label replaces its default.
    const CDeviceMultiIO outputs
        = Module(Props(counts + Str("OutputBinaryStates", "1, 0") + Str("LabelOutputBinaryOn", "open")));
    // Unlike the type of the row, the display text needs no complete pair: output 1 uses the
    // custom on text, while output 2 falls back to the default off.
    EXPECT_EQ(outputs._CalcUiStateValueStr("binaryOutput1"), "open");
    EXPECT_EQ(outputs._CalcUiStateValueStr("binaryOutput2"), "off");
    outputs.GetStateOnOffLabels("binaryOutput2", on, off);
    EXPECT_EQ(on, "open");
    EXPECT_EQ(off, "off");
}

TEST(MultiIODevice, AnalogAndSensorGroupsAndDisplayStates)
{
    struct Case
    {
        std::string props;
        Keys rows;
        const char* display;
    };
    // A lone group has no separator. The display state is the All key of the first group present,
    // here analog before sensor, and an empty state list gives an empty display state.
    const Case cases[] = {
        { Int("NumAnalogInputs", "1") + Int("NumSensorInputs", "1"),
            { "analogInputsAll", "analogInput1", "", "sensorInputsAll", "sensorInput1" }, "analogInputsAll" },
        { Int("NumSensorInputs", "2"), { "sensorInputsAll", "sensorInput1", "sensorInput2" },
            "sensorInputsAll" },
        { Int("NumBinaryInputs", "1"), { "binaryInputsAll", "binaryInput1" }, "binaryInputsAll" },
        { "", {}, "" },
    };
    for (const Case& c : cases) {
        const CDeviceMultiIO module = Module(Props(c.props));
        EXPECT_EQ(RowKeys(module.BuildStateList()), c.rows) << c.props;
        EXPECT_EQ(module.GetDisplayStateId(), c.display) << c.props;
    }
    EXPECT_EQ(RowText(Module(Props(Int("NumAnalogInputs", "1"))).BuildStateList(), "analogInput1"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">Analog "
        "Input 1 "
        "(integer)</StateLabel><TriggerLabel type=\"string\">Analog Input 1</TriggerLabel><Type "
        "type=\"integer\">100</Type></Item>");

    // The module has no inputs at all, yet binaryInput32 counts as native: the test on the key
    // knows a fixed upper limit and doesn't look at the configured counts.
    const CDeviceMultiIO module = Module("");
    EXPECT_TRUE(module.IsNativeStateKey("binaryInput32"));
    EXPECT_FALSE(module.IsNativeStateKey("binaryInput33"));
    EXPECT_TRUE(module.IsNativeStateKey("sensorInputsAll"));
    // Without labels a binary input has no display text that differs from its raw one.
    EXPECT_FALSE(module.HasNativeUiStateValue("binaryInput1"));
}

TEST(MultiIODevice, ImageTypesFromTheOutputs)
{
    struct Case
    {
        std::string props;
        std::uint32_t image;
    };
    // One output that isn't zero is enough for the second image. Missing states count as off,
    // whether the number of outputs is given or not.
    const Case cases[] = {
        { Int("NumBinaryOutputs", "2") + Str("OutputBinaryStates", "0, 0"), 100 },
        { Int("NumBinaryOutputs", "2") + Str("OutputBinaryStates", "0, 1"), 101 },
        { "", 100 },
        { Int("NumBinaryOutputs", "3"), 100 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Module(Props(c.props)).GetStateImageType(), c.image) << c.props;
}

TEST(MultiIODevice, CountsAreInitialisedOnce)
{
    // Made with the constructor and not by the loader, so that its properties are still empty,
    // which InitIOCounts requires.
    CDeviceMultiIO module(kDeviceProtocol_Insteon, "I/O");
    // The arguments are analog inputs, binary inputs, sensor inputs and binary outputs, in this
    // order; three different counts and a zero make a mix-up visible in the result.
    module.InitIOCounts(1, 2, 0, 3);
    // Each value list gets as many zeros as its count, so two binary inputs give "0, 0". A count
    // of zero still writes its list, as an empty text.
    EXPECT_EQ(Text(module.GetProperties()),
        "<Properties type=\"dict\"><InputAnalogValues "
        "type=\"string\">0</InputAnalogValues><InputBinaryStates "
        "type=\"string\">0, 0</InputBinaryStates><InputSensorValues "
        "type=\"string\"></InputSensorValues><NumAnalogInputs "
        "type=\"integer\">1</NumAnalogInputs><NumBinaryInputs "
        "type=\"integer\">2</NumBinaryInputs><NumBinaryOutputs "
        "type=\"integer\">3</NumBinaryOutputs><NumSensorInputs "
        "type=\"integer\">0</NumSensorInputs><OutputBinaryStates "
        "type=\"string\">0, 0, 0</OutputBinaryStates></Properties>");

    // Kept so that the check after the refused call can prove that none of the new counts got in
    // before the error was thrown.
    const std::string before = Text(module.GetProperties());
    auto error = ErrorOf([&] { module.InitIOCounts(4, 4, 4, 4); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "object can only have its properties initialized once");
    // A second initialisation is reported to the caller alone. The index errors of the trip value
    // getters below do ask to be logged.
    EXPECT_FALSE(error->ShouldLog());
    EXPECT_EQ(Text(module.GetProperties()), before);
}

TEST(MultiIODevice, FahrenheitFlagsAndTripValues)
{
    // The sensor trip values are separated by a comma and the analog ones by a semicolon, since
    // both must be understood.
    CDeviceMultiIO module = Module(Props(Int("NumSensorInputs", "2") + Int("NumAnalogInputs", "1")
        + Str("InputTripValuesSensor1", "10, -1") + Str("InputTripValuesAnalog1", "100;200")));
    // No flags are stored yet, so setting the second one must first fill the list up with false
    // for input 1.
    module.SetConvertSensorToFahrenheit(2, true);
    EXPECT_EQ(module.GetProperties().GetValue("ConvertSensorValueToFahrenheit"), "false, true");
    module.SetConvertSensorToFahrenheit(1, true);
    EXPECT_EQ(module.GetProperties().GetValue("ConvertSensorValueToFahrenheit"), "true, true");
    {
        CLogRecorder log;
        // An input above the count is logged and not thrown, and the stored flags stay as they
        // were, without growing to a third entry.
        module.SetConvertSensorToFahrenheit(3, false);
        EXPECT_EQ(ErrorLines(log), Keys { "input sensor index out-of-range" });
        EXPECT_EQ(module.GetProperties().GetValue("ConvertSensorValueToFahrenheit"), "true, true");
    }

    EXPECT_EQ(module.GetSensorTripValuesStr(1, false), "10, -1");
    // Both trip values are converted like readings: 10 gives 18 + 32 = 50, and -1 gives -2 + 32 =
    // 30. This depends on the flag set for input 1 above.
    EXPECT_EQ(module.GetSensorTripValuesStr(1, true), "50, 30");
    EXPECT_EQ(Items(module.GetSensorTripValues(1, true)), (Keys { "50", "30" }));
    // Input 2 exists but has no trip values, which gives an empty text and no error.
    EXPECT_EQ(module.GetSensorTripValuesStr(2, true), "");
    // The text keeps its semicolon as stored, while the list form splits at it.
    EXPECT_EQ(module.GetAnalogTripValuesStr(1), "100;200");
    EXPECT_EQ(Items(module.GetAnalogTripValues(1)), (Keys { "100", "200" }));

    // One number above the count: 2 for one analog input, 3 for two sensors. These getters throw,
    // whereas reading the value of such an input logs and returns a default. Naming std::function
    // for every entry gives the list a single element type, which the loop needs.
    for (auto fn : { std::function<void()>([&] { module.GetAnalogTripValuesStr(2); }),
             std::function<void()>([&] { module.GetSensorTripValuesStr(3, false); }),
             std::function<void()>([&] { module.GetSensorTripValues(3, true); }) }) {
        auto error = ErrorOf(fn);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_TRUE(error->ShouldLog());
    }
}

// ---- sprinkler ---------------------------------------------------------------------------------------

TEST(SprinklerDevice, ZoneMasks)
{
    // A list of durations and the zone mask that must follow from it. Bit 0 stands for zone 1, so
    // the binary masks below read from right to left.
    struct Case
    {
        const char* durations;
        // True when the last zone drives the pump and is therefore kept out of the mask, whatever
        // its duration.
        bool leaveOutLast;
        std::uint16_t zones;
        std::uint32_t mask;
    };
    // A zone is off when its item is a number of zero or less, and on when the item is missing,
    // empty or no number. For "-5;2.5; 0 ," that means zone 1 off, zone 2 on, zone 3 off and zone
    // 4 on: 0b1010. With the last zone left out, one zone gives 0, and zero zones must not wrap
    // around to a last zone. With 40 zones the last one has no bit, so leaving it out clears
    // nothing and just the 0 for zone 1 shows.
    const Case cases[] = {
        { "10, 0, x", false, 4, 0b1101 }, // zone 2 is 0, zone 3 no number, zone 4 no item
        { "10, 0, x", true, 4, 0b0101 }, // the pump zone is never enabled
        { "", false, 8, 0xFF },
        { "-5;2.5; 0 ,", false, 4, 0b1010 }, // blanks around a number still make a number
        { ",,", false, 3, 0b111 }, // empty items are no numbers
        { "", true, 1, 0 },
        { "", false, 0, 0 },
        { "", true, 0, 0 },
        { "", false, 32, 0xFFFFFFFF },
        { "", true, 32, 0x7FFFFFFF },
        // Zones beyond 32 have no bit: nothing shifts by 32 or more.
        { "", false, 40, 0xFFFFFFFF },
        { "0", true, 40, 0xFFFFFFFE },
        { "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0", false, 32, 0x7FFFFFFF },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DurationListToZoneMask(c.durations, c.leaveOutLast, c.zones), c.mask)
            << c.durations << " / " << c.zones << " zones";

    struct EnabledCase
    {
        std::uint64_t mask;
        // Signed, so that a negative zone number can be tried as well.
        std::int64_t zone;
        bool enabled;
    };
    // Zone 32 is the highest one with a bit. Above it a zone counts as enabled even with a mask of
    // 0, in line with the mask having no means to disable it. Zone 0 and negative numbers are not
    // enabled even with all bits set.
    const EnabledCase enabledCases[] = {
        { 0b101, 1, true },
        { 0b101, 2, false },
        { 0x80000000, 32, true },
        { 0, 32, false },
        { 0, 33, true }, // beyond the mask's width
        { 0, 64, true },
        { 0, 65, true },
        { 0xFFFFFFFF, 0, false },
        { 0xFFFFFFFF, -1, false },
    };
    for (const EnabledCase& c : enabledCases)
        EXPECT_EQ(IsZoneEnabledInMask(c.mask, c.zone), c.enabled) << c.mask << " zone " << c.zone;
}

TEST(SprinklerDevice, ZoneCountsAndNames)
{
    struct Case
    {
        std::string inner;
        Keys names;
    };
    // For ordinary devices the type bits give the count: 4096 means four zones, 8192 eight, and
    // 12288 holds both bits. With protocol 999 it comes from NumZones, eight if that is missing,
    // and 0 is respected. Names are split at commas and semicolons and lose leading blanks; an
    // empty or missing one becomes zone plus its number, so the second item of "Front,,
    // Back;Side" reads zone2.
    const Case cases[] = {
        { Int("TypeFlags2", "0"), {} },
        { Int("TypeFlags2", "12288"), { "zone1", "zone2", "zone3", "zone4" } }, // 0x1000 wins over 0x2000
        { Int("TypeFlags2", "8192") + Props(Str("ZoneNames", "Front,,  Back;Side")),
            { "Front", "zone2", "Back", "Side", "zone5", "zone6", "zone7", "zone8" } },
        { Int("Protocol", "999") + Props(Str("ZoneNames", "A")),
            { "A", "zone2", "zone3", "zone4", "zone5", "zone6", "zone7", "zone8" } },
        { Int("Protocol", "999") + Props(Int("NumZones", "2")), { "zone1", "zone2" } },
        { Int("Protocol", "999") + Props(Int("NumZones", "0")), {} },
    };
    for (const Case& c : cases) {
        const CDeviceSprinkler sprinkler = Sprinkler(c.inner);
        EXPECT_EQ(Items(sprinkler.GetZoneNames()), c.names) << c.inner;
        EXPECT_EQ(sprinkler.GetNumZones(), c.names.size()) << c.inner;
        // The active zone has its row even when there are no zones. The other rows are keyed by
        // number, so renaming a zone doesn't change its state key.
        Keys rows { "activeZone" };
        for (std::size_t i = 1; i <= c.names.size(); ++i)
            rows.push_back("zone" + std::to_string(i));
        EXPECT_EQ(RowKeys(sprinkler.BuildStateList()), rows) << c.inner;
    }
    // Loading keeps only the sprinkler's type bits.
    EXPECT_EQ(Sprinkler(Int("TypeFlags2", "65535")).GetTypeFlags2(), 0x3018u);
}

TEST(SprinklerDevice, DisabledZonesAndActiveZoneTexts)
{
    const std::string flags = Int("TypeFlags2", "4096"); // four zones
    // The flags value 5 is 0b101: zones 1 and 3 are enabled and zone 2 is not, although zone 2 is
    // the active one. Zones 3 and 4 have no name here.
    const CDeviceSprinkler sprinkler = Sprinkler(flags + Int("ActiveSprinkler", "2")
        + Props(Str("ZoneNames", "Front, Back") + Int("ZoneEnabledFlags", "5")));
    const CXmlVector list = sprinkler.BuildStateList();
    EXPECT_EQ(RowText(list, "zone1"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">Front (on "
        "or "
        "off)</StateLabel><TriggerLabel type=\"string\">Front</TriggerLabel><Type "
        "type=\"integer\">51</Type></Item>");
    // The disabled zone keeps its row and type, but is marked as disabled and loses the "(on or
    // off)" hint in its state label.
    EXPECT_EQ(RowText(list, "zone2"),
        "<Item type=\"dict\"><Disabled type=\"bool\">true</Disabled><StateLabel "
        "type=\"string\">Back</StateLabel><TriggerLabel type=\"string\">Back</TriggerLabel><Type "
        "type=\"integer\">51</Type></Item>");
    EXPECT_EQ(RowText(list, "activeZone"),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><StateLabel type=\"string\">Active Zone "
        "Name</StateLabel><TriggerLabel type=\"string\">Active Zone Name</TriggerLabel><Type "
        "type=\"integer\">150</Type></Item>");

    struct Case
    {
        const char* key;
        const char* raw;
        const char* ui;
    };
    // The active zone is a number in raw form and a name for display. A zone reads on when its
    // number equals the active one, whether enabled or not. Zone 7 lies beyond the four zones and
    // simply reads off, while zones has no number and isn't a known key.
    const Case cases[] = {
        { "activeZone", "2", "Back" },
        { "zone2", "on", "on" },
        { "zone1", "off", "off" },
        { "zone7", "off", "off" },
        { "zones", "unknown", "unknown" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sprinkler._CalcRawStateValueStr(c.key), c.raw) << c.key;
        EXPECT_EQ(sprinkler._CalcUiStateValueStr(c.key), c.ui) << c.key;
    }
    // The image depends on whether a zone is active; the same device without one gives 400 below.
    EXPECT_EQ(sprinkler.GetStateImageType(), 401u);
    EXPECT_EQ(sprinkler.GetDisplayStateId(), "activeZone");

    // With no active zone the name is a fixed text, and a paused schedule replaces that text with
    // one of its own.
    EXPECT_EQ(Sprinkler(flags).GetActiveZoneName(), "all zones off");
    EXPECT_EQ(Sprinkler(flags).GetStateImageType(), 400u);
    EXPECT_EQ(
        Sprinkler(flags + Props(Int("PauseScheduleZoneIndex", "3"))).GetActiveZoneName(), "schedule paused");
    CLogRecorder log;
    // Zone 5 of four has no name, so a text that says so is returned and an error is logged as
    // well.
    EXPECT_EQ(Sprinkler(flags + Int("ActiveSprinkler", "5")).GetActiveZoneName(), "zone index out-of-range");
    EXPECT_EQ(ErrorLines(log), Keys { "sprinkler zone index out-of-range" });

    const CDeviceSprinkler x10 = Sprinkler(flags);
    // As with the multi-I/O module, the native keys have a fixed limit: zone32 is accepted
    // although this device has four zones.
    EXPECT_TRUE(x10.IsNativeStateKey("zone32"));
    EXPECT_FALSE(x10.IsNativeStateKey("zone33"));
    EXPECT_TRUE(x10.HasNativeUiStateValue("activeZone"));
    EXPECT_FALSE(x10.HasNativeUiStateValue("zone1"));
}

TEST(SprinklerDevice, ScheduleQueriesAndDurations)
{
    struct Case
    {
        std::string props;
        bool running;
        bool paused;
        bool previous;
    };
    // The stored durations decide whether a schedule runs, and the current zone index is consulted
    // just when that key is missing. So an empty text with index 2 means not running, while index
    // 2 alone means running. A pause is a pause index other than zero, and a previous schedule
    // needs a text that isn't empty.
    const Case cases[] = {
        { "", false, false, false },
        { Str("ScheduledZoneDurations", "5, 5"), true, false, false },
        { Str("ScheduledZoneDurations", "") + Int("CurrentScheduleZoneIndex", "2"), false, false, false },
        { Int("CurrentScheduleZoneIndex", "2"), true, false, false },
        { Int("PauseScheduleZoneIndex", "1") + Str("PreviousZoneDurations", "3"), false, true, true },
        { Str("PreviousZoneDurations", ""), false, false, false },
    };
    for (const Case& c : cases) {
        const CDeviceSprinkler sprinkler = Sprinkler(Props(c.props));
        EXPECT_EQ(sprinkler.IsScheduleRunning(), c.running) << c.props;
        EXPECT_EQ(sprinkler.IsSchedulePaused(), c.paused) << c.props;
        EXPECT_EQ(sprinkler.HasPreviousSchedule(), c.previous) << c.props;
    }
    // The list is cut to the number of zones but not filled up: six values become four, two stay
    // two, and no key gives an empty list.
    EXPECT_EQ(Items(Sprinkler(Int("TypeFlags2", "4096")).GetMaxZoneDurations()), Keys {});
    EXPECT_EQ(Items(Sprinkler(Int("TypeFlags2", "4096") + Props(Str("MaxZoneDurations", "1,2,3,4,5,6")))
                        .GetMaxZoneDurations()),
        (Keys { "1", "2", "3", "4" }));
    EXPECT_EQ(Items(Sprinkler(Int("TypeFlags2", "4096") + Props(Str("MaxZoneDurations", "1,2")))
                        .GetMaxZoneDurations()),
        (Keys { "1", "2" }));

    // Both values are read from the device itself, not from its properties, and must be written
    // back in the same place.
    const CDeviceSprinkler loaded = Sprinkler(Int("SprinklerFlags", "9") + Int("ActiveSprinkler", "3"));
    EXPECT_EQ(loaded.GetSprinklerFlags(), 9u);
    EXPECT_EQ(loaded.GetActiveZone(1), 3);
    const std::string written = Text(loaded.WriteElemDict(kDeviceDictForm_Stream));
    EXPECT_NE(written.find(Int("ActiveSprinkler", "3")), std::string::npos);
    EXPECT_NE(written.find(Int("SprinklerFlags", "9")), std::string::npos);
}

TEST(SprinklerDevice, PluginMergesRecomputeTheMaskAndClearTheSchedule)
{
    // Gives all six schedule keys a value, so that the merge below has something to clear in each
    // of them.
    const std::string schedule = Str("ScheduledZoneDurations", "5, 5") + Int("CurrentScheduleZoneIndex", "1")
        + Str("PreviousZoneDurations", "1") + Int("PreviousScheduleZoneIndex", "2")
        + Int("PauseScheduleZoneIndex", "1") + Real("PauseScheduleRemainingZoneDuration", "12.5");
    CDeviceSprinkler sprinkler = LoadedPlugin<CDeviceSprinkler>(kDeviceClass_Sprinkler, Props(schedule));

    // New zone count and durations: the mask follows, the schedule is cleared.
    EXPECT_TRUE(sprinkler.ApplyPluginProps(Reported(Int("NumZones", "4") + Str("MaxZoneDurations", "10,0;x")
        + Bool("PumpControlOn", true) + Str("ZoneNames", "a,b ;c"))));
    // A reference to the live properties, not a fixed snapshot: the checks that use it must stay
    // ahead of the next merge.
    const CXmlDict& props = sprinkler.GetProperties();
    // Lists are stored again with a comma and a blank between items, whichever separator the
    // plugin used.
    EXPECT_EQ(props.GetValue("MaxZoneDurations"), "10, 0, x");
    // Leading blanks go but trailing ones stay, which is why the second name still ends in a
    // blank.
    EXPECT_EQ(props.GetValue("ZoneNames"), "a, b , c");
    // Zone 1 is on with 10, zone 2 is off with 0, and zone 3 is on because x is no number. Zone 4
    // would be on as well, but with pump control it is the pump and is left out: 0b0101, which is
    // 5.
    EXPECT_EQ(props.GetValue("ZoneEnabledFlags"), "5");
    // Clearing a schedule sets its keys to 0 or an empty text and doesn't remove them.
    EXPECT_EQ(Text(props),
        "<Properties type=\"dict\"><CurrentScheduleZoneIndex type=\"integer\">0</CurrentScheduleZoneIndex>"
        "<MaxZoneDurations type=\"string\">10, 0, x</MaxZoneDurations><NumZones "
        "type=\"integer\">4</NumZones><PauseScheduleRemainingZoneDuration "
        "type=\"real\">0</PauseScheduleRemainingZoneDuration><PauseScheduleZoneIndex "
        "type=\"integer\">0</PauseScheduleZoneIndex><PreviousScheduleZoneIndex "
        "type=\"integer\">0</PreviousScheduleZoneIndex><PreviousZoneDurations "
        "type=\"string\"></PreviousZoneDurations><PumpControlOn type=\"bool\">true</PumpControlOn>"
        "<ScheduledZoneDurations type=\"string\"></ScheduledZoneDurations><ZoneEnabledFlags "
        "type=\"integer\">5</ZoneEnabledFlags><ZoneNames type=\"string\">a, b , c</ZoneNames></Properties>");

    // Names alone are applied but not reported; schedule keys need the override.
    EXPECT_FALSE(
        sprinkler.ApplyPluginProps(Reported(Str("ZoneNames", "x") + Str("ScheduledZoneDurations", "9"))));
    // The merge above returned false and still changed the name, so the return value must not be
    // read as "nothing was changed".
    EXPECT_EQ(sprinkler.GetProperties().GetValue("ZoneNames"), "x");
    // Still the empty text from the first merge: without the override the plugin's 9 is dropped
    // without an error.
    EXPECT_EQ(sprinkler.GetProperties().GetValue("ScheduledZoneDurations"), "");

    // The override must be merged before the schedule keys that depend on it. Turning it on is a
    // reported change, but the schedule values accepted afterwards are not.
    EXPECT_TRUE(sprinkler.ApplyPluginProps(Reported(Bool("OverrideScheduleActions", true))));
    EXPECT_FALSE(sprinkler.ApplyPluginProps(
        Reported(Str("ScheduledZoneDurations", "9;8") + Int("PauseScheduleZoneIndex", "2"))));
    EXPECT_EQ(sprinkler.GetProperties().GetValue("ScheduledZoneDurations"), "9, 8");
    EXPECT_EQ(sprinkler.GetProperties().GetValue("PauseScheduleZoneIndex"), "2");
    EXPECT_EQ(sprinkler.GetProperties().GetValue("ZoneEnabledFlags"), "5"); // unchanged

    // A non-plugin sprinkler takes nothing from a plugin.
    CDeviceSprinkler x10 = Sprinkler(Int("TypeFlags2", "4096"));
    EXPECT_FALSE(x10.ApplyPluginProps(Reported(Int("NumZones", "2"))));
    // Refused as a whole: not even the reported key is stored.
    EXPECT_TRUE(x10.GetProperties().IsEmpty());
}

// ---- thermostat ----------------------------------------------------------------------------------------

TEST(ThermostatDevice, ImageTypes)
{
    // Equipment states count for the image just when this setting is present, so it is added to
    // the cases that need them.
    const std::string show = Bool("ShowCoolHeatEquipmentStateUI", true);
    struct Case
    {
        std::string props;
        std::uint32_t image;
    };
    // The mode sets the image, and running equipment overrides it if shown: mode 2 gives 501, or
    // 505 with the cooler on. The heater doesn't count in mode 5, which stays 501. In mode 3 with
    // both running, the cooler wins. The fan matters when the mode is 0, but not for the unknown
    // mode 7. Without support for operation modes the stored mode is ignored and the equipment
    // alone decides.
    const Case cases[] = {
        { "", 500 },
        { Int("CurrentOperationMode", "0"), 500 },
        { Int("CurrentOperationMode", "1"), 502 },
        { Int("CurrentOperationMode", "4") + show + Bool("HeaterIsOn", true), 506 },
        { Int("CurrentOperationMode", "2"), 501 },
        { Int("CurrentOperationMode", "2") + show + Bool("CoolerIsOn", true), 505 },
        { Int("CurrentOperationMode", "2") + Bool("CoolerIsOn", true), 501 }, // not shown: not counted
        { Int("CurrentOperationMode", "5") + show + Bool("HeaterIsOn", true), 501 },
        { Int("CurrentOperationMode", "3"), 503 },
        { Int("CurrentOperationMode", "6") + show + Bool("HeaterIsOn", true), 506 },
        { Int("CurrentOperationMode", "3") + show + Bool("HeaterIsOn", true) + Bool("CoolerIsOn", true),
            505 },
        { Int("CurrentOperationMode", "0") + Int("CurrentFanMode", "1"), 504 },
        { Int("CurrentOperationMode", "7") + Int("CurrentFanMode", "1"), 500 },
        { Int("CurrentOperationMode", "0") + show + Bool("FanIsOn", true), 504 },
        { Int("CurrentFanMode", "1") + Bool("SupportsHvacFanMode", false), 500 },
        { Bool("SupportsHvacOperationMode", false) + Int("CurrentOperationMode", "1"), 500 },
        { Bool("SupportsHvacOperationMode", false) + show + Bool("CoolerIsOn", true), 505 },
        { Bool("SupportsHvacOperationMode", false) + show + Bool("HeaterIsOn", true), 506 },
        { Bool("SupportsHvacOperationMode", false) + show + Bool("FanIsOn", true), 504 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Thermostat(Props(c.props)).GetStateImageType(), c.image) << c.props;
}

TEST(ThermostatDevice, StateListFollowsTheCapabilities)
{
    // Both lists begin with the empty separator key, so they can be appended behind any other
    // group.
    const Keys modes { "", "hvacOperationMode", "hvacOperationModeIsOff", "hvacOperationModeIsHeat",
        "hvacOperationModeIsCool", "hvacOperationModeIsAuto", "hvacOperationModeIsProgramHeat",
        "hvacOperationModeIsProgramCool", "hvacOperationModeIsProgramAuto" };
    const Keys fan { "", "hvacFanMode", "hvacFanModeIsAuto", "hvacFanModeIsAlwaysOn" };
    // Appends the parts in the order given, so that a case can name its groups instead of
    // repeating the long mode list.
    auto join = [](std::initializer_list<Keys> parts) {
        Keys all;
        for (const Keys& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case
    {
        std::string props;
        Keys rows;
    };
    // Without properties a thermostat has one temperature input, no humidity input, both setpoints
    // and both kinds of mode. With zero temperature inputs the All row stays, while the humidity
    // group disappears altogether. The equipment rows come last and need the show setting.
    const Case cases[] = {
        { "",
            join({ { "temperatureInputsAll", "temperatureInput1", "", "setpointHeat", "setpointCool" }, modes,
                fan }) },
        { Int("NumTemperatureInputs", "0") + Bool("SupportsHvacOperationMode", false)
                + Bool("SupportsHvacFanMode", false) + Bool("SupportsHeatSetpoint", false),
            { "temperatureInputsAll", "", "setpointCool" } },
        { Int("NumTemperatureInputs", "2") + Int("NumHumidityInputs", "1")
                + Bool("SupportsHvacOperationMode", false) + Bool("SupportsHvacFanMode", false)
                + Bool("SupportsCoolSetpoint", false) + Bool("ShowCoolHeatEquipmentStateUI", true),
            { "temperatureInputsAll", "temperatureInput1", "temperatureInput2", "", "humidityInputsAll",
                "humidityInput1", "", "setpointHeat", "", "hvacCoolerIsOn", "hvacHeaterIsOn", "hvacFanIsOn",
                "hvacDehumidifierIsOn", "hvacHumidifierIsOn" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowKeys(Thermostat(Props(c.props)).BuildStateList()), c.rows) << c.props;

    // The humidity input and the shown equipment add the two groups that are off by default, so
    // that rows of every group can be looked up.
    const CXmlVector list
        = Thermostat(Props(Int("NumHumidityInputs", "1") + Bool("ShowCoolHeatEquipmentStateUI", true)))
              .BuildStateList();
    struct RowCase
    {
        const char* key;
        const char* type;
        const char* stateLabel;
        const char* triggerLabel;
    };
    // Rows of the true/false and on/off types carry a hint in brackets in the state label but not
    // in the trigger label. The others have none.
    const RowCase rows[] = {
        { "temperatureInputsAll", "200", "All Zone Temperatures", "Any Temperature Changed" },
        { "temperatureInput1", "100", "Zone 1 Temperature", "Zone 1 Temperature" },
        { "humidityInputsAll", "200", "All Zone Humidities", "Any Humidity Changed" },
        { "humidityInput1", "100", "Zone 1 Humidity", "Zone 1 Humidity" },
        { "setpointHeat", "100", "Heat Setpoint", "Heat Setpoint" },
        { "hvacOperationMode", "250", "Current Mode", "Operation Mode Changed" },
        { "hvacOperationModeIsProgramCool", "50", "Mode is Program Cool (true or false)",
            "Mode Changed to Program Cool" },
        { "hvacFanMode", "250", "Fan Mode", "Fan Mode Changed" },
        { "hvacFanModeIsAlwaysOn", "50", "Fan is Always On (true or false)", "Fan Changed to Always On" },
        { "hvacCoolerIsOn", "51", "A/C Equipment State (on or off)", "A/C Equipment State" },
        { "hvacHumidifierIsOn", "51", "Humidifier Equipment State (on or off)",
            "Humidifier Equipment State" },
    };
    for (const RowCase& r : rows) {
        const CXmlDict row = RowOf(list, r.key);
        EXPECT_EQ(row.GetValue("Type"), r.type) << r.key;
        EXPECT_EQ(row.GetValue("StateLabel"), r.stateLabel) << r.key;
        EXPECT_EQ(row.GetValue("TriggerLabel"), r.triggerLabel) << r.key;
    }
}

TEST(ThermostatDevice, NativeStateTexts)
{
    // The setpoints stand beside the properties and the rest inside them. Three temperatures are
    // stored for two inputs, which separates the whole text from the single values.
    const CDeviceThermostat thermostat
        = Thermostat(Real("ActiveSetpointHeat", "20.5") + Real("ActiveSetpointCool", "24")
            + Props(Int("NumTemperatureInputs", "2") + Str("InputTemperatureValues", "21.25, 19, 30")
                + Int("NumHumidityInputs", "1") + Str("InputHumidityValues", "45")
                + Int("CurrentOperationMode", "5") + Int("CurrentFanMode", "1")
                + Bool("ShowCoolHeatEquipmentStateUI", true) + Bool("HeaterIsOn", true)));
    struct Case
    {
        const char* key;
        const char* raw;
        const char* ui;
    };
    // The All key returns all three stored temperatures, not just the two that belong to inputs.
    // Mode 5 makes the program cool state true but not the plain cool one. Modes are numbers in
    // raw form and phrases for display, and a missing equipment key, like the cooler's, reads off.
    const Case cases[] = {
        { "temperatureInputsAll", "21.25, 19, 30", "21.25, 19, 30" },
        { "humidityInputsAll", "45", "45" },
        { "setpointHeat", "20.5", "20.5" },
        { "setpointCool", "24", "24" },
        { "hvacOperationMode", "5", "program cool on" },
        { "hvacOperationModeIsOff", "false", "false" },
        { "hvacOperationModeIsProgramCool", "true", "true" },
        { "hvacOperationModeIsCool", "false", "false" },
        { "hvacFanMode", "1", "always on" },
        { "hvacFanModeIsAuto", "false", "false" },
        { "hvacFanModeIsAlwaysOn", "true", "true" },
        { "hvacHeaterIsOn", "on", "on" },
        { "hvacCoolerIsOn", "off", "off" },
        { "temperatureInput1", "21.25", "21.25" },
        { "temperatureInput2", "19", "19" },
        { "humidityInput1", "45", "45" },
        { "somethingElse", "unknown", "unknown" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thermostat._CalcRawStateValueStr(c.key), c.raw) << c.key;
        EXPECT_EQ(thermostat._CalcUiStateValueStr(c.key), c.ui) << c.key;
    }
    {
        CLogRecorder log;
        // A third value of 30 is stored, but the list ends at the count of 2. This differs from
        // the analog inputs of the multi-I/O module, where surplus values can be read.
        EXPECT_EQ(thermostat._CalcRawStateValueStr("temperatureInput3"), "0");
        EXPECT_EQ(ErrorLines(log), Keys { "temperature index out-of-range" });
    }

    // An empty thermostat: modes off and auto, texts unknown.
    const CDeviceThermostat empty = Thermostat("");
    EXPECT_EQ(empty._CalcRawStateValueStr("temperatureInputsAll"), "unknown");
    EXPECT_EQ(empty._CalcRawStateValueStr("humidityInputsAll"), "unknown");
    // A mode that is missing is treated as 0, which is off for the operation and auto for the fan.
    EXPECT_EQ(empty._CalcRawStateValueStr("hvacOperationModeIsOff"), "true");
    EXPECT_EQ(empty._CalcRawStateValueStr("hvacFanModeIsAuto"), "true");
    EXPECT_EQ(empty._CalcRawStateValueStr("hvacFanModeIsAlwaysOn"), "false");
    EXPECT_EQ(empty._CalcUiStateValueStr("hvacOperationMode"), "all off");
    EXPECT_EQ(empty._CalcUiStateValueStr("hvacFanMode"), "auto on");

    // Both numbers lie outside the known modes, which must be told apart from a missing mode.
    const CDeviceThermostat odd
        = Thermostat(Props(Int("CurrentOperationMode", "9") + Int("CurrentFanMode", "2")));
    EXPECT_EQ(odd.GetOperationModeStr(), "unknown");
    EXPECT_EQ(odd.GetFanModeStr(), "unknown");
    // An unknown mode doesn't fall back to off.
    EXPECT_EQ(odd._CalcRawStateValueStr("hvacOperationModeIsOff"), "false");

    // The limit is fixed at ten inputs, regardless of the configured count; an empty thermostat
    // has one.
    EXPECT_TRUE(empty.IsNativeStateKey("temperatureInput10"));
    EXPECT_FALSE(empty.IsNativeStateKey("temperatureInput11"));
    EXPECT_TRUE(empty.IsNativeStateKey("hvacDehumidifierIsOn"));
    EXPECT_TRUE(empty.HasNativeUiStateValue("hvacFanMode"));
    // A setpoint is shown as its raw value, unlike the modes, which have a phrase for display.
    EXPECT_FALSE(empty.HasNativeUiStateValue("setpointHeat"));
    EXPECT_EQ(empty.GetDisplayStateId(), "temperatureInputsAll");
}

TEST(ThermostatDevice, InputValuesHaveExactlyTheInputCount)
{
    struct Case
    {
        std::string props;
        Keys temperatures;
        Keys humidities;
    };
    // Lists are both cut and filled up to the count, which is 1 for temperatures and 0 for
    // humidities when missing. So "18.5, 40" gives 18.5 alone, and 20 for two inputs gives 20 and
    // 0. In ",50" the empty first item keeps its place and reads 0, so 50 stays with input 2.
    const Case cases[] = {
        { Int("NumTemperatureInputs", "2") + Str("InputTemperatureValues", "20, 21, 22"), { "20", "21" },
            {} },
        { Int("NumTemperatureInputs", "2") + Str("InputTemperatureValues", "20"), { "20", "0" }, {} },
        { Str("InputTemperatureValues", "18.5, 40"), { "18.5" }, {} },
        { Int("NumTemperatureInputs", "0") + Str("InputTemperatureValues", "18.5"), {}, {} },
        { Int("NumHumidityInputs", "2") + Str("InputHumidityValues", ",50"), { "0" }, { "0", "50" } },
        { Str("InputHumidityValues", "50"), { "0" }, {} },
    };
    for (const Case& c : cases) {
        const CDeviceThermostat thermostat = Thermostat(Props(c.props));
        EXPECT_EQ(Items(thermostat.GetTemperatureValues()), c.temperatures) << c.props;
        EXPECT_EQ(Items(thermostat.GetHumidityValues()), c.humidities) << c.props;
    }
    CLogRecorder log;
    // There are no humidity inputs, so even number 1 is out of range: 0 is returned and one error
    // logged.
    EXPECT_DOUBLE_EQ(Thermostat("").GetHumidityValue(1), 0);
    EXPECT_EQ(ErrorLines(log), Keys { "humidity index out-of-range" });
    // With no inputs the humidity text is empty as well, although 50 is stored.
    EXPECT_EQ(Thermostat(Props(Str("InputHumidityValues", "50"))).GetHumidityValuesStr(), "");
}

TEST(ThermostatDevice, SetpointsAndStateValueTexts)
{
    // The stored state for the heat setpoint, 19, differs from the active setpoint, 19.5, so the
    // checks can tell which of the two a getter reads.
    CDeviceThermostat thermostat = Thermostat(Real("ActiveSetpointHeat", "19.5") + Int("TypeFlags2", "0")
        + States(Int("hvacOperationMode", "1") + Str("hvacOperationMode.ui", "heat on")
            + Int("setpointHeat", "19")));
    EXPECT_DOUBLE_EQ(thermostat.GetSetpointHeat(1), 19.5);
    // No cool setpoint was loaded, so the result is 0.
    EXPECT_DOUBLE_EQ(thermostat.GetSetpointCool(0), 0);
    const std::string written = Text(thermostat.WriteElemDict(kDeviceDictForm_Stream));
    // The missing cool setpoint is written as well, as 0, and directly before the heat one because
    // the keys are sorted.
    EXPECT_NE(written.find(Real("ActiveSetpointCool", "0") + Real("ActiveSetpointHeat", "19.5")),
        std::string::npos);
    // The display text under the ".ui" key is preferred to the raw 1; a state without such a key
    // gives its raw value.
    EXPECT_EQ(thermostat.GetStateValueStr("hvacOperationMode"), "heat on");
    EXPECT_EQ(thermostat.GetStateValueStr("setpointHeat"), "19");
    CLogRecorder log;
    // A state that isn't stored gives an empty text and one line in the log. It isn't worked out
    // from the properties, as the raw state texts are.
    EXPECT_EQ(thermostat.GetStateValueStr("hvacFanMode"), "");
    EXPECT_EQ(log.lines.size(), 1u);
    // The flags were loaded as 0, so this bit is set by the class itself.
    EXPECT_EQ(thermostat.GetTypeFlags2() & 0x8000, 0x8000u);
}

TEST(ThermostatDevice, PluginMergesClearInputValues)
{
    // Values are stored for both kinds of input, even for humidity with its count of 0, so that
    // each merge can be seen to clear one kind and leave the other alone.
    CDeviceThermostat thermostat = LoadedPlugin<CDeviceThermostat>(kDeviceClass_Thermostat,
        Props(Int("NumHumidityInputs", "0") + Str("InputTemperatureValues", "20")
            + Str("InputHumidityValues", "9"))
            + States(Str("temperatureInputsAll", "20")));
    // The count goes from 0 to 1, which empties the old humidity text and its state and turns on
    // the display of humidity.
    EXPECT_TRUE(thermostat.ApplyPluginProps(Reported(Int("NumHumidityInputs", "1"))));
    EXPECT_EQ(thermostat.GetProperties().GetValue("InputHumidityValues"), "");
    EXPECT_EQ(thermostat.GetStates().GetValue("humidityInputsAll"), "");
    EXPECT_TRUE(thermostat.GetProperties().GetBool("DisplayHumidityInRemoteUI"));
    EXPECT_EQ(thermostat.GetProperties().GetValue("InputTemperatureValues"), "20"); // untouched

    // The temperature count was missing, which means 1, so 3 is a change and clears the
    // temperatures. The fan support is merged in the same step.
    EXPECT_TRUE(thermostat.ApplyPluginProps(
        Reported(Int("NumTemperatureInputs", "3") + Bool("SupportsHvacFanMode", false))));
    EXPECT_EQ(thermostat.GetProperties().GetValue("InputTemperatureValues"), "");
    EXPECT_EQ(thermostat.GetStates().GetValue("temperatureInputsAll"), "");
    EXPECT_FALSE(thermostat.SupportsHvacFanMode());
    // Sending the same count again is no change and reports none.
    EXPECT_FALSE(thermostat.ApplyPluginProps(Reported(Int("NumTemperatureInputs", "3"))));

    EXPECT_TRUE(thermostat.ApplyPluginProps(Reported(Int("NumHumidityInputs", "0"))));
    // The default of true makes the check strict: a missing key would give true, so false proves
    // that the merge stored it.
    EXPECT_FALSE(thermostat.GetProperties().GetBool("DisplayHumidityInRemoteUI", true));
}
