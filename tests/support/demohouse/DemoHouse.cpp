/*
 * Builds a made-up house as one "Database" dictionary and can write it to a file. Constant tables
 * and lists of small functions describe the elements; CBuilder turns each into the model's server
 * form and sorts it into a list for its kind. Its constructor does all the building: folders come
 * first, then the elements, which refer to each other by name through a shared ID table, and at
 * the end it checks that every name used was built. Root() then joins the finished lists with
 * preferences, plugins, interfaces and a log. Times are counted back or forward from the moment
 * the caller passes in.
 */
#include "tests/support/demohouse/DemoHouse.h"

#include "tests/fakeserver/FakeDeviceStates.h"

#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/FolderElem.h"
#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"
#include "foundation/XmlText.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/DeviceBase.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"
#include "model/elements/X10Codes.h"
#include "model/events/ConditionElem.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventTrigger.h"
#include "model/events/EventWrapper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace demohouse {

namespace {

// The values index kElemListWords, mIDs and mFolderIDs, so they must stay dense and in the order
// of the words below. A further kind needs those arrays and the constructor's closing loop, all
// sized 6, to grow with it.
enum : int {
    kTypeActionGroup = 0,
    kTypeDevice = 1,
    kTypeSchedule = 2,
    kTypeTrigger = 3,
    kTypeVariable = 4,
    kTypeControlPage = 5,
};

// Stems of the list names in the finished dictionary. A schedule, value 2, is stored as
// "TDTrigger", so its elements end up in "TDTriggerList" and its folders in "TDTriggerFolderList".
const char* const kElemListWords[6]
    = { "ActionGroup", "Device", "TDTrigger", "Trigger", "Variable", "ControlPage" };

// Plugins that are not built in.
const char kPluginWeather[] = "com.example.weather";
const char kPluginCameras[] = "com.example.cameras";
const char kPluginSonos[] = "com.example.sonos";
const char kPluginDoorbell[] = "com.example.doorbell";
// Listed as available but disabled, so MakePlugin gives it no menu or type dictionaries.
const char kPluginAirPlay[] = "com.example.airplay";
// The one plugin in the list that is not available; it is also disabled and not running.
const char kPluginLegacy[] = "com.example.legacyweather";
const char kPluginActions[] = "com.halvernsystems.orvaneplugin.ActionCollection";

// A fresh element loaded from the dictionary, written again: the dictionary
// in the model's own server form.
template <typename T> CXmlDict Reloaded(T fresh, const CXmlDict& dict)
{
    // The element is taken by value, so callers can pass a temporary such as CActionGroup() and
    // the loading changes nothing of theirs. Whatever was added to the dictionary by hand goes
    // through the model's own reading and writing here.
    fresh.SED(dict);
    return fresh.WriteElemDict(kElemDictForm_Server);
}

std::uint16_t X10(char house, int unit)
{
    // Both code tables are indexed from 0 while people count units from 1. X10('A', 5) therefore
    // asks for house index 0 and unit index 4. The house must be a capital letter, since 'A' is
    // subtracted from it.
    return X10PackAddress(X10HouseCodeFromIndex(house - 'A'), X10UnitCodeFromIndex(unit - 1));
}

std::uint64_t Clock(int hour, int minute)
{
    // Seconds since midnight: Clock(6, 30) is 6 * 3600 + 30 * 60 = 23400.
    return static_cast<std::uint64_t>(hour * 3600 + minute * 60);
}

// ---- devices ------------------------------------------------------------------------------

struct SDevice
{
    // More than a label: _ID finds the device by this name, action groups, triggers and pages
    // refer to it, and _MakeDevice picks special properties by it, as for "Entry Keypad" or "Water
    // Leak". Renaming a row means changing those places too.
    const char* name;
    const char* folder; // null: the top level
    // Chooses the states and properties in _MakeDevice: 1 relay, 2 dimmer, 3 sensor, 4 multi-I/O,
    // 5 sprinkler, 6 thermostat, 9 speed control. The codes 0, 7 and 8 fall to the default branch,
    // where only the names listed there get states.
    std::int32_t classCode;
    // 1 for INSTEON, 0 for X10 and 999 for a plugin device. It decides which of the later columns
    // are read: the address for the first two, the plugin and type IDs for the last.
    std::int32_t protocol;
    const char* typeName;
    // Written as it stands, except that _MakeDevice adds 0x100 for INSTEON dimmers, so the 0x13 of
    // "Living Room Lamp" ends as 0x113.
    std::uint64_t typeFlags2;
    // Must not be null where the protocol is 999: it becomes the plugin ID and also the name of
    // the device's MetaProps entry. The other rows leave it null because it is not read for them.
    const char* pluginID; // plugin devices
    const char* typeIdPlugin;
    std::uint64_t address; // INSTEON or X10 address
    // Relays and sensors count anything above 0 as on; dimmers and fans also store the number. The
    // -1 of devices without a level reads as off, and is raised to 0 where a level is written.
    int level; // on/off (0, 1) or a level in percent; -1 none
    const char* description;
};

// The row number counts as data. _MakeDevice derives timestamps, battery levels, module types and
// plugin addresses from it, and IDs are handed out in this order, so a row put in the middle
// changes the values of all rows after it. New devices disturb least at the end.
const SDevice kDevices[] = {
    // INSTEON
    { "Living Room Lamp", "Living Room", 2, 1, "LampLinc", 0x13, nullptr, nullptr, 0x1A2B3C, 65,
        "Table lamp by the sofa" },
    { "Living Room Ceiling", "Living Room", 2, 1, "SwitchLinc Dimmer", 0x13, nullptr, nullptr, 0x1A2B41, 0,
        "" },
    { "Media IR Blaster", "Living Room", 7, 1, "IRLinc Transmitter", 0x10000, nullptr, nullptr, 0x1A2C07, -1,
        "Sends the TV and receiver codes" },
    { "Kitchen Pendants", "Kitchen", 2, 1, "SwitchLinc Dimmer", 0x13, nullptr, nullptr, 0x20A011, 100,
        "Three pendants over the island" },
    { "Kitchen Under Cabinet", "Kitchen", 1, 1, "SwitchLinc Relay", 0x11, nullptr, nullptr, 0x20A012, 1, "" },
    { "Coffee Maker", "Kitchen", 1, 1, "ApplianceLinc", 0x11, nullptr, nullptr, 0x20A0F3, 0,
        "Turned off after an hour by a schedule" },
    { "Entry Keypad", nullptr, 1, 1, "KeypadLinc Relay", 0x11, nullptr, nullptr, 0x2B4C5D, 1,
        "Eight buttons by the front door" },
    { "Master Bedroom Lamp", "Bedrooms", 2, 1, "LampLinc", 0x13, nullptr, nullptr, 0x31C0DE, 0, "" },
    { "Bedroom Ceiling Fan", "Bedrooms", 9, 1, "FanLinc", 0x11, nullptr, nullptr, 0x31C0F0, 66, "" },
    { "Hallway Motion", "Security", 3, 1, "Motion Sensor", 0x40, nullptr, nullptr, 0x3F0A01, 0, "" },
    { "Front Door", "Security", 3, 1, "Open/Close Sensor", 0x40, nullptr, nullptr, 0x3F0A02, 0,
        "Closed when off" },
    { "Water Leak", "Utility & Garage", 3, 1, "Leak Sensor", 0x40, nullptr, nullptr, 0x3F0A03, 0,
        "Under the water heater" },
    { "Garage Door", "Utility & Garage", 4, 1, "I/O-Linc Controller", 0x4000, nullptr, nullptr, 0x44D001, -1,
        "Relay pulses the opener; the input reads the door" },
    { "Power Meter", "Utility & Garage", 0, 1, "iMeter Solo", 0, nullptr, nullptr, 0x44D0E2, -1,
        "Whole-house energy use" },
    { "Lawn Sprinklers", "Outdoors", 5, 1, "EZFlora Sprinkler Controller", 0x2000, nullptr, nullptr, 0x50F001,
        -1, "Six of its eight zones in use" },
    { "Downstairs Thermostat", "Climate", 6, 1, "Thermostat (2441TH)", 0x8000, nullptr, nullptr, 0x60E001, -1,
        "" },
    // X10
    { "Porch Light", "Outdoors", 1, 0, "Appliance Module", 0x1, nullptr, nullptr, X10('A', 1), 0, "" },
    { "Garden Lamp", "Outdoors", 2, 0, "Lamp Module", 0x3, nullptr, nullptr, X10('A', 2), 40, "" },
    { "Pool Pump", "Outdoors", 1, 0, "Appliance Module", 0x1, nullptr, nullptr, X10('A', 3), 1, "" },
    { "Driveway Motion", "Security", 3, 0, "Motion Detector", 0x40, nullptr, nullptr, X10('B', 1), 0, "" },
    // Z-Wave, ZigBee and UPB through their built-in plugins
    { "Upstairs Hall Dimmer", "Bedrooms", 2, 999, "Z-Wave Dimmer", 0x13, kPluginId_ZWave, "zwDimmer", 0, 30,
        "" },
    { "Basement Outlet", "Utility & Garage", 1, 999, "Z-Wave Outlet", 0x11, kPluginId_ZWave, "zwRelay", 0, 0,
        "" },
    { "Back Door Lock", "Security", 1, 999, "Z-Wave Lock", 0x11, kPluginId_ZWave, "zwLock", 0, 1,
        "Locked when on" },
    { "Guest Room Thermostat", "Climate", 6, 999, "Z-Wave Thermostat", 0x8000, kPluginId_ZWave,
        "zwThermostat", 0, -1, "" },
    { "Living Room Fan", "Living Room", 9, 999, "Z-Wave Fan Controller", 0x11, kPluginId_ZWave, "zwFan", 0, 0,
        "" },
    { "Patio String Lights", "Outdoors", 1, 999, "ZigBee Outlet", 0x11, kPluginId_ZigBee, "zbRelay", 0, 1,
        "" },
    { "Bathroom Motion", "Bedrooms", 3, 999, "ZigBee Motion Sensor", 0x40, kPluginId_ZigBee, "zbMotion", 0, 1,
        "" },
    { "Dining Chandelier", "Kitchen", 2, 999, "UPB Dimmer", 0x13, kPluginId_Upb, "upbDimmer", 0, 80, "" },
    { "Workshop Input", "Utility & Garage", 3, 999, "UPB Input Module", 0x40, kPluginId_Upb, "upbInput", 0, 0,
        "" },
    { "All Downstairs Lights", nullptr, 2, 999, "Device Group", 0x13, kPluginId_DeviceCollection,
        "dimmerGroup", 0, 50, "Every dimmer on the ground floor" },
    // Third-party plugins
    { "Weather Station", "Climate", 0, 999, "Weather Station", 0, kPluginWeather, "station", 0, -1,
        "Roof-top station" },
    { "Front Door Camera", "Security", 8, 999, "IP Camera", 0x20000, kPluginCameras, "ipcam", 0, -1, "" },
    { "Living Room Speaker", "Living Room", 0, 999, "Sonos Zone", 0, kPluginSonos, "zone", 0, -1, "" },
    { "Doorbell", "Security", 0, 999, "Doorbell Button", 0, kPluginDoorbell, "button", 0, -1, "" },
};

const char* const kDeviceFolders[]
    = { "Living Room", "Kitchen", "Bedrooms", "Security", "Utility & Garage", "Outdoors", "Climate" };

// ---- variables ------------------------------------------------------------------------------

struct SVariable
{
    const char* name;
    const char* folder;
    // Text whatever it looks like: numbers and truth values are spelled out, and the scripts and
    // triggers below compare them as text, as in "false" or "0".
    const char* value;
    bool readOnly;
    const char* description;
};

// In the temperature's description the literal is broken before the F on purpose. F is a
// hexadecimal digit, so without the break the compiler would read it as part of the preceding
// escape.
const SVariable kVariables[] = {
    { "isDaytime", nullptr, "true", true, "Set by the server at sunrise and sunset" },
    { "isAway", "House", "false", false, "" },
    { "houseMode", "House", "Home", false, "Home, Away, Night or Vacation" },
    { "guestsExpected", "House", "2", false, "" },
    { "lastDoorbellRing", "House", "", false, "" },
    { "motionCount", "House", "17", false, "Motion events today" },
    { "vacationDays", "House", "0", false, "" },
    { "outsideTemperature", "Weather", "64.5", false,
        "\xC2\xB0"
        "F, from the weather station" },
    { "outsideHumidity", "Weather", "62", false, "" },
    { "forecast", "Weather", "Partly cloudy", false, "" },
    { "powerUsageWatts", "Energy", "412", false, "" },
    { "energyToday", "Energy", "8.4", false, "kWh" },
};

// ---- plugins and interfaces ---------------------------------------------------------------

// A state-list row of a plugin device type.
CXmlDict StateRow(int type, const char* key, const char* label)
{
    CXmlDict row(CCString("Item"));
    row["Type"].SetUShort(static_cast<std::uint16_t>(type));
    row["Key"].SetString(key);
    // One label serves both the state and the trigger on it, so the two can't differ for a row
    // made here.
    row["StateLabel"].SetString(label);
    row["TriggerLabel"].SetString(label);
    row["Disabled"].SetBool(false);
    return row;
}

struct SPluginType
{
    const char* id;
    const char* name;
    const char* type; // "dimmer", "relay", ... or for events and actions: null
    const char* configUi; // ConfigUIRawXml, may be empty
    std::vector<CXmlDict> states;
    // The default lets device and event rows end after their states. TypesDict writes the filter
    // for actions only, where the weather, camera and Sonos rows set it to "self".
    const char* deviceFilter = ""; // actions
};

CXmlDict TypesDict(const char* dictName, const std::vector<SPluginType>& types, bool actions)
{
    // Braces, not parentheses: with a plain variable name inside, CXmlDict
    // dict(CCString(dictName)) would declare a function instead of a dictionary.
    CXmlDict dict { CCString(dictName) };
    std::int16_t order = 0;
    for (const SPluginType& entry : types) {
        CXmlDict item { CCString(entry.id) };
        item["Name"].SetString(entry.name);
        // Numbers the types from 0 in table order. For Z-Wave's devices, zwDimmer gets 0 and
        // zwFan, the fifth, gets 4, so moving a row changes its place in the sorted list.
        item["SortOrder"].SetShort(order++);
        if (entry.type)
            item["Type"].SetString(entry.type);
        item["ConfigUIRawXml"].SetString(entry.configUi);
        // Types without states of their own get no "States" entry at all rather than an empty one.
        if (!entry.states.empty()) {
            CXmlVector states(CCString("States"));
            for (const CXmlDict& row : entry.states)
                states.Append(row);
            item.Add(states);
        }
        if (actions) {
            // The method name is derived from the action's ID: "speakTime" calls
            // "speakTimeAction".
            item["CallbackMethod"].SetString(std::string(entry.id) + "Action");
            item["DeviceFilter"].SetString(entry.deviceFilter);
            item["UiPath"].SetString("");
        }
        dict.Add(item);
    }
    return dict;
}

struct SPlugin
{
    const char* id;
    const char* name;
    const char* shortName;
    const char* version;
    bool available;
    // MakePlugin adds the menu items and the device, event and action types only if this and
    // running are both true. The lists below may be filled for any plugin, but would then show
    // only in the "Provides" flags.
    bool enabled;
    bool running;
    // False for ZigBee although its plugin runs, which fits the log line about its missing
    // coordinator.
    bool interfaceConnected;
    bool configExists;
    const char* supportUrl;
    std::vector<SPluginType> devices;
    std::vector<SPluginType> events;
    std::vector<SPluginType> actions;
    std::vector<const char*> menuItems; // names; each calls a method of the plugin
};

const char kTextFieldUi[]
    = "<ConfigUI><Field id=\"address\" type=\"textfield\"><Label>Address:</Label></Field>"
      "</ConfigUI>";

// The weather plugin's preferences: a dialog with every kind of field, whose
// validation refuses a station code of other than four letters.
const char kWeatherPrefsUi[]
    = "<ConfigUI><SupportURL>https://example.com/weather</SupportURL>"
      "<Field id=\"intro\" type=\"label\" fontSize=\"small\" fontColor=\"darkgray\">"
      "<Label>Readings come from the station nearest to the house.</Label></Field>"
      "<Field id=\"station\" type=\"textfield\" tooltip=\"Four letters, as printed on the station\">"
      "<Label>Station code:</Label></Field>"
      "<Field id=\"apiKey\" type=\"textfield\" secure=\"true\"><Label>Access key:</Label></Field>"
      "<Field id=\"units\" type=\"menu\" defaultValue=\"metric\"><Label>Units:</Label><List>"
      "<Option value=\"metric\">Metric</Option><Option value=\"imperial\">Imperial</Option></List></Field>"
      "<Field id=\"readings\" type=\"list\" rows=\"4\"><Label>Readings:</Label><List>"
      "<Option value=\"temperature\">Temperature</Option><Option value=\"humidity\">Humidity</Option>"
      "<Option value=\"wind\">Wind</Option><Option value=\"rain\">Rain</Option></List></Field>"
      "<Field id=\"sep1\" type=\"separator\"/>"
      "<Field id=\"alerts\" type=\"checkbox\" defaultValue=\"true\"><Label>Alerts:</Label>"
      "<Description>Warn of storms</Description></Field>"
      "<Field id=\"alertColor\" type=\"colorpicker\" defaultValue=\"FF 80 00\" enabledBindingId=\"alerts\">"
      "<Label>Alert colour:</Label></Field>"
      "<Field id=\"test\" type=\"button\"><Label>Connection:</Label><Title>Test Connection</Title>"
      "<CallbackMethod>testConnection</CallbackMethod></Field></ConfigUI>";

// Supplies what goes with the weather dialog: stored values, error texts and input patterns, each
// keyed by a field ID from kWeatherPrefsUi. The keys must follow the dialog's IDs; nothing here
// compares them. The fields "apiKey" and "alerts" have no stored value.
CXmlVector WeatherConfigUi()
{
    CXmlVector list(CCString("PluginConfigUiList"));
    CXmlDict weather(CCString("PluginConfigUi"));
    weather["PluginId"].SetString(kPluginWeather);
    weather["Xml"].SetString(kWeatherPrefsUi);
    CXmlDict values(CCString("Values"));
    values["station"].SetString("KSFO");
    values["units"].SetString("metric");
    values["alertColor"].SetString("FF 80 00");
    // The list field can hold several choices, so its value is a vector named after the field
    // rather than a single text. Here two of its four options are chosen, temperature and rain.
    CXmlVector readings(CCString("readings"));
    readings.Append(CXmlContainer(kXmlString, CCString("item"), CCString("temperature")));
    readings.Append(CXmlContainer(kXmlString, CCString("item"), CCString("rain")));
    values.Add(readings);
    weather.Add(values);
    CXmlDict errors(CCString("Errors"));
    errors["station"].SetString("A station code has four letters, such as KSFO.");
    weather.Add(errors);
    CXmlDict patterns(CCString("Patterns"));
    // Goes with the error text of the same key: the pattern has four places, and the stored "KSFO"
    // has four letters.
    patterns["station"].SetString("AAAA");
    weather.Add(patterns);
    list.Append(weather);
    return list;
}

// The type IDs in these rows are used again elsewhere: by typeIdPlugin in kDevices, by the plugin
// steps "pause", "playFavorite" and "snapshot", and by the "buttonPressed" trigger. The
// constructor's check covers element names only, so a type ID changed in one place has to be
// changed in the other by hand.
std::vector<SPlugin> Plugins()
{
    // Devices of the built-in kinds (dimmer, relay, sensor, speed control)
    // have their on/off and brightness states from the client; a plugin
    // lists only states of its own.
    return {
        { kPluginId_InsteonCommands, "INSTEON Commands", "INSTEON", "7.2.0", true, true, true, true, false,
            "", {}, {}, {}, {} },
        { kPluginId_ZWave, "Z-Wave", "", "7.2.0", true, true, true, true, true, "",
            { { "zwDimmer", "Z-Wave Dimmer", "dimmer", "", {} },
                { "zwRelay", "Z-Wave Outlet", "relay", "", {} },
                { "zwLock", "Z-Wave Lock", "relay", kTextFieldUi, {} },
                { "zwThermostat", "Z-Wave Thermostat", "thermostat", "", {} },
                { "zwFan", "Z-Wave Fan Controller", "speedcontrol", "", {} } },
            { { "zwNodeAdded", "Node Added", nullptr, "", {} } },
            { { "zwSetConfig", "Set Configuration Parameter", nullptr, kTextFieldUi, {} } },
            { "Define and Sync...", "Remove Node...", "Network Health" } },
        { kPluginId_ZigBee, "ZigBee", "", "7.2.0", true, true, true, false, false, "",
            { { "zbRelay", "ZigBee Outlet", "relay", "", {} },
                { "zbMotion", "ZigBee Motion Sensor", "sensor", "", {} } },
            {}, {}, {} },
        { kPluginId_Upb, "UPB", "", "7.2.0", true, true, true, true, false, "",
            { { "upbDimmer", "UPB Dimmer", "dimmer", "", {} },
                { "upbInput", "UPB Input Module", "sensor", "", {} } },
            {}, {}, {} },
        { kPluginId_DeviceCollection, "Virtual Devices", "", "7.2.0", true, true, true, false, false, "",
            { { "dimmerGroup", "Device Group", "dimmer", kTextFieldUi, {} } }, {}, {}, {} },
        { kPluginActions, "Action Collection", "", "7.2.0", true, true, true, false, false, "", {}, {},
            { { "speakTime", "Speak Time", nullptr, "", {} },
                { "pauseServer", "Pause Execution", nullptr, "", {} } },
            { "Email Log..." } },
        { kPluginWeather, "Weather Station", "Weather", "2.3.1", true, true, true, false, true,
            "https://example.com/weather",
            { { "station", "Weather Station", "custom", kTextFieldUi,
                { StateRow(100, "temperature", "Temperature"), StateRow(100, "humidity", "Humidity"),
                    StateRow(150, "condition", "Condition") } } },
            { { "tempAbove", "Temperature Above", nullptr, kTextFieldUi, {} } },
            { { "refresh", "Refresh Weather", nullptr, "", {}, "self" } }, { "Refresh All Stations" } },
        { kPluginCameras, "Security Cameras", "Cameras", "1.8.0", true, true, true, false, true, "",
            { { "ipcam", "IP Camera", "custom", kTextFieldUi, { StateRow(52, "recording", "Recording") } } },
            { { "motion", "Motion Detected", nullptr, "", {} } },
            { { "snapshot", "Take Snapshot", nullptr, "", {}, "self" } }, {} },
        { kPluginSonos, "Sonos", "", "3.0.4", true, true, true, false, true, "https://example.com/sonos",
            { { "zone", "Sonos Zone", "custom", kTextFieldUi,
                { StateRow(150, "playState", "Play State"), StateRow(100, "volume", "Volume"),
                    StateRow(150, "track", "Track") } } },
            {},
            { { "playFavorite", "Play Favorite", nullptr, kTextFieldUi, {}, "self" },
                { "pause", "Pause", nullptr, "", {}, "self" } },
            {} },
        { kPluginDoorbell, "Doorbell", "", "1.1.0", true, true, true, false, false, "",
            { { "button", "Doorbell Button", "custom", "", { StateRow(52, "pressed", "Pressed") } } },
            { { "buttonPressed", "Button Pressed", nullptr, kTextFieldUi, {} } }, {}, {} },
        { kPluginAirPlay, "AirPlay Speakers", "AirPlay", "0.9.2", true, false, false, false, true, "", {}, {},
            {}, {} },
        { kPluginLegacy, "Legacy Weather", "", "1.0", false, false, false, false, false, "", {}, {}, {}, {} },
    };
}

CXmlDict MakePlugin(const SPlugin& plugin)
{
    CXmlDict dict(CCString("Plugin"));
    dict["PluginId"].SetString(plugin.id);
    dict["PluginName"].SetString(plugin.name);
    dict["PluginShortName"].SetString(plugin.shortName);
    dict["PluginVers"].SetString(plugin.version);
    dict["PluginServerApiVers"].SetString("2.0");
    dict["PluginDescHtml"].SetString("");
    dict["PluginSupportUrl"].SetString(plugin.supportUrl);
    // The four file lists are present but empty for each plugin.
    for (const char* list :
        { "AttachmentsFileList", "BackgroundItemsFileList", "LaunchItemsFileList", "MenuItemsFileList" })
        dict.Add(CXmlVector(CCString(list)));
    dict["Available"].SetBool(plugin.available);
    dict["Enabled"].SetBool(plugin.enabled);
    dict["IsRunning"].SetBool(plugin.running);
    dict["IsLocal"].SetBool(true);
    dict["IsDebuggingAllowed"].SetBool(false);
    // An invented process number, the same on each run: 4100 plus the length of the plugin ID.
    // "com.example.weather" has 19 characters and gets 4119. A plugin that isn't running gets -1.
    dict["ProcessId"].SetLong(
        plugin.running ? 4100 + static_cast<std::int64_t>(std::char_traits<char>::length(plugin.id)) : -1);
    // Gates the dictionaries at the end of this function. INSTEON Commands passes the gate, but
    // its four lists are empty, so it still gets none of them. AirPlay Speakers fails it, being
    // disabled and not running.
    const bool hostSide = plugin.enabled && plugin.running;
    dict["HostSidePropsValid"].SetBool(hostSide);
    dict["PluginFlavor"].SetUShort(1);
    dict["PluginConfigExists"].SetBool(plugin.configExists);
    dict["PluginFirstLaunch"].SetBool(false);
    dict["IsInterfaceConnected"].SetBool(plugin.interfaceConnected);
    // Wrapping the ID in a std::string makes this compare the characters; two plain character
    // pointers would be compared by address.
    dict["ProvidesDeviceFactory"].SetBool(std::string(plugin.id) == kPluginId_ZWave);
    dict["ProvidesDevices"].SetBool(!plugin.devices.empty());
    dict["ProvidesEvents"].SetBool(!plugin.events.empty());
    dict["ProvidesActions"].SetBool(!plugin.actions.empty());
    if (hostSide) {
        if (!plugin.menuItems.empty()) {
            CXmlVector items(CCString("MenuItemsList"));
            int index = 0;
            for (const char* name : plugin.menuItems) {
                CXmlDict item(CCString("MenuItem"));
                // The counter is raised here and used again two lines down, so both texts carry
                // the same number and the first is 1. Z-Wave's "Remove Node..." becomes "menu2"
                // with the callback "menuItem2".
                item["Id"].SetString("menu" + std::to_string(++index));
                item["Name"].SetString(name);
                item["CallbackMethod"].SetString("menuItem" + std::to_string(index));
                items.Append(item);
            }
            dict.Add(items);
        }
        if (!plugin.devices.empty())
            dict.Add(TypesDict("DevicesDict", plugin.devices, false));
        if (!plugin.events.empty())
            dict.Add(TypesDict("EventsDict", plugin.events, false));
        if (!plugin.actions.empty())
            dict.Add(TypesDict("ActionsDict", plugin.actions, true));
    }
    return dict;
}

CXmlDict MakeInterfaceStatus(int type, int subType, const char* displayName, const char* modelName,
    const char* serialPort, bool enabled, bool connected)
{
    CXmlDict dict(CCString("InterfaceStatus"));
    dict["InterfaceType"].SetShort(static_cast<std::int16_t>(type));
    dict["SubType"].SetShort(static_cast<std::int16_t>(subType));
    dict["DisplayName"].SetString(displayName);
    dict["ModelName"].SetString(modelName);
    dict["SerialPort"].SetString(serialPort);
    // Fixed at true, so an interface made here can be disabled or disconnected, but not
    // unavailable.
    dict["Available"].SetBool(true);
    dict["Enabled"].SetBool(enabled);
    dict["ConnStatus"].SetBool(connected);
    return dict;
}

// ---- the log so far -----------------------------------------------------------------------

struct SLogLine
{
    // Subtracted from the builder's time in LogEntry, so the history keeps its distance from the
    // moment the house is made.
    int minutesAgo;
    int type;
    const char* typeName;
    const char* colour;
    const char* message;
};

// Oldest first. Root() appends the rows in this order and nothing sorts them, so a new row belongs
// where its minutes fit; rows with equal minutes stay in the order written.
const SLogLine kLog[] = {
    { 180, 1, "Application", "00 00 00", "Orvane Server 7.2.0 started" },
    { 179, 0, "", "00 00 00", "Loading database \"Demo House\"" },
    { 179, 17, "Trigger", "80 00 80", "Server Started" },
    { 178, 16, "Interface Failure", "C0 00 00", "ZigBee: coordinator not found on /dev/ttyUSB2" },
    { 120, 18, "Schedule", "00 60 00", "Morning Lights" },
    { 120, 11, "Sent INSTEON", "00 00 C0", "\"Kitchen Pendants\" on to 80" },
    { 119, 11, "Sent INSTEON", "00 00 C0", "\"Coffee Maker\" on" },
    { 95, 8, "Received INSTEON", "00 00 C0", "\"Hallway Motion\" on" },
    { 94, 17, "Trigger", "80 00 80", "Hallway Motion at Night" },
    { 60, 18, "Schedule", "00 60 00", "Coffee Maker Off" },
    { 60, 11, "Sent INSTEON", "00 00 C0", "\"Coffee Maker\" off" },
    { 42, 6, "Received X10", "00 00 C0", "\"Driveway Motion\" on" },
    { 30, 19, "Action Group", "00 60 60", "Good Morning" },
    { 12, 14, "Email Sent", "60 60 00", "\"Daily Report\" to owner@example.com" },
    { 5, 21, "Updated", "40 40 40",
        "Weather Station: 64.5 \xC2\xB0"
        "F, partly cloudy" },
};

CXmlDict LogEntry(const SLogLine& line, std::uint64_t now)
{
    CXmlDict entry(CCString("LogEntry"));
    entry["ShowTimeStamp"].SetBool(true);
    // Seconds: the first row, 180 minutes ago, lands 10800 before now. The numbers are unsigned,
    // so a time smaller than the distance would wrap round to a huge one.
    entry["TimeCount"].SetULong(now - static_cast<std::uint64_t>(line.minutesAgo) * 60);
    entry["TimeMillisecs"].SetULong(0);
    entry["Type"].SetLong(line.type);
    entry["TypeStr"].SetString(line.typeName);
    entry["TypeColor"].SetString(line.colour);
    entry["Message"].SetString(line.message);
    // Type 16, the interface failure, has its message coloured as well as its type name; the
    // others keep the black message even where their type name is coloured.
    entry["MessageColor"].SetString(line.type == 16 ? "C0 00 00" : "00 00 00");
    return entry;
}

// ---- the builder --------------------------------------------------------------------------

class CBuilder
{
public:
    // Builds the whole house. The time is in seconds, and has to be at least 30 days' worth,
    // 2592000, because the oldest timestamp lies that far back.
    explicit CBuilder(std::uint64_t now);
    // Changes nothing in the builder, so it can be called again and joins the same lists each
    // time.
    CXmlDict Root() const;

private:
    // The ID of the element of that type and name, handed out on first use,
    // so elements can name elements built after them.
    std::uint64_t _ID(int elemType, const std::string& name);
    // Unlike _ID, it hands out nothing: the folder must have been added before, and null stands
    // for the top level.
    std::uint64_t _FolderID(int elemType, const char* name);
    void _Append(int elemType, const CXmlDict& elem);

