// The commands that act on the house: each changes the element it names and
// broadcasts the change; a refused one changes nothing; on the wire a command
// that does not wait is never answered, and its failure reaches the event log.

#include "tests/fakeserver/FakeCommands.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/RawClient.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using fakeserver::CFakeBroadcast;
using fakeserver::CFakeCommands;
using fakeserver::CFakeDatabase;
using fakeserver::CFakeServer;
using fakeserver::CFakeServerConfig;
using fakeserver::CInPacket;
using namespace rawtest;

// The bytes C2 B0 are the degree sign in UTF-8. The F stands in a literal of its own because a
// hexadecimal escape takes in every hex digit that follows: written together, \xB0F would be read
// as one escape.
const std::string kDegrees = "\xC2\xB0"
                             "F";

CXmlContainer Parse(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

std::string Text(const CXmlContainer& value)
{
    return CXmlWriter::ToText(value).GetStdString();
}

// A small house: one element of every kind the commands act on.
const char kHouse[] = R"(<Database type="dict"><DeviceList type="vector">
<Device type="dict"><ID type="integer">11</ID><Name type="string">Porch</Name><Class type="integer">1</Class>
 <Protocol type="integer">1</Protocol><IsOn type="bool">false</IsOn>
 <States type="dict"><onOffState type="bool" subtype="onOff">off</onOffState></States></Device>
<Device type="dict"><ID type="integer">12</ID><Name type="string">Lamp</Name><Class type="integer">2</Class>
 <Protocol type="integer">1</Protocol><TypeFlags2 type="integer">19</TypeFlags2><IsOn type="bool">true</IsOn>
 <BrightValue type="integer">650</BrightValue>
 <States type="dict"><brightnessLevel type="integer">65</brightnessLevel>
 <onOffState type="bool" subtype="onOff">on</onOffState></States></Device>
<Device type="dict"><ID type="integer">13</ID><Name type="string">Fan</Name><Class type="integer">9</Class>
 <Protocol type="integer">999</Protocol><IsOn type="bool">false</IsOn><SpeedValue type="integer">0</SpeedValue>
 <NumDiscreteVals type="integer">4</NumDiscreteVals><States type="dict"><speedIndex type="integer">0</speedIndex>
 </States></Device>
<Device type="dict"><ID type="integer">14</ID><Name type="string">Thermostat</Name><Class type="integer">6</Class>
 <Protocol type="integer">1</Protocol><ActiveSetpointHeat type="real">68</ActiveSetpointHeat>
 <ActiveSetpointCool type="real">76</ActiveSetpointCool>
 <Properties type="dict"><CurrentOperationMode type="integer">3</CurrentOperationMode></Properties>
 <States type="dict"><hvacOperationMode type="integer">3</hvacOperationMode>
 <setpointHeat type="real">68.0</setpointHeat><setpointCool type="real">76.0</setpointCool></States></Device>
<Device type="dict"><ID type="integer">15</ID><Name type="string">Lawn</Name><Class type="integer">5</Class>
 <Protocol type="integer">1</Protocol><TypeFlags2 type="integer">4096</TypeFlags2>
 <ActiveSprinkler type="integer">3</ActiveSprinkler>
 <Properties type="dict"><ZoneNames type="string">Front, Back, Beds</ZoneNames></Properties>
 <States type="dict"><activeZone type="integer">3</activeZone></States></Device>
<Device type="dict"><ID type="integer">16</ID><Name type="string">Garage</Name><Class type="integer">4</Class>
 <Protocol type="integer">1</Protocol>
 <Properties type="dict"><NumBinaryOutputs type="integer">1</NumBinaryOutputs>
 <OutputBinaryStates type="string">false</OutputBinaryStates></Properties>
 <States type="dict"><binaryOutput1 type="bool" subtype="onOff">off</binaryOutput1></States></Device>
<Device type="dict"><ID type="integer">17</ID><Name type="string">Meter</Name><Class type="integer">0</Class>
 <Protocol type="integer">1</Protocol>
 <Properties type="dict"><SupportsEnergyMeter type="bool">true</SupportsEnergyMeter></Properties>
 <States type="dict"><accumEnergyTotal type="real">8.4</accumEnergyTotal></States></Device>
<Device type="dict"><ID type="integer">18</ID><Name type="string">Garden</Name><Class type="integer">2</Class>
 <Protocol type="integer">0</Protocol><Address type="integer">98</Address><IsOn type="bool">true</IsOn>
 <BrightValue type="integer">400</BrightValue></Device>
</DeviceList>
<TriggerList type="vector"><Trigger type="dict"><ID type="integer">21</ID><Name type="string">Motion</Name>
 <Enabled type="bool">true</Enabled></Trigger></TriggerList>
<TDTriggerList type="vector"><TDTrigger type="dict"><ID type="integer">22</ID><Name type="string">Dusk</Name>
 <Enabled type="bool">true</Enabled><UploadToInterface type="bool">true</UploadToInterface></TDTrigger></TDTriggerList>
<ActionGroupList type="vector"><ActionGroup type="dict"><ID type="integer">31</ID><Name type="string">Evening</Name>
 <ActionSteps type="vector">
 <Action type="dict"><Class type="integer">1</Class><DeviceID type="integer">11</DeviceID><DeviceAction type="integer">4</DeviceAction></Action>
 <Action type="dict"><Class type="integer">1</Class><DeviceID type="integer">99</DeviceID><DeviceAction type="integer">5</DeviceAction></Action>
 <Action type="dict"><Class type="integer">0</Class></Action>
 <Action type="dict"><Class type="integer">1</Class><DeviceID type="integer">12</DeviceID><DeviceAction type="integer">7</DeviceAction>
  <DeviceActionValue type="integer">300</DeviceActionValue></Action>
 <Action type="dict"><Class type="integer">3</Class><DeviceID type="integer">14</DeviceID><HVACAction type="integer">0</HVACAction>
  <HVACActionValue type="real">66</HVACActionValue></Action>
 </ActionSteps></ActionGroup></ActionGroupList></Database>)";

