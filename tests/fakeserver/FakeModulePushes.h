#pragma once

// The test server's side of the pushes of a device's settings into its
// module, which the device dialog's module settings and sheets send. The
// server has no modules to talk to: it checks that the device exists, and
// logs what it would have sent as a server logs its traffic ("LogStream",
// "Sent INSTEON" or "Sent X10"). The settings themselves reach its
// database through the device list's replace, so nothing else changes.
//
//   "SendDeviceSetting"          "ID", "Type", "Value": an INSTEON module setting
//   "X10SendSwitchLincMacro"     "Address" (packed X10), "Type", "Value"
//   "InsteonSendSprinklerMaxZoneDurations", "InsteonSendSprinklerPumpControl",
//   "InsteonSendIOConfigurationFlags" (with "FlagsType"),
//   "InsteonSendIOInputTripValuesForAnalogs", "InsteonSendIOInputTripValuesForSensors",
//   "InsteonSendIOOutputTimers"  "Address" (INSTEON), "InsteonTypeFlags",
//                                "Value", "PushToEEPROM"
//   "InsteonBroadcastSetButton"  the interface's set button; no device
//
// A device that does not exist is refused with "ElementNotFoundError"; a
// module setting without "Type" with "InvalidParameterError". Not locked:
// the server calls it under its own lock.

#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeListProtocol.h"

#include "foundation/Xml.h"

#include <string>
#include <vector>

namespace fakeserver {

class CFakeModulePushes
{
public:
    explicit CFakeModulePushes(CFakeDatabase& database)
        : mDatabase(database)
    {
    }

    static std::vector<std::string> GetMessageNames();

    // Handles one push; the log line that follows is appended.
    void Handle(const std::string& name, const CXmlContainer& data, std::vector<CFakeBroadcast>& broadcasts);

private:
    CFakeDatabase& mDatabase;
};

} // namespace fakeserver