    // Has to run for a kind before any element of that kind is placed in a folder.
    void _AddFolders(int elemType, std::initializer_list<const char*> names);
    void _AddDevices();
    void _AddVariables();
    void _AddActionGroups();
    void _AddTriggers();
    void _AddSchedules();
    void _AddControlPages();

    CXmlDict _MakeDevice(const SDevice& recipe, std::uint64_t index);

    // Steps of an action group. A brightness value is in tenths of a percent.
    using TStep = std::function<void(CActionWrapper&)>;
    CXmlVector _Steps(const std::vector<TStep>& steps);
    // The action is one of CActionControlDevice's kDevAction values; leaving out the value means
    // that none is set on the step.
    TStep _DeviceStep(const char* device, std::uint32_t action, std::int64_t value = -1);
    // A finished trigger or schedule dictionary with its actions and condition.
    CXmlDict _WithActions(CXmlDict dict, const std::vector<TStep>& steps, const CXmlDict& condition);
    // Takes one of CConditionElem's types and fills in fixed details for it, so two triggers that
    // pass the same type get the same condition.
    CXmlDict _Condition(int type);

    // The caller's time cut down to a whole minute. All timestamps and next firings start from it,
    // so none of them depends on how long the building takes.
    const std::uint64_t mNow;
    // One counter for folders and elements of all kinds, so an ID is unique in the whole house and
    // not just within its list. It only grows.
    std::uint64_t mNextID = 1281000000;
    // IDs by name, one map for each kind. A name may therefore serve two kinds: "Good Night" is
    // both an action group and a schedule, with different IDs.
    std::map<std::string, std::uint64_t> mIDs[6];
    // IDs of elements that really went into a list. Compared with mIDs at the end, it shows names
    // that were asked for but never built.
    std::set<std::uint64_t> mBuilt;
    std::map<std::string, std::uint64_t> mFolderIDs[6];
    // Keyed by the word or the word plus "Folder", without the final "List", which Root() adds.
    // Being a map, it puts the lists into the dictionary in alphabetical order, not in the order
    // of the enum.
    std::map<std::string, CXmlVector> mLists;
};

CBuilder::CBuilder(std::uint64_t now)
    : mNow(now - now % 60)
{
    // All lists are made up front because _AddFolders and _Append fetch theirs with at(), which
    // throws for a missing key. A kind without elements still gets its two empty lists this way.
    for (const char* word : kElemListWords) {
        mLists.emplace(word, CXmlVector(CCString("Data")));
        mLists.emplace(std::string(word) + "Folder", CXmlVector(CCString("Data")));
    }
    // Folders precede the elements because _FolderID refuses a name it doesn't know. The 19 of
    // them take consecutive IDs, from 1281000000 for "Living Room" to 1281000018 for "Tablets".
    _AddFolders(kTypeDevice,
        { "Living Room", "Kitchen", "Bedrooms", "Security", "Utility & Garage", "Outdoors", "Climate" });
    _AddFolders(kTypeVariable, { "House", "Weather", "Energy" });
    _AddFolders(kTypeActionGroup, { "Scenes", "Modes", "Maintenance" });
    _AddFolders(kTypeTrigger, { "Lighting", "Security", "System" });
    _AddFolders(kTypeSchedule, { "Daily", "Seasonal" });
    _AddFolders(kTypeControlPage, { "Tablets" });
    // The elements could be built in another order without breaking a reference, since _ID
    // reserves IDs for names not yet built. The order does decide which IDs they get, so changing
    // it renumbers the house.
    _AddDevices();
    _AddVariables();
    _AddActionGroups();
    _AddTriggers();
    _AddSchedules();
    _AddControlPages();

    // Every element named by another was built.
    for (int type = 0; type < 6; ++type)
        for (const auto& entry : mIDs[type])
            if (mBuilt.count(entry.second) == 0)
                ThrowError(
                    kInternalError, CCString("the demo house names a missing element: ") + entry.first);
}

std::uint64_t CBuilder::_ID(int elemType, const std::string& name)
{
    // A second request for a name returns the ID from the first. That is what ties a step or page
    // element to its target, whichever of them is built first.
    auto found = mIDs[elemType].find(name);
    if (found != mIDs[elemType].end())
        return found->second;
    const std::uint64_t id = mNextID;
    // Leaves uneven gaps of 1 to 13 between IDs, the same on every run. The first device gets
    // 1281000019, which is divisible by 13, so the step is 1; the next, 1281000020, leaves 7 and
    // the step is 8, which brings the third device to 1281000028.
    mNextID += 1 + (id * 7) % 13;
    mIDs[elemType].emplace(name, id);
    return id;
}

std::uint64_t CBuilder::_FolderID(int elemType, const char* name)
{
    // A null folder gives 0, which _MakeDevice takes as a sign to write no folder at all, while
    // the other kinds pass the 0 on to SetFolderID.
    if (name == nullptr)
        return 0;
    auto found = mFolderIDs[elemType].find(name);
    // A misspelt folder is reported here at once, whereas a misspelt element waits for the check
    // at the end. The return below relies on ThrowError not coming back, as found would then be
    // the end of the map.
    if (found == mFolderIDs[elemType].end())
        ThrowError(kInternalError, CCString("the demo house has no folder ") + CCString(name));
    return found->second;
}

void CBuilder::_Append(int elemType, const CXmlDict& elem)
{
    // The ID is read from the finished dictionary, not from the recipe, so an element whose ID
    // didn't survive loading and writing counts as missing in the constructor's check.
    mBuilt.insert(elem.Get("ID").GetULong());
    mLists.at(kElemListWords[elemType]).Append(elem);
}

void CBuilder::_AddFolders(int elemType, std::initializer_list<const char*> names)
{
    CXmlVector& list = mLists.at(std::string(kElemListWords[elemType]) + "Folder");
    for (const char* name : names) {
        CFolderElem folder { CCString(name) };
        // Folders take the counter's plain next value, without the gaps _ID leaves.
        const std::uint64_t id = mNextID++;
        folder.SetID(id);
        // The map is chosen by kind, so "Security" can be a folder of devices and another of
        // triggers, each with its own ID.
        mFolderIDs[elemType].emplace(name, id);
        list.Append(folder.WriteElemDict(kElemDictForm_Server));
    }
}

// What the preferences and INSTEON debug windows show.
void AddServerPrefs(CXmlDict& prefs)
{
    // Stored as the text "false", unlike the switches around it, which are real booleans.
    prefs["ShowLLIO"].SetString("false");
    prefs["EnableDebuggingUI"].SetBool(false);
    prefs["PluginDebugMode"].SetLong(0);
    prefs["MaxNumLogFiles"].SetLong(30);
    prefs["NestedActionLimit"].SetLong(25);
    prefs["AutoCheckForServerUpdates"].SetBool(true);
    prefs["AutoCheckIncludesBetas"].SetBool(false);
    prefs["UpdateCheckIncludesSystemInformation"].SetBool(true);
    prefs["OverrideSystemLocation"].SetBool(true);
    prefs["CustomLatitude"].SetDouble(47.6062, -1);
    prefs["CustomLongitude"].SetDouble(-122.3321, -1);
    prefs["CheckEmail"].SetBool(true);
    prefs["DeleteEmailIfTrigger"].SetBool(false);
    prefs["DeleteAllEmails"].SetBool(false);
    prefs["CheckEmailInterval"].SetLong(15);
    prefs["EmailPopServer"].SetString("pop.example.net");
    prefs["EmailSmtpServer"].SetString("smtp.example.net");
    prefs["EmailPopUser"].SetString("house");
    prefs["EmailSmtpUser"].SetString("house");
    prefs["EmailPopPassword"].SetString("demo-pop-password");
    prefs["EmailSmtpPassword"].SetString("demo-smtp-password");
    prefs["CustomReplyTo"].SetString("house@example.net");
    prefs["EmailPopPortNum"].SetLong(995);
    prefs["EmailSmtpPortNum"].SetLong(587);
    prefs["EmailPopUseSSL"].SetBool(true);
    prefs["EmailSmtpUseSSL"].SetBool(true);
    prefs["InsteonDefaultTargetRemote"].SetBool(true);
    // The address of "Living Room Lamp" in kDevices, so the default target is a module that exists
    // in the house.
    prefs["InsteonDefaultDestAddr"].SetLong(0x1A2B3C);
    prefs["InsteonDefaultMemAddr"].SetLong(0x0FF8);
    prefs["InsteonDefaultPeekCount"].SetLong(8);
    prefs["InsteonDefaultRawCmd1"].SetLong(0x19);
    prefs["InsteonDefaultRawCmd2"].SetLong(0x00);
}

CXmlDict CBuilder::Root() const
{
    CXmlDict root(CCString("Database"));
    root["Name"].SetString("Demo House");
    for (const auto& list : mLists) {
        // Copied because this method is const and the name has to change: the stored lists are all
        // called "Data", and only the copy becomes, say, "DeviceList".
        CXmlVector copy(list.second);
        copy.SetName(CCString(list.first + "List"));
        root.Add(copy);
    }
    CXmlDict prefs(CCString("Prefs"));
    prefs["LogFileDays"].SetLong(30);
    prefs["UseEmail"].SetBool(true);
    AddServerPrefs(prefs);
    root.Add(prefs);

    CXmlVector plugins(CCString("PluginStatusList"));
    // Plugins() returns a new vector by value; the loop keeps that temporary alive until it ends,
    // so the reference to each row stays valid.
    for (const SPlugin& plugin : Plugins())
        plugins.Append(MakePlugin(plugin));
    root.Add(plugins);
    root.Add(WeatherConfigUi());
    CXmlVector interfaces(CCString("InterfaceStatusList"));
    interfaces.Append(MakeInterfaceStatus(
        0, 6, "INSTEON PowerLinc", "2413U PowerLinc Modem (USB)", "/dev/ttyUSB0", true, true));
    interfaces.Append(
        MakeInterfaceStatus(1, 1, "X10 RF Receiver", "W800RF32A", "/dev/ttyUSB1", false, false));
    root.Add(interfaces);
    CXmlVector log(CCString("LogHistory"));
    // Uses the rounded time, so each entry falls on a whole minute.
    for (const SLogLine& line : kLog)
        log.Append(LogEntry(line, mNow));
    root.Add(log);
    return root;
}

// ---- devices ---------------------------------------------------------------------------------

void CBuilder::_AddDevices()
{
    std::uint64_t index = 0;
    // Passes the row number on, counted from 0, for the values _MakeDevice derives from it.
    for (const SDevice& recipe : kDevices)
        _Append(kTypeDevice, _MakeDevice(recipe, index++));
}

// What an INSTEON module of the kind can be in a link (0x1 controller, 0x2
// responder): sensors only send, the IR, fan, sprinkler and meter modules
// only answer, switches, plug-in modules, keypads, the I/O module and the
// thermostat do both.
std::uint64_t InsteonLinkRoles(const SDevice& recipe)
{
    // _MakeDevice joins the result with an engine bit: "Hallway Motion", a sensor in row 9, gets
    // 0x8000 | 0x1 = 0x8001, and "Media IR Blaster" in row 2 gets 0x4000 | 0x2 = 0x4002.
    if (recipe.classCode == 3)
        return 0x1;
    if (recipe.classCode == 0 || recipe.classCode == 5 || recipe.classCode == 7 || recipe.classCode == 9)
        return 0x2;
    return 0x3;
}

CXmlDict CBuilder::_MakeDevice(const SDevice& recipe, std::uint64_t index)
{
    // The device's ID exists from here on, and the keypad uses it once more below as its own
    // group.
    const std::uint64_t id = _ID(kTypeDevice, recipe.name);
    CXmlDict d(CCString("Device"));
    d["Class"].SetLong(recipe.classCode);
    d["Protocol"].SetLong(recipe.protocol);
    d["Name"].SetString(recipe.name);
    d["ID"].SetULong(id);
    // Top-level devices have no "FolderID" entry at all, as the folder 0 counts as false here.
    if (const std::uint64_t folder = _FolderID(kTypeDevice, recipe.folder))
        d["FolderID"].SetULong(folder);
    if (*recipe.description)
        d["Description"].SetString(recipe.description);
    d["TypeName"].SetString(recipe.typeName);
    d["TypeFlags2"].SetULong(recipe.typeFlags2);
    // Spreads the times so the devices don't all look changed at once. Row 8 gives 3600 * 1 + 60 *
    // 8, that is 4080 seconds ago; its state changed 600 * 8 = 4800 seconds ago. The last line
    // reaches furthest back: row 29 gives 30 days.
    d["LastChanged"].SetULong(mNow - 3600 * (index % 7) - 60 * index);
    d["LastStateChanged"].SetULong(mNow - 600 * (index % 11));
    d["LastPropChanged"].SetULong(mNow - 86400 * (1 + index % 30));

    const bool on = recipe.level > 0;
    const std::string name = recipe.name;
    // Writes how the device is reached; the second switch, by class, writes what it can do. The
    // two are independent, so a dimmer gets the same states whichever protocol carries it.
    switch (recipe.protocol) {
    case 1:
        d["Address"].SetULong(recipe.address);
        d["TypeIdInsteon"].SetULong(0x0100 + index);
        // The engine, what the module can be in a link, and a link database
        // the server reads and writes, as real modules have.
        d["TypeFlagsInsteon"].SetULong((index % 3 == 0 ? 0x8000 : 0x4000) | InsteonLinkRoles(recipe));
        d["TypeLinksDbFormat"].SetULong(2);
        // Varies with the row between 0x41 and 0x45.
        d["VersionByte"].SetULong(0x41 + index % 5);
        // The keypad alone has several groups: eight to send and eight to answer, one for each of
        // its buttons. It is the first member of a group named by its own ID, so GroupID repeats
        // the ID.
        if (name == "Entry Keypad") {
            d["TypeNumControlGroups"].SetULong(8);
            d["TypeNumRespondGroups"].SetULong(8);
            d["GroupID"].SetULong(id);
            d["TargetIndex"].SetULong(1);
        }
        break;
    case 0:
        d["Address"].SetULong(recipe.address);
        // Dimmers get 0x3 and the rest 0x1: "Garden Lamp" takes the first, "Driveway Motion" the
        // second.
        d["TypeFlagsX10"].SetULong(recipe.classCode == 2 ? 0x3 : 0x1);
        break;
    default:
        // Any protocol other than 0 and 1 comes here, so such a row must have both texts; null is
        // not checked for.
        d["PluginID"].SetString(recipe.pluginID);
        d["TypeIdPlugin"].SetString(recipe.typeIdPlugin);
        break;
    }
    // The one device in an error state, so that the house has an example of it.
    if (name == "Water Leak")
        d["ErrorState"].SetString("no response");

    // Collected separately and added at the end if anything was put in. A device that needs
    // neither, such as "Media IR Blaster", is left without both entries.
    CXmlDict props(CCString("Properties"));
    CXmlDict states(CCString("States"));
    switch (recipe.classCode) {
    case 1: // relay
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        // The same fact twice, as a state and as the device's own field, so both are set from one
        // variable. Dimmers, sensors and fans do likewise.
        d["IsOn"].SetBool(on);
        // False for X10 modules, true for INSTEON and plugin relays.
        props["SupportsStatusRequest"].SetBool(recipe.protocol != 0);
        if (name == "Entry Keypad") {
            // The module settings the device dialog offers for a keypad.
            for (const char* key : { "SLShowBacklightBrightnessUI", "SLEnableBacklightBrightnessUI",
                     "SLShowButtonConfigUI", "SLEnableButtonConfigUI" })
                props[key].SetBool(true);
            props["BacklightBrightness"].SetULong(50);
            // Agrees with the eight control and respond groups set for the keypad above.
            props["ButtonConfig"].SetULong(8);
        }
        if (name == "Coffee Maker") {
            // The hour after which the coffee maker goes off. The schedule "Coffee Maker Off"
            // counts down the same 3600, and the device's description promises it, so the three
            // belong together.
            props["DelayedOffChangeType"].SetULong(1);
            props["DelayedOffChangeInterval"].SetULong(3600);
        }
        break;
    case 2: { // dimmer
        // Raised to 0 before the cast: a level of -1 made unsigned would turn into an enormous
        // brightness.
        const std::uint64_t level = static_cast<std::uint64_t>(std::max(recipe.level, 0));
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        states["brightnessLevel"].SetULong(level);
        d["IsOn"].SetBool(on);
        // The device's own levels are in tenths of a percent.
        d["BrightValue"].SetULong(level * 10);
        // In tenths of a percent, so 1000 is fully on. The brightness just written follows the
        // same scale: 65 percent for "Living Room Lamp" is stored as 650, while its state keeps
        // 65.
        props["DefaultOnBrightValue"].SetULong(1000);
        props["DefaultRampRateIndex"].SetULong(28);
        // Replaces the TypeFlags2 written earlier, so the flags have to be set in full again, not
        // just the added bit. Dimmers on X10 or a plugin keep the table's value.
        if (recipe.protocol == 1) {
            // Its on level can be set at the module.
            d["TypeFlags2"].SetULong(recipe.typeFlags2 | 0x100);
            props["SLShowLocalDimUI"].SetBool(true);
            props["SLEnableLocalDimUpload"].SetBool(true);
        }
        props["SupportsStatusRequest"].SetBool(recipe.protocol != 0);
        break;
    }
    case 3: // sensor
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        // Goes by the name: "Hallway Motion", "Driveway Motion" and "Bathroom Motion" get it,
        // while "Front Door", "Water Leak" and "Workshop Input" don't. A motion sensor without
        // that word in its name would be missed.
        props["ShowMotionSensorUI"].SetBool(name.find("Motion") != std::string::npos);
        if (recipe.protocol != 0) {
            props["SupportsBatteryLevel"].SetBool(true);
            // Between 65 and 95 in steps of 10. "Hallway Motion" in row 9 leaves 1 and has 85;
            // "Water Leak" in row 11 leaves 3 and has 65. The X10 sensor has no battery level.
            states["batteryLevel"].SetULong(95 - 10 * (index % 4));
        }
        d["IsOn"].SetBool(on);
        break;
    case 4: // multi-I/O: the garage door's relay and input
        props["IOLincShowUI"].SetBool(true);
        props["IOLincConfgFlags1"].SetULong(0);
        // One input and one output. The counts, the two texts of values and the states
        // "binaryInput1" and "binaryOutput1" describe the same pair, so a further input would need
        // an entry in each.
        props["NumBinaryInputs"].SetULong(1);
        props["NumBinaryOutputs"].SetULong(1);
        props["NumAnalogInputs"].SetULong(0);
        props["NumSensorInputs"].SetULong(0);
        props["InputBinaryStates"].SetString("false");
        props["OutputBinaryStates"].SetString("false");
        props["LabelInputBinaryOn"].SetString("open");
        // With the input false, as written below, the door reads "closed".
        props["LabelInputBinaryOff"].SetString("closed");
        states["binaryInput1"].SetBool(false, kXmlBoolOnOff);
        states["binaryOutput1"].SetBool(false, kXmlBoolOnOff);
        break;
    case 5: { // sprinkler
        // Lists of the zones in use, as comma-separated texts.
        props["ZoneNames"].SetString("Front Lawn, Back Lawn, Flower Beds, Vegetable Garden, Side Yard, Drip Line");
        // Eight entries, one for each zone of the controller, though only six zones have names;
        // the last two are 0.
        props["MaxZoneDurations"].SetString("30, 30, 15, 15, 15, 15, 0, 0");
        // Bits 0 to 5, the six named zones. Another zone needs its bit here, a name, and a
        // duration other than 0.
        props["ZoneEnabledFlags"].SetULong(0x3F);
        props["PumpControlOn"].SetBool(false);
        states["activeZone"].SetLong(0);
        d["SprinklerFlags"].SetULong(0);
        d["ActiveSprinkler"].SetLong(0);
        break;
    }
    case 6: { // thermostat
        // True for one of the two thermostats, by name. Despite the variable's name, it decides
        // the whole set of differences: setpoints, readings, humidity input and equipment display.
        const bool upstairs = name == "Guest Room Thermostat";
        const double heat = upstairs ? 66.0 : 68.0;
        const double cool = upstairs ? 78.0 : 76.0;
        props["NumTemperatureInputs"].SetULong(1);
        // The guest room has no humidity input, so its value list is left out below instead of
        // being written empty.
        props["NumHumidityInputs"].SetULong(upstairs ? 0 : 1);
        // The same reading as the state "temperatureInput1" further down, here as text; change
        // both together.
        props["InputTemperatureValues"].SetString(upstairs ? "69.0" : "71.5");
        if (!upstairs)
            props["InputHumidityValues"].SetString("45");
        // Repeated as the state "hvacOperationMode", so the two numbers must stay equal.
        props["CurrentOperationMode"].SetULong(3);
        props["CurrentFanMode"].SetULong(0);
        props["SupportsHvacFanMode"].SetBool(true);
        props["SupportsHvacOperationMode"].SetBool(true);
        props["SupportsCoolSetpoint"].SetBool(true);
        props["SupportsHeatSetpoint"].SetBool(true);
        props["ShowCoolHeatEquipmentStateUI"].SetBool(!upstairs);
        props["HVACAdapter1ShowUI"].SetBool(!upstairs);
        states["setpointHeat"].SetDouble(heat, 1);
        states["setpointCool"].SetDouble(cool, 1);
        states["hvacOperationMode"].SetULong(3);
        states["temperatureInput1"].SetDouble(upstairs ? 69.0 : 71.5, 1);
        // The setpoints appear as states and again as the device's own fields; the shared
        // variables keep them alike.
        d["ActiveSetpointHeat"].SetDouble(heat, -1);
        d["ActiveSetpointCool"].SetDouble(cool, -1);
        break;
    }
    case 9: { // speed control
        // Raised to 0 first for the same reason as a dimmer's level.
        const std::uint64_t speed = static_cast<std::uint64_t>(std::max(recipe.level, 0));
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        states["speedLevel"].SetULong(speed);
        // Takes the speed in tenths of a percent and the number of steps. "Bedroom Ceiling Fan" at
        // 66 percent passes 660 and 4. The 4 must equal NumDiscreteVals below, or index and device
        // would disagree on the steps.
        states["speedIndex"].SetULong(fakeserver::SpeedIndexOfValue(speed * 10, 4));
        d["IsOn"].SetBool(on);
        d["SpeedValue"].SetULong(speed * 10);
        d["NumDiscreteVals"].SetULong(4);
        break;
    }
    // Nothing in the table's class tells these devices apart, so their states are chosen by name.
    // A new plain device without a branch here gets no states.
    default: // plain devices, IR and video
        if (name == "Power Meter") {
            props["SupportsEnergyMeter"].SetBool(true);
            props["SupportsEnergyMeterCurPower"].SetBool(true);
            props["SupportsEnergyMeterReset"].SetBool(true);
            // The same 412 as the variable "powerUsageWatts".
            states[kDevState_CurEnergyLevel].SetDouble(412.0, 1);
            states[kDevState_AccumEnergyTotal].SetDouble(1523.27, 2);
        } else if (name == "Weather Station") {
            // Readings come in pairs: the bare value and, under the same key with ".ui", the text
            // to show. Temperature, humidity and condition repeat the variables of the "Weather"
            // folder, so the two sources tell one story.
            states["temperature"].SetDouble(64.5, 1);
            // Broken before the F, since the escape would otherwise take it in as another
            // hexadecimal digit.
            states["temperature.ui"].SetString("64.5 \xC2\xB0"
                                               "F");
            states["humidity"].SetULong(62);
            states["humidity.ui"].SetString("62%");
            states["condition"].SetString("Partly cloudy");
            // Must be the key of a state set above, as it is for the other plugin devices in this
            // branch.
            d["DisplayStateId"].SetString("temperature");
        } else if (name == "Front Door Camera") {
            states["recording"].SetBool(false, kXmlBoolYesNo);
            d["DisplayStateId"].SetString("recording");
        } else if (name == "Living Room Speaker") {
            states["playState"].SetString("playing");
            states["volume"].SetULong(35);
            states["volume.ui"].SetString("35%");
            states["track"].SetString("Blue in Green");
            d["DisplayStateId"].SetString("playState");
        } else if (name == "Doorbell") {
            states["pressed"].SetBool(false, kXmlBoolYesNo);
            d["DisplayStateId"].SetString("pressed");
        }
        break;
    }
    if (!props.IsEmpty())
        d.Add(props);
    if (!states.IsEmpty())
        d.Add(states);
    // Plugin devices have no address column of their own; they keep it as text in a dictionary
    // named after the plugin. It is the row number plus 2: "22" for "Upstairs Hall Dimmer" in row
    // 20.
    if (recipe.protocol == 999) {
        CXmlDict meta(CCString("MetaProps"));
        CXmlDict mine { CCString(recipe.pluginID) };
        mine["address"].SetString(std::to_string(2 + index));
        mine["version"].SetString("1.2");
        meta.Add(mine);
        d.Add(meta);
    }
    // The hand-made dictionary goes through the model's device class, so the result has the form
    // the model itself writes. The state texts are refreshed afterwards, on the written copy,
    // because that copy is what goes into the list.
    CDeviceWrapper device;
    device.SED(d);
    CXmlDict written = device.WriteElemDict(kElemDictForm_Server);
    fakeserver::RefreshStateTexts(written);
    return written;
}

// ---- variables -------------------------------------------------------------------------------

void CBuilder::_AddVariables()
{
    for (const SVariable& recipe : kVariables) {
        CVariableElem variable(CCString(recipe.name), CCString(recipe.value), recipe.readOnly);
        variable.SetID(_ID(kTypeVariable, recipe.name));
        // A variable without a folder passes 0 here.
        variable.SetFolderID(_FolderID(kTypeVariable, recipe.folder));
        if (*recipe.description)
            variable.SetDescription(CCString(recipe.description));
        // Made through the class's own setters, with nothing added to the dictionary by hand, so
        // it isn't loaded and written a second time as groups, events and pages are.
        _Append(kTypeVariable, variable.WriteElemDict(kElemDictForm_Server));
    }
}

// ---- actions ---------------------------------------------------------------------------------

CXmlVector CBuilder::_Steps(const std::vector<TStep>& steps)
{
    // The list's name comes from the action group class, which lets the result be added straight
    // to a group's dictionary. Without steps it is empty but still there.
    CXmlVector list(CActionGroup::kActionSteps());
    for (const TStep& make : steps) {
        // A new wrapper for each step, so nothing set by one recipe carries over into the next.
        // The steps keep the order of the vector.
        CActionWrapper step;
        make(step);
        list.Append(step.SaveXml());
    }
    return list;
}

CBuilder::TStep CBuilder::_DeviceStep(const char* device, std::uint32_t action, std::int64_t value)
{
    // The name is turned into an ID now, not when the step is made. The returned function holds
    // just three numbers and needs neither the builder nor the text afterwards.
    const std::uint64_t id = _ID(kTypeDevice, device);
    return [id, action, value](CActionWrapper& step) {
        // The class is set first because AsControlDevice() is asked for the matching typed action
        // right after and its result is used directly. The other step functions keep the same
        // order.
        step.SetClass(CActionBase::kClass_Device);
        CActionControlDevice& a = *step.AsControlDevice();
        a.SetDeviceAction(action);
        a.SetDeviceID(id, false);
        // On, off and lock pass no value and keep the default of -1. A brightness of 800 means 80
        // percent.
        if (value >= 0)
            a.SetActionValue(value);
    };
}

void CBuilder::_AddActionGroups()
{
    struct SGroup
    {
        const char* name;
        const char* folder;
        const char* description;
        std::vector<TStep> steps;
    };
    // IDs are looked up here so the functions below can capture plain numbers. The devices and
    // variables have been built by now, so these calls find existing IDs; a misspelt name would
    // reserve a new one and fail the constructor's check.
    const std::uint64_t thermostat = _ID(kTypeDevice, "Downstairs Thermostat");
    const std::uint64_t sprinklers = _ID(kTypeDevice, "Lawn Sprinklers");
    const std::uint64_t garage = _ID(kTypeDevice, "Garage Door");
    const std::uint64_t fan = _ID(kTypeDevice, "Bedroom Ceiling Fan");
    const std::uint64_t speaker = _ID(kTypeDevice, "Living Room Speaker");
    const std::uint64_t camera = _ID(kTypeDevice, "Front Door Camera");
    const std::uint64_t irBlaster = _ID(kTypeDevice, "Media IR Blaster");
    const std::uint64_t hallMotion = _ID(kTypeDevice, "Hallway Motion");
    const std::uint64_t powerMeter = _ID(kTypeDevice, "Power Meter");
    const std::uint64_t houseMode = _ID(kTypeVariable, "houseMode");
    const std::uint64_t isAway = _ID(kTypeVariable, "isAway");
    const std::uint64_t motionCount = _ID(kTypeVariable, "motionCount");
    // Neither this group nor the trigger on the next line exists yet. Asking for them reserves
    // their IDs, which the later building picks up under the same names, so the steps point to the
    // right elements.
    const std::uint64_t goodNight = _ID(kTypeActionGroup, "Good Night");
    const std::uint64_t nightMotion = _ID(kTypeTrigger, "Hallway Motion at Night");

    const std::vector<SGroup> groups = {
        { "Good Morning", "Scenes", "Lights, coffee and heat",
            { _DeviceStep("Kitchen Pendants", CActionControlDevice::kDevAction_SetBrightness, 800),
                _DeviceStep("Coffee Maker", CActionControlDevice::kDevAction_TurnOn),
                [thermostat](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_Thermostat);
                    CActionControlThermostat& a = *step.AsControlThermostat();
                    a.SetDeviceID(thermostat, false);
                    a.SetHVACAction(CActionControlThermostat::kHVAC_SetHeatSetpoint);
                    a.SetHVACActionValue(70.0);
                },
                [](CActionWrapper& step) {
                    // A step that does nothing but speak: the class is None, and the text is set
                    // through GetAction(), with no typed action needed.
                    step.SetClass(CActionBase::kClass_None);
                    step.GetAction()->SetSpeakText(CCString("Good morning"));
                } } },
        { "Good Night", "Scenes", "",
            { [](CActionWrapper& step) {
                 step.SetClass(CActionBase::kClass_Device);
                 CActionControlDevice& a = *step.AsControlDevice();
                 a.SetDeviceAction(CActionControlDevice::kDevAction_AllLightsOff);
                 // The step names no device; it picks the modules by house code, here all INSTEON
                 // and X10 ones.
                 a.SetHouseCode(CActionControlDevice::kHouseCode_AllInsteonAndX10);
             },
                _DeviceStep("Back Door Lock", CActionControlDevice::kDevAction_Lock),
                [thermostat](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_Thermostat);
                    CActionControlThermostat& a = *step.AsControlThermostat();
                    a.SetDeviceID(thermostat, false);
                    a.SetHVACAction(CActionControlThermostat::kHVAC_SetSystemMode);
                    a.SetHVACActionMode(CActionControlThermostat::kMode_RunHeatProgram);
                },
                [houseMode](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_ModifyVariable);
                    CActionModifyVariable& a = *step.AsModifyVariable();
                    a.SetVarID(houseMode);
                    a.SetVarValue(CCString("Night"));
                } } },
        { "Movie Time", "Scenes", "",
            { _DeviceStep("Living Room Lamp", CActionControlDevice::kDevAction_SetBrightness, 200),
                _DeviceStep("Living Room Ceiling", CActionControlDevice::kDevAction_TurnOff),
                [irBlaster](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_IR);
                    step.SetDeviceID(irBlaster, false);
                },
                [speaker](CActionWrapper& step) {
                    // A plugin step needs the plugin's ID and the action's ID when its class is
                    // set, and the action's ID again with its label below. Both texts repeat the
                    // "pause" row of the Sonos plugin in Plugins().
                    step.SetClass(CActionBase::kClass_Plugin, CCString(kPluginSonos), CCString("pause"));
                    CActionPlugin& a = *step.AsPlugin();
                    a.SetTypeIdAndLabel(CCString("pause"), CCString("Pause"));
                    a.SetDeviceID(speaker, false);
                } } },
        { "Away Mode", "Modes", "Everyone has left",
            { [isAway](CActionWrapper& step) {
                 step.SetClass(CActionBase::kClass_ModifyVariable);
                 CActionModifyVariable& a = *step.AsModifyVariable();
                 a.SetVarID(isAway);
                 a.SetVarValue(CCString("true"));
             },
                [nightMotion](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_EnableDisable);
                    CActionEnableDisable& a = *step.AsEnableDisable();
                    // The kind is given in the numbering of the enum at the top, where a trigger
                    // is 3, and has to fit the ID on the next line.
                    a.SetTargetType(kTypeTrigger);
                    a.SetTargetID(nightMotion);
                    a.SetDoEnable(false);
                },
                [goodNight](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_ExecuteGroup);
                    step.AsExecuteGroup()->SetActionGroupID(goodNight);
                    step.SetDelayAction(true);
                    // In seconds: 600 is the ten minutes that the email in the next step promises.
                    step.SetDelayAmount(600);
                },
                [](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_SendEmail);
                    CActionSendEmail& a = *step.AsSendEmail();
                    a.SetEmailTo(CCString("owner@example.com"));
                    a.SetEmailSubject(CCString("House is in away mode"));
                    a.SetEmailBody(CCString("Lights will go off in ten minutes."));
                } } },
        { "Water the Lawn", "Maintenance", "", { [sprinklers](CActionWrapper& step) {
             step.SetClass(CActionBase::kClass_Sprinkler);
             CActionControlSprinkler& a = *step.AsControlSprinkler();
             a.SetDeviceID(sprinklers, false);
             a.SetSprinklerAction(CActionControlSprinkler::kSprinkler_RunSchedule);
             // One duration for each of the six zones in use, in zone order. All stay within the
             // device's MaxZoneDurations: 20 of 30, 20 of 30, 10 of 15, 10 of 15, 8 of 15 and 15
             // of 15.
             CXmlVector durations(CCString("ZoneDurations"));
             for (std::int64_t minutes : { 20, 20, 10, 10, 8, 15 })
                 durations.Append(minutes);
             a.SetZoneDurations(durations);
         } } },
        { "Open Garage", "Modes", "", { [garage](CActionWrapper& step) {
             step.SetClass(CActionBase::kClass_IO);
             CActionControlIO& a = *step.AsControlIO();
             a.SetDeviceID(garage, false);
             a.SetIOAction(CActionControlIO::kIO_OutputOn);
             // Output 1, counted from 1 like the device's state "binaryOutput1".
             a.SetOutputIndex(1);
             // Together with the countdown of 2, this makes the step a short pulse, as the garage
             // door's description says, instead of leaving the relay on.
             step.SetAutoComplement(true);
             step.SetComplementCountdown(2);
         } } },
        { "Fan on High", "Scenes", "", { [fan](CActionWrapper& step) {
             step.SetClass(CActionBase::kClass_SpeedControl);
             CActionControlSpeedControl& a = *step.AsControlSpeedControl();
             a.SetDeviceID(fan, false);
             a.SetSpeedControlAction(CActionControlSpeedControl::kSpeed_SetIndex);
             // The last of the fan's four steps when counted from 0, as the group's name wants it.
             a.SetSpeedControlActionValue(3);
         } } },
        { "Reset Motion Count", "Maintenance", "",
            { [hallMotion](CActionWrapper& step) {
                 step.SetClass(CActionBase::kClass_Sensor);
                 step.SetDeviceID(hallMotion, false);
             },
                [motionCount](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_ModifyVariable);
                    CActionModifyVariable& a = *step.AsModifyVariable();
                    a.SetVarID(motionCount);
                    a.SetVarValue(CCString("0"));
                } } },
        { "Check Devices", "Maintenance", "Status requests to the meters",
            { [powerMeter](CActionWrapper& step) {
                 step.SetClass(CActionBase::kClass_General);
                 CActionControlGeneral& a = *step.AsControlGeneral();
                 a.SetDeviceID(powerMeter, false);
                 a.SetGeneralAction(CActionControlGeneral::kGeneral_StatusRequest);
             },
                [](CActionWrapper& step) { step.SetClass(CActionBase::kClass_ResetInterface); } } },
        { "Camera Snapshot", nullptr, "",
            { [camera](CActionWrapper& step) {
                 step.SetClass(CActionBase::kClass_Video);
                 step.SetDeviceID(camera, false);
             },
                [camera](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_Plugin, CCString(kPluginCameras), CCString("snapshot"));
                    CActionPlugin& a = *step.AsPlugin();
                    a.SetTypeIdAndLabel(CCString("snapshot"), CCString("Take Snapshot"));
                    a.SetDeviceID(camera, false);
                } } },
        { "Evening Script", nullptr, "", { [](CActionWrapper& step) {
             step.SetClass(CActionBase::kClass_ExecuteScript);
             CActionExecuteScript& a = *step.AsExecuteScript();
             a.SetScriptType(CActionExecuteScript::kScriptType_Python);
             a.SetScriptUseLink(false);
             // Line breaks and the four spaces are part of the script, since Python needs the
             // indented second line. The variable is compared with the text "false", because
             // values are kept as text.
             a.SetScriptSource(CCString("if server.variables[\"isAway\"] == \"false\":\n"
                                        "    server.log(\"Good evening\")\n"));
         } } },
        { "Keypad Scene 5", "Scenes", "", { [](CActionWrapper& step) {
             step.SetClass(CActionBase::kClass_ExecuteScene);
             CActionExecuteScene& a = *step.AsExecuteScene();
             // The step names a group number, not a device, so no ID is captured.
             a.SetSendGroupAction(1);
             a.SetSendGroupNum(5);
         } } },
        { "Cancel Delayed Actions", "Maintenance", "", { [](CActionWrapper& step) {
             step.SetClass(CActionBase::kClass_RemoveDelayed);
             step.AsRemoveDelayedActions()->SetTargetAll(true);
         } } },
        { "Play Morning Jazz", nullptr, "", { [speaker](CActionWrapper& step) {
             step.SetClass(CActionBase::kClass_Plugin, CCString(kPluginSonos), CCString("playFavorite"));
             CActionPlugin& a = *step.AsPlugin();
             a.SetTypeIdAndLabel(CCString("playFavorite"), CCString("Play Favorite"));
             a.SetDeviceID(speaker, false);
             // Properties for a plugin action sit in a dictionary named after the plugin. The
             // braces matter again: parentheses round a plain name would declare a function.
             CXmlDict props { CCString(kPluginSonos) };
             props["favorite"].SetString("Morning Jazz");
             props["volume"].SetULong(25);
             a.SetProps(props);
         } } },
    };
    // The group is first written without steps, then the steps are added to its dictionary, and
    // the whole is loaded into a new group and written again. The list that counts is therefore
    // the one the model has read, not the one put together here.
    for (const SGroup& recipe : groups) {
        CActionGroup group(CCString(recipe.name), CCString(recipe.description));
        group.SetID(_ID(kTypeActionGroup, recipe.name));
        group.SetFolderID(_FolderID(kTypeActionGroup, recipe.folder));
        CXmlDict dict = group.WriteElemDict(kElemDictForm_Server);
        dict.Add(_Steps(recipe.steps));
        _Append(kTypeActionGroup, Reloaded(CActionGroup(), dict));
    }
}

