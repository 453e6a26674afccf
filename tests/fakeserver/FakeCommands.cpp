/*
 * Carries out the commands that act on the house and keeps the stored elements, the log and the
 * clients in step. CFakeCommands::Handle picks a branch by message name. For a device it fetches a
 * copy through the list protocol, lets CDeviceChange alter the copy, then puts it back with a
 * replace and adds a log line. Action groups, triggers and schedules run their steps through the
 * same path, calling Handle again for whole-house steps. Results for the clients collect in the
 * caller's broadcast vector in the order they happen, and a failed check is thrown as a CCError.
 */
#include "tests/fakeserver/FakeCommands.h"

#include "tests/fakeserver/FakeDeviceStates.h"
#include "tests/fakeserver/FakeSimulation.h"

#include "foundation/CCError.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

namespace fakeserver {

namespace {

// Brightness and speed are stored in tenths of a percent, so 1000 is full and 705 is 70.5 percent.
// The states and the log show whole percents.
constexpr std::uint64_t kFullTenths = 1000;

const char* const kColorLevels[] = { "redLevel", "greenLevel", "blueLevel", "whiteLevel", "whiteLevel2" };

const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

// The copy is given the key as its name even when the parent has no such dictionary, because
// commit later hands it to Add without naming a key.
CXmlDict SubDict(const CXmlDict& parent, const char* key)
{
    const CXmlContainer& found = parent.Get(key);
    CXmlDict copy(found.IsDict() ? found.GetDict() : CXmlDict(CCString(key)));
    copy.SetName(CCString(key));
    return copy;
}

std::string Quoted(const CXmlDict& elem)
{
    return "\"" + elem.GetValue(CCString("Name")).GetStdString() + "\"";
}

// A real in the short form the states and the log use: 70, 70.5.
std::string RealText(double value)
{
    return CCString(value, -1).GetStdString();
}

// Never returns, so callers use it as a guard: what follows the call can rely on the device having
// the right class.
[[noreturn]] void WrongClass(const CXmlDict& device, const std::string& what)
{
    ThrowError(kElementWrongTypeError, CCString("device " + Quoted(device) + " " + what));
}

// A device being changed by one command: a copy of the stored one, put back
// through the list protocol when the change is done.
class CDeviceChange
{
public:
    // props and states are separate copies. Edits to them do not show in device until commit adds
    // them back, so code that needs the new values must read these members.
    explicit CDeviceChange(const CXmlDict& stored)
        : device(stored)
        , props(SubDict(stored, "Properties"))
        , states(SubDict(stored, "States"))
    {
    }

    std::int64_t Class() const { return device.Get("Class").GetLong(); }

    void SetOn(bool on)
    {
        switch (Class()) {
        case kDimmer: {
            std::uint64_t level = kFullTenths;
            // A dimmer with any bit of 0x700 set comes on at its own default level, held to 1000
            // at most; other dimmers go to full.
            if (device.Get("TypeFlags2").GetULong() & 0x700)
                level = std::min(props.GetULong(CCString("DefaultOnBrightValue"), kFullTenths), kFullTenths);
            SetBrightValue(on ? level : 0);
            break;
        }
        case kSpeedControl:
            SetSpeedValue(on ? kFullTenths : 0);
            break;
        case kRelay:
        case kSensor:
            // These two classes have no level, so only the stored flag and its state change, and
            // both must change together.
            device["IsOn"].SetBool(on);
            states["onOffState"].SetBool(on, kXmlBoolOnOff);
            break;
        default:
            WrongClass(device, "cannot be turned on or off");
        }
        // Replaces the text left by SetBrightValue or SetSpeedValue, so a dimmer that comes on at
        // 600 is logged as "on" and not "on to 60".
        what = on ? "on" : "off";
    }
    bool IsOn() const { return device.Get("IsOn").GetBool(); }

    void SetBrightValue(std::uint64_t tenths)
    {
        if (Class() != kDimmer)
            WrongClass(device, "has no brightness");
        device["BrightValue"].SetULong(tenths);
        device["IsOn"].SetBool(tenths > 0);
        states["onOffState"].SetBool(tenths > 0, kXmlBoolOnOff);
        // Adding 5 before the division rounds to the nearest percent: 705 gives 71, 704 gives 70.
        // On or off is decided from the unrounded tenths.
        states["brightnessLevel"].SetULong((tenths + 5) / 10);
        what = tenths == 0 ? "off" : tenths >= kFullTenths ? "on" : "on to " + std::to_string((tenths + 5) / 10);
    }
    // Brightness in percent, moved by delta and kept within 0 to 100.
    void MoveBrightness(std::int64_t delta)
    {
        if (Class() != kDimmer)
            WrongClass(device, "has no brightness");
        // The current level is rounded to whole percents before the move, so 705 raised by 10
        // becomes 71 + 10 = 81, stored as 810. The sum is signed, so dimming 5 by 20 gives -15 and
        // is held at 0 instead of wrapping round.
        const std::int64_t now = static_cast<std::int64_t>((device.Get("BrightValue").GetULong() + 5) / 10);
        SetBrightValue(static_cast<std::uint64_t>(std::clamp<std::int64_t>(now + delta, 0, 100)) * 10);
    }