// Pairs a database loaded from kHouse with the broadcasts of the last command. It calls
// CFakeCommands directly, with no server and no socket, so a refusal reaches the test as an
// exception. The list is filled through the reference given to Handle, and Run clears it before
// every command.
class CHouse
{
public:
    CHouse() { database.Load(Parse(kHouse)); }

    // The command with the element reference "ID" and the extra payload.
    void Run(const std::string& name, std::uint64_t id, const std::string& extra = "")
    {
        broadcasts.clear();
        CFakeCommands(database).Handle(name,
            Parse("<Data type=\"dict\"><ID type=\"integer\">" + std::to_string(id) + "</ID>" + extra + "</Data>"),
            broadcasts);
    }
    // Joins the text of the four element lists in a fixed order, so a snapshot taken before a
    // command can be compared with one taken after it. Other parts of the database, such as the
    // preferences, are not in it.
    std::string Everything() const
    {
        std::string out;
        for (const char* word : { "Device", "Trigger", "TDTrigger", "ActionGroup" })
            out += Text(CXmlContainer(database.GetList(word)));
        return out;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const CFakeBroadcast& b : broadcasts)
            names.push_back(b.name);
        return names;
    }
    // The broadcast's log message (LogStream) or the replaced element's name.
    std::vector<std::string> Summary() const
    {
        std::vector<std::string> out;
        // A log line becomes "Sent X10: "Garden" off"; a replaced element becomes "ReplacedDevice
        // Garden", the name being taken from the dictionary inside the payload. Plain entries such
        // as SelectElem are no dictionaries and are passed over.
        for (const CFakeBroadcast& b : broadcasts) {
            const CXmlDict& data = b.data.GetDict();
            if (b.name == "LogStream")
                out.push_back(data.Get("TypeStr").GetValue().GetStdString() + ": "
                    + data.GetValue("Message").GetStdString());
            else
                for (const auto& entry : data)
                    if (entry.second.IsDict())
                        out.push_back(b.name + " " + entry.second.GetDict().GetValue("Name").GetStdString());
        }
        return out;
    }

    CFakeDatabase database;
    std::vector<CFakeBroadcast> broadcasts;
};