// ---- conditions and events ---------------------------------------------------------------

CXmlDict CBuilder::_Condition(int type)
{
    // Each type has one fixed example: away is false, the front door is on, the time is at night,
    // or a script looks at the guests. Types that need no details, such as Always and Dark, pass
    // through the default branch with just their type.
    CConditionElem rule;
    rule.SetType(type);
    switch (type) {
    case CConditionElem::kType_Variable:
        rule.SetVarID(_ID(kTypeVariable, "isAway"));
        rule.SetVarState(CConditionElem::kCompare_IsFalse);
        break;
    case CConditionElem::kType_DeviceState:
        rule.SetDevID(_ID(kTypeDevice, "Front Door"));
        rule.SetDevState(CCString("onOffState"));
        rule.SetDevComp(CConditionElem::kCompare_IsTrue);
        break;
    case CConditionElem::kType_Time:
        rule.SetTimeDateCompareOperator(CConditionElem::kTimeDate_Between);
        // The start, 79200, is larger than the end, 21600: the range runs over midnight, so the
        // two are not to be put in ascending order.
        rule.SetStartTimeDate(static_cast<std::int64_t>(Clock(22, 0)));
        rule.SetEndTimeDate(static_cast<std::int64_t>(Clock(6, 0)));
        break;
    case CConditionElem::kType_Script:
        // Compares with the text "0", as the variable holds text.
        rule.SetScriptSource(CCString("return server.variables[\"guestsExpected\"] != \"0\""));
        break;
    // Calls itself for the two nested conditions and loads each from its written form. It stops
    // after one level because neither Dark nor Variable is a list; naming the list type itself in
    // that loop would never end.
    case CConditionElem::kType_RuleList: {
        CConditionList list;
        list.SetLogic(0);
        for (int nested : { CConditionElem::kType_Dark, CConditionElem::kType_Variable }) {
            CConditionElem rule2;
            rule2.LoadXml(_Condition(nested));
            list.AddCondition(rule2);
        }
        rule.SetConditionList(list);
        break;
    }
    default:
        break;
    }
    return rule.SaveXml(kElemDictForm_Server);
}

