// The display texts a server keeps beside a device's states, as the client
// reads them for the Status column and the detail rows.

#include "tests/fakeserver/FakeDeviceStates.h"

#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The literal is split because a hex escape takes every hex digit that follows: written in one
// piece, "\xB0F" would be read as a single escape that is too large for a char.
const std::string kDegrees = "\xC2\xB0"
                             "F";

// Puts the value in as it stands, without escaping, so callers pass plain digits. The number is
// passed as text and gets its type from the attribute.
std::string Int(const char* key, const char* value)
{
    return std::string("<") + key + " type=\"integer\">" + value + "</" + key + ">";
}

// No escaping here either: a value with "<" or "&" in it would spoil the text that Refreshed
// parses.
std::string Str(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}

// The subtype goes with the words "on" and "off" as the value, where a plain bool in these tests
// is written "true".
std::string OnOff(const char* key, bool on)
{
    return std::string("<") + key + " type=\"bool\" subtype=\"onOff\">" + (on ? "on" : "off") + "</" + key + ">";
}

// The device's dictionary after the refresh.
CXmlDict Refreshed(int classCode, const std::string& fields, const std::string& props, const std::string& states)
{
    // The fields land beside Class, at the top level of the device, while props and states each
    // get a dictionary of their own. Both dictionaries are present even when a case leaves them
    // empty.
    const std::string text = "<Device type=\"dict\">" + Int("Class", std::to_string(classCode).c_str()) + fields
        + "<Properties type=\"dict\">" + props + "</Properties><States type=\"dict\">" + states
        + "</States></Device>";
    CXmlDict device(CXmlReader::ReadContainer(CCString(text)).GetDict());
    // Works on the dictionary in place, so the companions appear among the states that were passed
    // in.
    fakeserver::RefreshStateTexts(device);
    return device;
}

} // namespace

