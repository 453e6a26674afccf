#pragma once

// The test server's answers to the interface settings windows:
//
//   "GetSerialPortList"      the serial ports of kSerialPorts (the filter is
//                            not applied: none of them is a Bluetooth port)
//   "IsFtdiDriverInstalled"  true
//
// Their preferences ("InsteonX10PortName" and the rest) are plain "GetPref"
// and "SetPref" entries.

#include "tests/fakeserver/FakeServer.h"

#include <map>
#include <string>

namespace fakeserver {

inline constexpr const char* kSerialPorts[] = { "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1" };

void InstallInterfaceHandlers(std::map<std::string, TFakeHandler>& handlers);

} // namespace fakeserver