CXmlDict CBuilder::_WithActions(CXmlDict dict, const std::vector<TStep>& steps, const CXmlDict& condition)
{
    // A copy of the action group already in the dictionary, or a new one if there is none, so
    // whatever the event wrote there is kept. As it is a copy, it has to be added back once the
    // steps are in.
    CXmlDict group(dict.Get("ActionGroup").IsDict() ? dict.Get("ActionGroup").GetDict()
                                                    : CXmlDict(CCString("ActionGroup")));
    group.Add(_Steps(steps));
    dict.Add(group);
    dict.Add(condition);
    return dict;
}

void CBuilder::_AddTriggers()
{
    struct STrigger
    {
        const char* name;
        const char* folder;
        int classId;
        // Sets the fields of the trigger's class; null for classes that have nothing to set, such
        // as the power failure.
        std::function<void(CEventWrapper&)> setUp;
        std::vector<TStep> steps;
        // A CConditionElem type, turned into a full condition by _Condition.
        int condition;
        bool enabled;
    };
    // The devices, variables and action groups were all built before the triggers, so these names
    // are looked up, not reserved.
    const std::uint64_t frontDoor = _ID(kTypeDevice, "Front Door");
    const std::uint64_t hallMotion = _ID(kTypeDevice, "Hallway Motion");
    const std::uint64_t keypad = _ID(kTypeDevice, "Entry Keypad");
    const std::uint64_t porch = _ID(kTypeDevice, "Porch Light");
    const std::uint64_t lamp = _ID(kTypeDevice, "Living Room Lamp");
    const std::uint64_t isAway = _ID(kTypeVariable, "isAway");
    const std::uint64_t outside = _ID(kTypeVariable, "outsideTemperature");
    const std::uint64_t lastRing = _ID(kTypeVariable, "lastDoorbellRing");
    const std::uint64_t awayMode = _ID(kTypeActionGroup, "Away Mode");
    const std::uint64_t goodMorning = _ID(kTypeActionGroup, "Good Morning");
    const std::uint64_t snapshot = _ID(kTypeActionGroup, "Camera Snapshot");
    const auto runGroup = [](std::uint64_t group) -> TStep {
        return [group](CActionWrapper& step) {
            step.SetClass(CActionBase::kClass_ExecuteGroup);
            step.AsExecuteGroup()->SetActionGroupID(group);
        };
    };
    // Captures the pointer and not the characters, so the text must live until the steps are made.
    // The callers pass string literals, which always do. The same goes for speak below.
    const auto email = [](const char* subject) -> TStep {
        return [subject](CActionWrapper& step) {
            step.SetClass(CActionBase::kClass_SendEmail);
            CActionSendEmail& a = *step.AsSendEmail();
            a.SetEmailTo(CCString("owner@example.com"));
            a.SetEmailSubject(CCString(subject));
            a.SetEmailBody(CCString("Sent by the demo house."));
        };
    };
    const auto speak = [](const char* text) -> TStep {
        return [text](CActionWrapper& step) {
            step.SetClass(CActionBase::kClass_None);
            step.GetAction()->SetSpeakText(CCString(text));
        };
    };

    const std::vector<STrigger> triggers = {
        { "Front Door Opened", "Security", kEventClass_DevStateChange,
            [frontDoor](CEventWrapper& t) {
                CEventDevStateChange& e = t.GetDevStateChange();
                e.SetDeviceID(frontDoor);
                // Has to be a state key that _MakeDevice gives this device; for a sensor that is
                // "onOffState".
                e.SetStateSelector(CCString("onOffState"));
                e.SetStateChange(CEventDevStateChange::kChange_BecomesOn);
            },
            { _DeviceStep("Entry Keypad", CActionControlDevice::kDevAction_TurnOn),
                speak("Front door open") },
            CConditionElem::kType_Dark, true },
        { "Hallway Motion at Night", "Lighting", kEventClass_DevStateChange,
            [hallMotion](CEventWrapper& t) {
                CEventDevStateChange& e = t.GetDevStateChange();
                e.SetDeviceID(hallMotion);
                e.SetStateSelector(CCString("onOffState"));
                e.SetStateChange(CEventDevStateChange::kChange_BecomesOn);
            },
            { _DeviceStep("Living Room Ceiling", CActionControlDevice::kDevAction_SetBrightness, 300) },
            CConditionElem::kType_Time, true },
        { "Lamp Dimmed Low", "Lighting", kEventClass_DevStateChange,
            [lamp](CEventWrapper& t) {
                CEventDevStateChange& e = t.GetDevStateChange();
                e.SetDeviceID(lamp);
                e.SetStateSelector(CCString("brightnessLevel"));
                e.SetStateChange(CEventDevStateChange::kChange_Less);
                // In percent, since that is the scale of "brightnessLevel"; the device's own
                // brightness field would have 200 for the same level. The value is passed as text.
                e.SetStateValue(CCString("20"));
            },
            {}, CConditionElem::kType_Always, false },
        { "Away Mode Changed", "Security", kEventClass_VarValChange,
            [isAway](CEventWrapper& t) {
                CEventVarValChange& e = t.GetVarValChange();
                e.SetVarID(isAway);
                e.SetVarChange(CEventVarValChange::kChange_BecomesTrue);
            },
            { runGroup(awayMode) }, CConditionElem::kType_Always, true },
        { "Too Hot Outside", "System", kEventClass_VarValChange,
            [outside](CEventWrapper& t) {
                CEventVarValChange& e = t.GetVarValChange();
                e.SetVarID(outside);
                e.SetVarChange(CEventVarValChange::kChange_Greater);
                // Text again, compared with a variable whose value is "64.5", so the trigger is
                // not met in the house as built.
                e.SetVarValue(CCString("90"));
            },
            { _DeviceStep("Living Room Fan", CActionControlDevice::kDevAction_TurnOn) },
            CConditionElem::kType_RuleList, true },
        { "Keypad Button 3", "Lighting", kEventClass_InstnCmdRcvd,
            [keypad](CEventWrapper& t) {
                CEventInstnCmdRcvd& e = t.GetInstnCmdRcvd();
                e.SetDeviceSource(CEventTrigger::kSource_Device);
                e.SetDeviceID(keypad);
                e.SetInstnCommand(CEventInstnCmdRcvd::kInstn_On);
                // The group number stands for the button: the third of the keypad's eight.
                e.SetGroupNum(3);
            },
            { runGroup(goodMorning) }, CConditionElem::kType_Always, true },
        { "Any INSTEON All Off", "Lighting", kEventClass_InstnCmdRcvd,
            [](CEventWrapper& t) {
                CEventInstnCmdRcvd& e = t.GetInstnCmdRcvd();
                // With any device as the source, no device ID is set.
                e.SetDeviceSource(CEventTrigger::kSource_AnyDevice);
                e.SetInstnCommand(CEventInstnCmdRcvd::kInstn_AllOff);
            },
            {}, CConditionElem::kType_Always, true },
        { "Porch Light Switched", "Lighting", kEventClass_X10CmdRcvd,
            [porch](CEventWrapper& t) {
                CEventX10CmdRcvd& e = t.GetX10CmdRcvd();
                e.SetDeviceSource(CEventTrigger::kSource_Device);
                e.SetDeviceID(porch);
                e.SetX10Command(0);
            },
            { _DeviceStep("Garden Lamp", CActionControlDevice::kDevAction_TurnOn) },
            CConditionElem::kType_Dark, true },
        { "X10 Remote A5", "Lighting", kEventClass_X10CmdRcvd,
            [](CEventWrapper& t) {
                CEventX10CmdRcvd& e = t.GetX10CmdRcvd();
                // Listens to a bare address that belongs to no device in the house; the X10
                // devices use A1 to A3 and B1.
                e.SetDeviceSource(CEventTrigger::kSource_X10Address);
                e.SetX10Address(X10('A', 5));
                e.SetX10Command(1);
            },
            {}, CConditionElem::kType_Always, true },
        { "Remote Play Button", "Lighting", kEventClass_X10CmdRcvd,
            [](CEventWrapper& t) {
                CEventX10CmdRcvd& e = t.GetX10CmdRcvd();
                // Neither device nor address: this one is told apart by its audio and video
                // function alone.
                e.SetDeviceSource(CEventTrigger::kSource_None);
                e.SetAvFunction(X10AvFunctionCode(3));
            },
            { runGroup(_ID(kTypeActionGroup, "Movie Time")) }, CConditionElem::kType_Always, true },
        { "Alarm Email", "Security", kEventClass_EmailRcvd,
            [](CEventWrapper& t) {
                CEventEmailRcvd& e = t.GetEmailRcvd();
                e.SetEmailType(CEventEmailRcvd::kEmail_Matching);
                e.SetSubject(CCString("Alarm"));
                e.SetFrom(CCString("alarm@example.com"));
            },
            { runGroup(snapshot) }, CConditionElem::kType_Always, true },
        { "Any Email", "System", kEventClass_EmailRcvd,
            [](CEventWrapper& t) { t.GetEmailRcvd().SetEmailType(CEventEmailRcvd::kEmail_Any); }, {},
            CConditionElem::kType_Always, false },
        { "Interface Connected", "System", kEventClass_InterfaceInited, nullptr, { speak("Interface ready") },
            CConditionElem::kType_Always, true },
        { "Interface Failed", "System", kEventClass_InterfaceFailed, nullptr, { email("Interface failed") },
            CConditionElem::kType_Always, true },
        { "Power Failure", "System", kEventClass_PowerFailure, nullptr, { email("Power failure") },
            CConditionElem::kType_Always, true },
        { "Server Started", "System", kEventClass_ServerStartup, nullptr, { speak("Orvane is running") },
            CConditionElem::kType_Script, true },
        { "Server Stopping", "System", kEventClass_ServerShutdown, nullptr, {}, CConditionElem::kType_Always,
            true },
        { "Doorbell Pressed", "Security", kEventClass_PluginTrigger,
            [](CEventWrapper& t) {
                // The function is written and called on the spot, which allows the dictionary to
                // be filled within the argument list. Its name and the first argument are the same
                // plugin ID.
                t.GetEvent().SetMetaProps(CCString(kPluginDoorbell), [] {
                    CXmlDict props { CCString(kPluginDoorbell) };
                    props["button"].SetULong(1);
                    return props;
                }());
            },
            { runGroup(snapshot),
                [lastRing](CActionWrapper& step) {
                    step.SetClass(CActionBase::kClass_ModifyVariable);
                    CActionModifyVariable& a = *step.AsModifyVariable();
                    a.SetVarID(lastRing);
                    a.SetVarValue(CCString("just now"));
                } },
            CConditionElem::kType_DeviceState, true },
        { "Guests Arriving", nullptr, kEventClass_Trigger, nullptr, { speak("Welcome") },
            CConditionElem::kType_Variable, true },
    };
    for (const STrigger& recipe : triggers) {
        // Starts as the general event class and gets its real one just below, so name and
        // description are passed in a single place for all classes.
        CEventWrapper trigger(kEventClass_Event, CCString(recipe.name), CCString());
        // A plugin trigger needs the plugin and event IDs along with its class. Both are fixed to
        // the doorbell, here and in the labels below, so a trigger of a second plugin would need
        // columns of its own.
        if (recipe.classId == kEventClass_PluginTrigger)
            trigger.SetClass(recipe.classId, CCString(kPluginDoorbell), CCString("buttonPressed"));
        else
            trigger.SetClass(recipe.classId);
        // Fetched after SetClass, so that the reference belongs to the event of the final class.
        CEventBase& event = trigger.GetEvent();
        event.SetID(_ID(kTypeTrigger, recipe.name));
        event.SetFolderID(_FolderID(kTypeTrigger, recipe.folder));
        // Null in the table becomes an empty function, and calling that would throw.
        if (recipe.setUp)
            recipe.setUp(trigger);
        CXmlDict dict = trigger.WriteElemDict(kElemDictForm_Server);
        // Written only to switch a trigger off; the enabled ones keep what the event class writes.
        if (!recipe.enabled)
            dict["Enabled"].SetBool(false);
        if (recipe.classId == kEventClass_PluginTrigger) {
            // Repeats the names from the doorbell's row in Plugins(), as they would be shown to a
            // user.
            dict["PluginUiName"].SetString("Doorbell");
            dict["TypeLabelPlugin"].SetString("Button Pressed");
        }
        _Append(kTypeTrigger,
            Reloaded(CEventWrapper(), _WithActions(dict, recipe.steps, _Condition(recipe.condition))));
    }
}