    void SetSpeedValue(std::uint64_t tenths)
    {
        if (Class() != kSpeedControl)
            WrongClass(device, "has no speed");
        const std::uint16_t count = device.Get("NumDiscreteVals").GetUShort();
        device["SpeedValue"].SetULong(tenths);
        device["IsOn"].SetBool(tenths > 0);
        states["onOffState"].SetBool(tenths > 0, kXmlBoolOnOff);
        states["speedLevel"].SetULong((tenths + 5) / 10);
        // The index is worked out from the value and the device's number of speeds, so level and
        // index agree whether the command gave the one or the other.
        states["speedIndex"].SetULong(SpeedIndexOfValue(tenths, count));
        what = tenths == 0 ? "off" : "on to speed " + std::to_string((tenths + 5) / 10);
    }

    void SetOperationMode(std::uint64_t action)
    {
        if (Class() != kThermostat)
            WrongClass(device, "is no thermostat");
        // Actions 0 to 6 are operating modes and index kModes; 7 and 8 are fan modes. The check
        // comes before the first write, so a bad number changes nothing.
        if (action > 8)
            ThrowError(kInvalidParameterError, CCString("unknown thermostat mode ") + CCString(action));
        static const char* const kModes[]
            = { "Off", "Heat", "Cool", "Auto", "ProgramHeat", "ProgramCool", "ProgramAuto" };
        if (action <= 6) {
            props["CurrentOperationMode"].SetULong(action);
            states["hvacOperationMode"].SetULong(action);
            // Action 3 sets hvacOperationModeIsAuto and clears its siblings. Flags the device does
            // not have are left out, not created.
            for (std::uint64_t mode = 0; mode < std::size(kModes); ++mode) {
                const CCString key = CCString("hvacOperationModeIs") + CCString(kModes[mode]);
                if (states.HasKey(key))
                    states[key].SetBool(mode == action);
            }
            what = std::string("mode ") + kModes[action];
        } else {
            // Action 7 becomes fan mode 0, automatic, and 8 becomes 1, always on. The operating
            // mode stays as it is.
            const std::uint64_t fan = action - 7;
            props["CurrentFanMode"].SetULong(fan);
            states["hvacFanMode"].SetULong(fan);
            if (states.HasKey("hvacFanModeIsAuto"))
                states["hvacFanModeIsAuto"].SetBool(fan == 0);
            if (states.HasKey("hvacFanModeIsAlwaysOn"))
                states["hvacFanModeIsAlwaysOn"].SetBool(fan == 1);
            what = fan == 0 ? "fan auto" : "fan always on";
        }
    }
    // type "Heat" or "Cool"; the new value, or the old one plus the value.
    void SetSetpoint(const std::string& type, double value, bool delta)
    {
        if (Class() != kThermostat)
            WrongClass(device, "is no thermostat");
        if (type != "Heat" && type != "Cool")
            ThrowError(kInvalidParameterError, CCString("unknown set point type ") + CCString(type));
        // The type becomes part of the key names, so it has to be checked first; otherwise an
        // unknown word would create new fields. With delta, a stored 70.5 and a value of 2 give
        // 72.5, and that sum is what the log shows.
        const CCString field = CCString("ActiveSetpoint") + CCString(type);
        if (delta)
            value += device.Get(field).GetDouble();
        device[field].SetDouble(value, -1);
        states[CCString("setpoint") + CCString(type)].SetDouble(value, 1);
        what = (type == "Heat" ? "heat set point to " : "cool set point to ") + RealText(value);
    }

