#pragma once

// The test server as an INSTEON interface, for the link tools and the action
// group editor's scene steps:
//
//   "GetLinksForDevice"        for the "PowerLinc Interface": a responder link
//                              to every INSTEON device of the database, in
//                              groups 1 to 3, with the interface's group names;
//                              only the asked group's links with
//                              "OnlyForControllerGroupNum". Other devices as
//                              before: empty lists.
//   "SaveControllerGroupName"  the interface's group names ("Name1" ...) take it
//   "InsteonGroupCommand"      answered empty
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

// The interface's links as "GetLinksForDevice" gives them, for a group (0: all).
CXmlDict InterfaceLinksReply(CFakeDatabase& database, int group);

} // namespace fakeserver