// ---- schedules -------------------------------------------------------------------------------

void CBuilder::_AddSchedules()
{
    using S = CEventSchedule;
    using TDate = CTimeMgr::DateTimeRec;
    const CTimeMgr clock;
    // Taken from the house's time and not from today's, so the dates fit whatever time the caller
    // passes.
    const std::uint16_t year = clock.SecondsToDateTime(static_cast<std::int64_t>(mNow)).year;
    // The next firing at a time of day on a day the rule accepts, as the
    // server works it out; 0 when none comes within a year.
    const auto nextAt = [this, &clock](std::uint64_t timeOfDay, std::function<bool(const TDate&)> day) {
        return [this, &clock, timeOfDay, day]() -> std::uint64_t {
            // The start of the current day, counted in whole days of 86400 seconds.
            const std::uint64_t midnight = mNow - mNow % 86400;
            // Runs to 366 inclusive because a day may already have passed: on 1 January at
            // midnight of a leap year, the next 1 January is exactly 366 days on.
            for (std::uint64_t days = 0; days <= 366; ++days) {
                const std::uint64_t at = midnight + days * 86400 + timeOfDay;
                // Only later times count, so one equal to now is passed over. With now on a Friday
                // at 7:00 and a weekday rule for 6:30, today is too early, Saturday and Sunday are
                // refused, and Monday at 6:30 is returned.
                if (at > mNow && (!day || day(clock.SecondsToDateTime(static_cast<std::int64_t>(at)))))
                    return at;
            }
            return 0;
        };
    };
    // For countdowns, which have no time of day: in(15) is 900 seconds after now.
    const auto in = [this](std::uint64_t minutes) { return [this, minutes] { return mNow + minutes * 60; }; };
    const auto weekdays = [](unsigned flags) {
        // The date counts Sunday as 1, and bit 0 is Sunday, hence the minus 1. For 0x3E a Monday,
        // 2, tests bit 1, which is set; a Sunday tests bit 0, which isn't. The shift binds tighter
        // than the &.
        return [flags](const TDate& date) { return (flags >> (date.dayOfWeek - 1) & 1) != 0; };
    };
    // Returns a setter that the larger ones call first, as in at(6, 30)(s), and that can also
    // stand alone, as for "Good Night".
    const auto at = [](int hour, int minute) {
        return [hour, minute](S& s) {
            s.SetTimeType(S::kTimeType_TimeOfDay);
            s.SetTime(Clock(hour, minute));
        };
    };
    const auto runGroup = [this](const char* group) -> TStep {
        // Takes a name, unlike its namesake in _AddTriggers, and looks it up while the table is
        // being filled.
        const std::uint64_t id = _ID(kTypeActionGroup, group);
        return [id](CActionWrapper& step) {
            step.SetClass(CActionBase::kClass_ExecuteGroup);
            step.AsExecuteGroup()->SetActionGroupID(id);
        };
    };
    struct SSchedule
    {
        const char* name;
        const char* folder;
        std::function<void(S&)> setUp;
        std::vector<TStep> steps;
        // Kept apart from setUp: the time of the next firing is not computed from the rule, so
        // changing one calls for changing the other.
        std::function<std::uint64_t()> next; // null: disabled
    };
    const std::vector<SSchedule> schedules = {
        { "Morning Lights", "Daily",
            [at](S& s) {
                at(6, 30)(s);
                s.SetDateType(S::kDateType_WeekdaysEveryNWeeks);
                s.SetDayFlags(0x3E); // Monday to Friday
            },
            { runGroup("Good Morning") }, nextAt(Clock(6, 30), weekdays(0x3E)) },
        { "Weekend Sleep-in", "Daily",
            [at](S& s) {
                at(8, 30)(s);
                s.SetDateType(S::kDateType_WeekdaysEveryNWeeks);
                // Bits 0 and 6, Sunday and Saturday, the days that 0x3E leaves out.
                s.SetDayFlags(0x41);
                // Up to 600 seconds of random shift. The next firing is therefore given as 8:34,
                // four minutes after the set 8:30, as if a shift had been drawn.
                s.SetRandomizeAmount(600);
            },
            { runGroup("Good Morning") }, nextAt(Clock(8, 34), weekdays(0x41)) },
        // Sunset and sunrise as on a summer day.
        { "Porch Light at Sunset", "Daily",
            [](S& s) {
                s.SetTimeType(S::kTimeType_Sunset);
                // Fifteen minutes before sunset, as a negative number of seconds. The next firing
                // at 20:12 thus stands for a sunset at 20:27; nothing here works out the sun's
                // times.
                s.SetSunDelta(-15 * 60);
            },
            { _DeviceStep("Porch Light", CActionControlDevice::kDevAction_TurnOn) },
            nextAt(Clock(20, 12), nullptr) },
        { "Lights Off at Sunrise", "Daily",
            [](S& s) {
                s.SetTimeType(S::kTimeType_Sunrise);
                // Ten minutes after sunrise; the firing at 5:58 stands for a sunrise at 5:48.
                s.SetSunDelta(10 * 60);
                s.SetUseStartCap(true);
                // The earliest time allowed, 5:30, with 7:00 as the latest below. The 5:58 lies
                // between them, so neither limit moves it.
                s.SetTimeStartCap(Clock(5, 30));
                s.SetUseEndCap(true);
                s.SetTimeEndCap(Clock(7, 0));
            },
            { _DeviceStep("Porch Light", CActionControlDevice::kDevAction_TurnOff),
                _DeviceStep("Patio String Lights", CActionControlDevice::kDevAction_TurnOff) },
            nextAt(Clock(5, 58), nullptr) },
        { "Good Night", "Daily", at(23, 0), { runGroup("Good Night") }, nextAt(Clock(23, 0), nullptr) },
        { "Sprinklers Every Other Day", "Seasonal",
            [at, year](S& s) {
                at(5, 0)(s);
                s.SetRepeatInterval(2);
                // Replaces the start of 1 January that the loop below sets for each schedule.
                s.SetDateStart(4, 1, year);
                s.SetUseEndLimit(true);
                s.SetDateEnd(10, 15, year);
            },
            { runGroup("Water the Lawn") },
            nextAt(Clock(5, 0),
                [](const TDate& date) {
                    // Odd days from 1 April to 15 October. The 15th of October is the last one let
                    // through; from then on the search runs into the next April.
                    return date.day % 2 == 1 && date.month >= 4
                        && (date.month < 10 || (date.month == 10 && date.day <= 15));
                }) },
        { "Filter Reminder", "Seasonal",
            [at](S& s) {
                at(9, 0)(s);
                s.SetDateType(S::kDateType_DaysOfMonthEveryNMonths);
                // Bit 0 is the first day of the month, as the rule for the next firing below says
                // with day 1.
                s.SetDayOfMonthFlags(1);
            },
            { [](CActionWrapper& step) {
                step.SetClass(CActionBase::kClass_SendEmail);
                CActionSendEmail& a = *step.AsSendEmail();
                a.SetEmailTo(CCString("owner@example.com"));
                a.SetEmailSubject(CCString("Change the furnace filter"));
            } },
            nextAt(Clock(9, 0), [](const TDate& date) { return date.day == 1; }) },
        { "Trash Night", nullptr,
            [at](S& s) {
                at(19, 0)(s);
                s.SetDateType(S::kDateType_WeekdayOfWeeksEveryNMonths);
                s.SetWeekFlags(2 | 8); // the second and the fourth
                // Counted from Sunday as 0, while the date record in the rule below counts from 1
                // and has Tuesday as 3. Both mean the same day.
                s.SetWeekDay(2); // Tuesday
            },
            { [](CActionWrapper& step) {
                step.SetClass(CActionBase::kClass_None);
                step.GetAction()->SetSpeakText(CCString("Take the trash out"));
            } },
            nextAt(Clock(19, 0),
                [](const TDate& date) {
                    // Weeks of the month from 0: days 8 to 14 give 1 and days 22 to 28 give 3.
                    // These are the second and fourth week, the same as bits 1 and 3 in the flags
                    // above.
                    const int week = (date.day - 1) / 7;
                    return date.dayOfWeek == 3 && (week == 1 || week == 3);
                }) },
        { "New Year", "Seasonal",
            [at](S& s) {
                at(0, 0)(s);
                s.SetDateType(S::kDateType_DateEveryNYears);
                // Year 0 in place of the current one set by the loop, for a date that comes back
                // each year.
                s.SetDateStart(1, 1, 0);
            },
            { _DeviceStep("Patio String Lights", CActionControlDevice::kDevAction_TurnOn) },
            nextAt(0, [](const TDate& date) { return date.month == 1 && date.day == 1; }) },
        { "Vacation Starts", "Seasonal",
            [at, year](S& s) {
                at(7, 45)(s);
                s.SetDateType(S::kDateType_DateEveryNYears);
                s.SetRepeatInterval(0);
                // Next year's 20 July. As the table gives no next firing, the schedule is written
                // as disabled.
                s.SetDateStart(7, 20, year + 1);
            },
            { runGroup("Away Mode") }, nullptr },
        { "Coffee Maker Off", nullptr,
            [](S& s) {
                s.SetTimeType(S::kTimeType_Countdown);
                // An hour in all, of which 42 minutes are left according to the last column, as if
                // it had been started 18 minutes ago.
                s.SetCountdown(3600);
                s.SetType(1);
                s.SetAutoDelete(true);
            },
            { _DeviceStep("Coffee Maker", CActionControlDevice::kDevAction_TurnOff) }, in(42) },
        { "Every Fifteen Minutes", "Daily",
            [](S& s) {
                s.SetTimeType(S::kTimeType_Countdown);
                // 900 seconds; the in(15) at the end is the full interval, so it has just started
                // anew.
                s.SetCountdown(900);
            },
            { [](CActionWrapper& step) { step.SetClass(CActionBase::kClass_ResetInterface); } }, in(15) },
    };
    for (const SSchedule& recipe : schedules) {
        S schedule(CCString(recipe.name), CCString());
        schedule.SetID(_ID(kTypeSchedule, recipe.name));
        schedule.SetFolderID(_FolderID(kTypeSchedule, recipe.folder));
        // A start date for all, set before setUp so that a recipe can replace it. After setUp it
        // would undo the dates of the sprinklers, the new year and the vacation.
        schedule.SetDateStart(1, 1, year);
        recipe.setUp(schedule);
        CXmlDict dict = schedule.WriteElemDict(kElemDictForm_Server);
        // No function and a search without result both give 0, and a 0 disables the schedule
        // instead of being written as a time.
        const std::uint64_t next = recipe.next ? recipe.next() : 0;
        if (next != 0) {
            dict["NextTriggerBase"].SetULong(next);
            // Base and actual time are the same number, also where the schedule has a random
            // shift.
            dict["NextTriggerActual"].SetULong(next);
        } else {
            dict["Enabled"].SetBool(false);
        }
        _Append(kTypeSchedule,
            Reloaded(S(), _WithActions(dict, recipe.steps, _Condition(CConditionElem::kType_Always))));
    }
}

