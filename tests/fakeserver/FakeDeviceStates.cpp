/*
 * Turns raw device states into the texts shown for them, and speed levels into speed indexes. The
 * refresh works on a copy of the device's states: it drops texts whose state is gone, collects new
 * texts by state name and device class, writes them beside the states and puts the copy back. It
 * reads the current values, so it has to run after a state change, not before. The text helpers
 * hold no state of their own and report values outside their tables as unknown or leave the text
 * empty.
 */
#include "tests/fakeserver/FakeDeviceStates.h"

#include <cmath>
#include <iterator>
#include <string>

namespace fakeserver {

namespace {

const char kUiSuffix[] = ".ui";
// Split in two because a hex escape takes in as many hex digits as follow, and the F would become
// part of it.
const char kDegrees[] = " \xC2\xB0"
                        "F";

// A missing or non-dictionary entry reads as empty, so callers can go straight on to their lookups
// and defaults.
const CXmlDict& Sub(const CXmlDict& device, const char* key)
{
    const CXmlContainer& found = device.Get(key);
    return found.IsDict() ? found.GetDict() : CXmlDict::GetEmptyDict();
}

// The whole number that follows the prefix in key, or 0 when key is no such key.
unsigned NumberAfter(const std::string& key, const std::string& prefix)
{
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0)
        return 0;
    unsigned number = 0;
    for (std::size_t i = prefix.size(); i < key.size(); ++i) {
        // The limit is tested before the next digit is added, so the number cannot pass 10009 and
        // never overflows. A key such as "temperatureInput1.ui" fails at the dot and gives 0,
        // which keeps companions from getting companions of their own.
        if (key[i] < '0' || key[i] > '9' || number > 1000)
            return 0;
        number = number * 10 + static_cast<unsigned>(key[i] - '0');
    }
    return number;
}

std::string SpeedText(std::uint64_t index, std::uint16_t count)
{
    static const char* const kNamed[][4] = { { "off", "high", nullptr, nullptr },
        { "off", "low", "high", nullptr }, { "off", "low", "medium", "high" } };
    if (index == 0)
        return "off";
    // The row is chosen by the count and the column by the index: index 2 reads "high" with three
    // speeds and "medium" with four. An index at or past the count is unknown.
    if (count >= 2 && count <= 4) {
        const char* name = index < count ? kNamed[count - 2][index] : nullptr;
        return name ? name : "unknown";
    }
    // With six speeds, index 5 reads "high" and index 2 reads "level3", as the number shown is the
    // index plus one.
    if (count >= 5 && index == count - 1u)
        return "high";
    return "level" + std::to_string(index + 1);
}

std::string OperationModeText(std::uint64_t mode)
{
    static const char* const kModes[]
        = { "all off", "heat on", "cool on", "auto on", "program heat on", "program cool on", "program auto on" };
    // The mode is unsigned, so this one comparison keeps the lookup inside the table.
    return mode < std::size(kModes) ? kModes[mode] : "unknown";
}

std::uint16_t SprinklerZoneCount(const CXmlDict& device)
{
    if (device.Get("Protocol").GetLong() == 999)
        return Sub(device, "Properties").GetUShort(CCString("NumZones"), 8);
    const std::uint64_t flags = device.Get("TypeFlags2").GetULong();
    // The 0x1000 flag is tested first and wins if both are set. With neither, the device has no
    // zones and gets no zone names.
    return flags & 0x1000 ? 4 : flags & 0x2000 ? 8 : 0;
}

// The label of a multi-I/O binary state, or empty when the module names none.
std::string BinaryLabel(const CXmlDict& device, bool input, bool on)
{
    const CXmlDict& props = Sub(device, "Properties");
    const std::string key = std::string(input ? "LabelInputBinary" : "LabelOutputBinary") + (on ? "On" : "Off");
    if (!props.HasKey(CCString(key)))
        return std::string();
    // Comes after the key test, so the fixed words replace a label the module has but never supply
    // a missing one.
    if (input && device.Get("LegacyOpenCloseInputLogic").GetBool())
        return on ? "closed" : "open";
    return props.GetValue(CCString(key)).GetStdString();
}

} // namespace

std::uint16_t SpeedIndexOfValue(std::uint64_t value, std::uint16_t count)
{
    // Fewer than two speeds would make the divisor below zero or negative.
    if (count < 2)
        count = 2;
    // Must be settled first, since value - 1 would wrap around for an unsigned zero.
    if (value == 0)
        return 0;
    if (value >= 1000)
        return static_cast<std::uint16_t>(count - 1);
    // Splits 1 to 1000 into count - 1 equal bands, each holding its upper end. With three speeds a
    // band is 500 wide: 500 gives floor(499 / 500) + 1 = 1, and 501 gives floor(500 / 500) + 1 =
    // 2.
    return static_cast<std::uint16_t>(
        std::floor(static_cast<double>(value - 1) / (1000.0 / static_cast<double>(count - 1))) + 1);
}