TEST(FakeDeviceStates, CompanionsReadAsTheClientShowsThem)
{
    struct SCase
    {
        const char* what;
        // Goes into the device's Class entry; the same state key can be worded differently from
        // class to class.
        int classCode;
        std::string fields;
        std::string props;
        std::string states;
        const char* key; // the companion of this state
        std::string text; // empty: no companion
    };
    // Four values means indexes 0 to 3, with 0 standing for off.
    const std::string fourSpeeds = Int("NumDiscreteVals", "4");
    // The entries count from zone 1, so zone 1 is Front, zone 3 is Beds, and the blank between the
    // commas leaves zone 2 without a name.
    const std::string zoneNames = Str("ZoneNames", "Front, , Beds");
    const std::string sprinkler = Int("Protocol", "1") + Int("TypeFlags2", "8192");
    // The top index reads "high" whatever the count: 1 of two, 3 of four, 5 of six. An index
    // between with no word of its own is numbered from one, so 3 of six gives "level4". A pause
    // outranks "all zones off" when activeZone is 0. In the legacy row the state is on, yet the
    // text is "closed" and the "up" and "down" labels are ignored.
    const SCase cases[] = {
        { "brightness", 2, "", "", Int("brightnessLevel", "65"), "brightnessLevel", "65%" },
        { "white temperature", 2, "", "", Int("whiteTemperature", "2700"), "whiteTemperature", "2700 K" },
        { "off", 9, fourSpeeds, "", Int("speedIndex", "0"), "speedIndex", "off" },
        { "low", 9, fourSpeeds, "", Int("speedIndex", "1"), "speedIndex", "low" },
        { "medium", 9, fourSpeeds, "", Int("speedIndex", "2"), "speedIndex", "medium" },
        { "high of four", 9, fourSpeeds, "", Int("speedIndex", "3"), "speedIndex", "high" },
        { "high of two", 9, Int("NumDiscreteVals", "2"), "", Int("speedIndex", "1"), "speedIndex", "high" },
        { "unnamed speed", 9, Int("NumDiscreteVals", "6"), "", Int("speedIndex", "3"), "speedIndex", "level4" },
        { "top of six", 9, Int("NumDiscreteVals", "6"), "", Int("speedIndex", "5"), "speedIndex", "high" },
        { "zone named", 5, sprinkler, zoneNames, Int("activeZone", "3"), "activeZone", "Beds" },
        { "zone unnamed", 5, sprinkler, zoneNames, Int("activeZone", "2"), "activeZone", "zone2" },
        { "no zone", 5, sprinkler, zoneNames, Int("activeZone", "0"), "activeZone", "all zones off" },
        { "paused", 5, sprinkler, zoneNames + Int("PauseScheduleZoneIndex", "2"), Int("activeZone", "0"),
            "activeZone", "schedule paused" },
        { "temperature", 6, "", "", "<temperatureInput1 type=\"real\">71.5</temperatureInput1>",
            "temperatureInput1", "71.5 " + kDegrees },
        { "set point", 6, "", "", "<setpointCool type=\"real\">76.0</setpointCool>", "setpointCool",
            "76.0 " + kDegrees },
        { "humidity", 6, "", "", Int("humidityInput1", "45"), "humidityInput1", "45%" },
        { "mode", 6, "", "", Int("hvacOperationMode", "6"), "hvacOperationMode", "program auto on" },
        { "mode unknown", 6, "", "", Int("hvacOperationMode", "9"), "hvacOperationMode", "unknown" },
        { "fan", 6, "", "", Int("hvacFanMode", "0"), "hvacFanMode", "auto on" },
        { "input label", 4, "", Str("LabelInputBinaryOn", "open") + Str("LabelInputBinaryOff", "closed"),
            OnOff("binaryInput1", false), "binaryInput1", "closed" },
        { "legacy input", 4, "<LegacyOpenCloseInputLogic type=\"bool\">true</LegacyOpenCloseInputLogic>",
            Str("LabelInputBinaryOn", "up") + Str("LabelInputBinaryOff", "down"), OnOff("binaryInput1", true),
            "binaryInput1", "closed" },
        { "output label", 4, "", Str("LabelOutputBinaryOn", "running"), OnOff("binaryOutput2", true),
            "binaryOutput2", "running" },
        { "output without label", 4, "", "", OnOff("binaryOutput1", true), "binaryOutput1", "" },
        { "battery", 3, "", "", Int("batteryLevel", "95"), "batteryLevel", "95%" },
        { "load", 0, "", "", "<curEnergyLevel type=\"real\">412</curEnergyLevel>", "curEnergyLevel", "412 W" },
        { "total", 0, "", "", "<accumEnergyTotal type=\"real\">8.4</accumEnergyTotal>", "accumEnergyTotal",
            "8.4 kWh" },
        { "on/off reads as it is", 1, "", "", OnOff("onOffState", true), "onOffState", "" },
        { "a gone state loses its text", 2, "", "", Str("brightnessLevel.ui", "65%"), "brightnessLevel", "" },
        { "a plugin's text stays", 0, "", "",
            "<temperature type=\"real\">64.5</temperature>" + Str("temperature.ui", "64.5 " + kDegrees),
            "temperature", "64.5 " + kDegrees },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CXmlDict device = Refreshed(c.classCode, c.fields, c.props, c.states);
        const CXmlDict& states = device.Get("States").GetDict();
        // A companion sits in the same dictionary as its state, under the state's key with ".ui"
        // added.
        const CCString companion = CCString(c.key) + CCString(".ui");
        // No companion means that the key itself is missing; an empty text stored under it would
        // fail.
        if (c.text.empty())
            EXPECT_FALSE(states.HasKey(companion));
        else
            EXPECT_EQ(states.GetValue(companion).GetStdString(), c.text);
    }
}

// Index 0 is kept for level 0, so four speeds share 1 to 1000 among three indexes. Each upper
// bound is rounded up: 1000/3 gives 334 and 2000/3 gives 667. A level above 1000, such as 1200,
// stays at the top index.
TEST(FakeDeviceStates, SpeedIndexOfALevel)
{
    // Four speeds: levels 1 to 334 are low, to 667 medium, to 1000 high.
    const std::pair<std::uint64_t, std::uint16_t> cases[]
        = { { 0, 0 }, { 1, 1 }, { 334, 1 }, { 335, 2 }, { 667, 2 }, { 668, 3 }, { 1000, 3 }, { 1200, 3 } };
    for (const auto& [level, index] : cases)
        EXPECT_EQ(fakeserver::SpeedIndexOfValue(level, 4), index) << level;
    // With two speeds there is just off and on, so even level 1 gives index 1.
    EXPECT_EQ(fakeserver::SpeedIndexOfValue(1, 2), 1u);
    EXPECT_EQ(fakeserver::SpeedIndexOfValue(999, 0), 1u) << "fewer than two speeds count as two";
}