    void SetActiveZone(std::int64_t zone)
    {
        if (Class() != kSprinkler)
            WrongClass(device, "is no sprinkler");
        // Zones count from 1 and 0 means none, so a device with four zone names accepts 0 to 4.
        const std::int64_t count = static_cast<std::int64_t>(SprinklerZoneNames(device).size());
        if (zone < 0 || zone > count)
            ThrowError(kInvalidParameterError, CCString("no sprinkler zone ") + CCString(static_cast<long>(zone)));
        device["ActiveSprinkler"].SetLong(zone);
        states["activeZone"].SetLong(zone);
        // At most one zone runs at a time: the loop switches the others off as it switches the
        // chosen one on, and zone 0 switches them all off.
        for (std::int64_t n = 1; n <= count; ++n) {
            const CCString key = CCString("zone") + CCString(static_cast<long>(n));
            if (states.HasKey(key))
                states[key].SetBool(n == zone, kXmlBoolOnOff);
        }
        what = zone == 0 ? "all zones off" : "zone " + std::to_string(zone) + " on";
    }
    std::int64_t ActiveZone() const { return device.Get("ActiveSprinkler").GetLong(); }

    void SetOutput(std::uint64_t output, bool on)
    {
        if (Class() != kMultiIO)
            WrongClass(device, "has no outputs");
        const std::uint64_t count = props.GetULong(CCString("NumBinaryOutputs"));
        if (output < 1 || output > count)
            ThrowError(kInvalidParameterError, CCString("no binary output ") + CCString(output));
        std::vector<CCString> items;
        props.GetValue(CCString("OutputBinaryStates")).SplitList(items, true);
        // The stored list may be shorter or longer than the number of outputs. Resizing makes
        // output - 1 a valid index and fills gaps with "false": with four outputs and a list of
        // one "true", switching output 3 on gives "true, false, true, false".
        items.resize(count, CCString("false"));
        items[output - 1] = CCString(on ? "true" : "false");
        std::string text;
        for (const CCString& item : items)
            text += (text.empty() ? "" : ", ") + item.GetStdString();
        props["OutputBinaryStates"].SetString(CCString(text));
        states[CCString("binaryOutput") + CCString(output)].SetBool(on, kXmlBoolOnOff);
        what = "output " + std::to_string(output) + (on ? " on" : " off");
    }