// The text at a path of keys ("States/onOffState") in a dictionary.
std::string At(const CXmlDict& dict, const std::string& path)
{
    // Takes the path one key at a time: "States/onOffState" looks up "States", then calls itself
    // with "onOffState". The dot in "brightnessLevel.ui" is part of the key. A step through
    // something that is no dictionary gives "(missing)" and a path ending on a dictionary or
    // vector gives "(collection)", so a wrong path shows up as readable text in the failed
    // comparison.
    const std::size_t slash = path.find('/');
    const CXmlContainer& found = dict.Get(CCString(path.substr(0, slash)));
    if (slash == std::string::npos)
        return found.IsDict() || found.IsVector() ? "(collection)" : found.GetValue().GetStdString();
    return found.IsDict() ? At(found.GetDict(), path.substr(slash + 1)) : "(missing)";
}

const CXmlDict& Stored(const CFakeDatabase& database, const std::string& word, std::uint64_t id)
{
    for (const CXmlContainer& each : database.GetList(word))
        if (each.GetDict().Get("ID").GetULong() == id)
            return each.GetDict();
    return CXmlDict::GetEmptyDict();
}

} // namespace

// Runs one command per table row on a house of its own and checks three things: the new values in
// the broadcast element, that the broadcast equals what the database now holds, and the log line.
// Rows therefore start from the values in kHouse and do not depend on their order.
TEST(FakeCommands, EachCommandChangesItsElementAndBroadcastsTheChange)
{
    struct SCase
    {
        const char* name;
        std::uint64_t id;
        std::string extra;
        // Rows can also name a value that must stay as it was: lowering the cool set point from 76
        // to 75 leaves ActiveSetpointHeat at 68, and HVACModeSet with action 8 sets the fan mode
        // but leaves CurrentOperationMode at 3.
        std::vector<std::pair<std::string, std::string>> expected; // path in the element, text
        std::string logged; // the "Sent" line, empty when none
    };
    const std::string heat = "<Type type=\"string\">Heat</Type>";
    // Brightness is stored in tenths of a percent: amount 40 gives BrightValue 400. The Lamp
    // starts at 650, so brightening by 50 stops at 1000, and dimming by 70 stops at 0 and turns it
    // off. The Fan has four speeds, 0 to 3: index 2 is two thirds, held as SpeedValue 666 and
    // shown as level 67. The Lawn starts on zone 3, so next and previous give 4 and 2. It names
    // just three zones, so the fourth reads "zone4".
    const SCase cases[] = {
        { "TurnOn", 11, "", { { "IsOn", "true" }, { "States/onOffState", "on" } }, "\"Porch\" on" },
        { "TurnOff", 12, "",
            { { "IsOn", "false" }, { "BrightValue", "0" }, { "States/onOffState", "off" },
                { "States/brightnessLevel", "0" }, { "States/brightnessLevel.ui", "0%" },
                { "StateImageTypeResolved", "1" } },
            "\"Lamp\" off" },
        { "ToggleOnOff", 12, "", { { "IsOn", "false" }, { "BrightValue", "0" } }, "\"Lamp\" off" },
        { "SetBrightness", 12, "<Amount type=\"integer\">40</Amount>",
            { { "IsOn", "true" }, { "BrightValue", "400" }, { "States/brightnessLevel", "40" },
                { "States/brightnessLevel.ui", "40%" } },
            "\"Lamp\" on to 40" },
        { "Brighten", 12, "<Amount type=\"integer\">50</Amount>",
            { { "BrightValue", "1000" }, { "States/brightnessLevel.ui", "100%" } }, "\"Lamp\" on" },
        { "Dim", 12, "<Amount type=\"integer\">70</Amount>",
            { { "BrightValue", "0" }, { "IsOn", "false" }, { "States/onOffState", "off" } }, "\"Lamp\" off" },
        { "SetSpeedIndex", 13, "<Value type=\"integer\">2</Value>",
            { { "SpeedValue", "666" }, { "IsOn", "true" }, { "States/speedIndex", "2" },
                { "States/speedIndex.ui", "medium" }, { "States/speedLevel", "67" } },
            "\"Fan\" on to speed 67" },
        { "SetSpeedLevel", 13, "<Value type=\"integer\">100</Value>",
            { { "SpeedValue", "1000" }, { "States/speedIndex", "3" }, { "States/speedIndex.ui", "high" } },
            "\"Fan\" on to speed 100" },
        { "TurnOn", 13, "", { { "SpeedValue", "1000" }, { "States/onOffState", "on" } }, "\"Fan\" on" },
        { "HVACModeSet", 14, "<Action type=\"integer\">1</Action>",
            { { "Properties/CurrentOperationMode", "1" }, { "States/hvacOperationMode", "1" },
                { "States/hvacOperationMode.ui", "heat on" } },
            "\"Thermostat\" mode Heat" },
        { "HVACModeSet", 14, "<Action type=\"integer\">8</Action>",
            { { "Properties/CurrentFanMode", "1" }, { "States/hvacFanMode.ui", "always on" },
                { "Properties/CurrentOperationMode", "3" } },
            "\"Thermostat\" fan always on" },
        { "HVACSetpointSet", 14, heat + "<Value type=\"real\">70</Value>",
            { { "ActiveSetpointHeat", "70" }, { "States/setpointHeat", "70.0" },
                { "States/setpointHeat.ui", "70.0 " + kDegrees } },
            "\"Thermostat\" heat set point to 70" },
        { "HVACSetpointDelta", 14, "<Type type=\"string\">Cool</Type><Delta type=\"real\">-1</Delta>",
            { { "ActiveSetpointCool", "75" }, { "States/setpointCool.ui", "75.0 " + kDegrees },
                { "ActiveSetpointHeat", "68" } },
            "\"Thermostat\" cool set point to 75" },
        { "SprinklerManualOn", 15, "<ZoneIndex type=\"integer\">2</ZoneIndex>",
            { { "ActiveSprinkler", "2" }, { "States/activeZone", "2" }, { "States/activeZone.ui", "Back" } },
            "\"Lawn\" zone 2 on" },
        { "SprinklerNextZone", 15, "", { { "ActiveSprinkler", "4" }, { "States/activeZone.ui", "zone4" } },
            "\"Lawn\" zone 4 on" },
        { "SprinklerPrevZone", 15, "", { { "ActiveSprinkler", "2" } }, "\"Lawn\" zone 2 on" },
        { "SprinklerPauseSchedule", 15, "",
            { { "ActiveSprinkler", "0" }, { "Properties/PauseScheduleZoneIndex", "3" },
                { "States/activeZone.ui", "schedule paused" } },
            "\"Lawn\" schedule paused" },
        { "SprinklerStopAll", 15, "", { { "ActiveSprinkler", "0" }, { "States/activeZone.ui", "all zones off" } },
            "\"Lawn\" all zones off" },
        { "SprinklerRunPrevious", 15, "", { { "ActiveSprinkler", "1" }, { "States/activeZone.ui", "Front" } },
            "\"Lawn\" zone 1 on" },
        { "IOOutputSetVal", 16, "<OutputIndex type=\"integer\">1</OutputIndex><OutputVal type=\"integer\">1</OutputVal>",
            { { "Properties/OutputBinaryStates", "true" }, { "States/binaryOutput1", "on" } },
            "\"Garage\" output 1 on" },
        { "DisableDeviceComm", 11, "", { { "EnableRX", "false" }, { "EnableTX", "false" } }, "" },
        { "EnergyResetTotals", 17, "",
            { { "States/accumEnergyTotal", "0" }, { "States/accumEnergyTotal.ui", "0 kWh" } },
            "\"Meter\" energy totals reset" },
        { "DisableOrvaneTrigger", 21, "", { { "Enabled", "false" } }, "" },
        { "EnableStealthTDTrigger", 22, "", { { "Stealth", "true" }, { "Enabled", "true" } }, "" },
        { "DisableUploadTDTrigger", 22, "", { { "UploadToInterface", "false" } }, "" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
        CHouse house;
        house.Run(c.name, c.id, c.extra);
        // Finds the element kind from the IDs in kHouse: 11 to 18 are devices, 21 is the Trigger,
        // 22 the TDTrigger and 31 the ActionGroup. An ID such as 23 would be taken for a Device,
        // so new elements in kHouse must fit this mapping.
        const std::string word = c.id > 30 ? "ActionGroup" : c.id == 22 ? "TDTrigger" : c.id == 21 ? "Trigger" : "Device";
        // An ASSERT, because the first entry is read right below and an empty vector has none. It
        // ends the whole test, not just this row.
        ASSERT_FALSE(house.broadcasts.empty());
        EXPECT_EQ(house.broadcasts[0].name, "Replaced" + word);
        const CXmlDict& payload = house.broadcasts[0].data.GetDict();
        EXPECT_EQ(payload.GetValue("SelectElem"), CCString("false"));
        const CXmlDict& sent = payload.Get(CCString("New" + word)).GetDict();
        for (const auto& [path, text] : c.expected)
            EXPECT_EQ(At(sent, path), text) << path;
        // The broadcast carries what the database now holds.
        CXmlDict stored(Stored(house.database, word, c.id));
        // The element name is part of the text compared below. The database calls it "Device" and
        // the broadcast "NewDevice", so the copy is renamed first; working on a copy keeps the
        // database as the command left it.
        stored.SetName(CCString("New" + word));
        EXPECT_EQ(Text(CXmlContainer(stored)), Text(CXmlContainer(sent)));
        if (c.logged.empty()) {
            EXPECT_EQ(house.broadcasts.size(), 1u);
        } else {
            // The element comes first and the log line second. Comparing the full list also rules
            // out further broadcasts, and the ASSERT protects the index 1 below.
            ASSERT_EQ(house.Names(), (std::vector<std::string> { "Replaced" + word, "LogStream" }));
            const CXmlDict& entry = house.broadcasts[1].data.GetDict();
            EXPECT_EQ(entry.GetValue("Message").GetStdString(), c.logged);
            // The Fan, ID 13, has Protocol 999 in kHouse and is logged as "Updated". The other
            // rows that log use devices with Protocol 1, which gives "Sent INSTEON".
            EXPECT_EQ(entry.GetValue("TypeStr").GetStdString(), c.id == 13 ? "Updated" : "Sent INSTEON");
        }
    }

    // Asked not to log, the change is broadcast without its line.
    CHouse quiet;
    quiet.Run("TurnOn", 11, "<SuppressLogging type=\"bool\">true</SuppressLogging>");
    EXPECT_EQ(quiet.Names(), std::vector<std::string> { "ReplacedDevice" });
}

// Each row must throw a CCError of the given kind, leave the broadcast list empty and leave the
// four element lists as they were. Checking the lists matters because a command that changed the
// element before it refused would still throw the right error.
TEST(FakeCommands, RefusalsChangeNothing)
{
    struct SCase
    {
        const char* name;
        std::uint64_t id;
        const char* extra;
        const char* kind;
        const char* message; // checked when set
    };
    // The limits are probed just past what the first test accepts on the same devices: zone 5
    // after zone 4, mode action 9 after 8, and output 2 on the Garage, whose NumBinaryOutputs is
    // 1. Other rows name a missing ID or a device of the wrong kind: the Thermostat cannot be
    // turned on, the Lamp has no speed index and the Porch has no energy totals.
    const SCase cases[] = {
        { "TurnOn", 99, "", kElementNotFoundError, "could not find device with element ID 99" },
        { "EnableOrvaneTrigger", 99, "", kElementNotFoundError, nullptr },
        { "SetBrightness", 11, "<Amount type=\"integer\">5</Amount>", kElementWrongTypeError,
            "device \"Porch\" has no brightness" },
        { "TurnOn", 14, "", kElementWrongTypeError, nullptr },
        { "HVACModeSet", 14, "<Action type=\"integer\">9</Action>", kInvalidParameterError, nullptr },
        { "HVACSetpointSet", 14, "<Type type=\"string\">Warm</Type>", kInvalidParameterError, nullptr },
        { "SprinklerManualOn", 15, "<ZoneIndex type=\"integer\">5</ZoneIndex>", kInvalidParameterError, nullptr },
        { "IOOutputSetVal", 16, "<OutputIndex type=\"integer\">2</OutputIndex>", kInvalidParameterError, nullptr },
        { "EnergyResetTotals", 11, "", kElementWrongTypeError, nullptr },
        { "SetSpeedIndex", 12, "", kElementWrongTypeError, nullptr },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
        CHouse house;
        const std::string before = house.Everything();
        try {
            house.Run(c.name, c.id, c.extra);
            ADD_FAILURE() << "not refused";
        } catch (const CCError& error) {
            EXPECT_EQ(error.GetKind(), CCString(c.kind));
            if (c.message) {
                EXPECT_EQ(error.GetMessage(), CCString(c.message));
            }
        }
        EXPECT_TRUE(house.broadcasts.empty());
        EXPECT_EQ(house.Everything(), before);
    }
}

// One house serves the whole test, so the steps build on each other and their order matters:
// Garden is switched off, then on again, and must still be on after AllOff.
TEST(FakeCommands, WholeHouseCommandsAndActionGroups)
{
    CHouse house;
    // These commands carry a bare string as payload, not a dictionary with an ID, so Run does not
    // fit. The lambda clears the old broadcasts itself and returns the summary of the new ones.
    const auto all = [&house](const char* name, const char* selection) {
        house.broadcasts.clear();
        CFakeCommands(house.database).Handle(name, CXmlContainer(kXmlString, "Data", selection), house.broadcasts);
        return house.Summary();
    };
    // 6 is the code of X10 house A: only the X10 dimmer is of it.
    EXPECT_EQ(all("AllLightsOff", "6"),
        (std::vector<std::string> { "ReplacedDevice Garden", "Sent X10: \"Garden\" off" }));
    // Reaches both Class 2 devices in list order: Lamp, already on at 650, and Garden, which the
    // step before turned off. Full brightness is logged as a plain "on", without a level.
    EXPECT_EQ(all("AllLightsOn", "1000"),
        (std::vector<std::string> { "ReplacedDevice Lamp", "Sent INSTEON: \"Lamp\" on", "ReplacedDevice Garden",
            "Sent X10: \"Garden\" on" }));
    // This selection turns the Lamp off but passes over Garden. The next check confirms that
    // Garden keeps the 1000 it got from AllLightsOn.
    EXPECT_EQ(all("AllOff", "1001"),
        (std::vector<std::string> { "ReplacedDevice Lamp", "Sent INSTEON: \"Lamp\" off" }));
    EXPECT_EQ(At(Stored(house.database, "Device", 18), "BrightValue"), "1000");

    // The group is logged, then its steps run; the one that fails is logged
    // and the others still run.
    house.Run("ExecuteActionGroup", 31);
    // The five steps in order: Porch goes on; device 99 does not exist and leaves an error line
    // naming the group; the Class 0 step leaves nothing in the list; the Lamp goes to 300; the
    // Thermostat's heat set point goes to 66. The group's own line has no "Sent", as its TypeStr
    // is "Action Group".
    EXPECT_EQ(house.Summary(),
        (std::vector<std::string> { "Action Group: Evening", "ReplacedDevice Porch", "Sent INSTEON: \"Porch\" on",
            "Error: Action Group \"Evening\": could not find device with element ID 99", "ReplacedDevice Lamp",
            "Sent INSTEON: \"Lamp\" on to 30", "ReplacedDevice Thermostat",
            "Sent INSTEON: \"Thermostat\" heat set point to 66" }));
    // DeviceActionValue is in the same tenths as BrightValue, so 300 is stored unchanged and
    // logged as 30, whereas SetBrightness takes a percentage.
    EXPECT_EQ(At(Stored(house.database, "Device", 12), "BrightValue"), "300");
    EXPECT_EQ(At(Stored(house.database, "Device", 14), "States/setpointHeat.ui"), "66.0 " + kDegrees);
}

// The payload lists two plugins, of which the database knows just p.one. Its flag is switched off;
// the unknown one is skipped without an exception, which would fail the test here, and no
// broadcast is sent.
TEST(FakeCommands, PluginEnableStatesFollowTheCommand)
{
    CFakeDatabase database;
    database.Load(Parse("<Database type=\"dict\"><PluginStatusList type=\"vector\"><Plugin type=\"dict\">"
                        "<Enabled type=\"bool\">true</Enabled><PluginId type=\"string\">p.one</PluginId>"
                        "</Plugin></PluginStatusList></Database>"));
    std::vector<CFakeBroadcast> broadcasts;
    CFakeCommands(database).Handle("UpdatePluginEnableStates",
        Parse("<Data type=\"vector\"><Data type=\"dict\"><Enabled type=\"bool\">false</Enabled><PluginId "
              "type=\"string\">p.one</PluginId></Data><Data type=\"dict\"><Enabled type=\"bool\">false</Enabled>"
              "<PluginId type=\"string\">p.unknown</PluginId></Data></Data>"),
        broadcasts);
    EXPECT_FALSE(database.GetPluginStatusList()[0].GetDict().Get("Enabled").GetBool());
    EXPECT_TRUE(broadcasts.empty());
}

// The interface follows the command as a server's would: its status, the
// preference the settings windows read, and the broadcast status list.
TEST(FakeCommands, InterfaceEnableStatesFollowTheCommand)
{
    CFakeDatabase database;
    // Type 0 is available and connected, type 1 is neither. Each entry stands at the index equal
    // to its InterfaceType, which the loop below relies on when it uses the type as an index.
    database.Load(
        Parse("<Database type=\"dict\"><InterfaceStatusList type=\"vector\">"
              "<InterfaceStatus type=\"dict\"><Available type=\"bool\">true</Available><ConnStatus "
              "type=\"bool\">true</ConnStatus><Enabled type=\"bool\">true</Enabled><InterfaceType "
              "type=\"integer\">0</InterfaceType></InterfaceStatus>"
              "<InterfaceStatus type=\"dict\"><Available type=\"bool\">false</Available><ConnStatus "
              "type=\"bool\">false</ConnStatus><Enabled type=\"bool\">false</Enabled><InterfaceType "
              "type=\"integer\">1</InterfaceType></InterfaceStatus></InterfaceStatusList></Database>"));
    const auto command = [](int type, bool enabled) {
        return Parse("<Data type=\"dict\"><DebugMode type=\"bool\">false</DebugMode><Enabled type=\"bool\">"
            + std::string(enabled ? "true" : "false") + "</Enabled><InterfaceType type=\"integer\">"
            + std::to_string(type) + "</InterfaceType></Data>");
    };
    struct SCase
    {
        int type;
        bool enabled;
        bool connected; // only an interface that is there connects
        const char* pref;
    };
    // The rows share one database and run in order: type 0 is switched off and loses its
    // connection, then on again and regains it. Type 1 is then enabled but stays unconnected,
    // because its Available is false.
    const SCase cases[] = {
        { 0, false, false, "InsteonX10IsEnabled" },
        { 0, true, true, "InsteonX10IsEnabled" },
        { 1, true, false, "X10RFIsEnabled" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.enabled ? " on" : " off"));
        std::vector<CFakeBroadcast> broadcasts;
        CFakeCommands(database).Handle("EnableDisableInterface", command(c.type, c.enabled), broadcasts);
        const CXmlDict& status = database.GetInterfaceStatusList()[c.type].GetDict();
        EXPECT_EQ(status.GetBool(CCString("Enabled")), c.enabled);
        EXPECT_EQ(status.GetBool(CCString("ConnStatus")), c.connected);
        EXPECT_EQ(database.GetPrefs().GetBool(CCString(c.pref)), c.enabled);
        ASSERT_EQ(broadcasts.size(), 1u);
        EXPECT_EQ(broadcasts[0].name, "InterfaceStatusChanged");
        // The broadcast carries the full status list, not just the entry that changed, which is
        // why the two texts can be compared directly.
        EXPECT_EQ(Text(broadcasts[0].data), Text(CXmlContainer(database.GetInterfaceStatusList())));
    }

    // A type the server has no interface of is refused, and nothing changes.
    const std::string before = Text(CXmlContainer(database.GetInterfaceStatusList()));
    std::vector<CFakeBroadcast> broadcasts;
    EXPECT_THROW(
        CFakeCommands(database).Handle("EnableDisableInterface", command(7, false), broadcasts), CCError);
    EXPECT_TRUE(broadcasts.empty());
    EXPECT_EQ(Text(CXmlContainer(database.GetInterfaceStatusList())), before);
}