// ---- control pages ---------------------------------------------------------------------------

void CBuilder::_AddControlPages()
{
    struct SElem
    {
        std::int32_t type;
        // Needed for devices and variables, whose names are looked up below; the other types leave
        // it null and it isn't read.
        const char* target; // a device or variable name
        // Read for graphical pages only, so the rows of the list page have zeros.
        std::int64_t x, y, w, h;
        const char* caption;
        // A file name, except for a refreshing image, where it is the address to load from.
        const char* image;
        // The name of a page, which may come later in the table: "Main Floor" leads to "Lights".
        const char* goToPage; // a client action
    };
    struct SPage
    {
        const char* name;
        const char* folder;
        bool list;
        const char* background;
        std::vector<SElem> elems;
    };
    const std::vector<SPage> pages = {
        { "Main Floor", "Tablets", false, "backgrounds/floor plan.png",
            { { kPageControl_Device, "Living Room Lamp", 120, 140, 48, 48, "Lamp", "lights/bulb.png",
                  nullptr },
                { kPageControl_Device, "Living Room Ceiling", 220, 120, 48, 48, "Ceiling", "lights/bulb.png",
                    nullptr },
                { kPageControl_Device, "Kitchen Pendants", 460, 160, 48, 48, "Pendants", "lights/bulb.png",
                    nullptr },
                { kPageControl_Device, "Front Door", 60, 420, 32, 32, "Front Door", nullptr, nullptr },
                { kPageControl_Device, "Garage Door", 640, 420, 48, 48, "Garage", nullptr, nullptr },
                { kPageControl_Variable, "outsideTemperature", 40, 40, 120, 20, "Outside", nullptr, nullptr },
                { kPageControl_Image, nullptr, 700, 30, 64, 64, nullptr, "static/logo.png", nullptr },
                { kPageControl_Image, nullptr, 700, 520, 120, 32, "Lights", "static/button.png", "Lights" },
                { kPageControl_ServerStatus, nullptr, 20, 560, 300, 20, nullptr, nullptr, nullptr } } },
        { "Lights", "Tablets", true, nullptr,
            { { kPageControl_Device, "Living Room Lamp", 0, 0, 0, 0, nullptr, nullptr, nullptr },
                { kPageControl_Device, "Living Room Ceiling", 0, 0, 0, 0, nullptr, nullptr, nullptr },
                { kPageControl_Device, "Kitchen Pendants", 0, 0, 0, 0, nullptr, nullptr, nullptr },
                { kPageControl_Device, "Dining Chandelier", 0, 0, 0, 0, nullptr, nullptr, nullptr },
                { kPageControl_Device, "Master Bedroom Lamp", 0, 0, 0, 0, nullptr, nullptr, nullptr },
                { kPageControl_Device, "Porch Light", 0, 0, 0, 0, nullptr, nullptr, nullptr },
                { kPageControl_Device, "Patio String Lights", 0, 0, 0, 0, nullptr, nullptr, nullptr } } },
        { "Climate", "Tablets", false, nullptr,
            { { kPageControl_Device, "Downstairs Thermostat", 40, 60, 200, 80, "Downstairs", nullptr,
                  nullptr },
                { kPageControl_Device, "Guest Room Thermostat", 40, 180, 200, 80, "Guest Room", nullptr,
                    nullptr },
                { kPageControl_Device, "Weather Station", 300, 60, 160, 40, "Weather", nullptr, nullptr },
                { kPageControl_Variable, "outsideHumidity", 300, 120, 160, 20, "Humidity", nullptr, nullptr },
                { kPageControl_Variable, "forecast", 300, 150, 200, 20, "Forecast", nullptr, nullptr } } },
        // The camera picture comes from this machine only.
        { "Cameras", nullptr, false, nullptr,
            { { kPageControl_RefreshingImage, nullptr, 20, 20, 640, 480, "Front Door",
                  "http://127.0.0.1:8176/cameras/front.jpg", nullptr },
                { kPageControl_Device, "Front Door Camera", 20, 510, 32, 32, "Recording", nullptr,
                    nullptr } } },
        { "Server", nullptr, false, nullptr,
            { { kPageControl_ServerIcon, nullptr, 20, 20, 64, 64, nullptr, nullptr, nullptr },
                { kPageControl_ServerStatus, nullptr, 100, 40, 300, 20, nullptr, nullptr, nullptr },
                { kPageControl_None, nullptr, 20, 100, 200, 20, "Demo House", nullptr, nullptr } } },
    };
    for (const SPage& recipe : pages) {
        CControlPage page(CCString(recipe.name), CCString(), CCPoint { 1024, 768 });
        page.SetID(_ID(kTypeControlPage, recipe.name));
        page.SetFolderID(_FolderID(kTypeControlPage, recipe.folder));
        // A background picture wins over a colour. Graphical pages without a picture get the dark
        // colour, and a list page gets neither.
        if (recipe.background)
            page.SetImageFileName(CCString(recipe.background));
        else if (!recipe.list)
            page.SetColor(CCColor { 0x20, 0x28, 0x38 });
        CXmlDict dict = page.WriteElemDict(kElemDictForm_Server);
        // Set in the written dictionary, and so before Reloaded, which lets the page class read it
        // with the elements.
        dict["Category"].SetLong(
            recipe.list ? CControlPage::kCategory_List : CControlPage::kCategory_Graphical);
        CXmlVector elems(CCString("PageElemList"));
        for (const SElem& e : recipe.elems) {
            CXmlDict d(CCString("PageElem"));
            d["ControlType"].SetULong(static_cast<std::uint64_t>(e.type));
            // The type decides in which table the name is looked up, as devices and variables have
            // separate ones. Types without a target get no "TargetElemID".
            if (e.type == kPageControl_Device)
                d["TargetElemID"].SetULong(_ID(kTypeDevice, e.target));
            else if (e.type == kPageControl_Variable)
                d["TargetElemID"].SetULong(_ID(kTypeVariable, e.target));
            // On a list page an element has no place or size of its own, so everything about looks
            // is left out, the image included.
            if (!recipe.list) {
                d["Position"].SetLongPair(e.x, e.y);
                d["Size"].SetLongPair(e.w, e.h);
                // Devices show their state as an image, even those without an image file of their
                // own, and so do image elements that have one. The remaining types show text, so
                // exactly one of the two is true for the rows here.
                d["ShowStateImage"].SetBool(e.type == kPageControl_Device || (e.type == kPageControl_Image && e.image));
                d["ShowStateText"].SetBool(e.type != kPageControl_Device && e.type != kPageControl_Image);
                // The address goes under its own key with a refresh interval; ordinary images are
                // named by file.
                if (e.type == kPageControl_RefreshingImage) {
                    d["ImageFileURL"].SetString(e.image);
                    d["ImageRefreshDuration"].SetULong(2000);
                } else if (e.image) {
                    d["ImageFileName"].SetString(e.image);
                }
            }
            if (e.caption) {
                d["CaptionName"].SetString(e.caption);
                // A server keeps the caption's size as the editor last measured
                // it; about 12-point Arial here, so the pages show their captions.
                d["CaptionCurWidth"].SetUShort(static_cast<std::uint16_t>(7 * std::strlen(e.caption)));
                // One line high for any caption. The width before it allows 7 for each byte, so
                // "Front Door", ten characters, gets 70; a character stored in several bytes would
                // count more than once.
                d["CaptionCurHeight"].SetUShort(15);
            }
            // Asking for the page's ID works before the page is built, and a link to a page
            // missing from the table fails the check in the constructor.
            if (e.goToPage) {
                d["ClientActionType"].SetULong(kPageClientAction_GoToPage);
                d["LinkTargetID"].SetULong(_ID(kTypeControlPage, e.goToPage));
            }
            // Each element carries an action group with an empty step list, since none of these
            // elements runs server actions.
            CXmlDict group(CCString("ActionGroup"));
            group.Add(CXmlVector(CActionGroup::kActionSteps()));
            d.Add(group);
            // Elements are loaded and written one by one, and then once more as part of the page
            // below. The writer is told whether the page is a list.
            CPageElem elem;
            elem.SED(d);
            elems.Append(elem.WriteElemDict(kElemDictForm_Server, recipe.list));
        }
        dict.Add(elems);
        _Append(kTypeControlPage, Reloaded(CControlPage(), dict));
    }
}

} // namespace