std::vector<std::string> SprinklerZoneNames(const CXmlDict& device)
{
    std::vector<CCString> items;
    Sub(device, "Properties").GetValue(CCString("ZoneNames")).SplitList(items, true);
    std::vector<std::string> names;
    const std::uint16_t count = SprinklerZoneCount(device);
    for (std::uint16_t zone = 1; zone <= count; ++zone) {
        // Zones count from 1 and items from 0. With four zones and two names, the last two become
        // "zone3" and "zone4"; names beyond the zone count are ignored.
        std::string name = zone <= items.size() ? items[zone - 1].GetStdString() : std::string();
        names.push_back(name.empty() ? "zone" + std::to_string(zone) : name);
    }
    return names;
}

void ForgetResolvedStateImage(CXmlDict& device)
{
    // Zero is the automatic choice; with another value the resolved type stays as it is.
    if (device.Get("StateImageTypeRaw").GetULong() == 0)
        device["StateImageTypeResolved"].SetULong(1);
}

void RefreshStateTexts(CXmlDict& device)
{
    if (!device.Get("States").IsDict())
        return;
    CXmlDict states(device.Get("States").GetDict());

    // Companions of states that are gone go with them.
    std::vector<CCString> stale;
    // Stale keys are only gathered here and removed afterwards, so the dictionary does not change
    // while it is being walked.
    for (const auto& entry : states) {
        const std::string& key = entry.first.GetStdString();
        // This wraps around for keys shorter than the suffix, so the length test below must come
        // before its use. For "speedIndex.ui" it is 13 - 3 = 10, which leaves "speedIndex" as the
        // state to look for.
        const std::size_t suffix = key.size() - (sizeof kUiSuffix - 1);
        if (key.size() > sizeof kUiSuffix - 1 && key.compare(suffix, std::string::npos, kUiSuffix) == 0
            && !states.HasKey(CCString(key.substr(0, suffix))))
            stale.push_back(entry.first.Get());
    }
    for (const CCString& key : stale)
        states.Remove(key);

    // Kept apart until the loop ends, because adding entries to states would change it during the
    // walk.
    std::vector<std::pair<std::string, std::string>> texts;
    const auto value = [&states](const std::string& key) { return states.GetValue(CCString(key)).GetStdString(); };
    const std::int64_t classCode = device.Get("Class").GetLong();
    for (const auto& entry : states) {
        const std::string& key = entry.first.GetStdString();
        if (entry.second.IsDict() || entry.second.IsVector())
            continue;
        std::string text;
        // These three names are tested before the class, so they get their units on any device.
        if (key == "batteryLevel") {
            text = value(key) + "%";
        } else if (key == "curEnergyLevel") {
            text = value(key) + " W";
        } else if (key == "accumEnergyTotal") {
            text = value(key) + " kWh";
        } else if (classCode == kDimmer) {
            if (key == "whiteTemperature")
                text = value(key) + " K";
            else if (key == "brightnessLevel" || key == "redLevel" || key == "greenLevel" || key == "blueLevel"
                || key == "whiteLevel" || key == "whiteLevel2")
                text = value(key) + "%";
        } else if (classCode == kSpeedControl) {
            if (key == "speedIndex")
                text = SpeedText(entry.second.GetULong(), device.Get("NumDiscreteVals").GetUShort());
        } else if (classCode == kSprinkler) {
            if (key == "activeZone") {
                const std::int64_t zone = entry.second.GetLong();
                const std::vector<std::string> names = SprinklerZoneNames(device);
                // With four zones, 4 takes names[3] and 5 is out of range. Zero and below must be
                // caught here, before zone - 1 is used as an index.
                if (zone <= 0)
                    text = Sub(device, "Properties").GetULong(CCString("PauseScheduleZoneIndex")) != 0
                        ? "schedule paused"
                        : "all zones off";
                else
                    text = static_cast<std::size_t>(zone) <= names.size() ? names[zone - 1]
                                                                          : "zone index out-of-range";
            }
        } else if (classCode == kThermostat) {
            if (key == "setpointHeat" || key == "setpointCool" || NumberAfter(key, "temperatureInput") != 0)
                text = value(key) + kDegrees;
            else if (NumberAfter(key, "humidityInput") != 0)
                text = value(key) + "%";
            else if (key == "hvacOperationMode")
                text = OperationModeText(entry.second.GetULong());
            else if (key == "hvacFanMode")
                text = entry.second.GetULong() == 0 ? "auto on" : entry.second.GetULong() == 1 ? "always on" : "unknown";
        } else if (classCode == kMultiIO) {
            const bool input = NumberAfter(key, "binaryInput") != 0;
            if (input || NumberAfter(key, "binaryOutput") != 0)
                text = BinaryLabel(device, input, entry.second.GetBool());
        }
        // An empty text writes nothing, so a companion that is already there for such a state
        // stays as it was.
        if (!text.empty())
            texts.emplace_back(key + kUiSuffix, text);
    }
    for (const auto& [key, text] : texts)
        states[CCString(key)].SetString(CCString(text));
    // Add files the dictionary under its own name, so the copy needs this one to go back in place.
    states.SetName(CCString("States"));
    device.Add(states);
}

} // namespace fakeserver