// On the wire: the client's bytes in, the server's answers out.
TEST(FakeServerCommands, AnsweredAsAServerAnswers)
{
    CFakeServerConfig config;
    // No heartbeats: one arriving between two expected packets would be read by next() in their
    // place, and would end the silence StaysQuiet waits for.
    config.heartbeatInterval = 0ms;
    CFakeServer server(config);
    {
        CHouse house;
        server.SetList("Device", house.database.GetList("Device"));
    }
    RawClient client(server.Start());
    LogIn(client);
    // ReadPacket keeps the terminating zero byte, which ParsePacket must not get. After a timeout
    // the string is empty, and pop_back on an empty string is undefined, hence the test.
    const auto next = [&client] {
        std::string bytes = client.ReadPacket();
        if (!bytes.empty())
            bytes.pop_back();
        return fakeserver::ParsePacket(bytes);
    };
    const auto command = [](const std::string& name, const std::string& data, bool blocking) {
        return "<Packet type=\"dict\"><Type type=\"string\">Command</Type>"
            + std::string(blocking ? "<BlockUntilComplete type=\"bool\">true</BlockUntilComplete>" : "")
            + "<Target type=\"string\">Server</Target><Name type=\"string\">" + name + "</Name>" + data + "</Packet>"
            + std::string(1, '\0');
    };
    const std::string lamp = "<Data type=\"dict\"><ID type=\"integer\">12</ID></Data>";
    const std::string missing = "<Data type=\"dict\"><ID type=\"integer\">99</ID></Data>";

    // Not waited for: the change and its line, and no answer.
    client.Send(command("TurnOff", lamp, false));
    CInPacket packet = next();
    EXPECT_EQ(packet.name, "ReplacedDevice");
    EXPECT_EQ(packet.data.GetDict().Get("NewDevice").GetDict().GetValue("IsOn"), CCString("false"));
    EXPECT_EQ(next().name, "LogStream");
    // Index 1 is the Lamp, the second device in kHouse. It is read after the broadcast has
    // arrived, so the command has already run on the server.
    EXPECT_FALSE(server.GetList("Device")[1].GetDict().Get("IsOn").GetBool());

    // Failures that nobody waits for reach the event log; waited for, they are the answer.
    struct SFailure
    {
        const char* name;
        std::string data;
        const char* kind;
        const char* description;
    };
    // Two ways to fail: no handler is known for the name, or the command is known but refuses
    // because device 99 is missing.
    const SFailure failures[] = {
        { "Frobnicate", kEmptyData, "HandlerError", "no handler for command Frobnicate" },
        { "TurnOn", missing, "ElementNotFoundError", "could not find device with element ID 99" },
    };
    for (const SFailure& f : failures) {
        SCOPED_TRACE(f.name);
        client.Send(command(f.name, f.data, false));
        packet = next();
        EXPECT_EQ(packet.type, "Broadcast");
        EXPECT_EQ(packet.name, "LogStream");
        const CXmlDict& entry = packet.data.GetDict();
        EXPECT_EQ(entry.Get("Type").GetLong(), 1);
        EXPECT_EQ(entry.GetValue("TypeStr"), CCString("Error"));
        EXPECT_EQ(entry.GetValue("MessageColor"), CCString("D9 00 0D"));
        EXPECT_EQ(entry.GetValue("Message").GetStdString(),
            std::string(f.name) + " failed (" + f.kind + "): " + f.description);
        EXPECT_TRUE(client.StaysQuiet(100ms)) << "a command that does not wait gets no response";

        client.Send(command(f.name, f.data, true));
        // Compares raw bytes, so it also fixes that Error stands in place of Data and that
        // Description comes before Type.
        EXPECT_EQ(client.ReadPacket(),
            ServerPacket("Response", f.name,
                std::string("<Error type=\"dict\"><Description type=\"string\">") + f.description
                    + "</Description><Type type=\"string\">" + f.kind + "</Type></Error>"));
        // A failure given as the answer is not logged as well, so no LogStream may follow.
        EXPECT_TRUE(client.StaysQuiet(100ms));
    }
    // Frobnicate was sent twice, once without and once with waiting, and both are counted. TurnOn
    // has a handler, so its failures do not appear.
    EXPECT_EQ(server.GetUnhandledRequests(), (std::vector<std::string> { "Frobnicate", "Frobnicate" }));

    // Waited for: the empty answer, then the change.
    client.Send(command("TurnOn", lamp, true));
    // The Lamp is off since the first command, so there is a change to broadcast. The order is
    // fixed: the response first, then the element and its log line.
    EXPECT_EQ(client.ReadPacket(), ServerPacket("Response", "TurnOn", kEmptyData));
    EXPECT_EQ(next().name, "ReplacedDevice");
    EXPECT_EQ(next().name, "LogStream");
}
