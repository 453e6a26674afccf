#pragma once

// The test server as an INSTEON interface, for the link tools and the action
// group editor's scene steps:
//
//   "GetLinksForDevice"        the device's links: the "PowerLinc Interface"
//                              controls every INSTEON device of the database
//                              in groups 1 to 3, and each device has the
//                              matching responder record; only the asked
//                              group's controller links with
//                              "OnlyForControllerGroupNum"; the target's
//                              group names. Other devices: empty lists. A
//                              device is named by "ID" or "Name"; its links
//                              follow its ID through a rename.
//   "SaveChangedDeviceLinks"   the changed links replace the kept ones, by
//                              "RuntimeID" (0: a new link, which gets its
//                              own); their status waits for the next sync.
//                              Each is kept as a server holds it: its group
//                              and data bytes, and the device types of both
//                              sides (the target's and the partner's, the
//                              interface's as above), so it reads back as
//                              it was shown. An unknown device:
//                              "ElementNotFoundError"
//   "InsteonStartSync"         deleted links go, every status becomes 1; then
//                              "InsteonSyncStateChanged" 1 and 0; for the
//                              wizards' modes the broadcasts of the device
//                              ("SyncDevName"): "DefineNew" 1, 2, the ID reply
//                              (a dimmer at an even address, a relay at an odd
//                              one), 4, "InsteonDeviceInitialized", 7, 10, 0
//                              (address 0: 1, 8, 0); "ReSync" 1, 2, 4,
//                              "InsteonDeviceInitialized", 7, 10, 0
//   "SaveControllerGroupName"  the target's group names ("Name1" ...) take
//                              it (the interface's are its scenes)
//   "GetControllerGroupNameForDeviceGroupNum"
//                              the name of the device's group, else empty
//   "InsteonGroupCommand", the linking modes, "InsteonStopSync"
//                              answered empty
//
// The handlers hold the server's lock while they run.

#include "tests/fakeserver/FakeServer.h"

#include <map>
#include <mutex>
#include <string>

namespace fakeserver {

inline constexpr char kInterfaceDeviceName[] = "PowerLinc Interface";

void InstallInsteonHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex);

// The interface's links as a fresh server gives them, for a group (0: all).
CXmlDict InterfaceLinksReply(CFakeDatabase& database, int group);

} // namespace fakeserver
