#pragma once

// The display texts that the server keeps beside a device's raw states: the
// text of state K lives in "States" under K followed by ".ui", and the client
// shows it wherever it shows the state (the Status column, the detail rows).
// The forms, by device class ("Class"):
//
//   dimmer (2)          "brightnessLevel" 65       "65%"
//                       colour levels              "40%"; "whiteTemperature" 2700: "2700 K"
//   speed control (9)   "speedIndex" 0 to n - 1    "off", "low", "medium", "high" (n =
//                                                  "NumDiscreteVals"; "level" + number
//                                                  beyond the named speeds)
//   sprinkler (5)       "activeZone" z             the zone's name; 0: "all zones off", or
//                                                  "schedule paused" while paused
//   thermostat (6)      "setpointHeat", "setpointCool", "temperatureInput" + n: "71.5 °F";
//                       "humidityInput" + n: "45%"; "hvacOperationMode": "all off",
//                       "heat on", "cool on", "auto on", "program heat on",
//                       "program cool on", "program auto on"; "hvacFanMode": "auto on",
//                       "always on"
//   multi-I/O (4)       "binaryInput" + n, "binaryOutput" + n: the module's on or off
//                       label ("LabelInputBinaryOn" ...) when it has one
//   every class         "batteryLevel" 95: "95%"; "curEnergyLevel" 412: "412 W";
//                       "accumEnergyTotal" 8.4: "8.4 kWh"
//
// A state that reads as it is (on/off, a text) has no companion. Plugin
// states are the plugin's: they are left as they are.

#include "foundation/Xml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fakeserver {

// The device classes ("Class") whose states the server changes.
constexpr std::int64_t kRelay = 1;
constexpr std::int64_t kDimmer = 2;
constexpr std::int64_t kSensor = 3;
constexpr std::int64_t kMultiIO = 4;
constexpr std::int64_t kSprinkler = 5;
constexpr std::int64_t kThermostat = 6;
constexpr std::int64_t kSpeedControl = 9;

// Rewrites the companions of the device's own states from its "States",
// "Properties" and fields; companions of states it no longer has go.
void RefreshStateTexts(CXmlDict& device);
// After a state change: a device whose state image is chosen automatically
// gets its resolved type marked unresolved (1), so that whoever reads it
// resolves the image from its new states instead of keeping the old one.
void ForgetResolvedStateImage(CXmlDict& device);

// The speed index of a speed level in tenths of a percent (0 to 1000), for a
// control of count discrete speeds, off included.
std::uint16_t SpeedIndexOfValue(std::uint64_t value, std::uint16_t count);

// The zone names of a sprinkler ("ZoneNames", else "zone" + number), zone 1 first.
std::vector<std::string> SprinklerZoneNames(const CXmlDict& device);

} // namespace fakeserver