// The IDs don't depend on the time passed in; it affects timestamps, next firings and the year in
// schedules. Throws if a table names a folder or element that doesn't exist.
CXmlDict MakeDemoHouse(std::uint64_t now)
{
    return CBuilder(now).Root();
}

void WriteDemoHouse(const std::string& path, std::uint64_t now)
{
    // The text is complete before a file is opened, so an error while building leaves the disk
    // untouched.
    const CCString text = CXmlWriter::ToText(CXmlContainer(MakeDemoHouse(now)), true, true);
    // Written beside the target and renamed over it, so a server never reads
    // a file cut short.
    const std::string partial = path + ".partial";
    {
        // The block ends the stream's life, and so closes the file, before it is renamed. An older
        // partial file is overwritten, and binary mode writes the text byte for byte.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text.GetStdString();
        // Flushing before the check brings out errors that would otherwise show up only on
        // closing, where nobody looks. An earlier failure to open or write is still remembered by
        // the stream and caught here too.
        if (!out.flush())
            ThrowError(kFileIOError, CCString("cannot write ") + CCString(partial));
    }
    // Both names lie in the same folder, so this replaces an existing target in one step. If it
    // fails, the old target is kept and the partial file stays behind.
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        ThrowError(
            kFileIOError, CCString("cannot rename ") + CCString(partial) + CCString(" to ") + CCString(path));
}

std::map<std::string, std::size_t> CountElements(const CXmlDict& house)
{
    // Keys lack the final "List": the demo house gives 34 for "Device" and 7 for "DeviceFolder".
    std::map<std::string, std::size_t> counts;
    for (const char* word : kElemListWords) {
        for (const std::string& list : { std::string(word), std::string(word) + "Folder" }) {
            const CXmlContainer& items = house.Get(CCString(list + "List"));
            // A missing list, or an entry that isn't a list, counts as 0, so all twelve keys are
            // present for any dictionary.
            counts[list] = items.IsVector() ? items.GetVector().GetSize() : 0;
        }
    }
    return counts;
}

} // namespace demohouse