    // These are public because ApplyDeviceCommand edits them directly for commands too small for a
    // method. Nothing reaches the database until commit runs.
    CXmlDict device;
    CXmlDict props;
    CXmlDict states;
    std::string what; // for the log; empty: nothing to log
};

// The log type of a command sent to a device of a protocol.
void LogTypeOf(std::int64_t protocol, int& type, const char*& name, const char*& colour)
{
    type = protocol == 1 ? 11 : protocol == 0 ? 10 : 21;
    name = protocol == 1 ? "Sent INSTEON" : protocol == 0 ? "Sent X10" : "Updated";
    colour = protocol == 1 || protocol == 0 ? "00 00 C0" : "40 40 40";
}

// Whether the whole-house selection covers the device.
bool Selected(const CXmlDict& device, std::uint64_t selection)
{
    const std::int64_t protocol = device.Get("Protocol").GetLong();
    // 1000 covers both protocols, 1001 only protocol 1 and 254 only protocol 0. A smaller number
    // is matched against bits 4 to 7 of a protocol 0 address, so selection 6 covers address 0x63.
    // Since those bits give at most 15, numbers from 16 up to 253 match no device.
    switch (selection) {
    case 1000:
        return protocol == 0 || protocol == 1;
    case 1001:
        return protocol == 1;
    case 254:
        return protocol == 0;
    default:
        return selection < 256 && protocol == 0 && (device.Get("Address").GetULong() >> 4 & 0xF) == selection;
    }
}

// One row stands for a pair of messages: the prefix is joined to each of kEventWords, as in
// "EnableOrvaneTrigger". The key is the event's field and value what the message sets it to.
struct SEventFlag
{
    const char* prefix;
    const char* key;
    bool value;
};

const SEventFlag kEventFlags[] = { { "EnableOrvane", "Enabled", true }, { "DisableOrvane", "Enabled", false },
    { "EnableUpload", "UploadToInterface", true }, { "DisableUpload", "UploadToInterface", false },
    { "EnableStealth", "Stealth", true }, { "DisableStealth", "Stealth", false } };

// These words serve twice, as the end of the message name and as the list word for get and
// replace, so they must match the list protocol's names.
const char* const kEventWords[] = { "Trigger", "TDTrigger" };

// A name added here also needs a branch in ApplyDeviceCommand. Without one the device would still
// be stamped and replaced, but with nothing changed and nothing logged.
const char* const kDeviceCommands[] = { "TurnOn", "TurnOff", "ToggleOnOff", "SetBrightness", "Brighten", "Dim",
    "SetColorLevels", "SetSpeedLevel", "SetSpeedIndex", "HVACModeSet", "HVACSetpointSet", "HVACSetpointDelta",
    "SprinklerManualOn", "SprinklerStopAll", "SprinklerNextZone", "SprinklerPrevZone", "SprinklerPauseSchedule",
    "SprinklerResumeSchedule", "SprinklerRunPrevious", "IOOutputSetVal", "IOAllOutputsOff", "EnableDeviceComm",
    "DisableDeviceComm", "EnergyResetTotals", "SendStatusRequest", "EnergyUpdateRequest" };

const char* const kWholeHouseCommands[] = { "AllOff", "AllLightsOn", "AllLightsOff" };

const char* const kExecuteCommands[] = { "ExecuteActionGroup", "ExecuteEventTrigger", "ExecuteEventSchedule" };

// Accepted without any effect. Left out of this table, these names would run into the error at the
// end of Handle.
const char* const kQuietCommands[] = { "ClientConnectComplete", "ShowLogFolder", "ShowScriptsFolder",
    "CancelBusyActivity", "PreviewControlPageElemChange" };

// Taking the array by reference keeps its length, so the tables above can grow without a separate
// count.
template <std::size_t N> bool IsIn(const char* const (&names)[N], const std::string& name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Applies one device command to the change.
void ApplyDeviceCommand(const std::string& name, const CXmlDict& request, CDeviceChange& change)
{
    CXmlDict& device = change.device;
    if (name == "TurnOn" || name == "TurnOff") {
        change.SetOn(name == "TurnOn");
    } else if (name == "ToggleOnOff") {
        change.SetOn(!change.IsOn());
    } else if (name == "SetBrightness") {
        // The percentage is capped before it is scaled, so an amount of 250 is stored as 1000.
        change.SetBrightValue(std::min<std::uint64_t>(request.GetULong(CCString("Amount")), 100) * 10);
    } else if (name == "Brighten" || name == "Dim") {
        const std::int64_t amount = request.Get("Amount").GetLong();
        change.MoveBrightness(name == "Brighten" ? amount : -amount);
    } else if (name == "SetColorLevels") {
        if (change.Class() != kDimmer || !change.props.GetBool(CCString("SupportsColor")))
            WrongClass(device, "has no colour");
        // Only the levels present in the request are written, so a request with just redLevel
        // keeps the other colours.
        for (const char* key : kColorLevels)
            if (request.HasKey(key))
                change.states[key].SetDouble(request.Get(key).GetDouble(), -1);
        if (request.HasKey("whiteTemperature"))
            change.states["whiteTemperature"].SetULong(request.Get("whiteTemperature").GetULong());
        change.what = "colour levels set";
    } else if (name == "SetSpeedLevel") {
        change.SetSpeedValue(std::min<std::uint64_t>(request.GetULong(CCString("Value")), 100) * 10);
    } else if (name == "SetSpeedIndex") {
        if (change.Class() != kSpeedControl)
            WrongClass(device, "has no speed");
        // At least two speeds are assumed, which keeps the division by count - 1 from dividing by
        // zero. With four speeds, index 2 gives 2 * 1000 / 3 = 666, and index 7 is held to 3 and
        // gives 1000.
        const std::uint64_t count = std::max<std::uint64_t>(device.Get("NumDiscreteVals").GetUShort(), 2);
        const std::uint64_t index = std::min(request.GetULong(CCString("Value")), count - 1);
        change.SetSpeedValue(index * kFullTenths / (count - 1));
    } else if (name == "HVACModeSet") {
        change.SetOperationMode(request.GetULong(CCString("Action")));
    } else if (name == "HVACSetpointSet" || name == "HVACSetpointDelta") {
        const bool delta = name == "HVACSetpointDelta";
        change.SetSetpoint(request.GetValue(CCString("Type")).GetStdString(),
            request.Get(delta ? "Delta" : "Value").GetDouble(), delta);
    } else if (name.compare(0, 9, "Sprinkler") == 0) {
        if (change.Class() != kSprinkler)
            WrongClass(device, "is no sprinkler");
        const std::int64_t active = change.ActiveZone();
        const std::int64_t count = static_cast<std::int64_t>(SprinklerZoneNames(device).size());
        // The paused zone must be read before the key is removed, since resuming needs it. The
        // removal applies to all sprinkler commands, so starting or stopping a zone by hand also
        // ends a pause.
        const std::uint64_t paused = change.props.GetULong(CCString("PauseScheduleZoneIndex"));
        change.props.Remove("PauseScheduleZoneIndex");
        if (name == "SprinklerManualOn") {
            const std::int64_t zone = static_cast<std::int64_t>(request.GetULong(CCString("ZoneIndex")));
            // SetActiveZone would take 0 as "all off", so a start command has to refuse it here.
            if (zone < 1)
                ThrowError(kInvalidParameterError, CCString("no sprinkler zone ") + CCString(static_cast<long>(zone)));
            change.SetActiveZone(zone);
        } else if (name == "SprinklerStopAll") {
            change.SetActiveZone(0);
        } else if (name == "SprinklerNextZone") {
            // Past the last zone the sprinkler stops: with four zones, 2 leads to 3 and 4 leads to
            // 0. With no zone running it stays off.
            change.SetActiveZone(active <= 0 ? 0 : active >= count ? 0 : active + 1);
        } else if (name == "SprinklerPrevZone") {
            // Zone 1 has nothing before it and keeps running; a sprinkler that is off stays off.
            change.SetActiveZone(active <= 1 ? active : active - 1);
        } else if (name == "SprinklerPauseSchedule") {
            // The zone is remembered only if one is running, so pausing an idle sprinkler leaves
            // nothing to resume. The text is set after SetActiveZone, which would otherwise log
            // "all zones off".
            if (active > 0)
                change.props["PauseScheduleZoneIndex"].SetULong(static_cast<std::uint64_t>(active));
            change.SetActiveZone(0);
            change.what = "schedule paused";
        } else if (name == "SprinklerResumeSchedule") {
            // Without a remembered zone the current one is kept. The limit matters when the device
            // now has fewer zones than when it was paused: zone 6 of a device cut to four resumes
            // as 4.
            change.SetActiveZone(
                paused == 0 ? active : static_cast<std::int64_t>(std::min<std::uint64_t>(paused, count)));
        } else if (name == "SprinklerRunPrevious") {
            change.SetActiveZone(count > 0 ? 1 : 0);
        }
    } else if (name == "IOOutputSetVal") {
        change.SetOutput(request.GetULong(CCString("OutputIndex")), request.GetULong(CCString("OutputVal")) != 0);
    } else if (name == "IOAllOutputsOff") {
        // SetOutput checks the class too, but it is never called when the output count is 0, so
        // the check is needed here as well.
        if (change.Class() != kMultiIO)
            WrongClass(device, "has no outputs");
        for (std::uint64_t n = 1; n <= change.props.GetULong(CCString("NumBinaryOutputs")); ++n)
            change.SetOutput(n, false);
        // Each SetOutput leaves its own text; this one replaces the last of them, so the log gets
        // a single line.
        change.what = "all outputs off";
    } else if (name == "EnableDeviceComm" || name == "DisableDeviceComm") {
        // Enabled is expressed by the absence of the keys, so enabling removes them and disabling
        // writes false. The change text stays empty and nothing is logged.
        for (const char* key : { "EnableRX", "EnableTX" }) {
            if (name == "EnableDeviceComm")
                device.Remove(key);
            else
                device[key].SetBool(false);
        }
    } else if (name == "EnergyResetTotals") {
        if (!change.props.GetBool(CCString("SupportsEnergyMeter")))
            WrongClass(device, "has no energy meter");
        change.states["accumEnergyTotal"].SetDouble(0, -1);
        // The total and the time it counts from are reset together, so the total always belongs to
        // the period since the base time.
        change.props["AccumEnergyBaseTime"].SetULong(CFakeSimulation::Now());
        change.what = "energy totals reset";
    }
}

} // namespace

// Builds one log line, stamped with the simulation's clock. Only type 1, the error type, colours
// the message itself like its type.
CXmlDict MakeLogEntry(int type, const char* typeName, const char* colour, const std::string& message)
{
    CXmlDict entry(CCString("Data"));
    entry["ShowTimeStamp"].SetBool(true);
    entry["TimeCount"].SetULong(CFakeSimulation::Now());
    entry["TimeMillisecs"].SetULong(0);
    entry["Type"].SetLong(type);
    entry["TypeStr"].SetString(CCString(typeName));
    entry["TypeColor"].SetString(CCString(colour));
    entry["Message"].SetString(CCString(message));
    entry["MessageColor"].SetString(type == 1 ? CCString(colour) : CCString("00 00 00"));
    return entry;
}

CXmlDict MakeErrorLogEntry(const std::string& message)
{
    return MakeLogEntry(1, "Error", "D9 00 0D", message);
}

// Collects the names from the same tables that Handle searches, so a new table entry appears here
// by itself. The two names pushed singly have their own branches in Handle and must be kept in
// step by hand. The event flags add twelve names, six prefixes with two words each.
std::vector<std::string> CFakeCommands::GetMessageNames()
{
    std::vector<std::string> names(std::begin(kDeviceCommands), std::end(kDeviceCommands));
    names.insert(names.end(), std::begin(kWholeHouseCommands), std::end(kWholeHouseCommands));
    names.insert(names.end(), std::begin(kExecuteCommands), std::end(kExecuteCommands));
    names.insert(names.end(), std::begin(kQuietCommands), std::end(kQuietCommands));
    names.push_back("UpdatePluginEnableStates");
    names.push_back("EnableDisableInterface");
    for (const SEventFlag& flag : kEventFlags)
        for (const char* word : kEventWords)
            names.push_back(std::string(flag.prefix) + word);
    return names;
}

void CFakeCommands::Handle(
    const std::string& name, const CXmlContainer& data, std::vector<CFakeBroadcast>& broadcasts)
{
    CFakeListProtocol lists(mDatabase);
    const CXmlDict& request = DictOf(data);
    // Returns a copy, because the protocol's answer is a temporary. Broadcasts from a mere lookup
    // would go to the local vector and be dropped.
    const auto get = [&lists](const std::string& listWord, const CXmlDict& ref) {
        std::vector<CFakeBroadcast> none;
        return CXmlDict(lists.Handle("Get" + listWord, CXmlContainer(ref), none).GetDict());
    };
    // The element travels under its own name beside its ID, and the broadcasts of the replace go
    // to the caller's vector.
    const auto replace = [&](const std::string& listWord, const CXmlDict& elem) {
        CXmlDict payload(CCString("Data"));
        payload["ID"].SetULong(elem.Get("ID").GetULong());
        payload["SelectElem"].SetBool(false);
        payload.Add(elem);
        lists.Handle("Replace" + listWord, CXmlContainer(payload), broadcasts);
    };
    const auto log = [&broadcasts](const CXmlDict& entry) { broadcasts.push_back({ "LogStream", CXmlContainer(entry) }); };
    // The change put back, stamped and logged.
    const auto commit = [&](CDeviceChange& change, bool quiet) {
        // An empty dictionary is written back only if the device had one before. That way a device
        // whose last property was removed loses it, while a device without properties does not
        // gain an empty entry.
        if (!change.props.IsEmpty() || change.device.HasKey("Properties"))
            change.device.Add(change.props);
        if (!change.states.IsEmpty() || change.device.HasKey("States"))
            change.device.Add(change.states);
        // Both helpers are given only the device, so the changed states must already be merged
        // into it.
        RefreshStateTexts(change.device);
        ForgetResolvedStateImage(change.device);
        const std::uint64_t now = CFakeSimulation::Now();
        change.device["LastChanged"].SetULong(now);
        change.device["LastStateChanged"].SetULong(now);
        // The replace comes before the log entry, so its broadcasts go out ahead of the line that
        // tells of the change. Quiet suppresses only the log line.
        replace("Device", change.device);
        if (quiet || change.what.empty())
            return;
        int type;
        const char* typeName;
        const char* colour;
        LogTypeOf(change.device.Get("Protocol").GetLong(), type, typeName, colour);
        log(MakeLogEntry(type, typeName, colour, Quoted(change.device) + " " + change.what));
    };

    if (IsIn(kDeviceCommands, name)) {
        // The lookup also runs for the two requests that change nothing, so an error it raises
        // reaches the caller for them too.
        const CXmlDict stored = get("Device", request);
        if (name == "SendStatusRequest" || name == "EnergyUpdateRequest")
            return;
        CDeviceChange change(stored);
        // An error thrown here skips commit. Since only the copy was touched, the stored device
        // keeps its old values.
        ApplyDeviceCommand(name, request, change);
        commit(change, request.GetBool(CCString("SuppressLogging")));
        return;
    }

    if (IsIn(kWholeHouseCommands, name)) {
        const std::string text = data.GetValue().GetStdString();
        char* end = nullptr;
        const std::uint64_t selection = std::strtoull(text.c_str(), &end, 10);
        // The whole text must be a number: "12x" stops at the x and is refused. Empty text needs
        // its own test, because there the end pointer already stands on the terminator.
        if (text.empty() || end == nullptr || *end != '\0')
            ThrowError(kInvalidParameterError, CCString("no device selection: ") + CCString(text));
        // A copy: each replace changes the list.
        const CXmlVector devices(mDatabase.GetList("Device"));
        for (const CXmlContainer& each : devices) {
            const CXmlDict& stored = DictOf(each);
            const std::int64_t classCode = stored.Get("Class").GetLong();
            const bool light = classCode == kDimmer;
            const bool onOff = light || classCode == kRelay || classCode == kSpeedControl;
            // "AllOff" reaches dimmers, relays and speed controls, while the two light commands
            // reach dimmers only. Sensors are never switched.
            if (!Selected(stored, selection) || !(name == "AllOff" ? onOff : light))
                continue;
            CDeviceChange change(stored);
            if (name == "AllLightsOn") {
                // Devices already in the wanted condition are skipped, so they cause no replace
                // and no log line. A dimmer at 600 counts as not yet on and goes to full, whatever
                // its default level is.
                if (stored.Get("BrightValue").GetULong() == kFullTenths)
                    continue;
                change.SetBrightValue(kFullTenths);
            } else {
                if (!change.IsOn())
                    continue;
                change.SetOn(false);
            }
            commit(change, false);
        }
        return;
    }

    for (const SEventFlag& flag : kEventFlags) {
        for (const char* word : kEventWords) {
            if (name != std::string(flag.prefix) + word)
                continue;
            CXmlDict event = get(word, request);
            // Stealth is switched off by removing the key, whereas the other two flags are stored
            // as an explicit false.
            if (flag.value || std::string(flag.key) != "Stealth")
                event[flag.key].SetBool(flag.value);
            else
                event.Remove(flag.key);
            replace(word, event);
            return;
        }
    }

    if (IsIn(kExecuteCommands, name)) {
        struct SKind
        {
            const char* command;
            const char* listWord;
            int logType;
            const char* logName;
            const char* colour;
        };
        static const SKind kKinds[] = { { "ExecuteActionGroup", "ActionGroup", 19, "Action Group", "00 60 60" },
            { "ExecuteEventTrigger", "Trigger", 17, "Trigger", "80 00 80" },
            { "ExecuteEventSchedule", "TDTrigger", 18, "Schedule", "00 60 00" } };
        // The result is used without a check because the name is known to be in kExecuteCommands.
        // A name added to that table must therefore get a row here too.
        const SKind& kind = *std::find_if(
            std::begin(kKinds), std::end(kKinds), [&name](const SKind& k) { return name == k.command; });
        const CXmlDict elem = get(kind.listWord, request);
        // Logged before the steps run, so the entry stands above the lines its steps produce.
        log(MakeLogEntry(kind.logType, kind.logName, kind.colour, elem.GetValue(CCString("Name")).GetStdString()));
        // An action group holds its steps itself; a trigger or schedule holds them in the group
        // nested inside it. The reference points into elem, which must outlive the loop.
        const CXmlDict& group = name == "ExecuteActionGroup" ? elem : DictOf(elem.Get("ActionGroup"));
        const CXmlContainer& steps = group.Get("ActionSteps");
        if (!steps.IsVector())
            return;
        for (const CXmlContainer& each : steps.GetVector()) {
            const CXmlDict& step = DictOf(each);
            // Each step has its own try block, so a step that fails, say on a device of the wrong
            // class, becomes an error line in the log and the next step still runs.
            try {
                const std::int64_t stepClass = step.Get("Class").GetLong();
                if (stepClass != 1 && stepClass != 3)
                    continue;
                if (stepClass == 1) {
                    static const std::map<std::uint64_t, const char*> kWholeHouse
                        = { { 0, "AllOff" }, { 1, "AllLightsOn" }, { 2, "AllLightsOff" } };
                    const std::uint64_t action = step.Get("DeviceAction").GetULong();
                    // Actions 0 to 2 are whole-house commands and go back through Handle, which
                    // expects the selection as text. A step without a house code uses 1000, both
                    // protocols.
                    if (const auto whole = kWholeHouse.find(action); whole != kWholeHouse.end()) {
                        Handle(whole->second,
                            CXmlContainer(kXmlString, "Data",
                                CCString(static_cast<unsigned long>(
                                    step.HasKey("DeviceActionHouseCode") ? step.Get("DeviceActionHouseCode").GetULong()
                                                                         : 1000))),
                            broadcasts);
                        continue;
                    }
                    if (action < 4 || action > 9)
                        continue;
                    CXmlDict ref(CCString("Data"));
                    ref["ID"].SetULong(step.Get("DeviceID").GetULong());
                    CDeviceChange change(get("Device", ref));
                    const std::int64_t value = step.Get("DeviceActionValue").GetLong();
                    switch (action) {
                    case 4:
                    case 5:
                        change.SetOn(action == 4);
                        break;
                    case 6:
                        change.SetOn(!change.IsOn());
                        break;
                    case 7:
                        // The step's value is already in tenths, unlike the amount in a
                        // "SetBrightness" request, so it is limited but not scaled.
                        change.SetBrightValue(static_cast<std::uint64_t>(std::clamp<std::int64_t>(value, 0, 1000)));
                        break;
                    default:
                        // MoveBrightness wants percents, so tenths are divided by 10: a value of
                        // 250 raises by 25 with action 8 and lowers by 25 with action 9.
                        change.MoveBrightness((action == 8 ? value : -value) / 10);
                        break;
                    }
                    commit(change, false);
                } else {
                    const std::uint64_t action = step.Get("HVACAction").GetULong();
                    const double value = step.Get("HVACActionValue").GetDouble();
                    if (action > 5 && action != 100 && action != 101)
                        continue;
                    CXmlDict ref(CCString("Data"));
                    ref["ID"].SetULong(step.Get("DeviceID").GetULong());
                    CDeviceChange change(get("Device", ref));
                    if (action == 100 || action == 101) {
                        const std::uint64_t mode = step.Get("HVACActionMode").GetULong();
                        // 101 gives a fan mode, shifted by 7 into the numbering of
                        // SetOperationMode: mode 1 becomes action 8.
                        change.SetOperationMode(action == 100 ? mode : 7 + mode);
                    } else {
                        // Even actions are for heat and odd ones for cool; 0 and 1 set the value,
                        // 2 and 3 raise by it, 4 and 5 lower by it. Action 5 with a value of 2
                        // moves the cool set point by -2.
                        change.SetSetpoint(action % 2 == 0 ? "Heat" : "Cool", action >= 4 ? -value : value, action >= 2);
                    }
                    commit(change, false);
                }
            } catch (const CCError& error) {
                log(MakeErrorLogEntry(std::string(kind.logName) + " " + Quoted(elem) + ": "
                    + error.GetMessage().GetStdString()));
            }
        }
        return;
    }

    if (name == "UpdatePluginEnableStates") {
        // The server has no plugin processes to start or stop; the status it
        // reports follows. A plugin it does not list is left to its host.
        const CXmlVector& states = data.IsVector() ? data.GetVector() : CXmlVector::GetEmptyVector();
        for (const CXmlContainer& state : states)
            for (CXmlContainer& plugin : mDatabase.GetPluginStatusList())
                if (plugin.IsDict()
                    && plugin.GetDict().GetValue(CCString("PluginId")) == DictOf(state).GetValue(CCString("PluginId")))
                    plugin.GetDict()["Enabled"].SetBool(DictOf(state).GetBool(CCString("Enabled")));
        return;
    }
    if (name == "EnableDisableInterface") {
        const std::int64_t type = request.Get("InterfaceType").GetLong();
        CXmlVector& statuses = mDatabase.GetInterfaceStatusList();
        // The pointer leads into the stored list, so the writes below change the database
        // directly. An unknown type is refused before any write.
        CXmlDict* status = nullptr;
        for (CXmlContainer& each : statuses)
            if (each.IsDict() && each.GetDict().Get("InterfaceType").GetLong() == type)
                status = &each.GetDict();
        if (status == nullptr)
            ThrowError(kInvalidParameterError,
                CCString("no interface of type ") + CCString(static_cast<long>(type)));
        // No hardware to open or close: an enabled interface that is there
        // connects at once, a disabled one lets go.
        const bool enabled = request.GetBool(CCString("Enabled"));
        (*status)["Enabled"].SetBool(enabled);
        (*status)["ConnStatus"].SetBool(enabled && status->GetBool(CCString("Available")));
        // The settings windows and the port test read the switch from there.
        if (type == 0 || type == 1) {
            // Only types 0 and 1 have a switch in the preferences, and it must follow the status.
            const char* key = type == 0 ? "InsteonX10IsEnabled" : "X10RFIsEnabled";
            mDatabase.GetPrefs()[CCString(key)].SetBool(enabled);
        }
        // Sends the complete status list, not just the changed entry.
        broadcasts.push_back({ "InterfaceStatusChanged", CXmlContainer(statuses) });
        return;
    }
    if (IsIn(kQuietCommands, name))
        return;
    // Reached only by a name that no branch or table above knows.
    ThrowError(kHandlerError, CCString("not a command of the house: ") + CCString(name));
}

} // namespace fakeserver
