#pragma once

// The test server's side of the commands that the client sends to act on the
// house, over its in-memory database. Each changes the element it names and
// replaces it through the list protocol, so its "Replaced" + L broadcast
// carries the new element; a device change is then logged as a server logs
// what it sent ("LogStream", left out with "SuppressLogging"). The device
// forms are those the client's device model reads (FakeDeviceStates.h for
// the ".ui" texts); every device change sets "LastChanged" and
// "LastStateChanged".
//
//   "TurnOn", "TurnOff", "ToggleOnOff"   relays, dimmers, speed controls and
//                       sensors: "IsOn" and "onOffState"; a dimmer turns on to
//                       its default on level ("DefaultOnBrightValue" when
//                       "TypeFlags2" has a bit of 0x700, else full), a speed
//                       control to full speed
//   "SetBrightness", "Brighten", "Dim"   dimmers: "Amount" percent, to or by
//                       (kept within 0 to 100): "BrightValue" (tenths of a
//                       percent), "brightnessLevel", "IsOn", "onOffState"
//   "SetColorLevels"    dimmers with "SupportsColor": the levels given
//   "SetSpeedLevel", "SetSpeedIndex"    speed controls: "Value" percent or
//                       speed index: "SpeedValue" (tenths), "speedLevel",
//                       "speedIndex", "IsOn", "onOffState"
//   "HVACModeSet"       thermostats: "Action" 0-6 the operation mode
//                       ("CurrentOperationMode", "hvacOperationMode"), 7 and 8
//                       the fan mode ("CurrentFanMode", "hvacFanMode")
//   "HVACSetpointSet", "HVACSetpointDelta"   thermostats: "Type" "Heat" or
//                       "Cool", "Value" or "Delta": "ActiveSetpointHeat"/
//                       "ActiveSetpointCool" and "setpointHeat"/"setpointCool"
//   "SprinklerManualOn" ("ZoneIndex"), "SprinklerStopAll", "SprinklerNextZone",
//   "SprinklerPrevZone", "SprinklerPauseSchedule", "SprinklerResumeSchedule",
//   "SprinklerRunPrevious"   sprinklers: "ActiveSprinkler", "activeZone" and
//                       the zone states it has; a pause keeps the zone in
//                       Properties "PauseScheduleZoneIndex" until the resume;
//                       running the previous schedule starts zone 1
//   "IOOutputSetVal" ("OutputIndex", "OutputVal"), "IOAllOutputsOff"
//                       multi-I/O modules: "OutputBinaryStates" and
//                       "binaryOutput" + n
//   "EnableDeviceComm", "DisableDeviceComm"   "EnableRX" and "EnableTX"
//   "EnergyResetTotals" energy meters: "accumEnergyTotal" 0 and
//                       "AccumEnergyBaseTime" now
//   "SendStatusRequest", "EnergyUpdateRequest"   the device must exist;
//                       nothing changes
//   "AllOff", "AllLightsOn", "AllLightsOff"   the selection as text: 1000
//                       every INSTEON and X10 device, 1001 every INSTEON
//                       device, 254 every X10 device, below 256 the X10
//                       devices of that house code; AllOff turns off relays,
//                       dimmers and speed controls, the other two turn
//                       dimmers full on or off; each device that changes is
//                       replaced
//   "EnableOrvane", "DisableOrvane", "EnableUpload", "DisableUpload",
//   "EnableStealth", "DisableStealth", each followed by "Trigger" or
//                       "TDTrigger": "Enabled", "UploadToInterface", "Stealth"
//   "ExecuteActionGroup", "ExecuteEventTrigger", "ExecuteEventSchedule"
//                       logs the execution ("Action Group", "Trigger",
//                       "Schedule") and runs the steps it can: device actions
//                       0-2 and 4-9 and the thermostat's set point and mode
//                       actions; a step that fails is logged as an error and
//                       the others run
//   "UpdatePluginEnableStates"   a vector of "PluginId"/"Enabled": the
//                       "Enabled" of the plugins of "PluginStatusList"; others
//                       are left alone
//   "EnableDisableInterface"   ("InterfaceType", "Enabled") the "Enabled" of
//                       that "InterfaceStatus", its "ConnStatus" (enabled and
//                       "Available") and, for types 0 and 1, the preference
//                       "InsteonX10IsEnabled" or "X10RFIsEnabled"; then
//                       "InterfaceStatusChanged" with the whole status list
//   "ClientConnectComplete", "ShowLogFolder", "ShowScriptsFolder",
//   "CancelBusyActivity", "PreviewControlPageElemChange"   nothing to change
//
// A named element that does not exist is refused with "ElementNotFoundError"
// and the client's texts; a device of a class the command does not fit with
// "ElementWrongTypeError"; a value out of range with "InvalidParameterError".
// Nothing changes then. Not locked: the server calls it under its own lock.

#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeListProtocol.h"

#include "foundation/Xml.h"

#include <string>
#include <vector>

namespace fakeserver {

// An entry of the server's event log as "LogStream" carries it, stamped now.
CXmlDict MakeLogEntry(int type, const char* typeName, const char* colour, const std::string& message);
// The entry of a failure: type 1 "Error", in red.
CXmlDict MakeErrorLogEntry(const std::string& message);

class CFakeCommands
{
public:
    explicit CFakeCommands(CFakeDatabase& database)
        : mDatabase(database)
    {
    }

    // Every command name handled here.
    static std::vector<std::string> GetMessageNames();

    // Handles one command; the broadcasts that follow are appended.
    void Handle(const std::string& name, const CXmlContainer& data, std::vector<CFakeBroadcast>& broadcasts);

private:
    CFakeDatabase& mDatabase;
};

} // namespace fakeserver
